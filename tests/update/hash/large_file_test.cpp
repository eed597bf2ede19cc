// Files above 4 GiB: the byte count and the bit length in the padding need 64 bits, and so do
// offsets. A sparse file keeps this cheap on disk, but every byte is still read and hashed.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "tests/support/scratch_files.h"
#include "tests/update/hash/hash_test_support.h"
#include "update/hash/file_digest.h"
#include "update/hash/hash.h"
#include "update/hash/md5.h"

namespace vornak {
namespace {

using hash_test::OpenSSLFileDigest;
using test::TScratchDir;

constexpr std::int64_t FileSize = (std::int64_t{1} << 32) + 100;

void WriteAt(int fd, std::int64_t position, std::string_view bytes) {
  ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(position)),
            static_cast<ssize_t>(bytes.size()));
}

TEST(LargeFile, DigestAbove4GiBMatchesOpenSSL) {
  TScratchDir dir;
  const std::string path = dir / "sparse";
  {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(FileSize)), 0);
    WriteAt(fd, 0, "start");
    WriteAt(fd, (std::int64_t{1} << 32) - 3, "across 4 GiB");
    WriteAt(fd, FileSize - 40, "close to the end of the file");
    WriteAt(fd, FileSize - 1, "!");
    ASSERT_EQ(::close(fd), 0);
  }

  EXPECT_EQ(FileDigestText(path), OpenSSLFileDigest(path)) << "whole file";

  // A range that starts beyond 4 GiB, by a positive offset and by one from the end.
  const std::int64_t start = (std::int64_t{1} << 32) + 10;
  const std::string tail = OpenSSLFileDigest(path, static_cast<std::uint64_t>(start));
  std::uint8_t state[MD5StateSize];
  TMD5Hash engine;
  engine.StartDigest(state, std::string_view{});
  engine.DigestFile(path, start, -1);
  EXPECT_EQ(MD5DigestText(state), tail) << "from offset 4 GiB + 10";
  engine.StartDigest(state, std::string_view{});
  engine.DigestFile(path, start - FileSize, -1);
  EXPECT_EQ(MD5DigestText(state), tail) << "from offset -90";
}

}  // namespace
}  // namespace vornak
