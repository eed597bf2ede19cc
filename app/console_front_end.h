// The console front end: one pass at once, without a window, the log on standard output. The
// pass runs on the background worker while the main thread serves the UI queue, exactly as in
// the window, and Ctrl+C asks for a stop as the window's button does.
#pragma once

#include "app/options.h"

namespace vornak {

// Runs the pass and returns the exit status: 0 when automatic mode survived it (no failed
// download, failed list fetch, stop or error), 1 otherwise; kAlreadyRunningStatus (3), with a
// line on standard error, when another updater works on the add-on folder.
int RunConsole(const TOptions& options);

}  // namespace vornak
