#include <windows.h>

#include <bitset>
#include <thread>

#include "platform/threads/processor_count.h"

namespace vornak {

unsigned ProcessorsOfProgram() {
  // The process's affinity mask within its processor group (a process starts in one group).
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
    return static_cast<unsigned>(std::bitset<sizeof(DWORD_PTR) * 8>(process).count());
  }
  return UsableProcessors(std::thread::hardware_concurrency(), {});
}

}  // namespace vornak
