// Program start with the window: makes the application object, the hand-over queue to the UI
// thread and the main window, shows it and runs the event loop until it has closed.
#pragma once

#include "app/options.h"

namespace vornak {

// Returns the event loop's exit status (0 once the window has closed). Needs a display (or
// QT_QPA_PLATFORM); errors before the window exists come out as exceptions.
int RunWindow(int argc, char** argv, const TOptions& options);

}  // namespace vornak
