// The settings file on Windows goes through the system's profile service: paths must be full
// (the service takes a bare name as a file in the Windows folder), long values come back whole,
// and what the service would store but not read back as given is refused with the file kept.
#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include "app/settings.h"
#include "platform/ini/ini_file.h"

namespace vornak::ini {
namespace {

using namespace std::string_view_literals;

// A fresh folder under the system's temporary folder; Path() ends with "\".
class TIniFolder {
 public:
  TIniFolder() {
    char temp[MAX_PATH + 1] = {};
    GetTempPathA(sizeof temp, temp);
    static int counter = 0;
    path_ = std::string(temp) + "vornak-ini-" + std::to_string(GetCurrentProcessId()) + "-" +
            std::to_string(++counter) + "\\";
    EXPECT_TRUE(CreateDirectoryA(path_.c_str(), nullptr)) << path_;
  }
  ~TIniFolder() {
    for (const std::string& name : files_) DeleteFileA((path_ + name).c_str());
    RemoveDirectoryA(path_.c_str());
  }
  TIniFolder(const TIniFolder&) = delete;
  TIniFolder& operator=(const TIniFolder&) = delete;

  std::string File(const std::string& name) {
    files_.push_back(name);
    return path_ + name;
  }

 private:
  std::string path_;
  std::vector<std::string> files_;
};

void Put(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  ASSERT_TRUE(out.flush()) << path;
}

std::optional<std::string> Get(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

std::string WindowsFolderFile(const std::string& name) {
  char folder[MAX_PATH + 1] = {};
  GetWindowsDirectoryA(folder, sizeof folder);
  return std::string(folder) + "\\" + name;
}

TEST(WindowsIniService, ABareNameIsNeverTakenAsAFileInTheWindowsFolder) {
  const std::string name = "vornak-bare-" + std::to_string(GetCurrentProcessId()) + ".ini";
  const std::string inWindows = WindowsFolderFile(name);
  Put(inWindows, "[CONFIG]\r\nFETISH=1\r\n");
  // The quirk itself: the service reads the Windows folder's file for a bare name.
  char raw[16] = {};
  GetPrivateProfileStringA("CONFIG", "FETISH", "d", raw, sizeof raw, name.c_str());
  EXPECT_STREQ(raw, "1");

  EXPECT_EQ(ReadIniString(name, "CONFIG", "FETISH", "d"), "d");
  EXPECT_FALSE(LoadSettings(name));
  EXPECT_THROW(WriteIniString(name, "CONFIG", "FETISH", "0"), EIniWriteError);
  EXPECT_THROW(SaveSettings(name, false), ESettingsError);
  EXPECT_THROW(WriteIniString("sub\\" + name, "CONFIG", "FETISH", "0"), EIniWriteError);
  EXPECT_EQ(Get(inWindows), std::optional<std::string>("[CONFIG]\r\nFETISH=1\r\n"));
  DeleteFileA(inWindows.c_str());
}

TEST(WindowsIniService, LongValuesComeBackWhole) {
  TIniFolder folder;
  const std::string path = folder.File("long.ini");
  // Around the first read buffer's size (1024) and well past it; the service itself stores no
  // more than a few thousand bytes a value.
  for (const std::size_t length : {1022u, 1023u, 1024u, 1025u, 4000u}) {
    const std::string value(length, 'v');
    WriteIniString(path, "CONFIG", "SERVER", value);
    EXPECT_EQ(ReadIniString(path, "CONFIG", "SERVER", ""), value) << length;
  }
}

TEST(WindowsIniService, WhatWouldNotReadBackIsRefusedAndTheFileKept) {
  struct Refused {
    std::string_view section, key, value;
  };
  const Refused kRefused[] = {
      {"CONFIG", "A=B", "1"},       {"CONFIG", "FETISH", "a\r\nb"},
      {"CONFIG", "FETISH", "a\rb"}, {" CONFIG", "FETISH", "1"},
      {"", "FETISH", "1"},          {"CONFIG", ";FETISH", "1"},
  };
  TIniFolder folder;
  const std::string path = folder.File("refused.ini");
  const std::string content = "[CONFIG]\r\nFETISH=0\r\n";
  Put(path, content);
  for (const Refused& r : kRefused) {
    EXPECT_THROW(WriteIniString(path, r.section, r.key, r.value), EIniWriteError)
        << r.section << "|" << r.key << "|" << r.value;
    EXPECT_EQ(Get(path), std::optional<std::string>(content)) << r.key << "|" << r.value;
  }
}

TEST(WindowsIniService, SettingsKeepTheRestOfTheFileForEveryLaterRead) {
  TIniFolder folder;
  const std::string path = folder.File("vornakupd.ini");
  Put(path, "; mine\n[Other]\nkey=value\n\n[config]\nfetish=2\nSERVER=http://h/\n[CONFIG]\nX=1\n");
  EXPECT_TRUE(LoadSettings(path));
  SaveSettings(path, false);
  EXPECT_FALSE(LoadSettings(path));
  EXPECT_EQ(LoadServerSetting(path), "http://h/");
  EXPECT_EQ(ReadIniString(path, "Other", "key", "d"), "value");
  // Only the first section of a name counts, before and after the write.
  EXPECT_EQ(ReadIniString(path, "CONFIG", "X", "d"), "d");
  const std::optional<std::string> after = Get(path);
  ASSERT_TRUE(after.has_value());
  EXPECT_NE(after->find("; mine"), std::string::npos) << *after;
  EXPECT_NE(after->find("fetish=0"), std::string::npos) << *after;
}

}  // namespace
}  // namespace vornak::ini
