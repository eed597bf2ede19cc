// The one rule on whether an entry's file is downloaded, as a table over plain values.
#include "update/run/download_rule.h"

#include <gtest/gtest.h>

#include <string_view>

namespace vornak {
namespace {

// The tests make no file for these digests, so what matters is how the texts differ: kAbcUpper is
// kAbc in another letter case, and kOther has another value.
constexpr std::string_view kAbc = "900150983cd24fb0d6963f7d28e17f72";
constexpr std::string_view kAbcUpper = "900150983CD24FB0D6963F7D28E17F72";
constexpr std::string_view kOther = "0cc175b9c0f1b6a831c399e269772661";

// Each row is one call of the rule with no disk or network behind it. Rows that differ in a single
// input, such as protection off and then on for the same layout file, show which input turns the
// result.
TEST(DownloadRule, EveryCaseOfTheTable) {
  struct TCase {
    std::string_view name;
    TLocalCopy copy;
    // Empty in the rows with no file or an unreadable one, since neither has a digest to compare.
    std::string_view localDigest;
    std::string_view listDigest;
    bool protection;
    std::string_view path;
    // The download flag comes first, then the protected flag; no row expects both.
    TDownloadRuling expected;
  };
  // The rows also fix which condition wins. A missing file is downloaded even under protection,
  // and an unreadable one is neither downloaded nor reported as protected. A layout file with a
  // matching digest is not reported as protected, but one listed as "exist" is, although nothing
  // would be downloaded for it anyway.
  const TCase cases[] = {
      {"no file", TLocalCopy::None, "", kAbc, false, "/a/x.png", {true, false}},
      {"no file, only has to exist",
       TLocalCopy::None,
       "",
       "exist",
       false,
       "/a/x.png",
       {true, false}},
      {"no layout file, protection on",
       TLocalCopy::None,
       "",
       kAbc,
       true,
       "/a/eq2ui_mainhud_map.xml",
       {true, false}},
      {"matches", TLocalCopy::File, kAbc, kAbc, false, "/a/x.png", {false, false}},
      {"matches in another letter case",
       TLocalCopy::File,
       kAbc,
       kAbcUpper,
       false,
       "/a/x.png",
       {false, false}},
      {"differs", TLocalCopy::File, kOther, kAbc, false, "/a/x.png", {true, false}},
      {"differs, only has to exist",
       TLocalCopy::File,
       kOther,
       "EXIST",
       false,
       "/a/x.png",
       {false, false}},
      {"layout file differs, protection off",
       TLocalCopy::File,
       kOther,
       kAbc,
       false,
       "/a/eq2ui_mainhud_map.xml",
       {true, false}},
      {"layout file differs, protection on",
       TLocalCopy::File,
       kOther,
       kAbc,
       true,
       "/a/eq2ui_mainhud_map.xml",
       {false, true}},
      {"layout name in any letter case and anywhere in the path",
       TLocalCopy::File,
       kOther,
       kAbc,
       true,
       "/a/EQ2UI_MainHud_Map.XML.old/b.png",
       {false, true}},
      {"layout file matches, protection on",
       TLocalCopy::File,
       kAbc,
       kAbc,
       true,
       "/a/eq2ui_mainhud_map.xml",
       {false, false}},
      {"layout file only has to exist, protection on",
       TLocalCopy::File,
       kOther,
       "exist",
       true,
       "/a/eq2ui_mainhud_map.xml",
       {false, true}},
      {"other file, protection on",
       TLocalCopy::File,
       kOther,
       kAbc,
       true,
       "/a/x.png",
       {true, false}},
      {"unreadable", TLocalCopy::Unreadable, "", kAbc, false, "/a/x.png", {false, false}},
      {"unreadable layout file, protection on",
       TLocalCopy::Unreadable,
       "",
       kAbc,
       true,
       "/a/eq2ui_mainhud_map.xml",
       {false, false}},
  };
  for (const TCase& c : cases) {
    const TDownloadRuling got =
        RuleOnDownload(c.copy, c.localDigest, c.listDigest, c.protection, c.path);
    // The two flags are compared apart, so a failure shows which one is wrong, and the row's name
    // says for which case.
    EXPECT_EQ(got.download, c.expected.download) << c.name;
    EXPECT_EQ(got.isProtected, c.expected.isProtected) << c.name;
  }
}

// The whole text has to be the word: "exists" begins with it and is still refused, as is a real
// digest.
TEST(DownloadRule, OnlyMustExistInAnyLetterCase) {
  EXPECT_TRUE(OnlyMustExist("exist"));
  EXPECT_TRUE(OnlyMustExist("ExIsT"));
  EXPECT_FALSE(OnlyMustExist("exists"));
  EXPECT_FALSE(OnlyMustExist(kAbc));
}

}  // namespace
}  // namespace vornak
