/*
 * Collects the direct children of one key from the flat list of full paths a parsed hive holds.
 * Each path is cut after the parent's prefix, and its next component names the subkey, so deeper
 * keys and repeated sections fold into one entry.
 */
#include "platform/registry/app_paths.h"

#include <unordered_map>

#include "platform/text/ascii.h"

namespace vornak::registry {

std::optional<std::vector<TRegSubkey>> SubkeysOf(const std::vector<TRegKey>& keys,
                                                 std::string_view parent) {
  bool found = false;
  std::vector<TRegSubkey> subkeys;
  std::unordered_map<std::string, std::size_t> indexByName;  // lower-cased name -> position
  for (const TRegKey& key : keys) {
    const std::string_view path = key.path;
    if (path.size() < parent.size() || !AsciiIEquals(path.substr(0, parent.size()), parent)) {
      continue;
    }
    std::string_view rest = path.substr(parent.size());
    if (rest.empty()) {
      found = true;
      continue;
    }
    if (rest.front() != '\\') continue;  // a sibling whose name only starts like the parent's
    found = true;
    rest.remove_prefix(1);
    const std::size_t slash = rest.find('\\');
    const std::string_view name = rest.substr(0, slash);
    if (name.empty()) continue;

    // The map holds positions, not pointers, because push_back may move the entries. The first
    // spelling seen is kept as the name.
    const auto [slot, added] = indexByName.try_emplace(AsciiLower(name), subkeys.size());
    if (added) subkeys.push_back(TRegSubkey{std::string(name), {}, {}});
    TRegSubkey* entry = &subkeys[slot->second];
    // For example, "\Foo.exe\Bar" after the parent lists Foo.exe, but Bar's values are not
    // Foo.exe's.
    if (slash != std::string_view::npos) continue;  // a deeper key: only names the subkey
    for (const TRegValue& value : key.values) {
      if (value.name.empty()) entry->defaultValue = value;
      if (AsciiIEquals(value.name, kPathValueName)) entry->pathValue = value;
    }
  }
  if (!found) return std::nullopt;
  return subkeys;
}

}  // namespace vornak::registry
