// The pass's helpers: URL-encoding a file name, swapping separators, the folder test, the I/O
// error texts and making one folder.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <string>
#include <string_view>

#include "platform/fs/io_error.h"
#include "platform/fs/local_files.h"
#include "run_test_support.h"
#include "update/run/local_path.h"
#include "update/run/path_text.h"

namespace vornak::testing {
namespace {

// Shared by the encoding and separator tables. The views point at literals, so they stay valid for
// the whole run.
struct TTextCase {
  std::string_view name;
  std::string_view input;
  std::string_view expected;
};

// Only ASCII letters and digits pass unchanged. A space becomes "+", and other bytes become "%"
// with two upper-case hex digits, so "a b.xml" gives "a+b%2Exml". A real "+" turns into "%2B" and
// cannot be mistaken for a space.
TEST(UrlEncodeName, EncodesByteByByte) {
  // The row with a NUL byte gives its length, 3, because a view made from the bare literal would
  // end at the NUL and lose the last two bytes.
  const TTextCase cases[] = {
      {"space becomes plus", "a b.xml", "a+b%2Exml"},
      {"letters and digits copied", "AZaz09", "AZaz09"},
      {"unreserved punctuation is escaped", "x~y-z_1", "x%7Ey%2Dz%5F1"},
      {"full stop", ".", "%2E"},
      {"separators and escapes", "a/b\\c%d+e", "a%2Fb%5Cc%25d%2Be"},
      {"high bytes as upper-case hex", "\xED\x95\x9C", "%ED%95%9C"},
      {"control and NUL bytes", std::string_view("\x01\x00\x7F", 3), "%01%00%7F"},
      {"empty", "", ""},
  };
  for (const TTextCase& c : cases) {
    EXPECT_EQ(UrlEncodeName(c.input), c.expected) << c.name;
  }
}

TEST(SeparatorSwap, ChangesOnlyTheSeparator) {
  const TTextCase toBackslashes[] = {
      {"slashes", "images/icons/", "images\\icons\\"},
      {"backslashes stay", "a\\b/c", "a\\b\\c"},
      {"nothing to do", "plain.txt", "plain.txt"},
  };
  for (const TTextCase& c : toBackslashes) {
    EXPECT_EQ(SlashesToBackslashes(c.input), c.expected) << c.name;
  }
  // The last row puts a backslash between bytes above 0x7F: only the backslash may change, and the
  // bytes around it must come through as they were.
  const TTextCase toSlashes[] = {
      {"backslashes", "http://h/POI_files/a\\b\\c", "http://h/POI_files/a/b/c"},
      {"slashes stay", "a/b\\c", "a/b/c"},
      {"high bytes untouched", "\xED\x95\\\x9C", "\xED\x95/\x9C"},
  };
  for (const TTextCase& c : toSlashes) {
    EXPECT_EQ(BackslashesToSlashes(c.input), c.expected) << c.name;
  }
#ifdef _WIN32
  // The input mixes both separators, so one call shows that the foreign one is changed and the
  // native one is kept.
  EXPECT_EQ(ToNativeSeparators("images\\icons/x.png"), "images\\icons\\x.png");
#else
  EXPECT_EQ(ToNativeSeparators("images\\icons/x.png"), "images/icons/x.png");
#endif
}

// On Windows "C:games" depends on the current folder of drive C and "\games" on the current drive,
// so neither counts as absolute. Elsewhere "~" is expanded by the shell, not by the file system,
// and "C:\games" is an ordinary relative name.
TEST(IsAbsolutePath, OnlyPathsThatDoNotDependOnTheCurrentFolder) {
  const struct {
    std::string_view path;
    bool absolute;
  } cases[] = {
#ifdef _WIN32
      {"C:\\games", true},
      {"c:/games", true},
      {"\\\\server\\share", true},
      {"C:games", false},
      {"C:", false},
      {"\\games", false},
      {"/games", false},
      {"games\\vornakupd", false},
#else
      {"/", true},        {"/usr/games/", true}, {"usr/games", false},
      {"./games", false}, {"~/games", false},    {"C:\\games", false},
#endif
      {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fs::IsAbsolutePath(c.path), c.absolute) << c.path;
  }
}

// Links and FIFOs: POSIX only.
#ifndef _WIN32

TEST(DirectoryExists, OnlyForFolders) {
  TTempDir dir;
  MakeDir(dir / "folder");
  WriteFile(dir / "file", "x");
  // The link's target is relative and is resolved from the folder that holds the link, so the test
  // does not depend on the current folder.
  ASSERT_EQ(::symlink("folder", (dir / "link").c_str()), 0);
  // A FIFO exists but is neither a folder nor a regular file, so a test for mere existence would
  // wrongly accept it.
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
  EXPECT_TRUE(DirectoryExists(dir / "folder"));
  EXPECT_TRUE(DirectoryExists(dir / "folder/"));
  EXPECT_TRUE(DirectoryExists(dir / "link")) << "links are followed";
  EXPECT_FALSE(DirectoryExists(dir / "file"));
  EXPECT_FALSE(DirectoryExists(dir / "fifo"));
  EXPECT_FALSE(DirectoryExists(dir / "missing"));
}

#endif  // !_WIN32

TEST(InOutError, TextsByCode) {
  // Codes 2 to 5 have texts of their own; the others here, 0 included, fall back to "I/O error"
  // and the number.
  const struct {
    int code;
    std::string_view text;
  } cases[] = {
      {2, "File not found"},     {3, "Invalid filename"},  {4, "Too many open files"},
      {5, "File access denied"}, {183, "I/O error 183"},   {112, "I/O error 112"},
      {0, "I/O error 0"},        {1921, "I/O error 1921"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fs::InOutErrorText(c.code), c.text) << c.code;
    // The exception has to carry the same text as the function and still give back the bare code.
    const fs::EInOutError error(c.code);
    EXPECT_EQ(std::string(error.what()), c.text) << c.code;
    EXPECT_EQ(error.ErrorCode(), c.code);
  }
}

// The POSIX side's mapping of errno; Windows gives its codes itself.
#ifndef _WIN32

TEST(InOutError, ErrnoMapsToWindowsCodes) {
  // ENOENT gives 3 rather than 2, so a missing parent folder reads "Invalid filename", not "File
  // not found". EXDEV and EBUSY have no counterpart in the mapping and come back as their own
  // errno values.
  const struct {
    int error;
    int code;
  } cases[] = {
      {ENOENT, 3}, {ENOTDIR, 3},  {EACCES, 5},    {EPERM, 5},     {EROFS, 5},
      {EMFILE, 4}, {ENFILE, 4},   {EEXIST, 183},  {ENOSPC, 112},  {ENAMETOOLONG, 206},
      {EIO, 1117}, {ELOOP, 1921}, {EXDEV, EXDEV}, {EBUSY, EBUSY},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fs::WindowsCodeFromErrno(c.error), c.code) << "errno " << c.error;
  }
}

#endif  // !_WIN32

// The order matters: the first call makes "new", and the second must then fail because it is
// there. A file of that name gives the same 183, while a parent that is missing or is itself a
// file gives code 3's text.
TEST(MakeDirectory, MakesOneFolderOrSaysWhyNot) {
  TTempDir dir;
  WriteFile(dir / "images", "a file in the way");
  EXPECT_EQ(MakeDirectoryError(dir / "new"), "made");
  EXPECT_TRUE(DirectoryExists(dir / "new"));
  EXPECT_EQ(MakeDirectoryError(dir / "new"), "I/O error 183");
  EXPECT_EQ(MakeDirectoryError(dir / "images"), "I/O error 183");
  EXPECT_EQ(MakeDirectoryError(dir / "missing/child"), "Invalid filename");
  EXPECT_EQ(MakeDirectoryError(dir / "images/child"), "Invalid filename");
}

// Permission bits and privileges dropped in a child: POSIX only.
#ifndef _WIN32

TEST(MakeDirectory, RefusedWithoutPermission) {
  TTempDir dir;
  MakeDir(dir / "locked");
  // Mode 0555 takes away the write permission needed to add an entry, but leaves search
  // permission, so the check at the end can still look inside.
  ASSERT_EQ(::chmod((dir / "locked").c_str(), 0555), 0);
  // Root ignores permission bits, so the attempt runs in a child without privileges; otherwise a
  // test run as root would make the folder.
  const std::string result =
      RunInChild([&] { return MakeDirectoryError(dir / "locked/child"); }, true);
  EXPECT_EQ(result, "File access denied");
  EXPECT_FALSE(Exists(dir / "locked/child"));
}

#endif  // !_WIN32

}  // namespace
}  // namespace vornak::testing
