// Local paths: the native separator, letter case matched against what exists, and the standard
// folders.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include <string>

#include "platform/fs/io_error.h"
#include "run_test_support.h"
#include "update/run/local_path.h"

namespace vornak::testing {
namespace {

TEST(LocalPath, JoinsWithTheNativeSeparator) {
  TTempDir dir;
  TLocalPaths paths(dir.Path());
  EXPECT_EQ(paths.LocalPath("images/maps/", "m.png"), dir / "images/maps/m.png");
  EXPECT_EQ(paths.LocalPath("images\\maps\\", "m.png"), dir / "images/maps/m.png");
  EXPECT_EQ(paths.LocalPath("images/", "icons\\i.png"), dir / "images/icons/i.png");
  EXPECT_EQ(paths.LocalPath("", "top.txt"), dir / "top.txt");
  EXPECT_EQ(paths.LocalPath("a//b/", "c"), dir / "a/b/c") << "doubled separators collapse";
  EXPECT_EQ(paths.LocalPath("images/", ""), dir / "images/") << "no file name stays so";
}

// Letter-case matching is for case-sensitive file systems; on Windows the file system itself
// ignores case (tests/wine checks that the list's spelling is used there).
#ifndef _WIN32

TEST(LocalPath, MatchesExistingSpellingWithoutRegardToCase) {
  TTempDir dir;
  MakeDir(dir / "Images");
  MakeDir(dir / "Images/Icons");
  WriteFile(dir / "Images/Icons/Arrow.PNG", "abc");
  TLocalPaths paths(dir.Path());
  EXPECT_EQ(paths.LocalPath("images/icons/", "arrow.png"), dir / "Images/Icons/Arrow.PNG");
  EXPECT_EQ(paths.LocalPath("IMAGES\\icons\\", "ARROW.png"), dir / "Images/Icons/Arrow.PNG");
  // No match: the list's spelling is kept for the part that has none.
  EXPECT_EQ(paths.LocalPath("images/icons/", "new.png"), dir / "Images/Icons/new.png");
  EXPECT_EQ(paths.LocalPath("images/Missing/", "x.png"), dir / "Images/Missing/x.png");
}

TEST(LocalPath, ExactSpellingComesFirst) {
  TTempDir dir;
  MakeDir(dir / "maps");
  MakeDir(dir / "Maps");
  MakeDir(dir / "MAPS");
  WriteFile(dir / "maps/a.txt", "1");
  TLocalPaths paths(dir.Path());
  EXPECT_EQ(paths.LocalPath("Maps/", "x"), dir / "Maps/x");
  EXPECT_EQ(paths.LocalPath("maps/", "A.TXT"), dir / "maps/a.txt");
  // Two other spellings and no exact one: the bytewise smallest, on every run.
  EXPECT_EQ(paths.LocalPath("mAps/", "x"), dir / "MAPS/x");
}

TEST(LocalPath, LearnsOfFilesStoredDuringThePass) {
  TTempDir dir;
  MakeDir(dir / "d");
  TLocalPaths paths(dir.Path());
  // The folder's listing is taken now, before the file exists.
  EXPECT_EQ(paths.LocalPath("d/", "New.txt"), dir / "d/New.txt");
  WriteFile(dir / "d/New.txt", "x");
  paths.NoteStored(dir / "d/New.txt");
  EXPECT_EQ(paths.LocalPath("d/", "NEW.TXT"), dir / "d/New.txt");
}

#endif  // !_WIN32

TEST(StandardFolders, MadeWhenMissing) {
  TTempDir dir;
  TLocalPaths paths(dir.Path());
  paths.PrepareStandardFolders();
  for (const char* folder : {"vornak", "images", "images/icons", "images/maps"}) {
    EXPECT_TRUE(DirectoryExists(dir / folder)) << folder;
  }
  paths.PrepareStandardFolders();  // all there: nothing to do, nothing thrown
}

#ifndef _WIN32

TEST(StandardFolders, ExistingSpellingIsUsed) {
  TTempDir dir;
  MakeDir(dir / "Images");
  MakeDir(dir / "Images/Icons");
  TLocalPaths paths(dir.Path());
  paths.PrepareStandardFolders();
  EXPECT_FALSE(Exists(dir / "images"));
  EXPECT_TRUE(DirectoryExists(dir / "Images/maps"));
  EXPECT_FALSE(Exists(dir / "Images/icons"));
  EXPECT_EQ(paths.LocalPath("images/maps/", "m.png"), dir / "Images/maps/m.png");
}

#endif  // !_WIN32

TEST(StandardFolders, FileInTheWayIsAnInOutError) {
  TTempDir dir;
  WriteFile(dir / "images", "not a folder");
  TLocalPaths paths(dir.Path());
  try {
    paths.PrepareStandardFolders();
    FAIL() << "no error";
  } catch (const fs::EInOutError& error) {
    EXPECT_STREQ(error.what(), "I/O error 183");
  }
  EXPECT_TRUE(DirectoryExists(dir / "vornak")) << "folders before it are made";
}

}  // namespace
}  // namespace vornak::testing
