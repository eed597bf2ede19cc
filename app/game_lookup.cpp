/*
 * Derives the game's location from the subkeys of one registry key. The lookups over the machine's
 * registry and over a given Wine hive differ only in where the subkeys come from: both hand them
 * to GameAmong, which picks one by name, reads the executable from it and works out the start
 * folder. Exceptions raised on the way end in the two FindGame functions as an empty location, and
 * the executable-only lookups rest on those.
 */
#include "app/game_lookup.h"

#include <optional>
#include <stdexcept>

#include "platform/registry/app_paths.h"
#include "platform/registry/machine_keys.h"
#include "platform/text/ascii.h"

namespace vornak {
namespace {

// The game among App Paths' subkeys, or nothing; throws where GamePathFromValue does.
TGameLocation GameAmong(const std::optional<std::vector<registry::TRegSubkey>>& subkeys) {
  if (!subkeys) return {};
  std::vector<std::string> names;
  names.reserve(subkeys->size());
  for (const registry::TRegSubkey& subkey : *subkeys) names.push_back(subkey.name);
  const std::size_t match = FirstGameSubkey(names);
  // Only the first matching subkey counts: when its default value is missing or empty, the result
  // is empty and no later match is tried.
  if (match == names.size()) return {};
  const registry::TRegSubkey& subkey = (*subkeys)[match];
  if (!subkey.defaultValue) return {};
  TGameLocation game;
  game.executable = GamePathFromValue(subkey.defaultValue->type, subkey.defaultValue->data);
  if (game.executable.empty()) return {};
  const std::optional<registry::TRegValue>& path = subkey.pathValue;
  game.folder = GameFolder(game.executable, path ? std::optional(path->type) : std::nullopt,
                           path ? std::string_view(path->data) : std::string_view());
  return game;
}

// Blanks go first, then one pair of quotes; blanks inside the quotes stay. The result is a view
// into the caller's text.
std::string_view Trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  text.remove_prefix(first);
  text.remove_suffix(text.size() - 1 - text.find_last_not_of(" \t"));
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
    text = text.substr(1, text.size() - 2);
  }
  return text;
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

std::string GameFolder(std::string_view executable, const std::optional<std::uint32_t>& pathType,
                       std::string_view pathData) {
  if (pathType && (*pathType == registry::kRegSz || *pathType == registry::kRegExpandSz)) {
    std::string_view path = pathData.substr(0, pathData.find('\0'));
    // The cut at ";" comes before the trimming, so that the first folder's own closing quote
    // stands last. An empty first folder, as in ";D:\B", leads to the executable's folder, not to
    // D:\B.
    path = Trimmed(path.substr(0, path.find(';')));
    if (!path.empty()) return std::string(path);
  }
  const std::string_view program = Trimmed(executable);
  const std::size_t end = program.find_last_of("\\/");
  if (end == std::string_view::npos) return {};
  // "C:\eq2.exe" starts in "C:\", not in "C:" (the drive's current folder).
  const bool driveRoot = end == 2 && program[1] == ':';
  // "C:\Games\eq2.exe" has its last separator at 8 and gives "C:\Games". For "/eq2.exe" it is at
  // 0, and the separator is kept because the folder would otherwise be empty.
  return std::string(program.substr(0, end == 0 || driveRoot ? end + 1 : end));
}

TGameLocation FindGameIn(const std::string& systemRegPath) {
  try {
    return GameAmong(registry::MachineSubkeysIn(systemRegPath, registry::kAppPathsKey));
  } catch (...) {
    return {};
  }
}

TGameLocation FindGame() {
  try {
    return GameAmong(registry::MachineSubkeys(registry::kAppPathsKey));
  } catch (...) {
    return {};
  }
}

std::string FindGameExecutableIn(const std::string& systemRegPath) {
  return FindGameIn(systemRegPath).executable;
}

std::string FindGameExecutable() {
  return FindGame().executable;
}

}  // namespace vornak
