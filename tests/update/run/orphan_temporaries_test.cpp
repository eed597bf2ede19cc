// Which temporary files are left of stores whose entries the list no longer has, and their
// removal at the end of a pass.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/fs/replacing_file.h"
#include "run_test_support.h"
#include "update/run/kept_partial.h"
#include "update/run/orphan_temporaries.h"

namespace vornak::testing {
namespace {

TEST(OrphanedTemporaries, OnlyTheUpdatersTemporaryNamesOfNoListedEntry) {
  const std::string longName(240, 'n');
  const std::string longTemporary = fs::TemporaryPathFor(longName);
  ASSERT_EQ(longTemporary.size(), 255u);
  const std::string longRecord = PartialRecordPathFor(longName);
  struct Case {
    std::string name;
    std::vector<std::string> files;
    std::vector<std::string> listed;
    std::vector<std::string> orphaned;
  };
  const Case cases[] = {
      {"entry gone", {"a.txt", ".big.bin.vornakupd-part"}, {"a.txt"}, {".big.bin.vornakupd-part"}},
      {"entry still listed", {".a.txt.vornakupd-part", "a.txt"}, {"a.txt"}, {}},
      {"listed in another letter case", {".A.TXT.vornakupd-part"}, {"a.txt"}, {}},
      {"listed without a file yet", {".new.png.vornakupd-part"}, {"new.png"}, {}},
      {"empty list", {".x.vornakupd-part"}, {}, {".x.vornakupd-part"}},
      {"cut-short name of a listed long name", {longTemporary}, {longName}, {}},
      {"a kept download of a listed entry",
       {".big.bin.vornakupd-part", ".big.bin.vornakupd-resume.vornakupd-part"},
       {"big.bin"},
       {}},
      {"a kept download of an entry gone",
       {".big.bin.vornakupd-part", ".big.bin.vornakupd-resume.vornakupd-part"},
       {"a.txt"},
       {".big.bin.vornakupd-part", ".big.bin.vornakupd-resume.vornakupd-part"}},
      {"a kept download's record alone",
       {".big.bin.vornakupd-resume.vornakupd-part"},
       {"a.txt"},
       {".big.bin.vornakupd-resume.vornakupd-part"}},
      {"the record of a long name", {longRecord}, {longName}, {}},
      {"cut-short name of a long name gone", {longTemporary}, {"a.txt"}, {longTemporary}},
      {"several gone, one kept",
       {".a.vornakupd-part", ".b.vornakupd-part", ".c.vornakupd-part"},
       {"b"},
       {".a.vornakupd-part", ".c.vornakupd-part"}},
      // Names the updater did not give.
      {"not ours",
       {"big.bin.vornakupd-part", ".vornakupd-part", "..vornakupd-part", ".a.vornakupd-part.bak",
        ".a.VORNAKUPD-PART", ".vornakupd.ini.vornakupd-12-0", "readme.txt", ".hidden"},
       {},
       {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> orphaned = OrphanedTemporaries(c.files, c.listed);
    std::sort(orphaned.begin(), orphaned.end());
    EXPECT_EQ(orphaned, c.orphaned) << c.name;
  }
}

TEST(RunUpdate, TemporaryFilesOfEntriesTheListNoLongerHasAreRemovedAtItsEnd) {
  TTempDir dir;
  MakeDir(dir / "images");
  MakeDir(dir / "images/maps");
  MakeDir(dir / "old");
  WriteFile(dir / "a.txt", "abc");
  WriteFile(dir / ".big.bin.vornakupd-part", "a cut-off store");
  WriteFile(dir / "images/maps/.gone.png.vornakupd-part", "a cut-off store");
  WriteFile(dir / "old/.x.vornakupd-part", "a folder the list left");
  WriteFile(dir / "images/kept.png", "listed");
  WriteFile(dir / "big.bin.vornakupd-part", "not a name the updater gives");
  WriteFile(dir / ".vornakupd.ini.vornakupd-7-1", "a settings write's");
  WriteFile(dir / "images/notes.txt", "the player's");
  TFakeHost host(dir.Path());
  host.ServeList(
      ListXml({{"a.txt", std::string(kMd5Abc), "", ""}, {"kept.png", "exist", "images/", ""}}));
  RunUpdate(host);
  EXPECT_EQ(host.lines.back(), (TLine{clBlue, "Done."}));
  EXPECT_FALSE(Exists(dir / ".big.bin.vornakupd-part"));
  EXPECT_FALSE(Exists(dir / "images/maps/.gone.png.vornakupd-part"));
  EXPECT_FALSE(Exists(dir / "old/.x.vornakupd-part"));
  EXPECT_TRUE(Exists(dir / "old"));
  EXPECT_TRUE(Exists(dir / "big.bin.vornakupd-part"));
  EXPECT_TRUE(Exists(dir / ".vornakupd.ini.vornakupd-7-1"));
  EXPECT_EQ(ReadFile(dir / "images/notes.txt"), "the player's");
  EXPECT_EQ(ReadFile(dir / "a.txt"), "abc");
  EXPECT_TRUE(host.autoUpdate);
}

TEST(RunUpdate, AStoppedPassLeavesTemporaryFilesAlone) {
  TTempDir dir;
  WriteFile(dir / "a.txt", "abc");
  WriteFile(dir / ".big.bin.vornakupd-part", "a cut-off store");
  TFakeHost host(dir.Path());
  host.ServeList(
      ListXml({{"a.txt", std::string(kMd5Abc), "", ""}, {"b.txt", std::string(kMd5Abc), "", ""}}));
  host.hook = [&host](const std::string& event) {
    if (event == "label 1 of 2") host.userBreak = true;
  };
  RunUpdate(host);
  EXPECT_FALSE(host.autoUpdate);
  EXPECT_TRUE(Exists(dir / ".big.bin.vornakupd-part"));
}

}  // namespace
}  // namespace vornak::testing
