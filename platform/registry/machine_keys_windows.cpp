/*
 * Lists the subkeys of a machine key through the registry API. The parent is opened, all its
 * subkey names are gathered, and then each subkey is opened in turn to read its default value and
 * its "Path" value. Handles close themselves, so an exception from the enumeration leaks none.
 */
#include "platform/registry/machine_keys.h"

#include <windows.h>

#include <stdexcept>

namespace vornak::registry {
namespace {

// Owns at most one open key. Open is meant for one call per object, since a second success would
// overwrite FKey without closing the first key.
class TRegKeyHandle {
 public:
  TRegKeyHandle() = default;
  TRegKeyHandle(const TRegKeyHandle&) = delete;
  TRegKeyHandle& operator=(const TRegKeyHandle&) = delete;
  ~TRegKeyHandle() {
    if (FKey != nullptr) RegCloseKey(FKey);
  }
  bool Open(const std::string& path) {
    return RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &FKey) == ERROR_SUCCESS;
  }
  HKEY Get() const { return FKey; }

 private:
  HKEY FKey = nullptr;
};

// Subkey names in the order the registry enumerates them; throws on any failure.
std::vector<std::string> EnumerateSubkeys(HKEY key) {
  std::vector<std::string> names;
  for (DWORD index = 0;; ++index) {
    char name[1024];
    // Reset on each round, because the call takes the buffer's size in it and returns the name's
    // length, without the NUL, in the same variable.
    DWORD length = sizeof name;
    const LONG result =
        RegEnumKeyExA(key, index, name, &length, nullptr, nullptr, nullptr, nullptr);
    if (result == ERROR_NO_MORE_ITEMS) return names;
    if (result != ERROR_SUCCESS) throw std::runtime_error("Cannot enumerate App Paths");
    names.emplace_back(name, length);
  }
}

// The key's value `name` ("" for the default value) as stored (a text with its terminating NUL),
// or nothing when the value is absent or cannot be read.
std::optional<TRegValue> ReadValue(const TRegKeyHandle& key, const char* name) {
  const char* asked = name[0] == '\0' ? nullptr : name;
  DWORD type = 0;
  DWORD size = 0;
  // The first call passes no buffer and only learns the size; the second fetches the data. If the
  // value grows in between, the second call fails and the value counts as absent.
  LONG result = RegQueryValueExA(key.Get(), asked, nullptr, &type, nullptr, &size);
  if (result != ERROR_SUCCESS) return std::nullopt;
  std::string data(size, '\0');
  result = RegQueryValueExA(key.Get(), asked, nullptr, &type, reinterpret_cast<BYTE*>(data.data()),
                            &size);
  if (result != ERROR_SUCCESS) return std::nullopt;
  data.resize(size);
  return TRegValue{name, static_cast<std::uint32_t>(type), std::move(data)};
}

}  // namespace

std::optional<std::vector<TRegSubkey>> MachineSubkeys(const std::string& path) {
  TRegKeyHandle parent;
  if (!parent.Open(path)) return std::nullopt;
  std::vector<TRegSubkey> subkeys;
  for (std::string& name : EnumerateSubkeys(parent.Get())) {
    TRegKeyHandle key;
    TRegSubkey subkey{name, std::nullopt, std::nullopt};
    // A subkey that cannot be opened is still listed, just without values.
    if (key.Open(path + "\\" + name)) {
      subkey.defaultValue = ReadValue(key, "");
      subkey.pathValue = ReadValue(key, kPathValueName);
    }
    subkeys.push_back(std::move(subkey));
  }
  return subkeys;
}

}  // namespace vornak::registry
