// Starting the game client once the window closes after an automatic update: the shell's open
// action on Windows; elsewhere a native executable is started directly and a Windows path
// ("X:\...") as "wine PATH" in the Wine prefix it was found in. Never through a shell, with no
// parameters, in the game's own folder (a Windows folder found in the prefix's drives); the
// caller does not wait and is not told how the start went.
#pragma once

#include <string>
#include <string_view>

namespace vornak {

// Starts the program at `path` in the folder `folder` and returns at once; an empty folder, or
// one that cannot be entered, leaves the caller's working folder. Leaves no zombie behind: on
// POSIX the program runs in a grandchild that belongs to the system, not to us.
void LaunchGame(const std::string& path, const std::string& folder = {});

// The folder of this system that a Windows path ("X:\...") of the Wine prefix `prefix` names:
// the drive's link in dosdevices (drive_c for C: when there is none), then each component
// matched without regard to ASCII letter case, as Wine matches them. Empty when the drive is not
// there or the path is no drive-letter path.
std::string WineFolderPath(const std::string& prefix, std::string_view windowsPath);

// True for a drive-letter path of the form "X:\...".
bool IsWindowsPath(std::string_view path);

}  // namespace vornak
