// One whole update pass: fetch the list file, read it into the update list, make the standard
// folders, then check, download and store each listed file and report its outcome as a coloured
// log line. The pass reaches the window (or the console, or a test) only through what it reports
// (update/run/pass_report.h) and what it is given (update/run/pass_inputs.h).
//
// Memory the pass holds has one bound whatever the server sends: the list's bytes at most
// 64 MiB (a longer list fails with "Update list larger than 64 MiB") and what they are read
// into, a few times that; the bodies fetched ahead at most 32 MiB together, however many requests
// are in flight (update/run/fetch_ahead.h), the turn's own at most 1 MiB
// (update/run/entry_body.h), a larger or endless body, or one that finds no room, going to its
// entry's temporary file.
#pragma once

#include "update/run/pass_inputs.h"
#include "update/run/pass_report.h"

namespace vornak {

// The pass, on the calling thread (the worker): what it reports goes to `report`, what it needs
// comes from `inputs`, whose interfaces must all be set but `pool` and `sequences`.
void RunUpdate(APassReport& report, const TPassInputs& inputs);

}  // namespace vornak
