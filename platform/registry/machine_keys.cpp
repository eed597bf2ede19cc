/*
 * Reads a hive file whole, parses it and selects the subkeys; a file that yields no bytes gives
 * nothing, as an absent key does.
 */
#include "platform/registry/machine_keys.h"

#include "platform/fs/whole_file.h"
#include "platform/registry/reg_file.h"

namespace vornak::registry {

std::optional<std::vector<TRegSubkey>> MachineSubkeysIn(const std::string& systemRegPath,
                                                        const std::string& path) {
  const std::optional<std::string> bytes = fs::ReadWholeFile(systemRegPath);
  if (!bytes) return std::nullopt;
  return SubkeysOf(ParseRegFile(*bytes), path);
}

}  // namespace vornak::registry
