// The record of a kept partial download: its file's name and text, and whether the kept bytes
// may be resumed.
#include "update/run/kept_partial.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "platform/fs/replacing_file.h"

namespace vornak {
namespace {

const TPartialRecord kRecord{"http://maps.example/POI_files/images/maps/zone.pak",
                             "0123456789abcdef0123456789abcdef", 67108864, "\"5f-4000000\""};

TEST(KeptPartial, WorthKeepingALargeBodyWithAValidator) {
  EXPECT_TRUE(WorthKeeping(kKeepThreshold, "\"a\""));
  EXPECT_TRUE(WorthKeeping(std::uint64_t{2} << 30, "Sat, 02 Jan 2027 10:00:00 GMT"));
  EXPECT_FALSE(WorthKeeping(kKeepThreshold - 1, "\"a\""));
  EXPECT_FALSE(WorthKeeping(std::nullopt, "\"a\""));  // no length: the total is not known
  EXPECT_FALSE(WorthKeeping(kKeepThreshold, ""));     // nothing to ask for the rest with
}

TEST(KeptPartial, TheRecordHasATemporaryNameOfItsOwn) {
  const std::string target = "/addon/images/maps/zone.pak";
  const std::string record = PartialRecordPathFor(target);
  EXPECT_EQ(record, "/addon/images/maps/.zone.pak.vornakupd-resume.vornakupd-part");
  EXPECT_NE(record, fs::TemporaryPathFor(target));
  EXPECT_TRUE(fs::IsTemporaryName(record.substr(record.rfind('/') + 1)));
  EXPECT_EQ(PartialRecordPathFor("/addon/images/"), "");
  // A long name is cut short like any temporary name, apart from the kept file's.
  const std::string longTarget = "/addon/" + std::string(250, 'x');
  const std::string longRecord = PartialRecordPathFor(longTarget);
  EXPECT_LE(longRecord.size() - 7, 255u);
  EXPECT_NE(longRecord, fs::TemporaryPathFor(longTarget));
  EXPECT_TRUE(fs::IsTemporaryName(longRecord.substr(7)));
}

TEST(KeptPartial, TheRecordsTextReadsBack) {
  const std::string text = PartialRecordText(kRecord);
  EXPECT_EQ(text,
            "vornakupd kept partial 1\n"
            "address=http://maps.example/POI_files/images/maps/zone.pak\n"
            "md5=0123456789abcdef0123456789abcdef\n"
            "length=67108864\n"
            "validator=\"5f-4000000\"\n");
  const std::optional<TPartialRecord> back = ParsePartialRecord(text);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->address, kRecord.address);
  EXPECT_EQ(back->md5, kRecord.md5);
  EXPECT_EQ(back->length, kRecord.length);
  EXPECT_EQ(back->validator, kRecord.validator);
  // A validator with "=" and blanks (a date) stays as it is.
  TPartialRecord dated = kRecord;
  dated.validator = "Sat, 02 Jan 2027 10:00:00 GMT";
  EXPECT_EQ(ParsePartialRecord(PartialRecordText(dated))->validator, dated.validator);
}

TEST(KeptPartial, ARecordNotExactlyOfItsFormIsNone) {
  const std::string good = PartialRecordText(kRecord);
  auto replaced = [&](std::string_view from, std::string_view to) {
    std::string text = good;
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  const struct {
    std::string_view name;
    std::string text;
  } kCases[] = {
      {"empty", ""},
      {"another format", replaced("partial 1", "partial 2")},
      {"no last line end", good.substr(0, good.size() - 1)},
      {"a line after the last", good + "extra=1\n"},
      {"a field missing", replaced("length=67108864\n", "")},
      {"fields out of order", replaced("md5=0123456789abcdef0123456789abcdef\nlength=67108864",
                                       "length=67108864\nmd5=0123456789abcdef0123456789abcdef")},
      {"an empty value", replaced("validator=\"5f-4000000\"", "validator=")},
      {"a length that is no number", replaced("length=67108864", "length=64M")},
      {"a negative length", replaced("length=67108864", "length=-1")},
      {"a length beyond 64 bits", replaced("length=67108864", "length=99999999999999999999")},
      {"CR LF line ends", replaced("length=67108864\n", "length=67108864\r\n")},
      {"a key in another case", replaced("md5=", "MD5=")},
      {"a truncated file", good.substr(0, good.size() / 2)},
  };
  for (const auto& c : kCases) {
    EXPECT_FALSE(ParsePartialRecord(c.text)) << c.name;
  }
}

TEST(KeptPartial, ResumedOnlyFromBytesOfTheSameEntryAndCopy) {
  const std::string_view address = kRecord.address;
  const std::string_view md5 = kRecord.md5;
  TPartialRecord noValidator = kRecord;
  noValidator.validator.clear();
  const struct {
    std::string_view name;
    std::optional<TPartialRecord> record;
    std::uint64_t kept;
    std::string_view address;
    std::string_view md5;
    std::uint64_t expected;
  } kCases[] = {
      {"half of it", kRecord, 33554432, address, md5, 33554432},
      {"one byte short", kRecord, 67108863, address, md5, 67108863},
      {"the digest in another case", kRecord, 1000, address, "0123456789ABCDEF0123456789ABCDEF",
       1000},
      {"no record", std::nullopt, 1000, address, md5, 0},
      {"nothing kept", kRecord, 0, address, md5, 0},
      {"the whole body kept", kRecord, 67108864, address, md5, 0},
      {"more than the whole body", kRecord, 67108865, address, md5, 0},
      {"the list's digest changed", kRecord, 1000, address, "ffffffffffffffffffffffffffffffff", 0},
      {"another server", kRecord, 1000, "http://mirror.example/POI_files/images/maps/zone.pak", md5,
       0},
      {"no validator", noValidator, 1000, address, md5, 0},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(ResumeOffset(c.record, c.kept, c.address, c.md5), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace vornak
