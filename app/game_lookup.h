// Where the game client's executable is: the default value of the first subkey of
// HKEY_LOCAL_MACHINE\Software\Microsoft\Windows\CurrentVersion\App Paths whose name contains
// "EVERQUEST2" (any letter case), and the folder the game is started in: that subkey's "Path"
// value when it has one, else the executable's own folder, since a game may load its files
// relative to its working folder. On Windows the registry is asked; elsewhere the Wine prefix's
// system.reg is read. Every failure gives empty text: the game is then simply not launched.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vornak {

inline constexpr const char* kGameKeyWord = "EVERQUEST2";

// The game's executable path as its installer registered it, or empty text.
std::string FindGameExecutable();

// Where the game is and the folder it starts in (both empty when no game is registered).
struct TGameLocation {
  std::string executable;
  std::string folder;
};

// The game's location from the registry (FindGameExecutable's lookup).
TGameLocation FindGame();

// FindGame over the given Wine hive, on any system.
TGameLocation FindGameIn(const std::string& systemRegPath);

// The folder to start `executable` in: the first folder of a "Path" value (a string or an
// expandable string, up to a NUL, before any ";", without surrounding quotes or blanks) when it
// names one, else the folder part of the executable's path (quotes dropped; "\" and "/" both
// end a folder; a drive's root keeps its "\"). Empty when neither gives a folder.
std::string GameFolder(std::string_view executable, const std::optional<std::uint32_t>& pathType,
                       std::string_view pathData);

// The first of `names` whose ASCII-upper-cased form contains "EVERQUEST2", or names.size().
std::size_t FirstGameSubkey(const std::vector<std::string>& names);

// The result for a default value of the given type and data: a string or an expandable string
// as stored (no environment expansion), up to a NUL; any other type throws std::runtime_error.
std::string GamePathFromValue(std::uint32_t type, std::string_view data);

// FindGameExecutable over the given Wine hive (a prefix's system.reg), on any system. Outside
// Windows FindGameExecutable reads the one of the prefix that WinePrefixDir()
// (platform/registry/wine_prefix.h) names.
std::string FindGameExecutableIn(const std::string& systemRegPath);

}  // namespace vornak
