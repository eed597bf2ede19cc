// The INI text rules over bytes: which value a key reads as, and what one write changes.
#include "platform/ini/ini_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vornak::ini {
namespace {

using namespace std::string_view_literals;

// An empty `expected` means the key is not found, while "" means it is found with an empty value.
// The views point into string literals, which live as long as the program; a literal with a NUL
// byte needs the sv suffix, or the view would end at that byte.
struct FindCase {
  std::string_view name;
  std::string_view file;
  std::optional<std::string_view> expected;  // FETISH in CONFIG
};

// The value is cut at a NUL, then trimmed, then loses one pair of matching quotes: ' x ' gives " x
// ", but "a, NUL, b" keeps its opening quote because the cut removed the closing one. A NUL in a
// key's name shortens the name without hiding the = behind it, so FETISH, NUL, =X=1 reads X=1. A
// header's name runs to the last ], so [CONFIG] ; see [x] is not CONFIG. Only the first section of
// a name is searched, even when it lacks the key.
const FindCase kFindCases[] = {
    {"empty file", "", std::nullopt},
    {"no such section", "[OTHER]\r\nFETISH=1\r\n", std::nullopt},
    {"no such key", "[CONFIG]\r\nSERVER=x\r\n", std::nullopt},
    {"plain", "[CONFIG]\r\nFETISH=1\r\n", "1"},
    {"LF endings", "[CONFIG]\nFETISH=1\n", "1"},
    {"no final line ending", "[CONFIG]\nFETISH=1", "1"},
    {"CR line endings", "[CONFIG]\rFETISH=1\r", "1"},
    {"CR inside a line ends it", "[CONFIG]\nFETISH=1\r2\n", "1"},
    {"names in other letter case", "[config]\nFetish=1\n", "1"},
    {"blanks around names and value", "  [ Config ]  \n\t FETISH \t=  1 \t\r\n", "1"},
    {"empty value", "[CONFIG]\nFETISH=\n", ""},
    {"value keeps inner blanks", "[CONFIG]\nFETISH= a  b \n", "a  b"},
    {"double quotes dropped", "[CONFIG]\nFETISH=\"1\"\n", "1"},
    {"single quotes dropped", "[CONFIG]\nFETISH=' x '\n", " x "},
    {"unmatched quotes kept", "[CONFIG]\nFETISH=\"1'\n", "\"1'"},
    {"lone quote kept", "[CONFIG]\nFETISH=\"\n", "\""},
    {"semicolon in a value is text", "[CONFIG]\nFETISH=1 ; on\n", "1 ; on"},
    {"only the first = splits", "[CONFIG]\nFETISH=a=b\n", "a=b"},
    {"key before any section", "FETISH=1\n[CONFIG]\n", std::nullopt},
    {"commented-out key", "[CONFIG]\n;FETISH=1\n", std::nullopt},
    {"indented comment", "[CONFIG]\n   ; FETISH=1\n", std::nullopt},
    {"line without =", "[CONFIG]\nFETISH\n", std::nullopt},
    {"similar key names", "[CONFIG]\nFETISH2=1\nXFETISH=1\n", std::nullopt},
    {"key of the next section", "[CONFIG]\n[OTHER]\nFETISH=1\n", std::nullopt},
    {"first of two keys wins", "[CONFIG]\nFETISH=1\nFETISH=0\n", "1"},
    {"only the first of two sections of a name counts", "[CONFIG]\nA=1\n[X]\n[CONFIG]\nFETISH=2\n",
     std::nullopt},
    {"a repeated section's keys are not found even in the first's absence of them",
     "[config]\n[CONFIG]\nFETISH=2\n", std::nullopt},
    {"header without ] opens no section", "[CONFIG\nFETISH=1\n", std::nullopt},
    {"header without ] leaves the section open", "[CONFIG]\n[X\nFETISH=1\n", "1"},
    {"empty header ends the section", "[CONFIG]\n[]\nFETISH=1\n", std::nullopt},
    {"header's name runs to the last ]", "[CONFIG] ; see [x]\nFETISH=1\n", std::nullopt},
    {"] inside a header's name", "[CONFIG]]\nFETISH=1\n", std::nullopt},
    {"text after ] ignored", "[CONFIG] ; main\nFETISH=1\n", "1"},
    {"UTF-8 byte order mark", "\xEF\xBB\xBF[CONFIG]\r\nFETISH=1\r\n", "1"},
    {"bytes above 0x7F kept", "[CONFIG]\nFETISH=\xEA\xB0\x80\n", "\xEA\xB0\x80"},
    {"NUL byte ends the value", "[CONFIG]\nFETISH=a\0b\n"sv, "a"},
    {"NUL byte ends the text before a closing quote", "[CONFIG]\nFETISH=\"a\0b\"\n"sv, "\"a"},
    {"NUL byte ends a key's name", "[CONFIG]\nFETISH\0X=1\n"sv, "1"},
    {"NUL byte ends a key's name, not the line", "[CONFIG]\nFETISH\0=X=1\n"sv, "X=1"},
    {"NUL byte ends only its own line", "[CONFIG]\nA=\0\nFETISH=1\n"sv, "1"},
};

TEST(IniText, FindsValuesAsTheProfileServiceDoes) {
  for (const FindCase& c : kFindCases) {
    const std::optional<std::string> value = FindIniValue(c.file, "CONFIG", "FETISH");
    // Presence is checked first and ends the test on a mismatch, since the comparison below
    // dereferences `expected`, which must then hold a value. A wrong value only records a failure
    // and the remaining rows still run.
    ASSERT_EQ(value.has_value(), c.expected.has_value()) << c.name;
    if (value) {
      EXPECT_EQ(*value, *c.expected) << c.name;
    }
  }
}

TEST(IniText, NamesAskedForEndAtANulByte) {
  // The sv suffix carries the NUL and the letter after it into the call, where both names are cut
  // back to CONFIG and FETISH.
  EXPECT_EQ(FindIniValue("[CONFIG]\nFETISH=1\n", "CONFIG\0X"sv, "FETISH\0Y"sv),
            std::optional<std::string>("1"));
  // A leading NUL cuts the name down to nothing, which must not match the FETISH line.
  EXPECT_EQ(FindIniValue("[CONFIG]\nFETISH=1\n", "CONFIG", "\0FETISH"sv), std::nullopt);
}

TEST(IniText, ClassifiesLines) {
  // Six lines with three kinds of ending: CRLF on the first four, a lone CR after [B, and none
  // after plain.
  const std::string_view file = "\xEF\xBB\xBF; note\r\n[A]\r\n k = v \r\n\r\n[B\rplain";
  const auto lines = ParseIniLines(file);
  // Stops the test on a wrong count, since the checks below index up to lines[5].
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0].kind, TIniLine::Kind::Comment);
  // The first line's range starts at byte 0 and so includes the three bytes of the byte order
  // mark, although the line is still recognised as a comment.
  EXPECT_EQ(lines[0].begin, 0u);
  EXPECT_EQ(lines[1].kind, TIniLine::Kind::Section);
  EXPECT_EQ(lines[1].name, "A");
  EXPECT_EQ(lines[2].kind, TIniLine::Kind::Key);
  EXPECT_EQ(lines[2].name, "k");
  EXPECT_EQ(lines[2].value, "v");
  EXPECT_TRUE(lines[2].hasValue);
  // The range from begin to end covers the outer blanks and the line ending, 9 bytes here, while
  // contentEnd stops before the CRLF, after 7. The name and value are trimmed, the range is not.
  EXPECT_EQ(file.substr(lines[2].begin, lines[2].end - lines[2].begin), " k = v \r\n");
  EXPECT_EQ(lines[2].contentEnd, lines[2].end - 2);
  EXPECT_EQ(lines[3].kind, TIniLine::Kind::Blank);
  // A header that is never closed is neither a section nor a key, so it doesn't end the section
  // before it.
  EXPECT_EQ(lines[4].kind, TIniLine::Kind::Other);
  EXPECT_EQ(file.substr(lines[4].begin, lines[4].end - lines[4].begin), "[B\r");
  // A lone CR is a one-byte ending, so contentEnd lies one byte before end, not two.
  EXPECT_EQ(lines[4].contentEnd, lines[4].end - 1);
  EXPECT_EQ(lines[5].kind, TIniLine::Kind::Key);
  EXPECT_EQ(lines[5].name, "plain");
  // A line without = still counts as a key: a read finds no value in it, but a write fills it in,
  // and a new key may be placed after it.
  EXPECT_FALSE(lines[5].hasValue);
  // With no line ending, end and contentEnd are both the size of the file.
  EXPECT_EQ(lines[5].end, file.size());
  EXPECT_EQ(lines[5].contentEnd, file.size());
}

