// A fixed set of worker threads for the batch engine. Nothing in it is
// specific to the kernels: a run hands every thread the same task.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace zentrovia {

// The processors this process may really use: those it may run on (taskset
// and the like limit them), lowered to its cgroup's CPU quota, if one is set.
unsigned UsableCores();

// The number of threads that draw (the worker pool with the calling thread)
// and that compress the renderer's PNG output: UsableCores() unless set.
// Takes effect only before the pool's first use; the renderer sets it from
// --threads before it draws.
void SetDrawThreads(unsigned threads);
unsigned DrawThreads();

namespace fast {

// A fixed set of worker threads, started on first use and kept for the life
// of the program. The calling thread takes part in every run.
class WorkerPool {
 public:
  using Task = void (*)(void* arg, unsigned thread);

  // Throws std::system_error when a worker cannot be started; the workers
  // already started are stopped first, and the next call tries again.
  static WorkerPool& Instance();

  // The calling thread and the workers.
  unsigned Threads() const { return static_cast<unsigned>(threads_.size()) + 1; }

  // Runs task(arg, t) on every worker (t = 1, 2, ...) and on the calling
  // thread (t = 0); returns when all of them have returned.
  void Run(Task task, void* arg);

  // Work a thread may do while it waits: the calling thread of Run for the
  // workers to end their part, a worker for the next run (while it spins,
  // not once it sleeps). Each call does one short piece of it (well under a
  // millisecond, as the wait may end meanwhile) and returns true, or false
  // when there is none. Called on any of the threads, t as for Run, at the
  // same time on several. One at a time: setting one replaces the one set
  // before. ClearIdleWork removes the work set with `arg`, if it is still
  // set. Both return once no thread is in the work they remove.
  using IdleWork = bool (*)(void* arg, unsigned thread);
  void SetIdleWork(IdleWork work, void* arg);
  void ClearIdleWork(void* arg);

  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

 private:
  WorkerPool();
  ~WorkerPool();

  void Stop();
  void WorkerLoop(unsigned thread);
  bool DoIdleWork(unsigned thread);
  bool SpinWhile(const std::atomic<uint32_t>& value, uint32_t old, unsigned thread);

  std::vector<std::thread> threads_;
  Task task_ = nullptr;
  void* arg_ = nullptr;
  std::atomic<uint32_t> generation_{0};
  std::atomic<uint32_t> running_{0};
  std::atomic<bool> stop_{false};
  std::mutex idleMutex_;  // for setting and clearing
  std::atomic<IdleWork> idleWork_{nullptr};
  std::atomic<void*> idleArg_{nullptr};
  std::atomic<uint32_t> inIdleWork_{0};
};

}  // namespace fast
}  // namespace zentrovia
