// The lock, condition and pause of frequent hand-overs: a timed wait ends when its condition
// comes, woken by a notify, or with false once its time has passed; a pause lasts its time.
#include "platform/threads/thread_sync.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace vornak {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(ThreadSync, TimedWaitEndsWithItsConditionOrItsTime) {
  struct TCase {
    bool notified;  // another thread makes the condition true and notifies
    bool expected;
  };
  for (const TCase c : {TCase{true, true}, TCase{false, false}}) {
    SCOPED_TRACE(c.notified);
    TMutex lock;
    TCondition changed;
    bool ready = false;
    std::thread other;
    if (c.notified) {
      other = std::thread([&] {
        std::this_thread::sleep_for(20ms);
        {
          std::lock_guard<TMutex> guard(lock);
          ready = true;
        }
        changed.notify_all();
      });
    }
    const auto start = Clock::now();
    bool result = false;
    {
      std::unique_lock<TMutex> guard(lock);
      // Long enough that only the notify ends the first case before its time.
      result = changed.wait_for(guard, c.notified ? 10s : 30ms, [&] { return ready; });
    }
    const auto took = Clock::now() - start;
    if (other.joinable()) other.join();
    EXPECT_EQ(result, c.expected);
    if (c.notified) {
      EXPECT_LT(took, 5s);
    } else {
      EXPECT_GE(took, 30ms);
    }
  }
}

TEST(ThreadSync, TimedWaitWithItsConditionMetDoesNotWait) {
  TMutex lock;
  TCondition changed;
  std::unique_lock<TMutex> guard(lock);
  EXPECT_TRUE(changed.wait_for(guard, 10s, [] { return true; }));
  EXPECT_FALSE(changed.wait_for(guard, 0ms, [] { return false; }));
}

TEST(ThreadSync, PauseLastsItsTime) {
  const auto start = Clock::now();
  PauseFor(20ms);
  // The system's timer may end a pause up to a tick early.
  EXPECT_GE(Clock::now() - start, 15ms);
}

}  // namespace
}  // namespace vornak