// Most rows store 1 and leave out the last two members; a row whose value is changed by trimming
// or by quotes gives both.
struct SetCase {
  std::string_view name;
  std::string_view before;
  std::string_view after;  // after FETISH in CONFIG is set to `value`
  std::string_view value = "1";
  // What FindIniValue gives after the write. It can differ from the text stored: "a" is written
  // with its quotes and read back as a.
  std::string_view readBack = "1";
};

// An existing key in the first CONFIG section has everything after its name replaced, up to the
// line ending: `Fetish = "0"` becomes Fetish=1. A missing key goes after the section's last key
// line, or right after the header if there is none; a comment such as ;FETISH=0 is no key line, so
// the new key lands above it. Without the section, header and key are appended to the file. An
// unterminated last line stays so when its own value is replaced, but gets an ending when a line
// is added after it.
const SetCase kSetCases[] = {
    {"new file", "", "[CONFIG]\nFETISH=1\n"},
    {"value replaced, CRLF and everything else kept",
     "; settings\r\n\r\n[Other]\r\nFETISH=9\r\n\r\n[CONFIG]\r\nSERVER=http://x/\r\nFETISH=0\r\n"
     "; tail\r\n\r\n[Last]\r\nk=v\r\n",
     "; settings\r\n\r\n[Other]\r\nFETISH=9\r\n\r\n[CONFIG]\r\nSERVER=http://x/\r\nFETISH=1\r\n"
     "; tail\r\n\r\n[Last]\r\nk=v\r\n"},
    {"spelling and indentation of the key kept, blanks around = dropped",
     "[config]\n  Fetish = \"0\"  \n", "[config]\n  Fetish=1\n"},
    {"last line without ending stays so", "[CONFIG]\r\nFETISH=0", "[CONFIG]\r\nFETISH=1"},
    {"key added after the section's last key, before its trailing comment and blank line",
     "[CONFIG]\r\nA=1\r\n\r\nB=2\r\n; end of config\r\n\r\n[Next]\r\nC=3\r\n",
     "[CONFIG]\r\nA=1\r\n\r\nB=2\r\nFETISH=1\r\n; end of config\r\n\r\n[Next]\r\nC=3\r\n"},
    {"key added right after the header of a section without keys",
     "[CONFIG]\n; nothing yet\n\n[Next]\n", "[CONFIG]\nFETISH=1\n; nothing yet\n\n[Next]\n"},
    {"key added to the first of two sections of that name", "[CONFIG]\nA=1\n[X]\n[CONFIG]\nB=2\n",
     "[CONFIG]\nA=1\nFETISH=1\n[X]\n[CONFIG]\nB=2\n"},
    {"key in the second of two sections is not seen: added to the first",
     "[CONFIG]\nA=1\n[CONFIG]\nFETISH=0\n", "[CONFIG]\nA=1\nFETISH=1\n[CONFIG]\nFETISH=0\n"},
    {"key without a value gets one", "[CONFIG]\n  FETISH  \nA=1\n", "[CONFIG]\n  FETISH=1\nA=1\n"},
    {"first of a key without a value and one with a value is set", "[CONFIG]\nFETISH\nFETISH=0\n",
     "[CONFIG]\nFETISH=1\nFETISH=0\n"},
    {"key added after a key line without =", "[CONFIG]\nA\n\n[N]\n",
     "[CONFIG]\nA\nFETISH=1\n\n[N]\n"},
    {"header without ] opens no section", "[CONFIG\nFETISH=0\n",
     "[CONFIG\nFETISH=0\n[CONFIG]\nFETISH=1\n"},
    {"CR line endings kept", "[CONFIG]\rA=1\r", "[CONFIG]\rA=1\rFETISH=1\r"},
    {"NUL byte and the rest of the line replaced", "[CONFIG]\nFETISH=0\0x\n"sv,
     "[CONFIG]\nFETISH=1\n"},
    {"blanks before the value dropped, after it kept", "[CONFIG]\nFETISH=0\n",
     "[CONFIG]\nFETISH=a \t\n", " \ta \t", "a"},
    {"value of blanks only stored empty", "[CONFIG]\nFETISH=0\n", "[CONFIG]\nFETISH=\n", "  ", ""},
    {"quotes stored as given, read without them", "[CONFIG]\nFETISH=0\n",
     "[CONFIG]\nFETISH=\"a\"\n", "\"a\"", "a"},
    {"key added after a last line without ending", "[CONFIG]\r\nA=1",
     "[CONFIG]\r\nA=1\r\nFETISH=1\r\n"},
    {"section appended with the file's CRLF", "[Other]\r\nk=v\r\n",
     "[Other]\r\nk=v\r\n[CONFIG]\r\nFETISH=1\r\n"},
    {"section appended after a last line without ending", "[Other]\nk=v",
     "[Other]\nk=v\n[CONFIG]\nFETISH=1\n"},
    {"commented-out key stays, a real one is added", "[CONFIG]\n;FETISH=0\n",
     "[CONFIG]\nFETISH=1\n;FETISH=0\n"},
    {"byte order mark kept", "\xEF\xBB\xBF[CONFIG]\r\nFETISH=0\r\n",
     "\xEF\xBB\xBF[CONFIG]\r\nFETISH=1\r\n"},
    {"byte order mark before the key line",
     "\xEF\xBB\xBF"
     "FETISH=0\n",
     "\xEF\xBB\xBF"
     "FETISH=0\n[CONFIG]\nFETISH=1\n"},
};

