#include "system/worker_pool.h"

#include <algorithm>
#include <chrono>

#include "system/cpu_quota.h"
#include "system/helper_thread.h"

#ifdef __linux__
#include <sched.h>
#endif

namespace zentrovia {

namespace {

unsigned AffinityCores() {
#ifdef __linux__
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
#endif
  return std::max(1u, std::thread::hardware_concurrency());
}

std::atomic<unsigned> drawThreads{0};  // 0: not set

}  // namespace

unsigned UsableCores() { return CoresWithinQuota(AffinityCores()); }

void SetDrawThreads(unsigned threads) { drawThreads.store(threads, std::memory_order_relaxed); }

unsigned DrawThreads() {
  unsigned threads = drawThreads.load(std::memory_order_relaxed);
  if (threads == 0) {
    // Found once: the files under /proc and /sys are read only here.
    static const unsigned usable = UsableCores();
    threads = usable;
  }
  return threads;
}

namespace fast {

WorkerPool& WorkerPool::Instance() {
  static WorkerPool pool;
  return pool;
}

void WorkerPool::Run(Task task, void* arg) {
  if (threads_.empty()) {
    task(arg, 0);
    return;
  }
  task_ = task;
  arg_ = arg;
  running_.store(static_cast<uint32_t>(threads_.size()), std::memory_order_relaxed);
  generation_.fetch_add(1, std::memory_order_release);
  generation_.notify_all();
  task(arg, 0);
  for (uint32_t left; (left = running_.load(std::memory_order_acquire)) != 0;) {
    if (DoIdleWork(0)) continue;
    if (!SpinWhile(running_, left, 0)) running_.wait(left, std::memory_order_acquire);
  }
}

void WorkerPool::SetIdleWork(IdleWork work, void* arg) {
  const std::lock_guard<std::mutex> lock(idleMutex_);
  idleWork_.store(nullptr);
  while (inIdleWork_.load() != 0) std::this_thread::yield();
  idleArg_.store(arg);
  idleWork_.store(work);
}

void WorkerPool::ClearIdleWork(void* arg) {
  const std::lock_guard<std::mutex> lock(idleMutex_);
  if (idleArg_.load() != arg) return;
  idleWork_.store(nullptr);
  while (inIdleWork_.load() != 0) std::this_thread::yield();
  idleArg_.store(nullptr);
}

// Busy-waits a short while for `value` to change, since the next batch or
// the other threads' last pixels usually follow within microseconds; does
// idle work meanwhile, if there is any (true then too, the wait not over).
// False when it did not change; the caller then sleeps.
bool WorkerPool::SpinWhile(const std::atomic<uint32_t>& value, uint32_t old, unsigned thread) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::microseconds(200);
  for (;;) {
    for (int k = 0; k < 64; ++k) {
      if (value.load(std::memory_order_acquire) != old) return true;
#if defined(__x86_64__) || defined(__i386__)
      __builtin_ia32_pause();
#endif
    }
    if (DoIdleWork(thread)) return true;
    if (std::chrono::steady_clock::now() > end) return false;
  }
}

bool WorkerPool::DoIdleWork(unsigned thread) {
  if (idleWork_.load(std::memory_order_relaxed) == nullptr) return false;
  // Counted in before the work is read: SetIdleWork, having removed it,
  // waits for every thread that may still have read the old one.
  inIdleWork_.fetch_add(1);
  const IdleWork work = idleWork_.load();
  const bool did = work != nullptr && work(idleArg_.load(), thread);
  inIdleWork_.fetch_sub(1);
  return did;
}

WorkerPool::WorkerPool() {
  const unsigned threads = DrawThreads();
  threads_.reserve(threads - 1);
  try {
    for (unsigned k = 1; k < threads; ++k)
      threads_.push_back(StartHelperThread([this, k] { WorkerLoop(k); }));
  } catch (...) {
    Stop();
    throw;
  }
}

WorkerPool::~WorkerPool() { Stop(); }

void WorkerPool::Stop() {
  stop_ = true;
  generation_.fetch_add(1, std::memory_order_release);
  generation_.notify_all();
  for (std::thread& t : threads_) t.join();
  threads_.clear();
}

void WorkerPool::WorkerLoop(unsigned thread) {
  uint32_t seen = 0;
  for (;;) {
    uint32_t now;
    while ((now = generation_.load(std::memory_order_acquire)) == seen) {
      if (DoIdleWork(thread)) continue;
      if (!SpinWhile(generation_, seen, thread)) generation_.wait(seen, std::memory_order_acquire);
    }
    seen = now;
    if (stop_) return;
    task_(arg_, thread);
    if (running_.fetch_sub(1, std::memory_order_acq_rel) == 1) running_.notify_one();
  }
}

}  // namespace fast
}  // namespace zentrovia
