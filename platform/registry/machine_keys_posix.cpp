/*
 * Answers from the system.reg in the Wine prefix folder, by way of MachineSubkeysIn.
 */
#include "platform/registry/machine_keys.h"

#include "platform/registry/wine_prefix.h"

namespace vornak::registry {

std::optional<std::vector<TRegSubkey>> MachineSubkeys(const std::string& path) {
  return MachineSubkeysIn(WinePrefixDir() + "/system.reg", path);
}

}  // namespace vornak::registry