TEST(IniText, SetChangesOnlyTheKeysLine) {
  for (const SetCase& c : kSetCases) {
    // LF is passed for every row, so the rows with CRLF or CR show that the file's own ending is
    // preferred to the argument.
    const std::string after = SetIniValue(c.before, "CONFIG", "FETISH", c.value, TLineEnding::Lf);
    EXPECT_EQ(after, c.after) << c.name;
    // Reading the result back ties the writer to the reader: a change to the trimming, quoting or
    // section rules in only one of them fails here.
    EXPECT_EQ(FindIniValue(after, "CONFIG", "FETISH"), std::optional<std::string>(c.readBack))
        << c.name;
  }
}

TEST(IniText, NewTextTakesTheGivenEndingOnlyWhenTheFileHasNone) {
  EXPECT_EQ(SetIniValue("", "CONFIG", "FETISH", "0", TLineEnding::CrLf),
            "[CONFIG]\r\nFETISH=0\r\n");
  // This text is not empty but has no line ending to copy, so the given CRLF both closes the
  // comment line and ends the two new lines.
  EXPECT_EQ(SetIniValue("; x", "CONFIG", "FETISH", "0", TLineEnding::CrLf),
            "; x\r\n[CONFIG]\r\nFETISH=0\r\n");
  // A single LF in the text outweighs the CRLF passed in, so the result doesn't mix endings.
  EXPECT_EQ(SetIniValue("; x\n", "CONFIG", "FETISH", "0", TLineEnding::CrLf),
            "; x\n[CONFIG]\nFETISH=0\n");
}

