// Where a thread may run.
#pragma once

#include <cstdint>

namespace vornak {

// Lets the calling thread run on every processor the program as a whole may use. A thread
// started by a thread that is held to some processors is held to the same ones on Linux; a
// helper of such a thread calls this first to get the rest of the machine.
void UseProcessorsOfProgram();

// The processors 0 to 31 the program as a whole may use, as a mask (bit n for processor n), for
// a setting that takes a 32-bit mask; 0 when it may use a processor beyond 31, which such a mask
// cannot name (HoldCallingThreadTo(0) leaves a thread on the set it started with, the program's).
std::uint32_t ProcessorMaskOfProgram();

// Holds the calling thread to the processors whose bits `mask` sets (bit n for processor n). A
// mask naming no processor of this machine fails and leaves the thread as it was.
void HoldCallingThreadTo(std::uint32_t mask);

}  // namespace vornak
