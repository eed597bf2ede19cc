#include "app/game_lookup.h"

#include <stdexcept>

#include "platform/registry/app_paths.h"
#include "platform/text/ascii.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>

#include "platform/fs/whole_file.h"
#endif

namespace vornak {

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

#ifdef _WIN32

namespace {

class TRegKeyHandle {
 public:
  TRegKeyHandle() = default;
  TRegKeyHandle(const TRegKeyHandle&) = delete;
  TRegKeyHandle& operator=(const TRegKeyHandle&) = delete;
  ~TRegKeyHandle() {
    if (key_ != nullptr) RegCloseKey(key_);
  }
  bool Open(const std::string& path) {
    return RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key_) == ERROR_SUCCESS;
  }
  HKEY Get() const { return key_; }

 private:
  HKEY key_ = nullptr;
};

// Subkey names in the order the registry enumerates them; throws on any failure.
std::vector<std::string> EnumerateSubkeys(HKEY key) {
  std::vector<std::string> names;
  for (DWORD index = 0;; ++index) {
    char name[1024];
    DWORD length = sizeof name;
    const LONG result =
        RegEnumKeyExA(key, index, name, &length, nullptr, nullptr, nullptr, nullptr);
    if (result == ERROR_NO_MORE_ITEMS) return names;
    if (result != ERROR_SUCCESS) throw std::runtime_error("Cannot enumerate App Paths");
    names.emplace_back(name, length);
  }
}

std::string ReadDefaultValue(const std::string& keyPath) {
  TRegKeyHandle key;
  if (!key.Open(keyPath)) return {};
  DWORD type = 0;
  DWORD size = 0;
  LONG result = RegQueryValueExA(key.Get(), nullptr, nullptr, &type, nullptr, &size);
  if (result == ERROR_FILE_NOT_FOUND) return {};  // no default value
  if (result != ERROR_SUCCESS) throw std::runtime_error("Cannot read the game's path");
  std::string data(size, '\0');
  result = RegQueryValueExA(key.Get(), nullptr, nullptr, &type,
                            reinterpret_cast<BYTE*>(data.data()), &size);
  if (result != ERROR_SUCCESS) throw std::runtime_error("Cannot read the game's path");
  data.resize(size);
  return GamePathFromValue(type, data);
}

}  // namespace

std::string FindGameExecutable() {
  try {
    TRegKeyHandle appPaths;
    if (!appPaths.Open(registry::kAppPathsKey)) return {};
    const std::vector<std::string> names = EnumerateSubkeys(appPaths.Get());
    const std::size_t match = FirstGameSubkey(names);
    if (match == names.size()) return {};
    return ReadDefaultValue(std::string(registry::kAppPathsKey) + "\\" + names[match]);
  } catch (...) {
    return {};
  }
}

#else  // POSIX: the Wine prefix

namespace {

std::string HomeDir() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
  struct passwd entry {};
  struct passwd* found = nullptr;
  std::vector<char> buffer(16384);
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr) {
    return found->pw_dir;
  }
  return {};
}

}  // namespace

std::string WinePrefixDir() {
  if (const char* prefix = std::getenv("WINEPREFIX"); prefix != nullptr && *prefix != '\0') {
    std::string dir(prefix);
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    return dir;
  }
  std::string home = HomeDir();
  while (!home.empty() && home.back() == '/') home.pop_back();
  return home + "/.wine";
}

std::string FindGameExecutableIn(const std::string& systemRegPath) {
  try {
    const std::optional<std::string> bytes = fs::ReadWholeFile(systemRegPath);
    if (!bytes) return {};
    const std::optional<std::vector<registry::TRegSubkey> > subkeys =
        registry::SubkeysOf(registry::ParseRegFile(*bytes), registry::kAppPathsKey);
    if (!subkeys) return {};
    std::vector<std::string> names;
    names.reserve(subkeys->size());
    for (const registry::TRegSubkey& subkey : *subkeys) names.push_back(subkey.name);
    const std::size_t match = FirstGameSubkey(names);
    if (match == names.size()) return {};
    const std::optional<registry::TRegValue>& value = (*subkeys)[match].defaultValue;
    if (!value) return {};
    return GamePathFromValue(value->type, value->data);
  } catch (...) {
    return {};
  }
}

std::string FindGameExecutable() {
  return FindGameExecutableIn(WinePrefixDir() + "/system.reg");
}

#endif

}  // namespace vornak
