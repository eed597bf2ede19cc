// Program start with the Win32 window: the command line read as the window faces read it
// (app/form/window_start.h), with the system's message box and folder chooser, then the window.
#pragma once

#include <string>
#include <vector>

namespace vornak::win32 {

// Returns the program's exit status: the window's, or 2 when it does not run (a bad value shown
// in a message box, a chooser cancelled, an error before the window could run).
int RunWindowStart(const std::vector<std::string>& args);

}  // namespace vornak::win32
