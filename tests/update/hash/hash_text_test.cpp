// The engine's error texts and hex helpers.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "update/hash/hash.h"

namespace vornak {
namespace {

// Fixes the text the hash engine gives out: the default message for each error code, the message
// an EHashError ends up carrying, and the hex form of raw bytes. The error table is compared in
// full, and the exception tests then expect entries of that same table when no message is given.
// The hex tests go from chosen cases to all 256 byte values and end with the fixed-size digest
// text. No state is shared, so the tests can run in any order.
TEST(HashErrorTexts, AreTheFourteenDefaultMessages) {
  const std::string_view expected[] = {
      "",
      "Internal error",
      "Invalid hash type",
      "Invalid buffer",
      "Invalid buffer size",
      "Invalid digest",
      "Invalid key",
      "Invalid file name",
      "File open error",
      "File seek error",
      "File read error",
      "Not a keyed hash type",
      "Too many open handles",
      "Invalid handle",
  };
  // An assert, because the loop indexes HashErrorTexts by the size of expected and would run past
  // its end if the table were shorter.
  ASSERT_EQ(std::size(HashErrorTexts), std::size(expected));
  for (std::size_t code = 0; code < std::size(expected); ++code) {
    EXPECT_EQ(HashErrorTexts[code], expected[code]) << "code " << code;
  }
}

TEST(EHashError, MessageIsTheGivenTextElseTheCodesDefaultElseEmpty) {
  struct Case {
    std::string_view name;
    std::uint32_t code;
    std::string message;
    std::string_view expected;
  };
  // Code 13 is the last of the fourteen entries, so 14 and 0xffffffff test that a code beyond the
  // table gives an empty message instead of an out-of-range read.
  const Case cases[] = {
      {"code 0 without message", 0, "", ""},
      {"code 1 without message", 1, "", "Internal error"},
      {"code 10 without message", 10, "", "File read error"},
      {"code 13 without message", 13, "", "Invalid handle"},
      {"code 14 without message", 14, "", ""},
      {"largest code without message", 0xffffffffu, "", ""},
      {"code 4 with its own message", 4, "Buffer must be multiple of 64 bytes",
       "Buffer must be multiple of 64 bytes"},
      {"code 0 with a message", 0, "custom", "custom"},
      {"code above 13 with a message", 99, "custom", "custom"},
  };
  for (const auto& c : cases) {
    const EHashError error(c.code, c.message);
    EXPECT_EQ(error.what(), c.expected) << c.name;
    EXPECT_EQ(error.Code(), c.code) << c.name;
  }
}

TEST(EHashError, IsCaughtAsAStandardException) {
  try {
    throw EHashError(9);
  } catch (const std::exception& error) {
    EXPECT_STREQ(error.what(), "File seek error");
  }
}

TEST(HexText, WritesTwoLowerCaseDigitsPerByteHighHalfFirst) {
  EXPECT_STREQ(HexDigitChars, "0123456789abcdef");
  struct Case {
    std::string_view name;
    std::string bytes;
    std::int32_t count;
    std::string_view expected;
  };
  // The explicit length in std::string("\x00\x0a", 2) is needed: without it the string would end
  // at the zero byte.
  const Case cases[] = {
      {"nothing", "", 0, ""},
      {"negative count", "ab", -1, ""},
      {"high half first", std::string("\x1f", 1), 1, "1f"},
      {"zero byte kept", std::string("\x00\x0a", 2), 2, "000a"},
      {"letters in lower case", "\xAB\xCD\xEF\xFF", 4, "abcdefff"},
      {"count limits the bytes", "\x01\x02\x03", 2, "0102"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(HexText(c.bytes.data(), c.count), c.expected) << c.name;
  }
}

TEST(HexText, CoversEveryByteValue) {
  std::uint8_t bytes[256];
  for (int i = 0; i < 256; ++i) bytes[i] = static_cast<std::uint8_t>(i);
  const std::string text = HexText(bytes, 256);
  ASSERT_EQ(text.size(), 512u);
  for (int i = 0; i < 256; ++i) {
    char expected[3];
    std::snprintf(expected, sizeof expected, "%02x", i);
    EXPECT_EQ(text.substr(2 * i, 2), expected) << "byte " << i;
  }
}

TEST(MD5DigestText, IsTheHexOfTheFirstSixteenBytes) {
  std::uint8_t area[20];
  // Bytes 16 to 19 repeat f0 to f3, so reading past sixteen bytes would show as extra digits after
  // "ff".
  for (int i = 0; i < 20; ++i) area[i] = static_cast<std::uint8_t>(0xf0 + i % 16);
  EXPECT_EQ(MD5DigestText(area), "f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff");
}

}  // namespace
}  // namespace vornak
