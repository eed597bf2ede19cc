// The walk over a tree's folders: every folder once, with its regular files, never out of the
// tree through a link.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/fs/folder_walk.h"
#include "platform/fs/local_files.h"
#include "tests/support/scratch_files.h"

namespace vornak::fs {
namespace {

// What the walk gives below `root`: each folder's relative path ("" for the root itself, then
// with "/" between names) and its sorted file names.
std::map<std::string, std::vector<std::string>> Walked(const std::string& root) {
  std::map<std::string, std::vector<std::string>> walked;
  ForEachFolder(root, [&](const std::string& folder, const std::vector<std::string>& files) {
    std::string relative = folder.substr(root.size());
    std::replace(relative.begin(), relative.end(), '\\', '/');
    EXPECT_FALSE(walked.contains(relative)) << relative << " walked twice";
    std::vector<std::string> sorted = files;
    std::sort(sorted.begin(), sorted.end());
    walked[relative] = sorted;
  });
  return walked;
}

TEST(ForEachFolder, EveryFolderOnceWithItsRegularFiles) {
  test::TScratchDir scratch;
  const std::string root = scratch / "";
  std::filesystem::create_directories(root + "/a/b/c");
  std::filesystem::create_directories(root + "/empty");
  test::WriteBytes(root + "/top.txt", "1");
  test::WriteBytes(root + "/.hidden", "2");
  test::WriteBytes(root + "/a/b/deep.png", "3");
  const std::string withSeparator = root + kPathSeparator;
  const std::map<std::string, std::vector<std::string>> expected = {
      {"", {".hidden", "top.txt"}},
      {"a/", {}},
      {"a/b/", {"deep.png"}},
      {"a/b/c/", {}},
      {"empty/", {}},
  };
  EXPECT_EQ(Walked(withSeparator), expected);
}

TEST(ForEachFolder, AMissingRootIsPassedOver) {
  test::TScratchDir scratch;
  EXPECT_TRUE(Walked(scratch / "missing" + kPathSeparator).empty());
}

TEST(RemoveFileQuietly, RemovesAFileAndIgnoresWhatIsNotThere) {
  test::TScratchDir scratch;
  test::WriteBytes(scratch / "a", "1");
  RemoveFileQuietly(scratch / "a");
  EXPECT_FALSE(std::filesystem::exists(scratch / "a"));
  RemoveFileQuietly(scratch / "a");
}

#ifndef _WIN32

TEST(ForEachFolder, LinksAreNeitherFollowedNorGivenAsFiles) {
  test::TScratchDir outside;
  test::WriteBytes(outside / "secret.txt", "outside the tree");
  test::TScratchDir scratch;
  const std::string root = scratch / "";
  std::filesystem::create_directories(root + "/in");
  test::WriteBytes(root + "/in/file.txt", "1");
  ASSERT_EQ(::symlink(outside.path().c_str(), (root + "/out").c_str()), 0);
  ASSERT_EQ(::symlink("in", (root + "/loop").c_str()), 0);
  ASSERT_EQ(::symlink("in/file.txt", (root + "/link.txt").c_str()), 0);
  ASSERT_EQ(::mkfifo((root + "/fifo").c_str(), 0600), 0);
  const std::map<std::string, std::vector<std::string>> expected = {
      {"", {}},
      {"in/", {"file.txt"}},
  };
  EXPECT_EQ(Walked(root + "/"), expected);
}

#endif

}  // namespace
}  // namespace vornak::fs
