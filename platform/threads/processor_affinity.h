// Where a thread may run.
#pragma once

namespace vornak {

// Lets the calling thread run on every processor the program as a whole may use. A thread
// started by a thread that is held to some processors is held to the same ones on Linux; a
// helper of such a thread calls this first to get the rest of the machine.
void UseProcessorsOfProgram();

}  // namespace vornak
