// The INI text rules over bytes: which value a key reads as, and what one write changes.
#include "platform/ini/ini_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vornak::ini {
namespace {

struct FindCase {
  std::string_view name;
  std::string_view file;
  std::optional<std::string_view> expected;  // FETISH in CONFIG
};

const FindCase kFindCases[] = {
    {"empty file", "", std::nullopt},
    {"no such section", "[OTHER]\r\nFETISH=1\r\n", std::nullopt},
    {"no such key", "[CONFIG]\r\nSERVER=x\r\n", std::nullopt},
    {"plain", "[CONFIG]\r\nFETISH=1\r\n", "1"},
    {"LF endings", "[CONFIG]\nFETISH=1\n", "1"},
    {"no final line ending", "[CONFIG]\nFETISH=1", "1"},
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
    {"repeated section is searched", "[CONFIG]\nA=1\n[X]\n[CONFIG]\nFETISH=2\n", "2"},
    {"header without ]", "[CONFIG\nFETISH=1\n", "1"},
    {"text after ] ignored", "[CONFIG] ; main\nFETISH=1\n", "1"},
    {"UTF-8 byte order mark", "\xEF\xBB\xBF[CONFIG]\r\nFETISH=1\r\n", "1"},
    {"bytes above 0x7F kept", "[CONFIG]\nFETISH=\xEA\xB0\x80\n", "\xEA\xB0\x80"},
    {"NUL byte is text", std::string_view("[CONFIG]\nFETISH=a\0b\n", 20),
     std::string_view("a\0b", 3)},
};

TEST(IniText, FindsValuesAsTheProfileServiceDoes) {
  for (const FindCase& c : kFindCases) {
    const std::optional<std::string> value = FindIniValue(c.file, "CONFIG", "FETISH");
    ASSERT_EQ(value.has_value(), c.expected.has_value()) << c.name;
    if (value) {
      EXPECT_EQ(*value, *c.expected) << c.name;
    }
  }
}

TEST(IniText, ClassifiesLines) {
  const std::string_view file = "\xEF\xBB\xBF; note\r\n[A]\r\n k = v \r\n\r\nplain";
  const auto lines = ParseIniLines(file);
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0].kind, TIniLine::Kind::Comment);
  EXPECT_EQ(lines[0].begin, 0u);
  EXPECT_EQ(lines[1].kind, TIniLine::Kind::Section);
  EXPECT_EQ(lines[1].name, "A");
  EXPECT_EQ(lines[2].kind, TIniLine::Kind::Key);
  EXPECT_EQ(lines[2].name, "k");
  EXPECT_EQ(lines[2].value, "v");
  EXPECT_EQ(file.substr(lines[2].begin, lines[2].end - lines[2].begin), " k = v \r\n");
  EXPECT_EQ(lines[2].contentEnd, lines[2].end - 2);
  EXPECT_EQ(lines[3].kind, TIniLine::Kind::Blank);
  EXPECT_EQ(lines[4].kind, TIniLine::Kind::Other);
  EXPECT_EQ(lines[4].end, file.size());
  EXPECT_EQ(lines[4].contentEnd, file.size());
}

struct SetCase {
  std::string_view name;
  std::string_view before;
  std::string_view after;  // after FETISH in CONFIG is set to "1"
};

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
    {"key found in the second of two sections is changed there",
     "[CONFIG]\nA=1\n[CONFIG]\nFETISH=0\n", "[CONFIG]\nA=1\n[CONFIG]\nFETISH=1\n"},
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
    const std::string after = SetIniValue(c.before, "CONFIG", "FETISH", "1", TLineEnding::Lf);
    EXPECT_EQ(after, c.after) << c.name;
    EXPECT_EQ(FindIniValue(after, "CONFIG", "FETISH"), std::optional<std::string>("1")) << c.name;
  }
}

TEST(IniText, NewTextTakesTheGivenEndingOnlyWhenTheFileHasNone) {
  EXPECT_EQ(SetIniValue("", "CONFIG", "FETISH", "0", TLineEnding::CrLf),
            "[CONFIG]\r\nFETISH=0\r\n");
  EXPECT_EQ(SetIniValue("; x", "CONFIG", "FETISH", "0", TLineEnding::CrLf),
            "; x\r\n[CONFIG]\r\nFETISH=0\r\n");
  EXPECT_EQ(SetIniValue("; x\n", "CONFIG", "FETISH", "0", TLineEnding::CrLf),
            "; x\n[CONFIG]\nFETISH=0\n");
}

TEST(IniText, RefusesWhatCannotBeReadBack) {
  struct Bad {
    std::string_view section, key, value;
  };
  const Bad kBad[] = {
      {"CON]FIG", "K", "v"},  {"CONFIG\n", "K", "v"}, {" CONFIG", "K", "v"},
      {"CONFIG", "K=", "v"},  {"CONFIG", ";K", "v"},  {"CONFIG", "[K", "v"},
      {"CONFIG", "K ", "v"},  {"CONFIG", "K\r", "v"}, {"CONFIG", "K", "a\nb"},
      {"CONFIG", "K", "a\r"},
  };
  for (const Bad& b : kBad) {
    EXPECT_THROW(SetIniValue("", b.section, b.key, b.value, TLineEnding::Lf), std::invalid_argument)
        << b.section << "|" << b.key << "|" << b.value;
  }
}

}  // namespace
}  // namespace vornak::ini
