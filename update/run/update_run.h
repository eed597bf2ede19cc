// One whole update pass: fetch the list file, read it into the update list, make the standard
// folders, then check, download and store each listed file and report its outcome as a coloured
// log line. The pass reaches the window (or the console, or a test) only through what it reports
// (update/run/pass_report.h) and what it is given (update/run/pass_inputs.h).
//
// Memory the pass holds has one bound whatever the server sends: the list's bytes at most
// 64 MiB (a longer list fails with "Update list larger than 64 MiB") and what they are read
// into, a few times that; bodies at most 32 MiB waiting for their turns
// (update/run/fetch_ahead.h) plus 1 MiB for each transfer in progress
// (update/run/entry_body.h), a larger or endless body going to its entry's temporary file.
#pragma once

#include "update/run/pass_inputs.h"
#include "update/run/pass_report.h"

namespace vornak {

// The pass, on the calling thread (the worker): what it reports goes to `report`, what it needs
// comes from `inputs`, whose interfaces must all be set but `pool` and `sequences`.
void RunUpdate(APassReport& report, const TPassInputs& inputs);

}  // namespace vornak
