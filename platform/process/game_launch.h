// Starting the game client once the window closes after an automatic update: the shell's open
// action on Windows; elsewhere a native executable is started directly and a Windows path
// ("X:\...") as "wine PATH" in the Wine prefix it was found in. Never through a shell, with no
// parameters and the caller's working directory; the caller does not wait and is not told how
// the start went.
#pragma once

#include <string>
#include <string_view>

namespace vornak {

// Starts the program at `path` and returns at once. Leaves no zombie behind: on POSIX the program
// runs in a grandchild that belongs to the system, not to us.
void LaunchGame(const std::string& path);

// True for a drive-letter path of the form "X:\...".
bool IsWindowsPath(std::string_view path);

}  // namespace vornak
