/*
 * Adds the calling thread's kernel and user times.
 */
#include <windows.h>

#include "platform/threads/thread_cpu_time.h"

namespace vornak {

std::int64_t ThreadCpuNanoseconds() {
  FILETIME created{}, ended{}, kernel{}, user{};
  if (!GetThreadTimes(GetCurrentThread(), &created, &ended, &kernel, &user)) return 0;
  const auto ticks = [](const FILETIME& time) {
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(time.dwHighDateTime) << 32) |
                                     time.dwLowDateTime);
  };
  // A FILETIME unit is 100 ns, so 156250 units give 15625000 ns.
  return (ticks(kernel) + ticks(user)) * 100;
}

}  // namespace vornak
