// One updater per add-on folder, as the program's faces apply it (the lock itself and the wake
// of its holder are platform/instance/folder_lock.h): the console refuses a second start on a
// folder with a line and a status of its own; a window face asks the running updater to bring
// its window to the front and ends.
#pragma once

#include <chrono>
#include <string>

namespace vornak {

// The exit status of a start refused because another updater works on the same add-on folder.
inline constexpr int kAlreadyRunningStatus = 3;

// How long a second start waits for the running window to take its wake (it may be opening).
inline constexpr std::chrono::milliseconds kWakeLimit{3000};

// The refusal, one line without the program's name: "another updater is already running on the
// add-on folder FOLDER".
std::string AlreadyRunningText(const std::string& folder);

}  // namespace vornak
