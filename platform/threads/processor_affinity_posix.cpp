#include "platform/threads/processor_affinity.h"

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

namespace vornak {

void UseProcessorsOfProgram() {
  // The process's own id names its first thread, which nothing here holds to a processor: its
  // set is the one the program was started with.
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(::getpid(), sizeof set, &set) != 0) return;
  (void)::pthread_setaffinity_np(::pthread_self(), sizeof set, &set);
}

std::uint32_t ProcessorMaskOfProgram() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(::getpid(), sizeof set, &set) != 0) return 0;
  std::uint32_t mask = 0;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (!CPU_ISSET(cpu, &set)) continue;
    if (cpu >= 32) return 0;
    mask |= std::uint32_t{1} << cpu;
  }
  return mask;
}

void HoldCallingThreadTo(std::uint32_t mask) {
  cpu_set_t set;
  CPU_ZERO(&set);
  for (unsigned cpu = 0; cpu < 32; ++cpu) {
    if (mask & (std::uint32_t{1} << cpu)) CPU_SET(cpu, &set);
  }
  (void)::pthread_setaffinity_np(::pthread_self(), sizeof set, &set);
}

}  // namespace vornak
