// Digests of files: DigestFile's ranges, errors and reads, and FileDigestText as the update pass
// uses it. OpenSSL's MD5 over the same bytes is the oracle.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/scratch_files.h"
#include "tests/update/hash/hash_test_support.h"
#include "tests/update/hash/recording_hash.h"
#include "update/hash/file_digest.h"
#include "update/hash/hash.h"
#include "update/hash/md5.h"

namespace vornak {
namespace {

using hash_test::OpenSSLDigest;
using hash_test::OpenSSLFileDigest;
using hash_test::RecordedCall;
using hash_test::RecordingHash;
using hash_test::RfcSuite;
using hash_test::SeededBytes;
using test::TScratchDir;
using test::WriteBytes;

// The MD5 of zero bytes, written out so that the empty file is also checked against a fixed value
// and not only against OpenSSL.
constexpr std::string_view EmptyDigest = "d41d8cd98f00b204e9800998ecf8427e";

// The digest is read from `state`, the buffer given to StartDigest; DigestFile itself is not told
// where the result goes. Nothing is caught here, so an EHashError from DigestFile reaches the
// calling test.
std::string DigestRange(const std::string& path, std::int64_t offset, std::int64_t count) {
  std::uint8_t state[MD5StateSize];
  TMD5Hash engine;
  engine.StartDigest(state, std::string_view{});
  engine.DigestFile(path, offset, count);
  return MD5DigestText(state);
}

// Counts this process's entries in /proc/self/fd. The iterator holds the folder open while it
// runs, so its own descriptor is counted too: a result means something only compared with another
// one, where that extra entry cancels out.
std::size_t OpenDescriptorCount() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    ++count;
  }
  return count;
}

TEST(FileDigestText, RfcSuiteThroughFiles) {
  TScratchDir dir;
  const std::string path = dir / "message";
  for (const auto& c : RfcSuite) {
    // One path serves the whole suite: WriteBytes truncates, so a short message keeps nothing of a
    // longer one before it.
    WriteBytes(path, std::string(c.message));
    EXPECT_EQ(FileDigestText(path), c.digest) << '"' << c.message << '"';
  }
}

// MD5 appends at least one byte of padding and an 8-byte length: 55 + 1 + 8 = 64 just fits a
// block. 119 and 120 are the same edge one block later, as 119 + 1 + 8 = 128.
TEST(FileDigestText, SizesAroundPaddingAndReadBoundariesMatchOpenSSL) {
  // 55 bytes finish in one block, 56 and 63 need a second; multiples of 8192 end with an empty
  // read.
  const std::size_t sizes[] = {0,   1,   55,   56,   63,   64,    65,    119,  120,
                               127, 128, 8191, 8192, 8193, 16383, 16384, 16385};
  TScratchDir dir;
  for (const std::size_t size : sizes) {
    const std::string path = dir / ("sized-" + std::to_string(size));
    WriteBytes(path, SeededBytes(size, static_cast<std::uint32_t>(size)));
    EXPECT_EQ(FileDigestText(path), OpenSSLFileDigest(path)) << size << " bytes";
  }
  // Each size has a file name of its own, so the empty file from the first round is still there.
  EXPECT_EQ(FileDigestText(dir / "sized-0"), EmptyDigest);
}

TEST(FileDigestText, SeededRandomFilesUpTo16MiBMatchOpenSSL) {
  // With reads of 8192 bytes, 65536 + 7 is 8 full reads and 7 bytes, and (1 << 20) + 13 is 128
  // full reads and 13 bytes; the last two sizes are whole multiples of 8192.
  const std::size_t sizes[] = {1000, 65536 + 7, (1u << 20) + 13, 3 * (1u << 20) + 8192, 16u << 20};
  TScratchDir dir;
  for (const std::size_t size : sizes) {
    const std::string path = dir / "random";
    WriteBytes(path, SeededBytes(size, 0x5eed0000u + static_cast<std::uint32_t>(size)));
    const std::string digest = FileDigestText(path);
    EXPECT_EQ(digest, OpenSSLFileDigest(path)) << size << " bytes";
    // npos means that no character falls outside the lower-case hex digits. Empty text would pass
    // this too, but not the comparison above.
    EXPECT_EQ(digest.find_first_not_of("0123456789abcdef"), std::string::npos) << digest;
  }
}

