// ASCII-only letter case and hexadecimal digits over 8-bit text: bytes outside ASCII (UTF-8,
// code page 949) never change case and are never digits.
#include "platform/text/ascii.h"

#include <gtest/gtest.h>

#include <string_view>

namespace vornak {
namespace {

TEST(AsciiHexValue, DigitsInEitherCaseAndNothingElse) {
  const struct {
    char c;
    int value;
  } cases[] = {
      {'0', 0},  {'9', 9},  {'a', 10}, {'f', 15}, {'A', 10}, {'F', 15},  {'g', -1},    {'G', -1},
      {'/', -1}, {':', -1}, {'@', -1}, {'`', -1}, {' ', -1}, {'\0', -1}, {'\xEC', -1}, {'\xB0', -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AsciiHexValue(c.c), c.value) << static_cast<int>(static_cast<unsigned char>(c.c));
  }
}

TEST(AsciiCase, OnlyLettersAToZChange) {
  EXPECT_EQ(AsciiLower("Images\\MAPS/\xEC\x95\x88\xC3\x89.PNG"),
            "images\\maps/\xEC\x95\x88\xC3\x89.png");
  EXPECT_EQ(AsciiUpper("eq2ui_mainhud_map.xml \xB0\xA1"), "EQ2UI_MAINHUD_MAP.XML \xB0\xA1");
  EXPECT_TRUE(AsciiIEquals("FileName", "FILENAME"));
  EXPECT_FALSE(AsciiIEquals("FileName", "FileNam"));
  EXPECT_FALSE(AsciiIEquals("\xC3\x89", "\xC3\xA9")) << "non-ASCII letters keep their case";
}

}  // namespace
}  // namespace vornak
