// The names of the temporary files a replacement writes, and which names count as such.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "platform/fs/replacing_file.h"

namespace vornak::fs {
namespace {

struct NameCase {
  std::string_view name;
  bool temporary;
};

const NameCase kNames[] = {
    {".a.vornakupd-part", true},
    {".list.xml.vornakupd-part", true},
    {"...vornakupd-part", true},  // the temporary for a file named "."
    {"..vornakupd-part", false},  // nothing between the dot and the suffix
    {".vornakupd-part", false},
    {"a.vornakupd-part", false},  // no leading dot
    {"list.xml.vornakupd-part", false},
    {".a.vornakupd-part.xml", false},
    {".a.vornakupd-par", false},
    {".a.VORNAKUPD-PART", false},
    {".a.vornakupd-1234-0", false},  // the INI writer's temporaries are named apart
    {".hidden", false},
    {"", false},
    {".", false},
};

TEST(TemporaryName, Table) {
  for (const NameCase& c : kNames) {
    EXPECT_EQ(IsTemporaryName(c.name), c.temporary) << '"' << c.name << '"';
  }
}

std::string NameOf(const std::string& path) {
  return path.substr(path.rfind('/') + 1);
}

TEST(TemporaryName, EveryTemporaryPathForGivesCounts) {
  // Short names, names just at the limit of fitting whole, and long ones that are cut short.
  for (const std::size_t length : {1, 2, 9, 100, 238, 239, 240, 241, 255}) {
    const std::string name(length, 'n');
    const std::string temporary = NameOf(TemporaryPathFor("folder/" + name));
    EXPECT_TRUE(IsTemporaryName(temporary)) << "name of " << length << " bytes";
    EXPECT_LE(temporary.size(), 255u) << "name of " << length << " bytes";
    EXPECT_FALSE(IsTemporaryName(name)) << "name of " << length << " bytes";
  }
}

TEST(TemporaryName, LongNamesAreCutShortAndStillCount) {
  const std::string temporary = NameOf(TemporaryPathFor("folder/" + std::string(250, 'n')));
  EXPECT_EQ(temporary.size(), 255u);
  EXPECT_EQ(temporary.find('~'), 255u - 15 - 9);
  EXPECT_TRUE(IsTemporaryName(temporary));
}

}  // namespace
}  // namespace vornak::fs
