// The latch the tests use. On Windows, libstdc++ 12 has no futex to build std::latch's wait on,
// and its fallback can miss the wake-up (a thread waits forever once in a few thousand uses under
// Wine), so there it is a plain count under a mutex and a condition variable; elsewhere it is
// std::latch itself.
#pragma once

#include <cstddef>

#ifdef _WIN32
#include <condition_variable>
#include <mutex>
#else
#include <latch>
#endif

namespace vornak::test {

#ifdef _WIN32
class TLatch {
 public:
  explicit TLatch(std::ptrdiff_t count) : count_(count) {}
  TLatch(const TLatch&) = delete;
  TLatch& operator=(const TLatch&) = delete;
  void count_down(std::ptrdiff_t n = 1) {
    std::lock_guard guard(lock_);
    count_ -= n;
    if (count_ <= 0) zero_.notify_all();
  }
  void wait() {
    std::unique_lock guard(lock_);
    zero_.wait(guard, [this] { return count_ <= 0; });
  }

 private:
  std::mutex lock_;
  std::condition_variable zero_;
  std::ptrdiff_t count_;  // guarded by lock_
};
#else
using TLatch = std::latch;
#endif

}  // namespace vornak::test
