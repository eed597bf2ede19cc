// Opens the window, which is built as a module of its own (libvornakupd-window.so) that sits
// beside the executable. (The Windows program links its Win32 window in.) The program itself then
// carries no toolkit: --console and --help start without loading one, and the console front end
// runs on a machine that has none.
//
// The module is looked for in one place only: the executable's own folder, by its absolute path.
// Neither a search path (LD_LIBRARY_PATH, PATH) nor the current folder can put other code in its
// place. What crosses into the module is plain C: the entry point takes the program's argc and
// argv, reads the options again itself, and returns the exit status.
#pragma once

#include <string>

#include "platform/process/loadable_module.h"
#include "update/run/own_files.h"

namespace vornak {

// The module's one entry point (its file name, kWindowModuleFileName, is in
// update/run/own_files.h).
inline constexpr const char* kWindowEntryName = "vornak_window_main";
// Runs the window on the calling thread until it has closed; returns the program's exit status.
// It must not let an exception out.
using TWindowEntry = int (*)(int argc, char** argv);
// What the entry point returns when it found no display it could reach, before anything was
// shown: it has said so on standard error, and the program runs the console front end instead.
inline constexpr int kWindowUnavailableStatus = 75;

// The module cannot be used; what() says why, in one line.
using EWindowModuleError = EModuleError;

// The module's absolute path in the executable's own folder. Throws EWindowModuleError when that
// folder cannot be told for certain (the current folder is never taken instead).
std::string WindowModulePath();

// An opened module and its entry point. Main thread.
class TWindowModule {
 public:
  // Opens the module at `path`, which must be absolute, and finds the entry point. Throws
  // EWindowModuleError when the file is missing, is no loadable module, lacks the entry point, or
  // the path is not absolute.
  explicit TWindowModule(const std::string& path);
  // Lets go of the module. Its code stays mapped until the process ends: the toolkit it brought
  // in may still have threads or exit handlers of its own.

  // Calls the entry point; `argv` must outlive the call (the toolkit keeps it).
  int Run(int argc, char** argv) const;

 private:
  TLoadableModule FModule;
};

}  // namespace vornak
