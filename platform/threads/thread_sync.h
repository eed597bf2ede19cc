// The lock and condition variable of threads that hand work to each other many times a second
// (the UI queue, the digests made ahead of a pass). Elsewhere they are the standard ones. On
// Windows they are the system's slim reader/writer lock and condition variable, which wait in
// user mode: the MinGW runtime builds the standard ones on kernel semaphores and events, and
// under Wine every wait and every wake on those is a round trip to the Wine server.
#pragma once

#include <condition_variable>
#include <mutex>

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

 private:
  void* FState = nullptr;  // a CONDITION_VARIABLE, one pointer, zero when made
};

#else

using TMutex = std::mutex;
using TCondition = std::condition_variable;

#endif

}  // namespace vornak
