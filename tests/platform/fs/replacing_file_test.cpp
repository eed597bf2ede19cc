// The names of the temporary files a replacement writes, and which names count as such.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "platform/fs/replacing_file.h"
#include "tests/support/scratch_files.h"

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

// A body cut short is kept in its temporary file and taken up again after its kept bytes.
TEST(ReplacingFile, AKeptTemporaryIsTakenUpAfterItsKeptBytes) {
  test::TScratchDir dir;
  const std::string target = dir / "big.bin";
  test::WriteBytes(target, "old");
  {
    TReplacingFile file;
    ASSERT_TRUE(file.Open(target));
    ASSERT_TRUE(file.Write("first half, and a tail"));
    file.Keep();
  }
  EXPECT_EQ(test::ReadBytes(TemporaryPathFor(target)), "first half, and a tail");
  EXPECT_EQ(test::ReadBytes(target), "old");
  EXPECT_EQ(RegularFileSize(TemporaryPathFor(target)), std::optional<std::uint64_t>(22));
  {
    TReplacingFile file;
    EXPECT_FALSE(file.Reopen(target, 23)) << "more than it holds";
    ASSERT_TRUE(file.Reopen(target, 11));  // "first half,"
    ASSERT_TRUE(file.Write(" second half"));
    ASSERT_TRUE(file.Commit());
  }
  EXPECT_EQ(test::ReadBytes(target), "first half, second half");
  EXPECT_FALSE(RegularFileSize(TemporaryPathFor(target)));
  // Nothing kept: nothing to take up.
  TReplacingFile none;
  EXPECT_FALSE(none.Reopen(target, 0));
  // Taken up and dropped: removed, as any replacement that is not committed.
  {
    TReplacingFile file;
    ASSERT_TRUE(file.Open(target));
    ASSERT_TRUE(file.Write("abc"));
    file.Keep();
    ASSERT_TRUE(file.Reopen(target, 3));
  }
  EXPECT_FALSE(RegularFileSize(TemporaryPathFor(target)));
  EXPECT_EQ(test::ReadBytes(target), "first half, second half");
}

TEST(ReplacingFile, SmallFilesWrittenWholeAndSizesOfRegularFilesOnly) {
  test::TScratchDir dir;
  const std::string path = dir / ".record";
  EXPECT_FALSE(RegularFileSize(path));
  ASSERT_TRUE(WriteSmallFile(path, "a longer first text"));
  ASSERT_TRUE(WriteSmallFile(path, "short"));
  EXPECT_EQ(test::ReadBytes(path), "short");
  EXPECT_EQ(RegularFileSize(path), std::optional<std::uint64_t>(5));
  EXPECT_FALSE(RegularFileSize(dir / ""));
  EXPECT_FALSE(WriteSmallFile(dir / "", "x")) << "a folder";
  EXPECT_FALSE(WriteSmallFile(dir / "missing/x", "x"));
}

TEST(ReplacingFile, AnythingAtAName) {
  test::TScratchDir dir;
  test::WriteBytes(dir / "file", "x");
  test::WriteBytes(dir / "empty", "");
  struct Case {
    std::string path;
    bool anything;
  };
  std::vector<Case> cases = {
      {dir / "file", true},
      {dir / "empty", true},
      {dir / "", true},  // the folder itself
      {dir / "missing", false},
      {dir / "missing/below", false},
      {dir / "file/below", false},  // a file where a folder would be
      {"", false},
  };
#ifndef _WIN32
  ASSERT_EQ(::symlink((dir / "missing").c_str(), (dir / "dangling").c_str()), 0);
  cases.push_back({dir / "dangling", true});  // a link is something, wherever it leads
#endif
  for (const Case& c : cases) EXPECT_EQ(AnythingAt(c.path), c.anything) << c.path;
}

#ifndef _WIN32
// A link planted at a temporary or record name is never written through nor taken up.
TEST(ReplacingFile, LinksAtKeptNamesAreRefused) {
  test::TScratchDir dir;
  const std::string target = dir / "big.bin";
  const std::string elsewhere = dir / "elsewhere";
  test::WriteBytes(elsewhere, "not ours to touch");
  ASSERT_EQ(::symlink(elsewhere.c_str(), TemporaryPathFor(target).c_str()), 0);
  ASSERT_EQ(::symlink(elsewhere.c_str(), (dir / ".record").c_str()), 0);
  TReplacingFile file;
  EXPECT_FALSE(file.Reopen(target, 0));
  EXPECT_FALSE(RegularFileSize(TemporaryPathFor(target)));
  EXPECT_FALSE(WriteSmallFile(dir / ".record", "x"));
  EXPECT_EQ(test::ReadBytes(elsewhere), "not ours to touch");
}
#endif

}  // namespace
}  // namespace vornak::fs
