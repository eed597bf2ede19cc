// Reading a Wine registry hive's text: sections, value kinds, escapes and continued hex data,
// and the App Paths subkeys as the registry would enumerate them.
#include "platform/registry/reg_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "platform/registry/app_paths.h"

namespace vornak::registry {
namespace {

// Finds the value a hive writes as @, which the parser stores under an empty name. The pointer
// leads into key.values, so the parsed keys must outlive it. Null means the key has no default
// value, which is how a case sees that a bad line was dropped.
const TRegValue* DefaultOf(const TRegKey& key) {
  for (const TRegValue& value : key.values) {
    if (value.name.empty()) return &value;
  }
  return nullptr;
}

// One default-value line and what the parser should make of it. When present is false, type and
// data are not compared, so those rows fill them with 0 and an empty string.
struct ValueCase {
  std::string_view name;
  std::string_view line;  // the default value's line in a key of its own
  // False means that no value is stored at all. That differs from a value stored with empty data,
  // as @="" and @=hex: give.
  bool present;
  std::uint32_t type;
  // The bytes after decoding. Text is expected as UTF-8 and a dword as four bytes, lowest first:
  // dword:00000105 becomes 05 01 00 00. Data holding a NUL needs a view with an explicit length,
  // or the literal would end at the first NUL.
  std::string_view data;
};

// Raw literals show a line as it stands in the hive. A hex escape takes at most four digits, so
// \x00fca is U+00FC followed by the letter a, while \xfcn stops at the n. Some expected strings
// are split in two because C++ would otherwise read the next letter into its own \x escape. Text
// given as hex loses its closing NUL (43,00,3a,00,5c,00,fc,00,00,00 becomes C:\ü), but str(7)
// keeps its NULs, since they separate the strings.
const ValueCase kValueCases[] = {
    {"plain string", R"(@="C:\\Games\\EQ2\\EverQuest2.exe")", true, kRegSz,
     R"(C:\Games\EQ2\EverQuest2.exe)"},
    {"escaped quote", R"(@="a \"Q\" b")", true, kRegSz, R"(a "Q" b)"},
    {"text after the closing quote ignored", R"(@="x" trailing)", true, kRegSz, "x"},
    {"empty string", R"(@="")", true, kRegSz, ""},
    {"hex escape, short", R"(@="\xfcn")", true, kRegSz, "\xC3\xBCn"},
    {"hex escape, four digits then a hex letter", R"(@="\x00fca")", true, kRegSz,
     "\xC3\xBC"
     "a"},
    {"hex escape without digits is x", R"(@="\xg")", true, kRegSz, "xg"},
    {"hex escape above 0x7FF", R"(@="\xd55c")", true, kRegSz, "\xED\x95\x9C"},
    {"surrogate pair", R"(@="\xd83d\xde00")", true, kRegSz, "\xF0\x9F\x98\x80"},
    {"lone high surrogate", R"(@="\xd83dA")", true, kRegSz,
     "\xEF\xBF\xBD"
     "A"},
    {"lone low surrogate", R"(@="\xde00")", true, kRegSz, "\xEF\xBF\xBD"},
    {"octal and C escapes", R"(@="\101\t\n\e\0")", true, kRegSz,
     std::string_view("A\t\n\x1b\0", 5)},
    {"other escaped bytes stand for themselves", R"(@="\]\[\q")", true, kRegSz, "][q"},
    {"raw UTF-8 bytes kept", "@=\"\xEA\xB0\x80\"", true, kRegSz, "\xEA\xB0\x80"},
    {"unterminated string skipped", R"(@="C:\\x)", false, 0, ""},
    {"escaped closing quote leaves it unterminated", R"(@="C:\")", false, 0, ""},
    {"str:", R"(@=str:"a")", true, kRegSz, "a"},
    {"expandable string", R"(@=str(2):"%ProgramFiles%\\Tool\\tool.exe")", true, kRegExpandSz,
     R"(%ProgramFiles%\Tool\tool.exe)"},
    {"multi-string", R"(@=str(7):"a\0b\0")", true, kRegMultiSz, std::string_view("a\0b\0", 4)},
    {"dword", "@=dword:00000105", true, kRegDword, std::string_view("\x05\x01\0\0", 4)},
    {"dword too long", "@=dword:000000001", false, 0, ""},
    {"dword not hex", "@=dword:0000000g", false, 0, ""},
    {"binary", "@=hex:de,ad,0", true, kRegBinary, std::string_view("\xDE\xAD\x00", 3)},
    {"empty binary", "@=hex:", true, kRegBinary, ""},
    {"binary with a bad byte", "@=hex:de,zz", false, 0, ""},
    {"string type as UTF-16LE hex", "@=hex(2):43,00,3a,00,5c,00,fc,00,00,00", true, kRegExpandSz,
     "C:\\\xC3\xBC"},
    {"REG_SZ as hex without its NUL", "@=hex(1):41,00,42,00", true, kRegSz, "AB"},
    {"other hex type kept as bytes", "@=hex(b):01,02", true, 0xb, "\x01\x02"},
    {"hex type without closing parenthesis", "@=hex(2:41,00", false, 0, ""},
    {"deleted value", "@=-", false, 0, ""},
    {"unknown kind", "@=qword:1", false, 0, ""},
    {"blanks around =", "@ = \"x\"", true, kRegSz, "x"},
};

// Puts each line into a file with a single key and follows it with a sound value, so every row
// checks both its own result and that reading resumes on the next line.
TEST(RegFile, ReadsEachKindOfDefaultValue) {
  for (const ValueCase& c : kValueCases) {
    // The header and the #time line must be passed over, and the number after [K] must not end up
    // in the path.
    const std::string file = "WINE REGISTRY Version 2\n\n[K] 1\n#time=1\n" + std::string(c.line) +
                             "\n\"After\"=\"ok\"\n";
    const std::vector<TRegKey> keys = ParseRegFile(file);
    ASSERT_EQ(keys.size(), 1u) << c.name;
    EXPECT_EQ(keys[0].path, "K") << c.name;
    const TRegValue* value = DefaultOf(keys[0]);
    // Compares presence in both directions, so a malformed line that is kept fails just as a good
    // line that is lost does.
    ASSERT_EQ(value != nullptr, c.present) << c.name;
    if (value != nullptr) {
      EXPECT_EQ(value->type, c.type) << c.name;
      EXPECT_EQ(value->data, c.data) << c.name;
    }
    // The next line is never swallowed by a bad value.
    ASSERT_FALSE(keys[0].values.empty()) << c.name;
    // Values keep file order, so After comes last whether the line before it was stored or
    // dropped.
    EXPECT_EQ(keys[0].values.back().name, "After") << c.name;
    EXPECT_EQ(keys[0].values.back().data, "ok") << c.name;
  }
}

// A backslash at the end of a line carries hex data on to the next one, whose indentation is
// skipped. The two values cover CRLF and bare LF endings, and the first spans three lines to show
// that joining repeats.
TEST(RegFile, JoinsContinuedHexLines) {
  const std::string_view file =
      "[K] 1\r\n"
      "\"Link\"=hex(6):5c,00,52,00,\\\r\n"
      "  65,00,\\\r\n"
      "  67,00\r\n"
      "@=hex(2):43,00,3a,00,5c,00,\\\n"
      "  45,00,51,00,32,00,00,00\n"
      "\"Next\"=dword:00000001\n";
  const std::vector<TRegKey> keys = ParseRegFile(file);
  ASSERT_EQ(keys.size(), 1u);
  ASSERT_EQ(keys[0].values.size(), 3u);
  EXPECT_EQ(keys[0].values[0].name, "Link");
  EXPECT_EQ(keys[0].values[0].type, 6u);
  // Type 6 is not converted as text: the data stays the eight raw bytes 5c 00 52 00 65 00 67 00.
  EXPECT_EQ(keys[0].values[0].data, std::string_view("\\\0R\0e\0g\0", 8));
  EXPECT_EQ(keys[0].values[1].name, "");
  // The same kind of bytes under hex(2) is decoded to UTF-8 and loses its closing NUL.
  EXPECT_EQ(keys[0].values[1].data, "C:\\EQ2");
  // Joining must stop at the first line without a trailing backslash, or this value would be taken
  // in as hex data.
  EXPECT_EQ(keys[0].values[2].name, "Next");
}

// Covers lines that belong to no key: comments, # lines and a value ahead of the first section are
// skipped. A section header without its closing bracket yields no key, and the values below it are
// dropped too.
TEST(RegFile, ReadsSectionsInFileOrder) {
  const std::string_view file =
      "WINE REGISTRY Version 2\n"
      ";; All keys relative to REGISTRY\\\\Machine\n"
      "@=\"before any key\"\n"
      "#arch=win64\n"
      "[A\\\\B] 1797322229\n"
      "#time=1dd8c6bbfd4a382\n"
      "#link\n"
      "  \"Indented\"=\"v\"\n"
      "[Name \\] with bracket\\\\x\\x00fc] 2\n"
      "[unterminated\n"
      "@=\"dropped with its broken key\"\n"
      "[C]\n"
      "\"Name with \\\"quote\\\"\"=\"w\"\n";
  const std::vector<TRegKey> keys = ParseRegFile(file);
  ASSERT_EQ(keys.size(), 3u);
  EXPECT_EQ(keys[0].path, "A\\B");
  ASSERT_EQ(keys[0].values.size(), 1u);
  EXPECT_EQ(keys[0].values[0].name, "Indented");
  // An escaped bracket does not end the name. After it, the doubled backslash is one backslash
  // followed by a plain x, and only the following \x00fc is a hex escape, giving C3 BC.
  EXPECT_EQ(keys[1].path, "Name ] with bracket\\x\xC3\xBC");
  // The broken header also ends the key before it; otherwise the value below it would turn up
  // here.
  EXPECT_TRUE(keys[1].values.empty());
  EXPECT_EQ(keys[2].path, "C");
  ASSERT_EQ(keys[2].values.size(), 1u);
  EXPECT_EQ(keys[2].values[0].name, "Name with \"quote\"");
}

TEST(RegFile, SurvivesTruncatedInput) {
  const std::string_view file = "[K] 1\n@=hex(2):41,00,\\\n  42,00,\\";
  // Cuts the text at every length, from empty to whole, so the input ends inside the header, the
  // type, a byte and a continuation.
  for (std::size_t size = 0; size <= file.size(); ++size) {
    EXPECT_NO_THROW(ParseRegFile(file.substr(0, size))) << size;
  }
  // The whole text ends in a backslash with no line after it; the bytes gathered until then still
  // make the value.
  const std::vector<TRegKey> keys = ParseRegFile(file);
  ASSERT_EQ(keys.size(), 1u);
  ASSERT_EQ(keys[0].values.size(), 1u);
  EXPECT_EQ(keys[0].values[0].data, "AB");
}

// Subkeys come in the order in which they first appear, and paths match without regard to ASCII
// case. Deep has no section of its own and is listed only because Deep\Below implies it.
TEST(AppPaths, ListsDirectSubkeysInOrderWithTheirDefaultValues) {
  const std::string_view file =
      "[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\App Paths\\\\Zed.exe] 1\n"
      "@=\"z\"\n"
      "[software\\\\microsoft\\\\windows\\\\currentversion\\\\app paths\\\\Deep\\\\Below] 1\n"
      "@=\"not Deep's value\"\n"
      "[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\App PathsX\\\\Other.exe] 1\n"
      "@=\"sibling\"\n"
      "[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\App Paths\\\\NoValue.exe] 1\n"
      "\"Path\"=\"p\"\n"
      "[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\App Paths\\\\ZED.EXE] 1\n"
      "@=\"later wins\"\n";
  const auto subkeys = SubkeysOf(ParseRegFile(file), kAppPathsKey);
  ASSERT_TRUE(subkeys.has_value());
  // Five sections give three subkeys: Zed.exe and ZED.EXE are one key, and App PathsX is a sibling
  // that merely shares the prefix.
  ASSERT_EQ(subkeys->size(), 3u);
  EXPECT_EQ((*subkeys)[0].name, "Zed.exe");
  ASSERT_TRUE((*subkeys)[0].defaultValue.has_value());
  // A repeated section keeps the name as first spelled but takes the default value of the later
  // one.
  EXPECT_EQ((*subkeys)[0].defaultValue->data, "later wins");
  EXPECT_EQ((*subkeys)[1].name, "Deep");
  EXPECT_FALSE((*subkeys)[1].defaultValue.has_value());
  EXPECT_EQ((*subkeys)[2].name, "NoValue.exe");
  // A named value such as Path does not count as the default value.
  EXPECT_FALSE((*subkeys)[2].defaultValue.has_value());
}

// A missing key gives an empty optional and a key without subkeys gives an empty list, so a caller
// can tell the two apart.
TEST(AppPaths, TellsAMissingKeyFromAnEmptyOne) {
  EXPECT_FALSE(SubkeysOf(ParseRegFile("[Software\\\\Other] 1\n@=\"x\"\n"), kAppPathsKey));
  // The path has to match up to a whole component; App PathsX must not pass for App Paths.
  EXPECT_FALSE(SubkeysOf(
      ParseRegFile("[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\App PathsX] 1\n"),
      kAppPathsKey));
  const auto empty = SubkeysOf(
      ParseRegFile("[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\App Paths] 1\n"),
      kAppPathsKey);
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->empty());
}

// The indexes and counts below are tied to the fixture, so adding or moving a section there means
// changing them here.
TEST(RegFile, ReadsTheWinePrefixExcerpt) {
  // Binary mode hands the parser the file's line endings untouched on every platform.
  std::ifstream in(std::string(VORNAK_SOURCE_DIR) + "/tests/app/settings/fixtures/system.reg",
                   std::ios::binary);
  ASSERT_TRUE(in);
  // The extra parentheses around the first argument keep this from being read as a function
  // declaration.
  const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::vector<TRegKey> keys = ParseRegFile(file);
  ASSERT_EQ(keys.size(), 7u);
  EXPECT_EQ(keys[5].path, "Software\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\App Paths");
  ASSERT_EQ(keys[5].values.size(), 1u);
  EXPECT_EQ(keys[5].values[0].name, "SymbolicLinkValue");
  EXPECT_EQ(keys[5].values[0].type, 6u);
  // The link target is raw UTF-16LE without a closing NUL, so it takes two bytes for each ASCII
  // character of the path.
  EXPECT_EQ(keys[5].values[0].data.size(), 2 * std::string_view("\\Registry\\Machine\\Software"
                                                                "\\Microsoft\\Windows\\"
                                                                "CurrentVersion\\App Paths")
                                                   .size());
  ASSERT_EQ(keys[4].values.size(), 2u);
  EXPECT_EQ(keys[4].values[1].data, "C:\\\xC3\xBCn\xC3\xAF");

  const auto subkeys = SubkeysOf(keys, kAppPathsKey);
  ASSERT_TRUE(subkeys.has_value());
  ASSERT_EQ(subkeys->size(), 5u);
  EXPECT_EQ((*subkeys)[0].name, "EverQuest2.exe");
  EXPECT_EQ((*subkeys)[1].name, "everquest2launcher.exe");
  EXPECT_EQ((*subkeys)[1].defaultValue->data,
            R"(C:\Program Files (x86)\Game "Q"\EQ2\LaunchPad.exe)");
  // A default value need not be text: it is listed with its type, and judging that is left to the
  // caller.
  EXPECT_EQ((*subkeys)[3].defaultValue->type, kRegDword);
  EXPECT_EQ((*subkeys)[4].defaultValue->type, kRegExpandSz);
}

}  // namespace
}  // namespace vornak::registry
