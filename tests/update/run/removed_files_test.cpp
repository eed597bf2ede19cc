// Files the publisher removed: what the previous list named and the current one does not, removed
// at the end of a clean pass only while they are as that list gave them.
#include "update/run/removed_files.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "run_test_support.h"
#include "update/run/update_run.h"

namespace vornak {
namespace {

using testing::ListXml;
using testing::TFakeHost;
using testing::TLine;
using testing::TTempDir;

const std::string kOpening = "Download Update information files...";
constexpr std::string_view kMd5A = "0cc175b9c0f1b6a831c399e269772661";    // "a"
constexpr std::string_view kMd5Abc = "900150983cd24fb0d6963f7d28e17f72";  // "abc"

TEST(NoLongerListed, OnlyPublishedFilesTheCurrentListDropped) {
  const std::string a(kMd5A);
  const struct {
    const char* name;
    std::vector<TPreviousEntry> previous;
    std::vector<std::string> listed;
    std::vector<std::string> gone;  // paths
  } cases[] = {
      {"still listed", {{"/x/a.png", a}}, {"/x/a.png"}, {}},
      {"dropped", {{"/x/a.png", a}, {"/x/b.png", a}}, {"/x/a.png"}, {"/x/b.png"}},
      {"still listed in another letter case", {{"/x/A.PNG", a}}, {"/x/a.png"}, {}},
      {"an exist entry has no digest to compare", {{"/x/r.txt", "exist"}}, {}, {}},
      {"an MD5 that is no digest", {{"/x/r.txt", "12345"}}, {}, {}},
      {"the updater's own file", {{"/x/vornakupd.ini", a, true}}, {}, {}},
      {"named twice, taken once", {{"/x/b.png", a}, {"/x/B.png", a}}, {}, {"/x/b.png"}},
      {"an upper-case digest",
       {{"/x/b.png", "0CC175B9C0F1B6A831C399E269772661"}},
       {},
       {"/x/b.png"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> gone;
    for (const TPreviousEntry& entry : NoLongerListed(c.previous, c.listed)) {
      gone.push_back(entry.path);
    }
    EXPECT_EQ(gone, c.gone) << c.name;
  }
}

TEST(StillAsPublished, ARegularFileWithTheListsDigest) {
  const struct {
    const char* name;
    bool isFile;
    std::string_view digest;
    std::string_view md5;
    bool expected;
  } cases[] = {
      {"unchanged", true, kMd5A, kMd5A, true},
      {"digest in the other case", true, kMd5A, "0CC175B9C0F1B6A831C399E269772661", true},
      {"changed by the player", true, kMd5Abc, kMd5A, false},
      {"not there", false, "", kMd5A, false},
      {"no digest to compare", true, kMd5A, "exist", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(StillAsPublished(c.isFile, c.digest, c.md5), c.expected) << c.name;
  }
}

// The previous list named four files; the current one only keeps.png.
struct TRemovedSite {
  TTempDir dir;
  TFakeHost host{dir.Path()};
  TRemovedSite() {
    testing::MakeDir(dir / "images");
    testing::WriteFile(dir / "images/keep.png", "a");
    testing::WriteFile(dir / "images/old.png", "a");         // as published: removed
    testing::WriteFile(dir / "images/mine.png", "changed");  // changed by the player: kept
    testing::WriteFile(dir / "vornakupd.ini", "[CONFIG]\r\n");
    host.previousList = ListXml({
        {"keep.png", std::string(kMd5A), "images/", "i/"},
        {"old.png", std::string(kMd5A), "images/", "i/"},
        {"mine.png", std::string(kMd5A), "images/", "i/"},
        {"gone.png", std::string(kMd5A), "images/", "i/"},  // not on disk
        {"vornakupd.ini", std::string(kMd5A), "", "i/"},    // the updater's own: never
        {"vornak-removed-files-escape.png", std::string(kMd5A), "../",
         "i/"},  // outside: dropped by the reading
    });
    testing::WriteFile(dir / "../vornak-removed-files-escape.png", "a");
  }
  ~TRemovedSite() { std::remove((dir / "../vornak-removed-files-escape.png").c_str()); }
};

TEST(RunUpdate, FilesThePublisherRemovedAreRemovedUnlessChanged) {
  TRemovedSite site;
  site.host.ServeList(ListXml({{"keep.png", std::string(kMd5A), "images/", "i/"}}));
  RunUpdate(site.host);
  const std::vector<TLine> expected = {
      {clNoticeGreen, kOpening},
      {clBlack, site.dir / "images/keep.png - Matched"},
      {clBlue, site.dir / "images/old.png - Removed"},
      {clBlue, "Done."},
  };
  EXPECT_EQ(site.host.lines, expected);
  EXPECT_FALSE(testing::Exists(site.dir / "images/old.png"));
  EXPECT_EQ(testing::ReadFile(site.dir / "images/mine.png"), "changed");
  EXPECT_EQ(testing::ReadFile(site.dir / "images/keep.png"), "a");
  EXPECT_TRUE(testing::Exists(site.dir / "vornakupd.ini"));
  EXPECT_TRUE(testing::Exists(site.dir / "../vornak-removed-files-escape.png"));
}

TEST(RunUpdate, NothingIsRemovedWithoutAPreviousListOrAfterAFailureOrAStop) {
  const struct {
    const char* name;
    bool previous;
    bool failure;  // another entry's download fails
    bool stop;
  } cases[] = {
      {"no previous list (one connection keeps none)", false, false, false},
      {"a failed download", true, true, false},
      {"a stop", true, false, true},
  };
  for (const auto& c : cases) {
    TRemovedSite site;
    if (!c.previous) site.host.previousList.reset();
    std::vector<testing::TListEntry> current = {{"keep.png", std::string(kMd5A), "images/", "i/"}};
    if (c.failure) current.push_back({"new.png", std::string(kMd5A), "images/", "i/"});
    site.host.ServeList(ListXml(current));
    if (c.stop) {
      site.host.hook = [&](const std::string& event) {
        if (event.starts_with("label ")) site.host.userBreak = true;
      };
    }
    RunUpdate(site.host);
    EXPECT_TRUE(testing::Exists(site.dir / "images/old.png")) << c.name;
    for (const TLine& line : site.host.lines) {
      EXPECT_EQ(line.text.find(" - Removed"), std::string::npos) << c.name << ": " << line.text;
    }
  }
}

}  // namespace
}  // namespace vornak