TEST(IniText, RefusesWhatCannotBeReadBack) {
  struct Bad {
    std::string_view section, key, value;
  };
  // Each row has one bad field. Written out, K= would give K==v, which reads as K with the value
  // =v; ;K would become a comment and [K a broken header; outer blanks would be trimmed, a NUL
  // would cut the text, and a CR or LF would split the line. The sv suffix matters here: without
  // it "C\0" would be plain C, a valid name.
  const Bad kBad[] = {
      {"", "K", "v"},           {"CONFIG\n", "K", "v"}, {" CONFIG", "K", "v"},
      {"CON\rFIG", "K", "v"},   {"C\0"sv, "K", "v"},    {"CONFIG", "K\0"sv, "v"},
      {"CONFIG", "K", "a\0"sv}, {"CONFIG", "K=", "v"},  {"CONFIG", ";K", "v"},
      {"CONFIG", "[K", "v"},    {"CONFIG", "K ", "v"},  {"CONFIG", "K\r", "v"},
      {"CONFIG", "K", "a\nb"},  {"CONFIG", "K", "a\r"},
  };
  for (const Bad& b : kBad) {
    // The text is empty, so the refusal depends on the names and value alone and not on what a
    // file holds.
    EXPECT_THROW(SetIniValue("", b.section, b.key, b.value, TLineEnding::Lf), std::invalid_argument)
        << b.section << "|" << b.key << "|" << b.value;
  }
}

TEST(IniText, SectionNamesWithBracketsAreFoundAgain) {
  // These names come back whole only because a header runs to its last ]: [A]B] reads as A]B and
  // [A]] as A]. Ending at the first ] would turn both into A, the section already in the text.
  for (const std::string_view section : {"A]B", "A]", "[A", "A ] B"}) {
    const std::string after = SetIniValue("[A]\nK=0\n", section, "K", "1", TLineEnding::Lf);
    EXPECT_EQ(FindIniValue(after, section, "K"), std::optional<std::string>("1")) << section;
    // The old key must still read 0, which shows that the write went to a section of its own and
    // not into [A].
    EXPECT_EQ(FindIniValue(after, "A", "K"), std::optional<std::string>("0")) << section;
  }
}

}  // namespace
}  // namespace vornak::ini
