// The thread count set before the pool's first use is the pool's. A program of
// its own, so that no other test has started the pool before.
#include "worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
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

}  // namespace
}  // namespace zentrovia
