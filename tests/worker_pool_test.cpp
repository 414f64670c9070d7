// The thread count set before the pool's first use is the pool's. A program of
// its own, so that no other test has started the pool before. Threads that
// wait (for the others to end a run, or for the next run) do the idle work,
// and removing it waits for a piece in progress.
#include "system/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <set>
#include <mutex>

namespace zentrovia {
namespace {

struct Seen {
  std::mutex mutex;
  std::set<unsigned> threads;
};

TEST(WorkerPool, StartsTheThreadsSetBeforeItsFirstUse) {
  EXPECT_GE(DrawThreads(), 1u);
  EXPECT_LE(DrawThreads(), UsableCores());
  SetDrawThreads(5);  // more than this machine's cores: the caller's choice
  EXPECT_EQ(DrawThreads(), 5u);
  fast::WorkerPool& pool = fast::WorkerPool::Instance();
  EXPECT_EQ(pool.Threads(), 5u);
  Seen seen;
  pool.Run(
      [](void* arg, unsigned thread) {
        auto& s = *static_cast<Seen*>(arg);
        std::lock_guard<std::mutex> lock(s.mutex);
        s.threads.insert(thread);
      },
      &seen);
  EXPECT_EQ(seen.threads, (std::set<unsigned>{0, 1, 2, 3, 4}));
}

// Idle work that takes `pieces` pieces in all, each `sleep` long, and
// records which threads did them.
struct Idle {
  std::atomic<int> left{0};
  std::atomic<int> inside{0};
  std::chrono::milliseconds sleep{0};
  Seen seen;
  static bool Piece(void* arg, unsigned thread) {
    auto& idle = *static_cast<Idle*>(arg);
    if (idle.left.fetch_sub(1) <= 0) return false;
    ++idle.inside;
    std::this_thread::sleep_for(idle.sleep);
    {
      std::lock_guard<std::mutex> lock(idle.seen.mutex);
      idle.seen.threads.insert(thread);
    }
    --idle.inside;
    return true;
  }
};

// One thread of a run held up for 50 ms: the idle work is done meanwhile by
// the others, whether they wait for the next run (the workers) or for the
// workers to end this one (the calling thread, 0).
TEST(WorkerPool, WaitingThreadsDoTheIdleWork) {
  SetDrawThreads(3);  // where the pool is not yet started
  fast::WorkerPool& pool = fast::WorkerPool::Instance();
  ASSERT_GE(pool.Threads(), 3u);
  for (const unsigned held : {0u, 1u}) {
    SCOPED_TRACE("thread " + std::to_string(held) + " held up");
    Idle idle;
    idle.left = 20;  // 20 ms of work for at least two threads in 50 ms
    idle.sleep = std::chrono::milliseconds(1);
    pool.SetIdleWork(Idle::Piece, &idle);
    pool.Run(
        [](void* arg, unsigned thread) {
          if (thread == *static_cast<unsigned*>(arg))
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        },
        const_cast<unsigned*>(&held));
    pool.ClearIdleWork(&idle);
    EXPECT_LE(idle.left.load(), 0) << "pieces left undone";
    EXPECT_EQ(idle.seen.threads.count(held), 0u);
    if (held == 1) {
      EXPECT_EQ(idle.seen.threads.count(0), 1u) << "the calling thread did none";
    }
  }
}

// Removing the idle work returns only once no thread is in it, and only the
// work set with that argument is removed.
TEST(WorkerPool, RemovingIdleWorkWaitsForThePieceInProgress) {
  SetDrawThreads(3);
  fast::WorkerPool& pool = fast::WorkerPool::Instance();
  ASSERT_GE(pool.Threads(), 2u);
  Idle idle;
  idle.left = 1000000;
  idle.sleep = std::chrono::milliseconds(20);
  pool.SetIdleWork(Idle::Piece, &idle);
  pool.Run([](void*, unsigned) {}, nullptr);  // the workers wait for the next run
  while (idle.inside.load() == 0) std::this_thread::yield();
  int other = 0;
  pool.ClearIdleWork(&other);  // not the work set: it goes on
  const int before = idle.left.load();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_LT(idle.left.load(), before) << "the work stopped";
  pool.ClearIdleWork(&idle);
  EXPECT_EQ(idle.inside.load(), 0);
  const int left = idle.left.load();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(idle.left.load(), left) << "idle work done after its removal";
}

}  // namespace
}  // namespace zentrovia
