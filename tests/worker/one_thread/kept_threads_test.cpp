// The worker's system threads are kept until they have ended, and the program's end waits for
// them: a wait with a bound tells a stuck thread from one that ended, and a thread counts as
// ended only once everything its body held is gone.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "tests/support/test_latch.h"
#include "worker/kept_threads.h"

namespace vornak::worker {
namespace {

using namespace std::chrono_literals;

TEST(KeptThreads, TheWaitEndsAtItsBoundWhileAThreadRunsAndSucceedsOnceItEnded) {
  auto release = std::make_shared<test::TLatch>(1);
  StartKeptThread([release] { release->wait(); });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(AwaitKeptThreads(100ms));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 100ms);
  release->count_down();
  EXPECT_TRUE(AwaitKeptThreads(10s));
  EXPECT_TRUE(AwaitKeptThreads(0ms)) << "every ended thread is joined and forgotten";
}

// What the body's closure holds is released on the thread before it counts as ended: a slow
// destructor of a capture is waited for.
struct TSlowToRelease {
  std::shared_ptr<std::atomic<bool>> released;
  ~TSlowToRelease() {
    std::this_thread::sleep_for(200ms);
    released->store(true);
  }
};

TEST(KeptThreads, AThreadEndsAfterWhatItsBodyHeld) {
  auto released = std::make_shared<std::atomic<bool>>(false);
  auto held = std::make_shared<TSlowToRelease>();
  held->released = released;
  // The closure is the only owner from here on.
  StartKeptThread([held = std::move(held)] {});
  ASSERT_TRUE(AwaitKeptThreads(10s));
  EXPECT_TRUE(released->load());
}

TEST(KeptThreads, ManyShortThreadsAllEndAndAreJoined) {
  std::atomic<int> ran{0};
  for (int i = 0; i < 200; ++i) StartKeptThread([&ran] { ran.fetch_add(1); });
  ASSERT_TRUE(AwaitKeptThreads(30s));
  EXPECT_EQ(ran.load(), 200);
}

}  // namespace
}  // namespace vornak::worker
