// The signature file's format, the public key's text form and the checking rules, over the fixed
// keys and signatures of signature_vectors.h.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/update/signature/signature_vectors.h"
#include "update/signature/list_signature.h"

namespace vornak {
namespace {

using namespace signature_vectors;

// Used both as an expected parse result and as a clock reading, so the expiry cases can stand one
// second before it, on it and one second after it.
constexpr std::int64_t k2030 = 1893456000;  // 2030-01-01T00:00:00Z

// Joins its arguments unchecked, so a case can put a bad value such as "07" or "7 " where a good
// one belongs. An empty expires leaves its line out, which is the form of a signature that does
// not expire; a line with an empty value therefore has to be written by hand, as the "empty
// expiry" case does.
std::string SignatureFile(std::string_view sequence, std::string_view signature,
                          std::string_view expires = {}) {
  std::string text = "VORNAK-LIST-SIGNATURE 1\nsequence: " + std::string(sequence) + "\n";
  if (!expires.empty()) text += "expires: " + std::string(expires) + "\n";
  return text + "signature: " + std::string(signature) + "\n";
}

// Flips the lowest bit of one character and keeps the length: '0' (0x30) becomes '1' (0x31). The
// text is taken by value, so the caller's copy stays as it was. The index is not checked and must
// lie inside the text.
std::string WithByteFlipped(std::string text, std::size_t at) {
  text[at] = static_cast<char>(text[at] ^ 0x01);
  return text;
}

// Turns r followed by s into s followed by r, 32 bytes each. The result is again 64 bytes in good
// Base64, so it gets past the format rules and has to fail in the signature check. The argument
// must be valid Base64, since the decoded value is used without a test.
std::string SwappedHalves(std::string_view signature) {
  const std::vector<unsigned char> bytes = *Base64Decode(signature);
  std::vector<unsigned char> swapped(bytes.begin() + 32, bytes.end());
  swapped.insert(swapped.end(), bytes.begin(), bytes.begin() + 32);
  return Base64Encode(swapped);
}

// Each case changes one thing about an accepted combination where it can, so the expected fault
// shows which rule refused it. The last case breaks two rules at once to fix their order: sequence
// 5 is below the applied 6, yet the answer must be Mismatch, because a sequence number means
// nothing until the signature over it holds.
TEST(CheckSignedList, OutcomeForEachListAndSignature) {
  // The first digit of the listed MD5 goes from '0' to '1'. The list keeps its length and still
  // reads as a list, so nothing but the signature can tell the difference.
  const std::string tamperedList = WithByteFlipped(std::string(kList), kList.find("0cc1"));
  // 44 characters are eleven whole groups of four and decode to 33 bytes. The text is valid
  // Base64, so it is the decoded length that makes the file Malformed.
  const std::string cutSignature(kSigA7.substr(0, 44));
  // The signature file and the list are owned strings because many are built on the spot; a view
  // of such a temporary would dangle once the table is made. The names and keys are views of
  // constants that outlive it.
  struct Case {
    std::string_view name;
    std::string_view key;
    std::string signatureFile;
    std::string list;
    std::uint64_t applied;
    std::int64_t now;
    std::optional<TSignedListFault> fault;  // none: accepted with sequence 7
  };
  // Three limits are fixed here. An applied sequence of 7 accepts list 7 again, while 8 refuses
  // it. An expiry of k2030 accepts k2030 - 1 and refuses k2030 itself. Text that breaks the format
  // is Malformed, while well-formed text with wrong bytes is Mismatch: flipping character 10 of
  // the signature turns 'q' into 'p', still a Base64 character, so that case reaches the signature
  // check.
  const Case cases[] = {
      {"good signature, nothing applied yet", kKeyA, SignatureFile("7", kSigA7), std::string(kList),
       0, kNow, std::nullopt},
      {"the same list again", kKeyA, SignatureFile("7", kSigA7), std::string(kList), 7, kNow,
       std::nullopt},
      {"good signature with expiry, before it", kKeyA,
       SignatureFile("7", kSigA7Expiring, "2030-01-01T00:00:00Z"), std::string(kList), 3, kNow,
       std::nullopt},
      {"CR LF line ends in the signature file", kKeyA,
       "VORNAK-LIST-SIGNATURE 1\r\nsequence: 7\r\nsignature: " + std::string(kSigA7) + "\r\n",
       std::string(kList), 0, kNow, std::nullopt},
      {"list changed after signing", kKeyA, SignatureFile("7", kSigA7), tamperedList, 0, kNow,
       TSignedListFault::Mismatch},
      {"list with one byte more", kKeyA, SignatureFile("7", kSigA7), std::string(kList) + "\n", 0,
       kNow, TSignedListFault::Mismatch},
      {"list with its CR LF turned into LF", kKeyA, SignatureFile("7", kSigA7),
       [] {
         std::string text(kList);
         // Takes out the first CR alone and leaves the other line ends, so the list differs from
         // the signed one by a single byte.
         text.erase(text.find('\r'), 1);
         return text;
       }(),
       0, kNow, TSignedListFault::Mismatch},
      {"sequence number raised in the file", kKeyA, SignatureFile("8", kSigA7), std::string(kList),
       0, kNow, TSignedListFault::Mismatch},
      {"expiry added to an unexpiring signature", kKeyA,
       SignatureFile("7", kSigA7, "2030-01-01T00:00:00Z"), std::string(kList), 0, kNow,
       TSignedListFault::Mismatch},
      {"expiry removed from an expiring signature", kKeyA, SignatureFile("7", kSigA7Expiring),
       std::string(kList), 0, kNow, TSignedListFault::Mismatch},
      {"expiry moved later", kKeyA, SignatureFile("7", kSigA7Expiring, "2031-01-01T00:00:00Z"),
       std::string(kList), 0, kNow, TSignedListFault::Mismatch},
      {"signed with another key", kKeyA, SignatureFile("7", kSigB7), std::string(kList), 0, kNow,
       TSignedListFault::Mismatch},
      {"the other key's own signature under key B", kKeyB, SignatureFile("7", kSigB7),
       std::string(kList), 0, kNow, std::nullopt},
      {"key A's signature under key B", kKeyB, SignatureFile("7", kSigA7), std::string(kList), 0,
       kNow, TSignedListFault::Mismatch},
      {"one bit of the signature flipped", kKeyA,
       SignatureFile("7", WithByteFlipped(std::string(kSigA7), 10)), std::string(kList), 0, kNow,
       TSignedListFault::Mismatch},
      {"r and s swapped", kKeyA, SignatureFile("7", SwappedHalves(kSigA7)), std::string(kList), 0,
       kNow, TSignedListFault::Mismatch},
      {"all-zero signature", kKeyA,
       SignatureFile("7", Base64Encode(std::vector<unsigned char>(64))), std::string(kList), 0,
       kNow, TSignedListFault::Mismatch},
      {"signature cut short", kKeyA, SignatureFile("7", cutSignature), std::string(kList), 0, kNow,
       TSignedListFault::Malformed},
      {"signature file cut after its sequence line", kKeyA,
       "VORNAK-LIST-SIGNATURE 1\nsequence: 7\n", std::string(kList), 0, kNow,
       TSignedListFault::Malformed},
      {"older than the one applied", kKeyA, SignatureFile("7", kSigA7), std::string(kList), 8, kNow,
       TSignedListFault::Replayed},
      {"expired one second ago", kKeyA, SignatureFile("7", kSigA7Expiring, "2030-01-01T00:00:00Z"),
       std::string(kList), 0, k2030 + 1, TSignedListFault::Expired},
      {"expires this very second", kKeyA,
       SignatureFile("7", kSigA7Expiring, "2030-01-01T00:00:00Z"), std::string(kList), 0, k2030,
       TSignedListFault::Expired},
      {"one second before expiry", kKeyA,
       SignatureFile("7", kSigA7Expiring, "2030-01-01T00:00:00Z"), std::string(kList), 0, k2030 - 1,
       std::nullopt},
      {"forged signature that also claims an old sequence", kKeyA, SignatureFile("5", kSigB7),
       std::string(kList), 6, kNow, TSignedListFault::Mismatch},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Parsed outside the try block below, so an error in reading the key fails the test and cannot
    // pass for the fault a case expects.
    const std::vector<unsigned char> key = ParseListPublicKey(c.key);
    if (c.fault) {
      try {
        CheckSignedList(key, c.signatureFile, c.list, c.applied, c.now);
        // Reached when no exception came. Without it a wrongly accepted list would go through this
        // branch unnoticed; the failure is not fatal, so the remaining cases still run.
        ADD_FAILURE() << "accepted";
      } catch (const ESignedListError& error) {
        EXPECT_EQ(error.Fault(), *c.fault);
        // The exception's own text must be the English line for its fault; false asks for the line
        // that is not Korean.
        EXPECT_STREQ(error.what(), SignedListText(*c.fault, false).c_str());
      }
    } else {
      // The return value is the sequence number read from the signature file. The accepted cases
      // all carry 7, so the number is not part of the table.
      EXPECT_EQ(CheckSignedList(key, c.signatureFile, c.list, c.applied, c.now), 7u);
    }
  }
}

// Reads each text, compares its fields, then writes the fields out and reads them again, which
// ties the parser and the formatter to the same format.
TEST(ParseListSignature, ReadsEachField) {
  struct Case {
    std::string_view name;
    std::string text;
    std::uint64_t sequence;
    std::optional<std::int64_t> expires;
  };
  // 9223372036854775807 is 2^63 - 1, the top of the accepted range; the refusal table below starts
  // one above it. The leap day case counts 60 days from the start of 2028, 1830297600 + 60 * 86400
  // - 1 = 1835481599, so a missed 29 February would show.
  const Case cases[] = {
      {"without expiry", SignatureFile("7", kSigA7), 7, std::nullopt},
      {"with expiry", SignatureFile("12", kSigA7, "2030-01-01T00:00:00Z"), 12, k2030},
      {"no line end after the last line",
       "VORNAK-LIST-SIGNATURE 1\nsequence: 1\nsignature: " + std::string(kSigA7), 1, std::nullopt},
      {"largest sequence number", SignatureFile("9223372036854775807", kSigA7),
       9223372036854775807ull, std::nullopt},
      {"expiry at the end of a leap day", SignatureFile("3", kSigA7, "2028-02-29T23:59:59Z"), 3,
       1835481599},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RListSignature signature = ParseListSignature(c.text);
    EXPECT_EQ(signature.sequence, c.sequence);
    EXPECT_EQ(signature.expires, c.expires);
    // The field holds the decoded 64 bytes, not the Base64 text of the file.
    EXPECT_EQ(signature.signature, *Base64Decode(kSigA7));
    // What the publisher's tool writes for these values reads back the same.
    const RListSignature again = ParseListSignature(FormatListSignature(signature));
    // Fields are compared and not the text, so the input without a last line end can take the same
    // round trip as the others.
    EXPECT_EQ(again.sequence, signature.sequence);
    EXPECT_EQ(again.expires, signature.expires);
    EXPECT_EQ(again.signature, signature.signature);
  }
}

// The format has one accepted spelling, with fixed line order, letter case and blanks. A change
// that makes the parser more lenient will show up here.
TEST(ParseListSignature, RefusesAnythingElse) {
  const std::string sig(kSigA7);
  const std::string head = "VORNAK-LIST-SIGNATURE 1\n";
  struct Case {
    std::string_view name;
    std::string text;
  };
  // Some values sit just past a limit. 18446744073709551616 is 2^64, which would wrap to 0 in 64
  // bits. 64 and 65 bytes both take 88 Base64 characters, so the text's length cannot tell them
  // apart and the decoded bytes must be counted. Cutting the signature to 86 characters removes
  // exactly its two padding signs.
  const Case cases[] = {
      {"empty", ""},
      {"format line only", head},
      {"another format version", "VORNAK-LIST-SIGNATURE 2\nsequence: 1\nsignature: " + sig + "\n"},
      {"format line in lower case", "vornak-list-signature 1\nsequence: 1\nsignature: " + sig},
      {"sequence zero", SignatureFile("0", sig)},
      {"sequence with a leading zero", SignatureFile("07", sig)},
      {"sequence with a sign", SignatureFile("+7", sig)},
      {"negative sequence", SignatureFile("-7", sig)},
      {"sequence past 2^63 - 1", SignatureFile("9223372036854775808", sig)},
      {"sequence of 20 digits", SignatureFile("18446744073709551616", sig)},
      {"sequence in hexadecimal", SignatureFile("0x7", sig)},
      {"sequence with a blank after it", SignatureFile("7 ", sig)},
      {"no blank after the colon", head + "sequence:7\nsignature: " + sig + "\n"},
      {"field name in upper case", head + "Sequence: 7\nsignature: " + sig + "\n"},
      {"lines out of order", head + "signature: " + sig + "\nsequence: 7\n"},
      {"expiry after the signature", head + "sequence: 7\nsignature: " + sig +
                                         "\nexpires: 2030-01-01T00:00:00Z\n"},
      {"sequence twice", head + "sequence: 7\nsequence: 7\nsignature: " + sig + "\n"},
      {"blank line at the end", SignatureFile("7", sig) + "\n"},
      {"extra line", SignatureFile("7", sig) + "comment: x\n"},
      {"blank line at the start", "\n" + SignatureFile("7", sig)},
      {"NUL byte inside", SignatureFile("7", sig).insert(10, 1, '\0')},
      {"signature of 63 bytes", SignatureFile("7", Base64Encode(std::vector<unsigned char>(63, 1)))},
      {"signature of 65 bytes", SignatureFile("7", Base64Encode(std::vector<unsigned char>(65, 1)))},
      {"signature in DER form (71 bytes)",
       SignatureFile("7", Base64Encode(std::vector<unsigned char>(71, 0x30)))},
      {"signature without padding", SignatureFile("7", sig.substr(0, 86))},
      {"signature in the URL-safe alphabet", [&] {
         std::string text = SignatureFile("7", sig);
         // Runs over the whole file text, but the lines before the signature hold no '+' or '/',
         // so the signature alone changes. It contains both characters, so the result really
         // differs from the accepted text.
         for (char& c : text) c = c == '+' ? '-' : c == '/' ? '_' : c;
         return text;
       }()},
      {"signature broken by a line end", SignatureFile("7", sig.substr(0, 40) + "\n" + sig.substr(40))},
      {"expiry without its Z", SignatureFile("7", sig, "2030-01-01T00:00:00")},
      {"expiry with a time zone", SignatureFile("7", sig, "2030-01-01T00:00:00+09:00")},
      {"expiry as a number", SignatureFile("7", sig, "1893456000")},
      {"expiry on 30 February", SignatureFile("7", sig, "2030-02-30T00:00:00Z")},
      {"expiry at hour 24", SignatureFile("7", sig, "2030-01-01T24:00:00Z")},
      {"expiry at a leap second", SignatureFile("7", sig, "2030-06-30T23:59:60Z")},
      {"expiry before 1970", SignatureFile("7", sig, "1969-12-31T23:59:59Z")},
      {"empty expiry", head + "sequence: 7\nexpires: \nsignature: " + sig + "\n"},
      {"longer than 1 KiB", SignatureFile("7", sig) + std::string(1024, ' ')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      ParseListSignature(c.text);
      ADD_FAILURE() << "accepted";
    } catch (const ESignedListError& error) {
      // The parser reports one fault for all of these, a bad expiry or sequence number included;
      // the caller is not told which line was wrong.
      EXPECT_EQ(error.Fault(), TSignedListFault::Malformed);
    }
  }
}

TEST(Base64, CanonicalTextOnly) {
  // No value means the text must be refused. That is kept apart from an empty value: the empty
  // text is valid and decodes to zero bytes.
  struct Case {
    std::string_view text;
    std::optional<std::string_view> bytes;
  };
  // The valid texts cover each possible ending: one byte left over takes two padding signs, two
  // bytes take one, three take none. "+/+/" is 62, 63, 62, 63, which gives the bytes FB FF BF and
  // uses the two characters that the URL-safe alphabet replaces.
  const Case cases[] = {
      {"", ""},
      {"Zg==", "f"},
      {"Zm8=", "fo"},
      {"Zm9v", "foo"},
      {"Zm9vYg==", "foob"},
      {"Zm9vYmE=", "fooba"},
      {"Zm9vYmFy", "foobar"},
      {"+/+/", "\xfb\xff\xbf"},
      {"Zh==", std::nullopt},      // unused bits set: "Zg==" is the one text for "f"
      {"Zm9=", std::nullopt},      // the same for two bytes
      {"Zg=", std::nullopt},       // padding cut short
      {"Zg", std::nullopt},        // no padding
      {"Z===", std::nullopt},      // three padding characters
      {"Zg==Zg==", std::nullopt},  // padding in the middle
      {"Zm9v\n", std::nullopt},    // a line end
      {"Zm 9", std::nullopt},      // a blank
      {"Zm9-", std::nullopt},      // URL-safe alphabet
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    const auto decoded = Base64Decode(c.text);
    // Fatal on purpose: if a text that should be refused were decoded, the comparison below would
    // read an expected value that is not there.
    ASSERT_EQ(decoded.has_value(), c.bytes.has_value());
    if (!decoded) continue;
    EXPECT_EQ(std::string(decoded->begin(), decoded->end()), *c.bytes);
    // Encoding must give back the very same text, which holds only if each byte sequence has a
    // single accepted spelling.
    EXPECT_EQ(Base64Encode(*decoded), c.text);
  }
}

// Blanks and line ends around the key are dropped, as a paste may bring them along, and formatting
// gives the bare text back.
TEST(ParseListPublicKey, TheTextAPublisherPastes) {
  EXPECT_EQ(FormatListPublicKey(ParseListPublicKey(kKeyA)), kKeyA);
  EXPECT_EQ(FormatListPublicKey(ParseListPublicKey("  " + std::string(kKeyA) + "\r\n")), kKeyA);

  const std::vector<unsigned char> key = *Base64Decode(kKeyA);
  std::vector<unsigned char> otherCurve = key;
  otherCurve[25] ^= 0x01;  // the curve's identifier's last byte
  std::vector<unsigned char> compressed = key;
  compressed[26] = 0x02;  // a compressed point's head
  // The blank text is empty once trimmed. The 40 characters are whole Base64 groups but decode to
  // just 30 bytes, so they fail as a key and not as Base64.
  const std::string_view bad[] = {
      "",
      "   ",
      kKeyA.substr(0, 40),
      "-----BEGIN PUBLIC KEY-----",
  };
  for (const std::string_view text : bad) {
    SCOPED_TRACE(std::string(text));
    EXPECT_THROW(ParseListPublicKey(text), ESignedListError);
  }
  // The bytes are encoded again before parsing, so the text is good Base64 and the refusal must
  // come from the key's bytes. The two altered copies keep the full 91 bytes; the third lacks the
  // last one.
  for (const auto& bytes :
       {otherCurve, compressed, std::vector<unsigned char>(key.begin(), key.end() - 1)}) {
    EXPECT_THROW(ParseListPublicKey(Base64Encode(bytes)), ESignedListError);
  }
  // The checks above look at the exception's type alone; this one looks at the fault it carries,
  // which for a key differs from the Malformed of a signature file.
  try {
    ParseListPublicKey("not a key");
  } catch (const ESignedListError& error) {
    EXPECT_EQ(error.Fault(), TSignedListFault::KeyInvalid);
  }
}

TEST(UtcTime, TextAndSecondsBothWays) {
  struct Case {
    std::string_view text;
    std::int64_t seconds;
  };
  // The table runs from second 0 to the last second of a four-digit year, which needs more than 32
  // bits. 2000-02-29 lies 59 days after 946684800, the start of that year, and 12:34:56 adds 45296
  // seconds: 951827696.
  const Case cases[] = {
      {"1970-01-01T00:00:00Z", 0},
      {"2000-02-29T12:34:56Z", 951827696},
      {"2030-01-01T00:00:00Z", k2030},
      {"9999-12-31T23:59:59Z", 253402300799},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    EXPECT_EQ(ParseUtcTime(c.text), c.seconds);
    EXPECT_EQ(FormatUtcTime(c.seconds), c.text);
  }
  // 2100 divides by 100 but not by 400, unlike 2000 in the table. An impossible date gives no
  // value instead of an exception.
  EXPECT_EQ(ParseUtcTime("2100-02-29T00:00:00Z"), std::nullopt);  // no leap day in 2100
}

// These bytes stand before the list in what is signed, so they must stay exactly as they are or
// existing signatures stop matching. A missing expiry is written as "-", although the signature
// file leaves that line out; adding or removing an expiry thus changes the signed bytes. The empty
// line ends the header.
TEST(SignedListHeader, BindsSequenceAndExpiry) {
  EXPECT_EQ(SignedListHeader(7, std::nullopt),
            "VORNAK-LIST-SIGNATURE 1\nsequence: 7\nexpires: -\n\n");
  EXPECT_EQ(SignedListHeader(12, k2030),
            "VORNAK-LIST-SIGNATURE 1\nsequence: 12\nexpires: 2030-01-01T00:00:00Z\n\n");
}

TEST(SignedListText, EveryFaultHasItsOwnLineInBothLanguages) {
  // Written out by hand, as C++ cannot loop over an enum's values; a new fault has to be added
  // here to be covered.
  const TSignedListFault faults[] = {TSignedListFault::KeyInvalid,    TSignedListFault::Missing,
                                     TSignedListFault::Malformed,     TSignedListFault::Mismatch,
                                     TSignedListFault::Replayed,      TSignedListFault::Expired,
                                     TSignedListFault::DigestMismatch};
  std::vector<std::string> seen;
  for (const TSignedListFault fault : faults) {
    for (const bool korean : {false, true}) {
      const std::string text = SignedListText(fault, korean);
      EXPECT_FALSE(text.empty());
      // Korean lines are Hangul (UTF-8 lead bytes EA to ED), English ones plain ASCII.
      const bool hangul = text.find_first_of("\xEA\xEB\xEC\xED") != std::string::npos;
      EXPECT_EQ(hangul, korean) << text;
      // Compares with the lines collected so far and adds the new one afterwards, so a line never
      // meets itself. Over seven faults and two languages, all 14 lines must differ.
      for (const std::string& other : seen) EXPECT_NE(text, other);
      seen.push_back(text);
    }
  }
}

}  // namespace
}  // namespace vornak
