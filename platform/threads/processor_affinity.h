// Where a thread may run.
#pragma once

#include <cstdint>

namespace vornak {

// Lets the calling thread run on every processor the program as a whole may use. A thread
// started by a thread that is held to some processors is held to the same ones on Linux; a
// helper of such a thread calls this first to get the rest of the machine.
void UseProcessorsOfProgram();

// Holds the calling thread to the processors whose bits `mask` sets (bit n for processor n). A
// mask naming no processor of this machine fails and leaves the thread as it was.
void HoldCallingThreadTo(std::uint32_t mask);

}  // namespace vornak
