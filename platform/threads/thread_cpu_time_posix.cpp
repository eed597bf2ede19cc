/*
 * Reads the calling thread's CPU clock.
 */
#include <time.h>

#include "platform/threads/thread_cpu_time.h"

namespace vornak {

std::int64_t ThreadCpuNanoseconds() {
  // Zeroed so that a failed read yields 0.
  timespec used{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &used);
  return static_cast<std::int64_t>(used.tv_sec) * 1'000'000'000 + used.tv_nsec;
}

}  // namespace vornak
