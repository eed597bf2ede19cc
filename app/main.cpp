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
#include "app/window_module.h"

#ifdef VORNAK_HAVE_WIN32_WINDOW
#include "app/win32/form1.h"
#include "app/win32/parent_console.h"
#endif

namespace {

bool HaveDisplay() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && value[0] != '\0') return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
#ifdef SIGXFSZ
  // A file-size limit must make a write fail (and the store report "Fail"), not end the program.
  std::signal(SIGXFSZ, SIG_IGN);
#endif
  const std::vector<std::string> args = vornak::ProgramArguments(argc, argv);
  vornak::TOptions options;
  try {
    options = vornak::ParseOptions(args);
  } catch (const vornak::EUsageError& error) {
#ifdef VORNAK_HAVE_WIN32_WINDOW
    vornak::win32::UseParentConsole();
#endif
    std::cerr << "vornakupd: " << error.what() << "\n";
    return 2;
  }
#ifdef VORNAK_HAVE_WIN32_WINDOW
  // A Windows-subsystem program has no console of its own: what it prints goes to the console
  // it was started from. The window needs none.
  if (options.Console || options.Help || options.Version) vornak::win32::UseParentConsole();
#endif
  if (options.Help) {
    std::cout << vornak::UsageText();
    return 0;
  }
  if (options.Version) {
    std::cout << vornak::VersionText();
    return 0;
  }
  try {
#ifdef VORNAK_HAVE_WIN32_WINDOW
    if (!options.Console) {
      try {
        return vornak::win32::RunWindow(options);
      } catch (const std::exception& error) {
        // Nobody may be watching standard error: the player sees a message box.
        vornak::win32::ShowStartError(std::string("vornakupd: ") + error.what());
        return 2;
      }
    }
#endif
#ifdef VORNAK_HAVE_WINDOW
    if (!options.Console && HaveDisplay()) {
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
#endif
    return vornak::RunConsole(options);
  } catch (const std::exception& error) {
    std::cerr << "vornakupd: " << error.what() << "\n";
    return 2;
  }
}
