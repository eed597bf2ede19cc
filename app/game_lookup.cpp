#include "app/game_lookup.h"

#include <optional>
#include <stdexcept>

#include "platform/registry/app_paths.h"
#include "platform/registry/machine_keys.h"
#include "platform/text/ascii.h"

namespace vornak {
namespace {

// The game's path among App Paths' subkeys, or empty text; throws where GamePathFromValue does.
std::string GameAmong(const std::optional<std::vector<registry::TRegSubkey>>& subkeys) {
  if (!subkeys) return {};
  std::vector<std::string> names;
  names.reserve(subkeys->size());
  for (const registry::TRegSubkey& subkey : *subkeys) names.push_back(subkey.name);
  const std::size_t match = FirstGameSubkey(names);
  if (match == names.size()) return {};
  const std::optional<registry::TRegValue>& value = (*subkeys)[match].defaultValue;
  if (!value) return {};
  return GamePathFromValue(value->type, value->data);
}

}  // namespace

std::size_t FirstGameSubkey(const std::vector<std::string>& names) {
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (AsciiUpper(names[i]).find(kGameKeyWord) != std::string::npos) return i;
  }
  return names.size();
}

std::string GamePathFromValue(std::uint32_t type, std::string_view data) {
  if (type != registry::kRegSz && type != registry::kRegExpandSz) {
    throw std::runtime_error("Invalid data type for the game's path");
  }
  return std::string(data.substr(0, data.find('\0')));
}

std::string FindGameExecutableIn(const std::string& systemRegPath) {
  try {
    return GameAmong(registry::MachineSubkeysIn(systemRegPath, registry::kAppPathsKey));
  } catch (...) {
    return {};
  }
}

std::string FindGameExecutable() {
  try {
    return GameAmong(registry::MachineSubkeys(registry::kAppPathsKey));
  } catch (...) {
    return {};
  }
}

}  // namespace vornak
