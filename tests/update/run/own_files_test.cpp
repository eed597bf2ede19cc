// Which list entries name the updater's own files.
#include <gtest/gtest.h>

#include <string_view>

#include "update/run/own_files.h"

namespace vornak {
namespace {

TEST(OwnFileOf, ByNameAndPlace) {
  struct Case {
    std::string_view localPath;
    std::string_view fileName;
    TOwnFile kind;
  };
  const Case kCases[] = {
      // At the add-on folder's top, in any letter case, with either separator or none.
      {"", "vornakupd.ini", TOwnFile::Settings},
      {"", "VORNAKUPD.INI", TOwnFile::Settings},
      {"/", "vornakupd.ini", TOwnFile::Settings},
      {"\\", "VornakUpd.Ini", TOwnFile::Settings},
      {"./", "vornakupd.ini", TOwnFile::Settings},
      {"", ".\\vornakupd.ini", TOwnFile::Settings},
      {"", "vornakupd-list.cache", TOwnFile::ListCopy},
      {"", "vornakupd.exe", TOwnFile::Program},
      {"", "VORNAKUPD.COM", TOwnFile::Program},
      {"", "vornakupd", TOwnFile::Program},
      {"", "libvornakupd-window.so", TOwnFile::Program},
      // Names Windows opens as one of them.
      {"", "vornakupd.ini.", TOwnFile::Settings},
      {"", "vornakupd.exe . ", TOwnFile::Program},
      {"", "vornakupd.ini::$DATA", TOwnFile::Settings},
      {"", "VORNAK~1.INI", TOwnFile::Settings},
      {"", "vorna~12.cac", TOwnFile::ListCopy},
      {"", "VORNAK~2.EXE", TOwnFile::Program},
      // As a folder the entry would need at the top.
      {"vornakupd.ini/", "x.txt", TOwnFile::Settings},
      {"", "vornakupd-list.cache\\x", TOwnFile::ListCopy},
      // Elsewhere those names are ordinary files.
      {"images/", "vornakupd.ini", TOwnFile::None},
      {"vornak\\", "vornakupd.exe", TOwnFile::None},
      {"", "vornakupd.ini.txt", TOwnFile::None},
      {"", "my-vornakupd.ini", TOwnFile::None},
      {"", "vornakupd.exe.bak", TOwnFile::None},
      {"", "VORNAK~1.TXT", TOwnFile::None},
      {"", "VORNAK~A.INI", TOwnFile::None},
      // Temporary names, in every folder and any letter case.
      {"", ".readme.txt.vornakupd-part", TOwnFile::Temporary},
      {"images/maps/", ".x.png.vornakupd-part", TOwnFile::Temporary},
      {"images/", ".X.PNG.VORNAKUPD-PART", TOwnFile::Temporary},
      {"", "images\\.a.vornakupd-part", TOwnFile::Temporary},
      {"", ".vornakupd.ini.vornakupd-1234-0", TOwnFile::Temporary},
      {"images/", ".a.ini.vornakupd-77-12", TOwnFile::Temporary},
      {".a.vornakupd-part/", "b.txt", TOwnFile::Temporary},
      {"", ".a.vornakupd-part.", TOwnFile::Temporary},
      // Near misses of those.
      {"", ".vornakupd-part", TOwnFile::None},
      {"", "a.vornakupd-part", TOwnFile::None},
      {"", ".a.vornakupd-part.txt", TOwnFile::None},
      {"", ".a.vornakupd-12", TOwnFile::None},
      {"", ".a.vornakupd-12-", TOwnFile::None},
      {"", ".a.vornakupd-x-1", TOwnFile::None},
      {"", "a.vornakupd-1-2", TOwnFile::None},
      // Ordinary entries.
      {"images/", "map.png", TOwnFile::None},
      {"", "readme.txt", TOwnFile::None},
      {"", "", TOwnFile::None},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(OwnFileOf(c.localPath, c.fileName), c.kind)
        << '"' << c.localPath << "\" + \"" << c.fileName << '"';
  }
}

TEST(OwnFileText, EachKindSaysWhyInBothLanguages) {
  EXPECT_EQ(OwnFileText(TOwnFile::None, false), "");
  for (const TOwnFile kind :
       {TOwnFile::Settings, TOwnFile::ListCopy, TOwnFile::Program, TOwnFile::Temporary}) {
    const std::string english = OwnFileText(kind, false);
    const std::string korean = OwnFileText(kind, true);
    EXPECT_NE(english.find("updater"), std::string::npos) << english;
    EXPECT_NE(korean.find("업데이터"), std::string::npos) << korean;
  }
  EXPECT_NE(OwnFileText(TOwnFile::Settings, false), OwnFileText(TOwnFile::Program, false));
}

}  // namespace
}  // namespace vornak
