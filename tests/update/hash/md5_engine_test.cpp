// The engine fed from memory: RFC 1321's test suite, the AddData rules, padding and the MD5 core.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "tests/update/hash/hash_test_support.h"
#include "tests/update/hash/recording_hash.h"
#include "update/hash/hash.h"
#include "update/hash/md5.h"

namespace vornak {
namespace {

using hash_test::OpenSSLDigest;
using hash_test::RecordedCall;
using hash_test::RecordingHash;
using hash_test::RfcSuite;
using hash_test::SeededBytes;

// Feeds the MD5 engine from memory and compares its digests with RFC 1321's suite and with
// OpenSSL. A digest takes StartDigest on a caller's state area, then AddData calls in whole
// 64-byte blocks, the last one flagged as such, after which the state area holds the result. The
// two helpers run that sequence in one call or in pieces. The later tests go below it:
// RecordingHash shows which memory AddData passes on, and the block, padding and finishing
// functions are called directly.
std::string DigestInOneCall(std::string_view message) {
  std::uint8_t state[MD5StateSize];
  TMD5Hash engine;
  engine.StartDigest(state, std::string_view{});
  engine.AddData(message.data(), static_cast<std::int32_t>(message.size()), true);
  return MD5DigestText(state);
}

// Whole blocks first in calls of `piece` bytes (a multiple of 64), then the rest as the last call.
std::string DigestInPieces(std::string_view message, std::size_t piece) {
  std::uint8_t state[MD5StateSize];
  TMD5Hash engine;
  engine.StartDigest(state, std::string_view{});
  std::size_t done = 0;
  // The strict comparison keeps a full final piece for the last call: 128 bytes in pieces of 64
  // make one non-last call and a last call of 64. An empty message skips the loop and still gets
  // its last call, which is needed to finish the digest.
  while (message.size() - done > piece) {
    engine.AddData(message.data() + done, static_cast<std::int32_t>(piece), false);
    done += piece;
  }
  engine.AddData(message.data() + done, static_cast<std::int32_t>(message.size() - done), true);
  // The count must cover the bytes of all calls, since the padding encodes the whole message
  // length.
  EXPECT_EQ(engine.ByteCount(), static_cast<std::int64_t>(message.size()));
  return MD5DigestText(state);
}

TEST(MD5Engine, RfcSuiteInOneCall) {
  for (const auto& c : RfcSuite) EXPECT_EQ(DigestInOneCall(c.message), c.digest) << c.message;
}

TEST(MD5Engine, RfcSuiteInBlockSizedPieces) {
  // Only the 80-byte message is really split, into 64 and 16 bytes; the others are at most 62
  // bytes long and go in as a single last call.
  for (const auto& c : RfcSuite) EXPECT_EQ(DigestInPieces(c.message, 64), c.digest) << c.message;
}

TEST(MD5Engine, EveryLengthAroundTheBlockAndPaddingBoundariesMatchesOpenSSL) {
  // Lengths 0 to 300 cross several block ends and the points where padding spills into another
  // block, such as 55 to 56 and 119 to 120. In pieces of 128, the longest message is fed as 128,
  // 128 and 44 bytes.
  const std::string bytes = SeededBytes(300, 1321);
  for (std::size_t length = 0; length <= bytes.size(); ++length) {
    const std::string_view message(bytes.data(), length);
    const std::string expected = OpenSSLDigest(message);
    EXPECT_EQ(DigestInOneCall(message), expected) << "length " << length;
    EXPECT_EQ(DigestInPieces(message, 128), expected) << "length " << length << " in pieces";
  }
}

TEST(MD5Engine, UnalignedDataMatchesOpenSSL) {
  // The seven spare bytes leave a full 1000 bytes to read even at the largest skew.
  const std::string bytes = SeededBytes(1000 + 7, 7);
  for (std::size_t skew = 1; skew < 8; ++skew) {
    const std::string_view message(bytes.data() + skew, 1000);
    EXPECT_EQ(DigestInOneCall(message), OpenSSLDigest(message)) << "skew " << skew;
  }
}

TEST(MD5Engine, StartDigestResetsForReuseAndIgnoresTheKey) {
  std::uint8_t state[MD5StateSize];
  TMD5Hash engine;
  engine.StartDigest(state, "some key");
  engine.AddData("first message", 13, true);
  engine.StartDigest(state, "another key");
  // If the 13 bytes of the first message stayed in the count, the padding of "abc" would encode 16
  // bytes instead of 3 and the digest would be wrong.
  EXPECT_EQ(engine.ByteCount(), 0);
  engine.AddData("abc", 3, true);
  EXPECT_EQ(MD5DigestText(state), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(engine.DigestLength(), 16);
}

TEST(MD5Engine, StateAreaIsOwnedByTheCallerAndOutlivesTheEngine) {
  // The two extra bytes are guards with known values; a write beyond the state area would change
  // them.
  std::uint8_t state[MD5StateSize + 2] = {};
  state[MD5StateSize] = 0x5a;
  state[MD5StateSize + 1] = 0xa5;
  {
    TMD5Hash engine;
    // Uses the pointer-and-length form of StartDigest, with a null key of length zero.
    engine.StartDigest(state, nullptr, 0);
    engine.AddData("abc", 3, true);
  }
  EXPECT_EQ(MD5DigestText(state), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(state[MD5StateSize], 0x5a) << "wrote past the 16-byte state";
  EXPECT_EQ(state[MD5StateSize + 1], 0xa5) << "wrote past the 16-byte state";
}

TEST(MD5Engine, InitialStateIsTheRfcsWordsLittleEndian) {
  std::uint8_t state[MD5StateSize];
  MD5InitState(state);
  // Each 32-bit word is stored low byte first: the first one, 0x67452301, becomes the bytes 01 23
  // 45 67 and so the first eight digits.
  EXPECT_EQ(MD5DigestText(state), "0123456789abcdeffedcba9876543210");
}

TEST(MD5Engine, PartialBlockWithoutIsLastCompressesTheWholeBlockThenFailsWithCode4) {
  const std::string data = SeededBytes(100, 100);
  std::uint8_t state[MD5StateSize];
  TMD5Hash engine;
  engine.StartDigest(state, std::string_view{});
  try {
    // 100 bytes are one whole block and 36 bytes over. The block is compressed before the error is
    // raised, so a caller that catches it holds a changed state.
    engine.AddData(data.data(), 100, false);
    FAIL() << "no error for a 100-byte non-last piece";
  } catch (const EHashError& error) {
    EXPECT_EQ(error.Code(), 4u);
    EXPECT_STREQ(error.what(), "Buffer must be multiple of 64 bytes");
  }
  // All 100 bytes are counted although only 64 were compressed, so count and state no longer agree
  // after the error.
  EXPECT_EQ(engine.ByteCount(), 100);
  std::uint8_t oneBlock[MD5StateSize];
  MD5InitState(oneBlock);
  MD5TransformBlock(oneBlock, data.data());
  EXPECT_EQ(MD5DigestText(state), MD5DigestText(oneBlock)) << "not exactly the first block";
}

TEST(MD5Engine, NegativeLengthFeedsNothing) {
  std::uint8_t state[MD5StateSize];
  TMD5Hash engine;
  engine.StartDigest(state, std::string_view{});
  // Although -5 is no multiple of 64, this raises no error: a negative length counts as nothing to
  // feed.
  engine.AddData("abc", -5, false);
  EXPECT_EQ(engine.ByteCount(), 0);
  // The last-call flag still takes effect with a negative length, so the state becomes the digest
  // of the empty message.
  engine.AddData("abc", -1, true);
  EXPECT_EQ(engine.ByteCount(), 0);
  EXPECT_EQ(MD5DigestText(state), "d41d8cd98f00b204e9800998ecf8427e");
}

TEST(MD5Engine, DigestTextHasNoUpperCaseLetters) {
  // Many digests so that every digit a to f shows up.
  for (int i = 0; i < 64; ++i) {
    // The loop index serves as both length and seed, which gives 64 different messages of 0 to 63
    // bytes.
    const std::string text = DigestInOneCall(SeededBytes(static_cast<std::size_t>(i), i));
    ASSERT_EQ(text.size(), 32u);
    EXPECT_EQ(text.find_first_not_of("0123456789abcdef"), std::string::npos) << text;
  }
}

TEST(AHashAddData, CompressesWholeBlocksWhereTheyLieAndHandsOnTheTail) {
  const std::string data = SeededBytes(200, 3);
  RecordingHash engine;
  std::uint8_t state[16];
  engine.StartDigest(state, std::string_view{});
  engine.AddData(data.data(), 128, false);
  engine.AddData(data.data() + 128, 72, true);
  // Comparing addresses proves that the data is not copied on its way. The second call's 72 bytes
  // split into a block of 64 and a tail of 8 at offset 192, and Finish gets the total of both
  // calls, 128 + 72 = 200.
  const std::vector<RecordedCall> expected = {
      {RecordedCall::Transform, data.data(), 128, 0},
      {RecordedCall::Transform, data.data() + 128, 64, 0},
      {RecordedCall::Finish, data.data() + 192, 8, 200},
  };
  EXPECT_EQ(engine.calls, expected);
}

TEST(AHashAddData, ShortLastPieceGoesOnlyToFinishTail) {
  RecordingHash engine;
  std::uint8_t state[16];
  engine.StartDigest(state, std::string_view{});
  const char data[] = "0123456789";
  engine.AddData(data, 10, true);
  // With less than one block there must be no Transform call at all, not even one of length zero.
  const std::vector<RecordedCall> expected = {{RecordedCall::Finish, data, 10, 10}};
  EXPECT_EQ(engine.calls, expected);
}

TEST(AHashAddData, PartialNonLastPieceStopsAfterItsWholeBlocks) {
  const std::string data = SeededBytes(100, 4);
  RecordingHash engine;
  std::uint8_t state[16];
  engine.StartDigest(state, std::string_view{});
  EXPECT_THROW(engine.AddData(data.data(), 100, false), EHashError);
  // The missing Finish entry matters as much as the block: a refused piece must not end the
  // digest.
  const std::vector<RecordedCall> expected = {{RecordedCall::Transform, data.data(), 64, 0}};
  EXPECT_EQ(engine.calls, expected);
  EXPECT_EQ(engine.ByteCount(), 100);
}

TEST(AHashFinishTail, DefaultHandsTheTailToTransformBlocks) {
  RecordingHash engine(/*useBaseFinish=*/true);
  std::uint8_t state[16];
  engine.StartDigest(state, std::string_view{});
  const char data[] = "tail";
  engine.AddData(data, 4, true);
  // The tail arrives as a Transform of 4 bytes, unpadded, so a kind that keeps the default
  // FinishTail must accept lengths that are not whole blocks. The final 0 is what RecordingHash
  // stores for any Transform.
  const std::vector<RecordedCall> expected = {{RecordedCall::Transform, data, 4, 0}};
  EXPECT_EQ(engine.calls, expected);
}

TEST(MD5TransformBlocks, LeavesRemainderAndNonPositiveLengthsAlone) {
  const std::string data = SeededBytes(128, 5);
  std::uint8_t expected[MD5StateSize];
  MD5InitState(expected);
  MD5TransformBlock(expected, data.data());
  MD5TransformBlock(expected, data.data() + 64);

  std::uint8_t state[MD5StateSize];
  MD5InitState(state);
  // The calls with 0, -64 and 63 must leave the state untouched; if one of them compressed
  // anything, the result would differ from the two blocks in expected.
  MD5TransformBlocks(state, data.data(), 0);
  MD5TransformBlocks(state, data.data(), -64);
  MD5TransformBlocks(state, data.data(), 63);
  MD5TransformBlocks(state, data.data(), 127);  // one block, the 63-byte rest ignored
  MD5TransformBlocks(state, data.data() + 64, 64);
  EXPECT_EQ(MD5DigestText(state), MD5DigestText(expected));
}

TEST(PadFinalBlocks, BuildsOneBlockUpTo55TailBytesAndTwoFrom56) {
  struct Case {
    std::int32_t tailLength;
    std::int32_t blocks;
  };
  // Padding needs one marker byte and eight length bytes. A tail of 55 just fits, 55 + 1 + 8 = 64,
  // while 56 needs 65 bytes and so a second block.
  const Case cases[] = {{0, 1}, {1, 1}, {55, 1}, {56, 2}, {57, 2}, {63, 2}};
  const std::string tail = SeededBytes(63, 6);
  for (const auto& c : cases) {
    std::uint8_t blocks[128];
    // The non-zero fill exposes bytes that the function should have set to zero but left alone.
    std::memset(blocks, 0xee, sizeof blocks);
    // The total differs from the tail length, so a length field built from the tail would fail:
    // for an empty tail it must hold 8000 bits, not 0.
    const std::int64_t total = 1000 + c.tailLength;
    ASSERT_EQ(PadFinalBlocks(tail.data(), c.tailLength, total, blocks), c.blocks)
        << "tail " << c.tailLength;
    const std::int32_t size = 64 * c.blocks;
    EXPECT_EQ(std::memcmp(blocks, tail.data(), static_cast<std::size_t>(c.tailLength)), 0);
    EXPECT_EQ(blocks[c.tailLength], 0x80) << "tail " << c.tailLength;
    // Zeros run from the marker to the length field. With a tail of 55 the range is empty; with 56
    // it covers bytes 57 to 119.
    for (std::int32_t i = c.tailLength + 1; i < size - 8; ++i) {
      EXPECT_EQ(blocks[i], 0) << "tail " << c.tailLength << " byte " << i;
    }
    const std::uint64_t bits = static_cast<std::uint64_t>(total) * 8;
    for (std::int32_t i = 0; i < 8; ++i) {
      EXPECT_EQ(blocks[size - 8 + i], static_cast<std::uint8_t>(bits >> (8 * i)))
          << "tail " << c.tailLength << " length byte " << i;
    }
    if (c.blocks == 1) {
      EXPECT_EQ(blocks[64], 0xee) << "second block touched";
    }
  }
}

TEST(PadFinalBlocks, WritesTheBitLengthOfLargeCountsLeastSignificantByteFirst) {
  struct Case {
    std::int64_t totalBytes;
    std::uint8_t expected[8];
  };
  // Each total is multiplied by 8 and written low byte first: 0x0123456789abcdef becomes
  // 0x091a2b3c4d5e6f78, so its first byte is 0x78.
  const Case cases[] = {
      // 4 GiB + 100 bytes: the bit length needs more than 32 bits.
      {(std::int64_t{1} << 32) + 100, {0x20, 0x03, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00}},
      {0x0123456789abcdef, {0x78, 0x6f, 0x5e, 0x4d, 0x3c, 0x2b, 0x1a, 0x09}},
      // Only the low 64 bits of the bit count are kept.
      {INT64_MAX, {0xf8, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff}},
  };
  for (const auto& c : cases) {
    std::uint8_t blocks[128];
    // A null tail is allowed when its length is 0. The single block puts the length field at byte
    // 56.
    ASSERT_EQ(PadFinalBlocks(nullptr, 0, c.totalBytes, blocks), 1);
    for (int i = 0; i < 8; ++i) {
      EXPECT_EQ(blocks[56 + i], c.expected[i]) << c.totalBytes << " byte " << i;
    }
  }
}

TEST(MD5FinishState, UsesTheTotalLengthNotTheTailLength) {
  // 64 bytes of 'a' fed as one block plus an empty tail must equal the plain digest.
  const std::string message(64, 'a');
  std::uint8_t state[MD5StateSize];
  MD5InitState(state);
  MD5TransformBlock(state, message.data());
  // The length field must say 64 bytes, or 512 bits; taken from the empty tail it would say 0.
  MD5FinishState(state, nullptr, 0, 64);
  EXPECT_EQ(MD5DigestText(state), OpenSSLDigest(message));
}

}  // namespace
}  // namespace vornak
