// Finding the game's executable under App Paths in a Wine prefix's system.reg.
#include "app/game_lookup.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/registry/reg_file.h"
#include "platform/registry/wine_prefix.h"
#include "tests/app/settings/env_guard.h"
#include "tests/support/scratch_files.h"

namespace vornak {
namespace {

using test::TScratchDir;
using test::WriteBytes;

// Checks how the game's executable and start folder are found from registry data. Most of it
// writes a small system.reg into a scratch folder, made of this header and sections from AppPath,
// and runs the lookup on that file. The environment test goes one level higher and lets WINEPREFIX
// and HOME choose the file. The remaining tests call the single steps directly: choosing the
// subkey, accepting the value's type and working out the folder.
constexpr std::string_view kHeader =
    "WINE REGISTRY Version 2\n;; All keys relative to "
    "REGISTRY\\\\Machine\n\n#arch=win64\n\n";

// A section for App Paths\<name> with the given value lines.
std::string AppPath(std::string_view name, std::string_view lines) {
  // The file format doubles each backslash and C++ doubles it again, so four here are one
  // separator in the key's name. The value lines are inserted as they are, so callers must pass
  // them already escaped for the file, usually as raw strings.
  return "[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\App Paths\\\\" +
         std::string(name) + "] 1797322229\n#time=1dd8c6bbfd4a382\n" + std::string(lines) + "\n\n";
}

struct LookupCase {
  std::string_view name;
  std::string body;  // system.reg after the header
  // Empty when the lookup must find nothing.
  std::string_view expected;
};

// Two rules are easy to break here. The first matching subkey decides even if it has no usable
// default value, so EverQuest2b.exe is not tried after an EverQuest2.exe that has only Path.
// Sections whose names differ only in case are one key: in the last row everquest2.exe replaces
// the value of EverQuest2.exe but keeps its place as first match, which gives C:\new.exe.
const LookupCase kLookupCases[] = {
    {"no App Paths key", "[Software\\\\Other] 1\n@=\"C:\\\\EverQuest2.exe\"\n", ""},
    {"no matching subkey", AppPath("iexplore.exe", R"(@="C:\\ie.exe")"), ""},
    {"mixed-case name", AppPath("EverQuest2.exe", R"(@="C:\\Games\\EQ2\\EverQuest2.exe")"),
     R"(C:\Games\EQ2\EverQuest2.exe)"},
    {"word inside a longer name", AppPath("MyeverQuest2Launcher", R"(@="C:\\L.exe")"),
     R"(C:\L.exe)"},
    {"first of two matches wins",
     AppPath("a.exe", R"(@="C:\\a.exe")") + AppPath("EQ2 everquest2.exe", R"(@="C:\\first.exe")") +
         AppPath("EVERQUEST2.EXE", R"(@="C:\\second.exe")"),
     R"(C:\first.exe)"},
    {"first match without a default value gives nothing",
     AppPath("EverQuest2.exe", R"("Path"="C:\\EQ2")") +
         AppPath("EverQuest2b.exe", R"(@="C:\\second.exe")"),
     ""},
    {"expandable string taken as stored",
     AppPath("EverQuest2.exe", R"(@=str(2):"%ProgramFiles%\\EQ2\\EverQuest2.exe")"),
     R"(%ProgramFiles%\EQ2\EverQuest2.exe)"},
    {"dword default value", AppPath("EverQuest2.exe", "@=dword:00000005"), ""},
    {"binary default value", AppPath("EverQuest2.exe", "@=hex:43,00,3a,00"), ""},
    {"multi-string default value", AppPath("EverQuest2.exe", R"(@=str(7):"C:\\a\0")"), ""},
    {"string default value written as hex, continued",
     AppPath("EverQuest2.exe", "@=hex(2):43,00,3a,00,5c,00,\\\n  45,00,51,00,32,00,00,00"),
     R"(C:\EQ2)"},
    {"escaped path",
     AppPath("EverQuest2.exe", R"(@="C:\\Program Files (x86)\\Game \"Q\"\\\x00fcber\\EQ2.exe")"),
     "C:\\Program Files (x86)\\Game \"Q\"\\\xC3\xBC"
     "ber\\EQ2.exe"},
    {"text after a NUL dropped", AppPath("EverQuest2.exe", R"(@="C:\\eq2.exe\0junk")"),
     R"(C:\eq2.exe)"},
    {"continued hex lines before the match",
     AppPath("Before.exe", "\"Blob\"=hex(6):5c,00,52,00,\\\n  65,00,67,00,\\\n  69,00") +
         AppPath("EverQuest2.exe", R"(@="C:\\EQ2\\EverQuest2.exe")"),
     R"(C:\EQ2\EverQuest2.exe)"},
    {"a sibling key is no App Paths subkey",
     "[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\App PathsOld\\\\EverQuest2.exe] 1\n"
     "@=\"C:\\\\old.exe\"\n",
     ""},
    {"a deeper key only names its App Paths subkey",
     "[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\App Paths\\\\EverQuest2\\\\Sub] 1\n"
     "@=\"C:\\\\sub.exe\"\n",
     ""},
    {"the default value of a later section of the same key",
     AppPath("EverQuest2.exe", R"(@="C:\\old.exe")") + AppPath("a.exe", R"(@="C:\\a.exe")") +
         AppPath("everquest2.exe", R"(@="C:\\new.exe")"),
     R"(C:\new.exe)"},
};

TEST(GameLookup, FindsTheGameInAWinePrefix) {
  TScratchDir dir;
  const std::string path = dir / "system.reg";
  for (const LookupCase& c : kLookupCases) {
    // The same path is rewritten for each case, so a lookup that remembered an earlier reading
    // would fail here.
    WriteBytes(path, std::string(kHeader) + c.body);
    EXPECT_EQ(FindGameExecutableIn(path), c.expected) << c.name;
  }
  // Neither a missing file nor a folder in its place is an error to the caller; both simply mean
  // no game.
  EXPECT_EQ(FindGameExecutableIn(dir / "missing.reg"), "");
  EXPECT_EQ(FindGameExecutableIn(dir.path()), "");
}

TEST(GameLookup, ReadsTheRealPrefixExcerpt) {
  EXPECT_EQ(FindGameExecutableIn(std::string(VORNAK_SOURCE_DIR) +
                                 "/tests/app/settings/fixtures/system.reg"),
            R"(C:\Games\EQ2\EverQuest2.exe)");
}

TEST(GameLookup, SearchesThePrefixNamedByTheEnvironment) {
  TScratchDir dir;
  std::filesystem::create_directories(dir / "prefix");
  std::filesystem::create_directories(dir / "home/.wine");
  WriteBytes(dir / "prefix/system.reg",
             std::string(kHeader) + AppPath("EverQuest2.exe", R"(@="C:\\from-prefix.exe")"));
  WriteBytes(dir / "home/.wine/system.reg",
             std::string(kHeader) + AppPath("EverQuest2.exe", R"(@="C:\\from-home.exe")"));
  // Both guards have to be made before the first setenv, since they save the values found at that
  // moment and put them back when the test ends.
  test::TEnvGuard prefix("WINEPREFIX");
  test::TEnvGuard home("HOME");

  ::setenv("WINEPREFIX", (dir / "prefix/").c_str(), 1);
  ::setenv("HOME", (dir / "home").c_str(), 1);
  // The slash at the end of WINEPREFIX is dropped.
  EXPECT_EQ(WinePrefixDir(), dir / "prefix");
  EXPECT_EQ(FindGameExecutable(), R"(C:\from-prefix.exe)");

  ::unsetenv("WINEPREFIX");
  EXPECT_EQ(WinePrefixDir(), dir / "home/.wine");
  EXPECT_EQ(FindGameExecutable(), R"(C:\from-home.exe)");

  ::setenv("WINEPREFIX", "", 1);
  // An empty WINEPREFIX counts as unset, so the search goes to the home folder again.
  EXPECT_EQ(FindGameExecutable(), R"(C:\from-home.exe)");

  ::setenv("WINEPREFIX", (dir / "empty").c_str(), 1);
  // A prefix that is named but does not exist gives nothing: the game under HOME must not be found
  // in its stead.
  EXPECT_EQ(FindGameExecutable(), "");
}

TEST(GameLookup, TheGameStartsInItsPathValueElseInItsOwnFolder) {
  const struct {
    const char* name;
    std::string_view executable;
    // No type means that the key has no Path value at all; an empty or non-text value is a
    // separate case with the same outcome, the executable's own folder.
    std::optional<std::uint32_t> pathType;
    // Rows with a NUL inside give the length themselves, because a view made from a plain literal
    // would end at the first NUL. The 8 covers D:\EQ2, the NUL and the x after it.
    std::string_view pathData;
    std::string_view expected;
  } cases[] = {
      {"no Path value", R"(C:\Games\EQ2\EverQuest2.exe)", std::nullopt, "", R"(C:\Games\EQ2)"},
      {"a Path value", R"(C:\Games\EQ2\bin\eq2.exe)", registry::kRegSz, R"(C:\Games\EQ2)",
       R"(C:\Games\EQ2)"},
      {"an expandable Path value", R"(C:\eq2.exe)", registry::kRegExpandSz, R"(D:\EQ2)",
       R"(D:\EQ2)"},
      {"the first of a list", R"(C:\eq2.exe)", registry::kRegSz, R"(D:\EQ2;D:\EQ2\bin;)",
       R"(D:\EQ2)"},
      {"quoted, with blanks", R"(C:\eq2.exe)", registry::kRegSz, " \"D:\\EQ 2\" ", R"(D:\EQ 2)"},
      {"up to a NUL", R"(C:\eq2.exe)", registry::kRegSz, std::string_view("D:\\EQ2\0x", 8),
       R"(D:\EQ2)"},
      {"an empty Path value", R"(C:\Games\EQ2\eq2.exe)", registry::kRegSz, "", R"(C:\Games\EQ2)"},
      {"a Path value that is no text", R"(C:\Games\EQ2\eq2.exe)", registry::kRegDword,
       std::string_view("\1\0\0\0", 4), R"(C:\Games\EQ2)"},
      {"a quoted executable", R"("C:\Games\EQ2\eq2.exe")", std::nullopt, "", R"(C:\Games\EQ2)"},
      {"at a drive's root", R"(C:\eq2.exe)", std::nullopt, "", R"(C:\)"},
      {"a native program", "/opt/eq2/run game.sh", std::nullopt, "", "/opt/eq2"},
      {"at the root", "/eq2", std::nullopt, "", "/"},
      {"a bare name", "eq2.exe", std::nullopt, "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(GameFolder(c.executable, c.pathType, c.pathData), c.expected) << c.name;
  }
  TScratchDir dir;
  const std::string path = dir / "system.reg";
  // The two sources disagree on purpose: the executable lies in C:\EQ2\bin, so a folder of C:\EQ2
  // can only come from the Path value. Its name is written in lower case to show that value names
  // match in any case.
  WriteBytes(path, std::string(kHeader) +
                       AppPath("EverQuest2.exe", R"(@="C:\\EQ2\\bin\\eq2.exe")"
                                                 "\n"
                                                 R"("path"="C:\\EQ2")") +
                       AppPath("Other.exe", R"(@="C:\\other.exe")"));
  const TGameLocation game = FindGameIn(path);
  EXPECT_EQ(game.executable, R"(C:\EQ2\bin\eq2.exe)");
  EXPECT_EQ(game.folder, R"(C:\EQ2)");
  EXPECT_EQ(FindGameIn(dir / "missing.reg").folder, "");
}

// The result is an index, and the number of names when none matches: three names without a match
// give 3, and an empty list gives 0. A caller must therefore compare it with the size before using
// it. The digit must follow the word directly, so "EverQuest 2.exe" is passed over.
TEST(GameLookup, FirstNameContainingTheWordInAnyCase) {
  EXPECT_EQ(FirstGameSubkey({}), 0u);
  EXPECT_EQ(FirstGameSubkey({"a.exe", "EverQuest.exe", "eq2.exe"}), 3u);
  EXPECT_EQ(FirstGameSubkey({"a.exe", "xeverquest2y", "EVERQUEST2.EXE"}), 1u);
  EXPECT_EQ(FirstGameSubkey({"EverQuest 2.exe", "EverQuest2"}), 1u);
}

TEST(GameLookup, OnlyStringValuesAreAPath) {
  EXPECT_EQ(GamePathFromValue(registry::kRegSz, "C:\\a.exe"), "C:\\a.exe");
  EXPECT_EQ(GamePathFromValue(registry::kRegExpandSz, "%X%\\a.exe"), "%X%\\a.exe");
  // The length of 10 takes in both NULs after the 8 characters of the path; they must not end up
  // in the result.
  EXPECT_EQ(GamePathFromValue(registry::kRegSz, std::string_view("C:\\a.exe\0\0", 10)),
            "C:\\a.exe");
  EXPECT_THROW(GamePathFromValue(registry::kRegDword, "\x05\0\0\0"), std::runtime_error);
  // The data would pass as text, so it is the type alone that is refused. FindGameExecutableIn
  // gives an empty path for such values instead of throwing.
  EXPECT_THROW(GamePathFromValue(registry::kRegBinary, "C:"), std::runtime_error);
  EXPECT_THROW(GamePathFromValue(registry::kRegMultiSz, "C:"), std::runtime_error);
}

}  // namespace
}  // namespace vornak
