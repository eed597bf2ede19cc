// The settings file: how the stored protection choice reads, what a save writes, and the error
// text of a save that cannot write.
#include "app/settings.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tests/support/scratch_files.h"

namespace vornak {
namespace {

using test::ReadBytes;
#ifndef _WIN32
using test::RunAsNobody;
#endif
using test::TScratchDir;
using test::WriteBytes;

// The line end of a settings file that the program creates: the system's own.
#ifdef _WIN32
const std::string kEol = "\r\n";
#else
const std::string kEol = "\n";
#endif

struct LoadCase {
  std::string_view stored;  // the FETISH line's value as written in the file
  bool expected;
};

const LoadCase kLoadCases[] = {
    {"", false},
    {"0", false},
    {"1", true},
    {"2", true},
    {"yes", false},
    {"true", false},
    {"$1F", true},
    {"$0", false},
    {"$", false},
    {"0x10", true},
    {"0X10", true},
    {"0x0", false},
    {"0x", false},
    {"0x1G", false},
    {" 1", true},  // blanks around a value are dropped by the INI reading
    {"1 ", true},
    {"\"1\"", true},  // so is one pair of quotes
    {"-1", true},
    {"+1", true},
    {"-0", false},
    {"-", false},
    {"+-1", false},
    {"-$1F", true},
    {"$-1", false},
    {"00", false},
    {"007", true},
    {"1.0", false},
    {"1e3", false},
    {"1 ; on", false},
    {"2147483647", true},
    {"2147483648", false},  // beyond a 32-bit integer: no integer at all
    {"-2147483648", true},
    {"-2147483649", false},
    {"$FFFFFFFF", true},
    {"$100000000", false},
    {"99999999999999999999999", false},
    {"\xEF\xBC\x91", false},  // a full-width digit one
};

TEST(Settings, LoadReadsTheStoredTextAsAnInteger) {
  TScratchDir dir;
  const std::string path = dir / "vornakupd.ini";
  for (const LoadCase& c : kLoadCases) {
    WriteBytes(path, "[CONFIG]\r\nFETISH=" + std::string(c.stored) + "\r\n");
    EXPECT_EQ(LoadSettings(path), c.expected) << "FETISH=" << c.stored;
  }
}

TEST(Settings, LoadGivesFalseWithoutFileSectionOrKey) {
  TScratchDir dir;
  EXPECT_FALSE(LoadSettings(dir / "vornakupd.ini"));
  EXPECT_FALSE(LoadSettings(dir / "no-folder/vornakupd.ini"));
  const std::string path = dir / "vornakupd.ini";
  WriteBytes(path, "[OTHER]\nFETISH=1\n");
  EXPECT_FALSE(LoadSettings(path));
  WriteBytes(path, "[CONFIG]\nSERVER=1\n;FETISH=1\n");
  EXPECT_FALSE(LoadSettings(path));
  WriteBytes(path, "[config]\nFetish=1\n");
  EXPECT_TRUE(LoadSettings(path));
}

TEST(Settings, ParseStoredIntegerValues) {
  const std::pair<std::string_view, std::optional<int>> kCases[] = {
      {"0", 0},
      {"42", 42},
      {"-7", -7},
      {"+7", 7},
      {"$1F", 31},
      {"$1f", 31},
      {"0x10", 16},
      {"-0x10", -16},
      {"$FFFFFFFF", -1},
      {"-2147483648", -2147483647 - 1},
      {"2147483647", 2147483647},
      {"2147483648", std::nullopt},
      {" 1", std::nullopt},
      {"1 ", std::nullopt},
      {"", std::nullopt},
      {"x10", std::nullopt},
  };
  for (const auto& [text, expected] : kCases) {
    EXPECT_EQ(ParseStoredInteger(text), expected) << text;
  }
}

TEST(Settings, SaveCreatesTheFileAndLoadReadsItBack) {
  TScratchDir dir;
  const std::string path = dir / "vornakupd.ini";
  SaveSettings(path, false);
  EXPECT_EQ(ReadBytes(path), "[CONFIG]" + kEol + "FETISH=0" + kEol);
  EXPECT_FALSE(LoadSettings(path));
  SaveSettings(path, true);
  EXPECT_EQ(ReadBytes(path), "[CONFIG]" + kEol + "FETISH=1" + kEol);
  EXPECT_TRUE(LoadSettings(path));
}

TEST(Settings, SaveWritesTwoBackAsOneAndKeepsTheRest) {
  TScratchDir dir;
  const std::string path = dir / "vornakupd.ini";
  WriteBytes(path, "; mine\r\n[CONFIG]\r\nSERVER=http://h/\r\nFETISH=2\r\n\r\n[X]\r\ny=z\r\n");
  ASSERT_TRUE(LoadSettings(path));
  SaveSettings(path, LoadSettings(path));
#ifdef _WIN32
  const std::string blankLine;  // the profile service writes the file back without blank lines
#else
  const std::string blankLine = "\r\n";
#endif
  EXPECT_EQ(ReadBytes(path),
            std::optional<std::string>("; mine\r\n[CONFIG]\r\nSERVER=http://h/\r\nFETISH=1\r\n" +
                                       blankLine + "[X]\r\ny=z\r\n"));
}

TEST(Settings, SaveThatCannotWriteRaisesTheUsersText) {
  TScratchDir dir;
#ifndef _WIN32  // permission bits and privileges dropped in a child
  std::filesystem::create_directory(dir / "locked");
  ASSERT_EQ(::chmod((dir / "locked").c_str(), 0555), 0);
  const std::string path = dir / "locked/vornakupd.ini";
  const std::string result = RunAsNobody([&] {
    try {
      SaveSettings(path, true);
      return std::string("saved");
    } catch (const ESettingsError& e) {
      return std::string(e.what());
    }
  });
  EXPECT_EQ(result, "Unable to write to " + path);
  EXPECT_FALSE(ReadBytes(path).has_value());
#endif

  // Also as a std::runtime_error, which is how the close sequence sees it.
  std::filesystem::create_directory(dir / "vornakupd.ini");
  try {
    SaveSettings(dir / "vornakupd.ini", false);
    ADD_FAILURE() << "no error for a folder at the file's path";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "Unable to write to " + (dir / "vornakupd.ini"));
  }
}

TEST(Settings, ServerSettingIsTheStoredTextOrEmpty) {
  TScratchDir dir;
  const std::string path = dir / "vornakupd.ini";
  EXPECT_EQ(LoadServerSetting(path), "");
  WriteBytes(path, "[CONFIG]\nFETISH=1\n");
  EXPECT_EQ(LoadServerSetting(path), "");
  WriteBytes(path, "[Config]\nserver = \"http://mirror.example/POI files/\" \n");
  EXPECT_EQ(LoadServerSetting(path), "http://mirror.example/POI files/");
}

// The cap is read as the command line reads --limit-rate; a value that is no rate is no cap,
// as a missing key is.
TEST(Settings, LimitRateSettingIsARateOrNothing) {
  TScratchDir dir;
  const std::string path = dir / "vornakupd.ini";
  EXPECT_EQ(LoadLimitRateSetting(path), std::nullopt) << "no file";
  const struct {
    std::string_view file;
    std::optional<std::uint64_t> expected;
  } kCases[] = {
      {"[CONFIG]\nFETISH=1\n", std::nullopt},
      {"[CONFIG]\nLIMITRATE=500K\n", 500 * 1024},
      {"[config]\nlimitrate = \"2M\" \n", 2 * 1024 * 1024},
      {"[CONFIG]\nLIMITRATE=0\n", 0},
      {"[CONFIG]\nLIMITRATE=12345\n", 12345},
      {"[CONFIG]\nLIMITRATE=\n", std::nullopt},
      {"[CONFIG]\nLIMITRATE=2MB\n", std::nullopt},
      {"[CONFIG]\nLIMITRATE=-1\n", std::nullopt},
      {"[OTHER]\nLIMITRATE=1M\n", std::nullopt},
  };
  for (const auto& c : kCases) {
    WriteBytes(path, std::string(c.file));
    EXPECT_EQ(LoadLimitRateSetting(path), c.expected) << c.file;
  }
}

}  // namespace
}  // namespace vornak
