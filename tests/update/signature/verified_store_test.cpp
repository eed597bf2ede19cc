// Storing under a signed list: the bytes that would be stored (after the first-line rewrite of
// ".xml" bodies) must have the listed digest, or the old file stays and no temporary file is left.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "platform/fs/replacing_file.h"
#include "tests/update/run/run_test_support.h"
#include "update/hash/file_digest.h"
#include "update/run/store_file.h"

namespace vornak::testing {
namespace {

const std::string kBom = "\xEF\xBB\xBF";

// A body of `size` bytes that starts with a byte order mark and a CR LF first line, so storing
// it writes the first line, an LF and the rest in pieces of odd lengths.
std::string LongMarkedBody(std::size_t size) {
  std::string body = kBom + "<?xml version=\"1.0\"?>\r\n";
  for (std::size_t i = 0; body.size() < size; ++i) body += static_cast<char>('a' + i * 7 % 26);
  return body;
}

// The digest of bytes through the file digest (the pass's own check of local files), taken from a
// file of their own.
std::string DigestOfBytes(const TTempDir& dir, const std::string& bytes) {
  const std::string path = dir / "oracle.bin";
  test::WriteBytes(path, bytes);
  return FileDigestText(path);
}

TEST(SaveVerifiedFile, StoresOnlyBytesWithTheListedDigest) {
  const std::string longBody = LongMarkedBody(3 * 1024 * 1024 + 77);
  std::string longStored = longBody;
  longStored.erase(longStored.find('\r'), 1);
  struct Case {
    std::string_view name;
    std::string_view file;
    std::string body;
    std::string expected;  // the digest in the list; "stored:" + bytes: the digest of those bytes
    TStoreOutcome outcome;
    std::string stored;  // the file afterwards ("old" is what was there)
  };
  const Case cases[] = {
      {"matching image", "a.png", "abc", std::string(kMd5Abc), TStoreOutcome::Stored, "abc"},
      {"digest in upper case", "a.png", "abc", "900150983CD24FB0D6963F7D28E17F72",
       TStoreOutcome::Stored, "abc"},
      {"empty body, digest of nothing", "a.png", "", std::string(kMd5Empty), TStoreOutcome::Stored,
       ""},
      {"other bytes", "a.png", "abd", std::string(kMd5Abc), TStoreOutcome::DigestMismatch, "old"},
      {"one byte more", "a.png", "abc\n", std::string(kMd5Abc), TStoreOutcome::DigestMismatch,
       "old"},
      {"no digest at all (exist)", "a.png", "abc", "exist", TStoreOutcome::DigestMismatch, "old"},
      {"digest with a blank after it", "a.png", "abc", std::string(kMd5Abc) + " ",
       TStoreOutcome::DigestMismatch, "old"},
      {"marked xml: digest of the stored bytes", "a.xml", kBom + "<?\r\n<a/>\r\n",
       "stored:" + kBom + "<?\n<a/>\r\n", TStoreOutcome::Stored, kBom + "<?\n<a/>\r\n"},
      {"marked xml: digest of the body as sent", "a.xml", kBom + "<?\r\n<a/>\r\n",
       "stored:" + kBom + "<?\r\n<a/>\r\n", TStoreOutcome::DigestMismatch, "old"},
      {"long marked xml over several segments", "big.xml", longBody, "stored:" + longStored,
       TStoreOutcome::Stored, longStored},
      {"two-byte xml fails before any digest", "a.xml", "<a", "stored:<a", TStoreOutcome::Failed,
       "old"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TTempDir dir;
    const std::string path = dir / std::string(c.file);
    test::WriteBytes(path, "old");
    const std::string expected =
        c.expected.rfind("stored:", 0) == 0 ? DigestOfBytes(dir, c.expected.substr(7)) : c.expected;
    http::TBodyBuffer body = BodyOf(c.body);
    EXPECT_EQ(SaveVerifiedFile(body, path, expected), c.outcome);
    EXPECT_EQ(ReadFile(path), c.stored);
    EXPECT_FALSE(Exists(fs::TemporaryPathFor(path)));
  }
}

}  // namespace
}  // namespace vornak::testing
