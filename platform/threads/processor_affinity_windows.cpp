#include "platform/threads/processor_affinity.h"

#include <windows.h>

namespace vornak {

void UseProcessorsOfProgram() {
  // A new thread takes the process's set already; this undoes nothing but a set given to it.
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
    (void)SetThreadAffinityMask(GetCurrentThread(), process);
  }
}

std::uint32_t ProcessorMaskOfProgram() {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system)) return 0;
  if ((static_cast<std::uint64_t>(process) >> 32) != 0) return 0;
  return static_cast<std::uint32_t>(process);
}

void HoldCallingThreadTo(std::uint32_t mask) {
  (void)SetThreadAffinityMask(GetCurrentThread(), mask);
}

}  // namespace vornak
