// Program start with the window: makes the application object, the hand-over queue to the UI
// thread and the main window, shows it and runs the event loop until it has closed.
//
// This is the window module's own source (built into libvornakupd-window.so, not into the
// vornak_window library): the program opens the module when the window is wanted and calls its
// one entry point, vornak_window_main, with plain C arguments.
#pragma once

#include "app/options.h"

namespace vornak {

// Reads the options from the program's arguments (app/form/window_start.h: what cannot be
// taken is shown in a message box, a missing add-on folder asked for in a folder chooser) and
// runs the window. Returns the event loop's exit status (0 once the window has closed), or 2 when
// the window does not run. Needs a display (or QT_QPA_PLATFORM).
int RunWindow(int argc, char** argv);

}  // namespace vornak

// The module's entry point (its name and type are kWindowEntryName and TWindowEntry in
// app/window_module.h): reads the options from the program's arguments and runs the window.
// Returns the exit status; an error is printed on standard error as the program prints it
// ("vornakupd: " and the text) and gives status 2. No exception leaves it.
extern "C" __attribute__((visibility("default"))) int vornak_window_main(int argc, char** argv);
