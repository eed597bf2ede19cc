// The direct subkeys of a key under HKEY_LOCAL_MACHINE, each with its default value, from where
// this system keeps them: on Windows the registry, asked through its API; elsewhere the hive of
// the Wine prefix (its system.reg). What the program looks for there is its own business.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/registry/app_paths.h"

namespace vornak::registry {

// The direct subkeys of HKEY_LOCAL_MACHINE\`path`, in the order the registry enumerates them.
// Nothing when the key is absent (or, in a Wine prefix, the hive is missing). A subkey whose
// default value is absent or cannot be read has none. Throws std::runtime_error when the subkeys
// cannot be listed or the hive cannot be parsed.
std::optional<std::vector<TRegSubkey>> MachineSubkeys(const std::string& path);

// The same from the Wine hive file at `systemRegPath`, on any system.
std::optional<std::vector<TRegSubkey>> MachineSubkeysIn(const std::string& systemRegPath,
                                                        const std::string& path);

}  // namespace vornak::registry
