// The lock and condition variable of threads that hand work to each other many times a second
// (the UI queue, the digests made ahead of a pass), and the short pause of a thread that lets
// work gather. Elsewhere they are the standard ones. On Windows they are the system's slim
// reader/writer lock and condition variable, which wait in user mode, and the system's Sleep:
// the MinGW runtime builds the standard ones on kernel semaphores and events (its sleep too is a
// timed wait on an event), and under Wine every wait and every wake on those is a round trip to
// the Wine server.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace vornak {

#ifdef _WIN32

// A non-recursive exclusive lock (BasicLockable, Lockable).
class TMutex {
 public:
  TMutex() = default;
  TMutex(const TMutex&) = delete;
  TMutex& operator=(const TMutex&) = delete;
  void lock() noexcept;
  void unlock() noexcept;
  bool try_lock() noexcept;

 private:
  friend class TCondition;
  void* FState = nullptr;  // an SRWLOCK, which is one pointer, zero when unlocked
};

class TCondition {
 public:
  TCondition() = default;
  TCondition(const TCondition&) = delete;
  TCondition& operator=(const TCondition&) = delete;
  void notify_one() noexcept;
  void notify_all() noexcept;
  // Releases the lock, sleeps until notified (or woken spuriously), takes the lock again.
  void wait(std::unique_lock<TMutex>& lock) noexcept;
  template <class Predicate>
  void wait(std::unique_lock<TMutex>& lock, Predicate done) {
    while (!done()) wait(lock);
  }
  // The same for at most `timeout`: false when it passed with `done` still false.
  template <class Rep, class Period, class Predicate>
  bool wait_for(std::unique_lock<TMutex>& lock, const std::chrono::duration<Rep, Period>& timeout,
                Predicate done) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
      const auto left =
          std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      WaitAtMost(lock, left.count());
    }
    return true;
  }

 private:
  void WaitAtMost(std::unique_lock<TMutex>& lock, long long milliseconds) noexcept;
  void* FState = nullptr;  // a CONDITION_VARIABLE, one pointer, zero when made
};

// Pauses the calling thread for about `time` (at least that, give or take the system's tick).
void PauseFor(std::chrono::milliseconds time) noexcept;

#else

using TMutex = std::mutex;
using TCondition = std::condition_variable;

inline void PauseFor(std::chrono::milliseconds time) noexcept {
  std::this_thread::sleep_for(time);
}

#endif

}  // namespace vornak
