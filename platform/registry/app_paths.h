// The App Paths key (HKEY_LOCAL_MACHINE\Software\Microsoft\Windows\CurrentVersion\App Paths),
// where installers register their programs, read from a parsed Wine hive: its direct subkeys in
// enumeration order, each with its default value and its "Path" value.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry/reg_file.h"

namespace vornak::registry {

inline constexpr const char* kAppPathsKey =
    "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths";

// A direct subkey as the registry enumerates it, with its own default value and its value named
// "Path" (any letter case; App Paths' folder for the program) when it has them.
struct TRegSubkey {
  std::string name;
  std::optional<TRegValue> defaultValue;
  std::optional<TRegValue> pathValue;
};

inline constexpr const char* kPathValueName = "Path";

// The direct subkeys of `parent` (names matched without regard to ASCII letter case), in the
// order they first appear in the hive; a subkey named only as part of a deeper key's path is
// listed without a value. When a key appears twice, the value given last wins, as when the hive
// is loaded. Nothing when neither the key nor anything below it is in the hive.
std::optional<std::vector<TRegSubkey>> SubkeysOf(const std::vector<TRegKey>& keys,
                                                 std::string_view parent);

}  // namespace vornak::registry
