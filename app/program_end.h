// The end of the program: its exit status goes out only once every worker thread has ended, so
// that nothing the process frees on its way out (the libraries' exit handlers, static objects) is
// still in use by one of them. A thread still running after kWorkerEndBound is stuck somewhere
// the pass's stop did not reach: the process then ends at once with the same status, without the
// exit handlers that would free what that thread may still use.
#pragma once

#include <chrono>

namespace vornak {

inline constexpr std::chrono::seconds kWorkerEndBound{5};

// The calling thread is the program's main thread, after everything that made worker threads is
// gone. Returns `status` for main to return. The window module, which has a copy of the worker of
// its own, ends the same way before it returns to the program.
int EndProgram(int status);

}  // namespace vornak
