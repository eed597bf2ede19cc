// Program start: the arguments are read before anything else exists, so --help and --console
// never need a display; then the window runs, or the console front end when asked for or when
// there is no display to show a window on.
#include <csignal>
#include <initializer_list>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "app/console_front_end.h"
#include "app/options.h"

#ifdef VORNAK_HAVE_WINDOW
#include "app/window/run_window.h"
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
  const std::vector<std::string> args(argv + 1, argv + argc);
  vornak::TOptions options;
  try {
    options = vornak::ParseOptions(args);
  } catch (const vornak::EUsageError& error) {
    std::cerr << "vornakupd: " << error.what() << "\n";
    return 2;
  }
  if (options.Help) {
    std::cout << vornak::UsageText();
    return 0;
  }
  try {
#ifdef VORNAK_HAVE_WINDOW
    if (!options.Console && HaveDisplay()) return vornak::RunWindow(argc, argv, options);
#else
    (void)HaveDisplay;
#endif
    return vornak::RunConsole(options);
  } catch (const std::exception& error) {
    std::cerr << "vornakupd: " << error.what() << "\n";
    return 2;
  }
}