// All these paths give empty text and no exception, unlike a regular file that cannot be opened,
// which throws (ReadOnlyFileIsAnOpenError).
TEST(FileDigestText, NoFileGivesEmptyText) {
  TScratchDir dir;
  const std::string fifo = dir / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_EQ(::symlink((dir / "missing").c_str(), (dir / "dangling").c_str()), 0);
  std::filesystem::create_directory(dir / "folder");
  struct Case {
    std::string_view name;
    std::string path;
  };
  const Case cases[] = {
      {"empty path", ""},
      {"nothing there", dir / "missing"},
      {"directory", dir / "folder"},
      {"directory with trailing slash", (dir / "folder") + "/"},
      {"fifo, which must not be opened (that would block)", fifo},
      {"link to nothing", dir / "dangling"},
      {"device", "/dev/null"},
  };
  for (const auto& c : cases) EXPECT_EQ(FileDigestText(c.path), "") << c.name;
}

TEST(CheckLocalFile, StampAndDigestOfWhatIsThere) {
  TScratchDir dir;
  WriteBytes(dir / "file", "abc");
  std::filesystem::create_directory(dir / "folder");
  TLocalFileCheck check;
  // True means that the check was not cancelled, not that a file was found: the folder and the
  // missing path below return true as well.
  ASSERT_TRUE(CheckLocalFile(dir / "file", check));
  EXPECT_TRUE(check.stamp.isFile);
  EXPECT_EQ(check.stamp.size, 3u);
  EXPECT_EQ(check.digest, "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(check.stamp, fs::StampAt(dir / "file"));
  for (const std::string& nothing : {dir / "folder", dir / "missing"}) {
    // A value the call has to clear; with an empty one, a digest left untouched would look the
    // same. The stamp still describes "file" in the first round, so that round shows the stamp
    // being reset too.
    check.digest = "left over";
    ASSERT_TRUE(CheckLocalFile(nothing, check)) << nothing;
    EXPECT_FALSE(check.stamp.isFile) << nothing;
    EXPECT_EQ(check.digest, "") << nothing;
    EXPECT_EQ(check.stamp, fs::TFileStamp{}) << nothing;
  }
}

TEST(CheckLocalFile, CancelledReadingGivesNoDigest) {
  TScratchDir dir;
  WriteBytes(dir / "file", SeededBytes(100000, 3));
  // Set before the call, so the outcome does not depend on timing or on how fast the file is read.
  const std::atomic<bool> cancelled{true};
  TLocalFileCheck check;
  EXPECT_FALSE(CheckLocalFile(dir / "file", check, &cancelled));
  EXPECT_EQ(check.digest, "");
  const std::atomic<bool> going{false};
  ASSERT_TRUE(CheckLocalFile(dir / "file", check, &going));
  // Equal size and seed give equal bytes again, so the content need not be kept from the write
  // above.
  EXPECT_EQ(check.digest, OpenSSLDigest(SeededBytes(100000, 3)));
}

TEST(FileDigestText, FollowsALinkToAFile) {
  TScratchDir dir;
  WriteBytes(dir / "target", "abc");
  ASSERT_EQ(::symlink((dir / "target").c_str(), (dir / "link").c_str()), 0);
  EXPECT_EQ(FileDigestText(dir / "link"), "900150983cd24fb0d6963f7d28e17f72");
}

TEST(FileDigestText, ReadOnlyFileIsAnOpenError) {
  TScratchDir dir;
  // The scratch folder is searchable by everyone, so the unprivileged child reaches both files.
  const std::string readOnly = dir / "read-only";
  // The control: same content and folder, but writable by user 65534. If it can be digested and
  // the other file cannot, the missing write permission is the cause.
  const std::string writable = dir / "writable";
  WriteBytes(readOnly, "abc");
  WriteBytes(writable, "abc");
  // Denies writing to the owner as well, so the test also holds in a run without root, where the
  // child keeps the test's own user.
  ASSERT_EQ(::chmod(readOnly.c_str(), 0444), 0);
  ASSERT_EQ(::chmod(writable.c_str(), 0666), 0);

  // As root the check would always pass: run it as user 65534.
  const std::string result = test::RunAsNobody([&]() -> std::string {
    const int probe = ::open(readOnly.c_str(), O_RDONLY);
    if (probe < 0) return "fixture unreadable";  // the fixture is wrong, not the code under test
    ::close(probe);
    if (FileDigestText(writable) != "900150983cd24fb0d6963f7d28e17f72") {
      return "writable file failed";
    }
    try {
      FileDigestText(readOnly);
      return "no error";
    } catch (const EHashError& error) {
      return "error " + std::to_string(error.Code()) + ": " + error.what();
    }
  });
  EXPECT_EQ(result, "error 8: File open error");
}

TEST(DigestFile, RangesOfAFile) {
  TScratchDir dir;
  const std::string path = dir / "data";
  const std::string content = SeededBytes(20000, 20000);
  WriteBytes(path, content);
  struct Case {
    std::string_view name;
    std::int64_t offset;
    std::int64_t count;
    // Kept apart from `offset` because substr throws when the start lies beyond the content: the
    // cases at offset 25000 of 20000 bytes use start 0 and length 0. A negative offset counts from
    // the end, so -300 with count 100 expects the 100 bytes from 19700.
    std::size_t start;  // of the bytes expected to be hashed
    std::size_t length;
  };
  const Case cases[] = {
      {"whole file", 0, -1, 0, 20000},
      {"count 0 reads nothing", 0, 0, 0, 0},
      {"count 0 after a seek", 500, 0, 0, 0},
      {"first 100 bytes", 0, 100, 0, 100},
      {"exactly one read", 0, 8192, 0, 8192},
      {"middle range over a read boundary", 100, 8192 + 50, 100, 8192 + 50},
      {"count past the end stops at the end", 19000, 5000, 19000, 1000},
      {"any negative count reads to the end", 7, -42, 7, 20000 - 7},
      {"offset -N hashes the last N bytes", -300, -1, 20000 - 300, 300},
      {"offset -N with a count", -300, 100, 20000 - 300, 100},
      {"offset -size starts at the first byte", -20000, -1, 0, 20000},
      {"offset at the end", 20000, -1, 0, 0},
      {"offset beyond the end", 25000, -1, 0, 0},
      {"offset beyond the end with a count", 25000, 10, 0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DigestRange(path, c.offset, c.count),
              OpenSSLDigest(std::string_view(content).substr(c.start, c.length)))
        << c.name;
  }
}

TEST(DigestFile, ErrorsCarryTheirCodeAndCloseTheFile) {
  TScratchDir dir;
  const std::string path = dir / "data";
  // With 1000 bytes, offset -1000 would be the first byte, so -1001 is the nearest one that must
  // fail.
  WriteBytes(path, SeededBytes(1000, 1));
  std::filesystem::create_directory(dir / "folder");
  struct Case {
    std::string_view name;
    std::string fileName;
    std::int64_t offset;
    std::uint32_t code;
    std::string_view message;
  };
  const Case cases[] = {
      {"empty name", "", 0, 7, "Invalid file name"},
      // Passed on, the name would be cut at the NUL and the file "data" hashed instead.
      {"name with a NUL byte", path + std::string(1, '\0') + "x", 0, 7, "Invalid file name"},
      {"missing file", dir / "missing", 0, 8, "File open error"},
      {"directory", dir / "folder", 0, 8, "File open error"},
      {"seek before the start", path, -1001, 9, "File seek error"},
      {"seek far before the start", path, INT64_MIN, 9, "File seek error"},
      // Opens read-write, but reading at address 0 of this process fails.
      {"read failure", "/proc/self/mem", 0, 10, "File read error"},
  };
  for (const auto& c : cases) {
    const std::size_t descriptors = OpenDescriptorCount();
    try {
      DigestRange(c.fileName, c.offset, 100);
      // Reached only when nothing was thrown. It does not end the test, so the remaining cases
      // still run.
      ADD_FAILURE() << c.name << ": no error";
    } catch (const EHashError& error) {
      EXPECT_EQ(error.Code(), c.code) << c.name;
      // `message` is a string_view, so the text is compared and not a pointer.
      EXPECT_EQ(error.what(), c.message) << c.name;
    }
    // Stands after the try block, so the count is taken once the exception has left DigestFile and
    // its locals are gone.
    EXPECT_EQ(OpenDescriptorCount(), descriptors) << c.name << ": a descriptor was left open";
  }
}

TEST(DigestFile, SuccessClosesTheFile) {
  TScratchDir dir;
  const std::string path = dir / "data";
  WriteBytes(path, SeededBytes(10000, 2));
  // Counted after the file is written, so only the two digest calls lie between the counts; their
  // results do not matter here.
  const std::size_t descriptors = OpenDescriptorCount();
  DigestRange(path, 0, -1);
  FileDigestText(path);
  EXPECT_EQ(OpenDescriptorCount(), descriptors);
}

TEST(DigestFile, ReadsInChunksOf8192AndCopiesNothingButTheTail) {
  TScratchDir dir;
  const std::string path = dir / "data";
  WriteBytes(path, SeededBytes(2 * 8192 + 100, 3));
  struct Call {
    RecordedCall::Kind kind;
    // An expected call gives its place in the read buffer as an offset, because the buffer's
    // address is known only once the engine has run.
    std::ptrdiff_t offsetInBuffer;
    std::int32_t length;
    std::int64_t totalBytes;
  };
  struct Case {
    std::string_view name;
    std::int64_t offset;
    std::int64_t count;
    std::vector<Call> calls;
  };
  // The file has 16484 bytes. Read whole, it leaves 100 after two full reads: one block of 64 and
  // a tail of 36 at offset 64. From offset 100 exactly 16384 remain, so the end shows only in a
  // third, empty read, and Finish points at the buffer's start. When the count is used up there is
  // no such read, and Finish points just behind the 8192 bytes already hashed.
  const Case cases[] = {
      {"whole file: two full reads, then blocks and tail of the short one",
       0,
       -1,
       {{RecordedCall::Transform, 0, 8192, 0},
        {RecordedCall::Transform, 0, 8192, 0},
        {RecordedCall::Transform, 0, 64, 0},
        {RecordedCall::Finish, 64, 36, 2 * 8192 + 100}}},
      {"data ends with a full read: an empty read finishes",
       100,
       -1,
       {{RecordedCall::Transform, 0, 8192, 0},
        {RecordedCall::Transform, 0, 8192, 0},
        {RecordedCall::Finish, 0, 0, 2 * 8192}}},
      {"count used up by a full read: no further read",
       0,
       8192,
       {{RecordedCall::Transform, 0, 8192, 0}, {RecordedCall::Finish, 8192, 0, 8192}}},
      {"count 0", 0, 0, {{RecordedCall::Finish, 0, 0, 0}}},
  };
  for (const auto& c : cases) {
    RecordingHash engine;
    std::uint8_t state[16];
    engine.StartDigest(state, std::string_view{});
    engine.DigestFile(path, c.offset, c.count);
    // Must stop the test on a mismatch: the code below indexes `engine.calls` by the expected size
    // and takes its first element. Each case expects at least the Finish call.
    ASSERT_EQ(engine.calls.size(), c.calls.size()) << c.name;
    // Every call works on the one read buffer.
    const auto* buffer = static_cast<const std::uint8_t*>(engine.calls[0].data);
    for (std::size_t i = 0; i < c.calls.size(); ++i) {
      const RecordedCall expected{c.calls[i].kind, buffer + c.calls[i].offsetInBuffer,
                                  c.calls[i].length, c.calls[i].totalBytes};
      EXPECT_EQ(engine.calls[i], expected) << c.name << ", call " << i;
    }
  }
}

}  // namespace
}  // namespace vornak
