// Program start: the arguments are read before anything else exists, so --help and --console
// never need a display; then the window runs, or the console front end when asked for or when
// there is no display to show a window on. The window is a module of its own, opened only when it
// is wanted: when it cannot be opened, one line on standard error says so and the console front
// end runs instead.
#include <csignal>
#include <cstdlib>
#include <initializer_list>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "app/console_front_end.h"
#include "app/options.h"
#include "app/program_end.h"
#include "platform/process/stop_signals.h"

#ifdef VORNAK_HAVE_WINDOW
#include "app/window_module.h"
#endif

#ifdef VORNAK_HAVE_WIN32_WINDOW
#include "app/win32/form1.h"
#include "app/win32/parent_console.h"
#include "app/win32/window_start.h"
#endif

namespace {

bool HaveDisplay() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && value[0] != '\0') return true;
  }
  return false;
}

// Where the console's words go: standard output or error, or, for the Windows program started
// without a console to write to (a shortcut's target, a double click), a message box, since
// nobody would see the text otherwise.
class TSay {
 public:
  explicit TSay(bool boxed) : FBoxed(boxed) {}
  // The usage text, the version: information.
  void Out(const std::string& text) const {
#ifdef VORNAK_HAVE_WIN32_WINDOW
    if (FBoxed) {
      vornak::win32::ShowStartInformation(text);
      return;
    }
#endif
    std::cout << text;
  }
  // A malformed option and the like: an error.
  void Err(const std::string& line) const {
#ifdef VORNAK_HAVE_WIN32_WINDOW
    if (FBoxed) {
      vornak::win32::ShowStartError(line);
      return;
    }
#endif
    std::cerr << line << "\n";
  }

 private:
  bool FBoxed;
};

int RunProgram(int argc, char** argv) {
#ifdef SIGXFSZ
  // A file-size limit must make a write fail (and the store report "Fail"), not end the program.
  std::signal(SIGXFSZ, SIG_IGN);
#endif
  const std::vector<std::string> args = vornak::ProgramArguments(argc, argv);
  const vornak::TCommandLine line = vornak::ReadCommandLine(args);
  const vornak::TOptions& options = line.options;
  // Started from a shortcut or the menu, nobody sees standard error: the window reads the
  // arguments itself and shows what it cannot take in its own dialogs (app/form/window_start.h).
  const bool wantsWindow = !options.console && !options.help && !options.version;
#ifdef VORNAK_HAVE_WIN32_WINDOW
  if (wantsWindow) return vornak::win32::RunWindowStart(args);
#ifndef VORNAK_CONSOLE_PROGRAM
  // A Windows-subsystem program has no console of its own: what it prints goes to the console
  // it was started from, or where its standard handles lead. Without either, --help, --version
  // and a refused option are shown in a message box. (The console twin, vornakupd.com, has the
  // console it was started in.)
  const TSay say(!vornak::win32::UseParentConsole() && !vornak::win32::StandardOutputSet());
#else
  const TSay say(false);
#endif
#else
  const TSay say(false);
#endif
#ifdef VORNAK_HAVE_WINDOW
  if (wantsWindow && HaveDisplay()) {
    std::optional<vornak::TWindowModule> window;
    try {
      window.emplace(vornak::WindowModulePath());
    } catch (const vornak::EWindowModuleError& error) {
      std::cerr << "vornakupd: no window (" << error.what() << "); running in the console\n";
    }
    if (window) {
      const int status = window->Run(argc, argv);
      if (status != vornak::kWindowUnavailableStatus) return status;
    }
  }
#else
  (void)HaveDisplay;
  (void)wantsWindow;
#endif
  // The console, --help and --version take every argument or none: a script learns of a typing
  // error at once.
  if (!line.faults.empty()) {
    say.Err("vornakupd: " + line.faults.front().message);
    return 2;
  }
  if (options.help) {
    say.Out(vornak::UsageText());
    return 0;
  }
  if (options.version) {
    say.Out(vornak::VersionText());
    return 0;
  }
  if (options.chooseDir) {
    say.Err("vornakupd: --choose-dir needs the window; name the folder with --dir=PATH");
    return 2;
  }
  try {
    return vornak::RunConsole(options);
  } catch (const std::exception& error) {
    std::cerr << "vornakupd: " << error.what() << "\n";
    return 2;
  }
}

}  // namespace

int main(int argc, char** argv) {
  // First, before any thread exists: from here to the exit a Ctrl+C or a request to end is the
  // pass's stop or, after the pass, changes nothing; it never ends the program by itself.
  vornak::HoldStopSignals();
  return vornak::EndProgram(RunProgram(argc, argv));
}
