// The game lookup through the registry API: App Paths subkeys of HKEY_LOCAL_MACHINE written here
// with the API, found by FindGameExecutable, and removed again. Under Wine this is the prefix's
// real registry.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "app/game_lookup.h"
#include "platform/registry/app_paths.h"

namespace vornak {
namespace {

const std::string kAppPaths = registry::kAppPathsKey;

struct TValue {
  DWORD type;
  std::string data;  // as stored; a text's terminating NUL is added when written
};

// Subkeys of App Paths made for one test and deleted at its end, also when it fails.
class TAppPathsKeys {
 public:
  TAppPathsKeys() = default;
  TAppPathsKeys(const TAppPathsKeys&) = delete;
  TAppPathsKeys& operator=(const TAppPathsKeys&) = delete;
  ~TAppPathsKeys() {
    for (const std::string& name : names_) {
      RegDeleteKeyA(HKEY_LOCAL_MACHINE, (kAppPaths + "\\" + name).c_str());
    }
  }

  // Makes the subkey; with a value, sets its default value.
  bool Add(const std::string& name, const TValue* value) {
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, (kAppPaths + "\\" + name).c_str(), 0, nullptr, 0,
                        KEY_WRITE, nullptr, &key, nullptr) != ERROR_SUCCESS) {
      return false;
    }
    names_.push_back(name);
    bool ok = true;
    if (value != nullptr) {
      std::string data = value->data;
      if (value->type == REG_SZ || value->type == REG_EXPAND_SZ) data.push_back('\0');
      ok = RegSetValueExA(key, nullptr, 0, value->type, reinterpret_cast<const BYTE*>(data.data()),
                          static_cast<DWORD>(data.size())) == ERROR_SUCCESS;
    }
    RegCloseKey(key);
    return ok;
  }

 private:
  std::vector<std::string> names_;
};

// The App Paths subkeys as the registry enumerates them.
std::vector<std::string> EnumeratedNames() {
  std::vector<std::string> names;
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kAppPaths.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
    return names;
  }
  for (DWORD index = 0;; ++index) {
    char name[256];
    DWORD length = sizeof name;
    if (RegEnumKeyExA(key, index, name, &length, nullptr, nullptr, nullptr, nullptr) !=
        ERROR_SUCCESS) {
      break;
    }
    names.emplace_back(name, length);
  }
  RegCloseKey(key);
  return names;
}

TEST(WindowsGameLookup, NothingRegisteredGivesEmptyText) {
  for (const std::string& name : EnumeratedNames()) {
    ASSERT_EQ(FirstGameSubkey({name}), 1u) << "the prefix already has a game key: " << name;
  }
  EXPECT_EQ(FindGameExecutable(), "");
}

TEST(WindowsGameLookup, DefaultValueOfTheFirstMatchingSubkey) {
  // type 0: the subkey has no default value.
  struct TCase {
    const char* name;
    const char* subkey;
    DWORD type;
    std::string_view data;
    const char* expected;
  };
  using namespace std::string_view_literals;
  const TCase cases[] = {
      {"string", "EverQuest2.exe", REG_SZ, "C:\\Games\\EQ2\\EverQuest2.exe",
       "C:\\Games\\EQ2\\EverQuest2.exe"},
      {"word in lower case", "everquest2launcher.exe", REG_SZ, "D:\\eq2\\launch.exe",
       "D:\\eq2\\launch.exe"},
      {"expandable string as stored", "EQ2 EverQuest2", REG_EXPAND_SZ,
       "%ProgramFiles%\\EQ2\\EverQuest2.exe", "%ProgramFiles%\\EQ2\\EverQuest2.exe"},
      {"number: no path", "EverQuest2.exe", REG_DWORD, "\x01\0\0\0"sv, ""},
      {"binary: no path", "EverQuest2.exe", REG_BINARY, "C:\\x.exe", ""},
      {"no default value", "EverQuest2.exe", 0, "", ""},
      {"word not in the name", "EverQuest.exe", REG_SZ, "C:\\eq\\eq.exe", ""},
  };
  for (const TCase& c : cases) {
    TAppPathsKeys keys;
    const TValue value{c.type, std::string(c.data)};
    ASSERT_TRUE(keys.Add(c.subkey, c.type != 0 ? &value : nullptr)) << c.name;
    EXPECT_EQ(FindGameExecutable(), c.expected) << c.name;
  }
}

TEST(WindowsGameLookup, FirstOfTwoMatchesInEnumerationOrder) {
  TAppPathsKeys keys;
  const TValue first{REG_SZ, "C:\\first\\EverQuest2.exe"};
  const TValue second{REG_SZ, "C:\\second\\EverQuest2.exe"};
  ASSERT_TRUE(keys.Add("zz EverQuest2.exe", &second));
  ASSERT_TRUE(keys.Add("aa EverQuest2.exe", &first));
  const std::vector<std::string> names = EnumeratedNames();
  const std::size_t match = FirstGameSubkey(names);
  ASSERT_LT(match, names.size());
  // Whatever order the registry keeps, the one it lists first wins.
  EXPECT_EQ(FindGameExecutable(), names[match] == "aa EverQuest2.exe" ? first.data : second.data);
  EXPECT_EQ(names[match], "aa EverQuest2.exe") << "the registry lists subkeys sorted by name";
}

}  // namespace
}  // namespace vornak
