// Digests made ahead of the pass: when one may stand for a check at the entry's turn, and that
// helpers stop reading when the pass ends.
#include "update/run/digest_ahead.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "run_test_support.h"
#include "update/hash/file_digest.h"
#include "update/hash/hash.h"

namespace vornak::testing {
namespace {

// Stamps of files written by the test itself are seconds old at most; these margins make the
// helper's stamp either always settled or never.
constexpr std::int64_t kTrustAnyTime = -3600 * fs::kStampTicksPerSecond;
constexpr std::int64_t kTrustNoTime = 3600 * fs::kStampTicksPerSecond;

namespace stdfs = std::filesystem;

// Rewrites the file with other bytes of the same length and puts its modification time back.
void RewriteKeepingSizeAndTime(const std::string& path) {
  const auto time = stdfs::last_write_time(path);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // a new time to be put back
  WriteFile(path, "xyz");
  stdfs::last_write_time(path, time);
}

// Puts a new file of the same length and modification time in its place.
void ReplaceKeepingSizeAndTime(const std::string& path) {
  const auto time = stdfs::last_write_time(path);
  WriteFile(path + ".new", "xyz");
  stdfs::last_write_time(path + ".new", time);
  stdfs::rename(path + ".new", path);
}

TEST(DigestAhead, EarlyCheckStandsOnlyWhileNothingSaysTheFileMoved) {
  struct TCase {
    std::string_view name;
    std::function<void(const std::string& path)> afterEarlyDigest;
    std::int64_t recentTicks;
    bool taken;
  };
  const TCase cases[] = {
      {"untouched", [](const std::string&) {}, kTrustAnyTime, true},
      {"untouched but changed lately", [](const std::string&) {}, kTrustNoTime, false},
      // The change time moves with any write; the modification time can be put back.
      {"rewritten, size and time kept", RewriteKeepingSizeAndTime, kTrustAnyTime, false},
      {"replaced, size and time kept", ReplaceKeepingSizeAndTime, kTrustAnyTime, false},
      {"grown", [](const std::string& path) { WriteFile(path, "abcd"); }, kTrustAnyTime, false},
      {"removed", [](const std::string& path) { stdfs::remove(path); }, kTrustAnyTime, false},
  };
  for (const TCase& c : cases) {
    TTempDir dir;
    const std::string path = dir / "a.png";
    WriteFile(path, "abc");
    TPassEntries entries({path});
    TDigestAhead ahead(entries, 1, nullptr, c.recentTicks);
    ahead.WaitForHelpers();
    c.afterEarlyDigest(path);
    TLocalFileCheck check;
    ASSERT_EQ(ahead.TakeCheck(0, path, check), c.taken) << c.name;
    if (c.taken) {
      EXPECT_TRUE(check.stamp.isFile) << c.name;
      EXPECT_EQ(check.digest, kMd5Abc) << c.name;
    }
  }
}

TEST(DigestAhead, NoFileEarlyStandsWhileThereIsStillNone) {
  TTempDir dir;
  const std::string missing = dir / "missing.png";
  const std::string appears = dir / "appears.png";
  TPassEntries entries({missing, appears});
  TDigestAhead ahead(entries, 2, nullptr, kTrustAnyTime);
  ahead.WaitForHelpers();
  WriteFile(appears, "abc");
  TLocalFileCheck check;
  check.digest = "left over";
  ASSERT_TRUE(ahead.TakeCheck(0, missing, check));
  EXPECT_FALSE(check.stamp.isFile);
  EXPECT_EQ(check.digest, "");
  EXPECT_FALSE(ahead.TakeCheck(1, appears, check)) << "a file came since";
}

TEST(DigestAhead, LeftToTheEntrysTurn) {
  TTempDir dir;
  WriteFile(dir / "a.png", "abc");
  WriteFile(dir / "b.png", "abc");
  TLocalFileCheck check;
  {
    // The path resolved otherwise at the turn (a file stored since changed the letter case).
    TPassEntries entries({dir / "a.png"});
    TDigestAhead ahead(entries, 1, nullptr, kTrustAnyTime);
    ahead.WaitForHelpers();
    EXPECT_FALSE(ahead.TakeCheck(0, dir / "b.png", check));
  }
  {
    // A path met again, in any letter case: an earlier entry may store that file.
    TPassEntries entries({dir / "a.png", dir / "A.PNG", dir / "b.png", dir / "a.png"});
    TDigestAhead ahead(entries, 2, nullptr, kTrustAnyTime);
    ahead.WaitForHelpers();
    EXPECT_TRUE(ahead.TakeCheck(0, dir / "a.png", check));
    EXPECT_FALSE(ahead.TakeCheck(1, dir / "A.PNG", check));
    EXPECT_TRUE(ahead.TakeCheck(2, dir / "b.png", check));
    EXPECT_FALSE(ahead.TakeCheck(3, dir / "a.png", check));
  }
  {
    // No helper, and an entry with no path: nothing early.
    TPassEntries entries({dir / "a.png", ""});
    TDigestAhead ahead(entries, 0, nullptr, kTrustAnyTime);
    EXPECT_FALSE(ahead.TakeCheck(0, dir / "a.png", check));
    EXPECT_FALSE(ahead.TakeCheck(1, "", check));
  }
}

TEST(DigestAhead, EveryEntryOnceWhateverTheRace) {
  // The pass takes entries while helpers work on them: each entry is checked exactly once, by a
  // helper or by the pass, and an early check is the file's own.
  TTempDir dir;
  std::vector<std::string> paths;
  for (int i = 0; i < 300; ++i) {
    std::string name = "f";  // built in steps: GCC 12 warns wrongly of "f" + to_string(i)
    name += std::to_string(i);
    name += ".png";
    paths.push_back(dir / name);
    WriteFile(paths.back(), i % 2 == 0 ? "abc" : "a");
  }
  TPassEntries entries(paths);
  TDigestAhead ahead(entries, 3, nullptr, kTrustAnyTime);
  for (std::size_t i = 0; i < paths.size(); ++i) {
    TLocalFileCheck check;
    if (!ahead.TakeCheck(i, paths[i], check)) {
      ASSERT_TRUE(CheckLocalFile(paths[i], check));
    }
    EXPECT_EQ(check.digest, i % 2 == 0 ? kMd5Abc : kMd5A) << paths[i];
  }
}

#ifndef _WIN32

TEST(DigestAhead, EarlyOpenErrorIsLeftToTheEntrysTurn) {
  // A running program cannot be opened for writing, not even by root (ETXTBSY): a link to this
  // test's own executable is a file that exists and cannot be opened as the digest opens it.
  TTempDir dir;
  const std::string path = dir / "busy.png";
  stdfs::create_symlink(stdfs::read_symlink("/proc/self/exe"), path);
  TPassEntries entries({path});
  TDigestAhead ahead(entries, 1, nullptr, kTrustAnyTime);
  ahead.WaitForHelpers();
  TLocalFileCheck check;
  EXPECT_FALSE(ahead.TakeCheck(0, path, check));
  try {
    CheckLocalFile(path, check);
    ADD_FAILURE() << "opened a running program for writing";
  } catch (const EHashError& error) {
    EXPECT_EQ(error.Code(), 8u);
    EXPECT_STREQ(error.what(), "File open error");
  }
}

// Bytes this process has read so far (/proc/self/io, rchar).
long long BytesRead() {
  std::ifstream io("/proc/self/io");
  std::string key;
  long long value = 0;
  while (io >> key >> value) {
    if (key == "rchar:") return value;
  }
  return -1;
}

TEST(DigestAhead, EndingStopsHelpersWithinAReadAndNothingIsReadAfter) {
  // A sparse file of 1 TiB would take hours to hash: the destructor returns only because the
  // helper gives the file up between two reads.
  TTempDir dir;
  const std::string huge = dir / "huge.bin";
  WriteFile(huge, "");
  stdfs::resize_file(huge, std::uintmax_t{1} << 40);
  const long long before = BytesRead();
  ASSERT_GE(before, 0);
  {
    TPassEntries entries({huge});
    TDigestAhead ahead(entries, 1, nullptr, kTrustAnyTime);
    // Bounded wait until the helper is well into the file.
    for (int i = 0; i < 6000 && BytesRead() - before < (1 << 20); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_GE(BytesRead() - before, 1 << 20) << "the helper never began reading";
  }
  // Reading the counter reads a few hundred bytes itself; a helper reads 8 KiB at a time.
  const long long atEnd = BytesRead();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_LT(BytesRead() - atEnd, 8192) << "a file was read after the helpers were ended";
}

#endif  // !_WIN32

}  // namespace
}  // namespace vornak::testing
