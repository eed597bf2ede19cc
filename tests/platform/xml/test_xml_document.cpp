// The list-file reader: what loads, what fails, the values it gives and the tree it builds.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "platform/xml/xml_document.h"
#include "platform/xml/xml_parser.h"

namespace vornak::xml {
namespace {

using namespace std::string_view_literals;

// An input with no expected result, for a table whose rows all share one outcome. The name appears
// only in failure messages.
struct LoadCase {
  std::string_view name;
  std::string_view input;
};

// Every one of these must fail to load.
const LoadCase kMalformed[] = {
    {"byte order mark before the root", "\xEF\xBB\xBF<Files/>"},
    {"byte order mark before the declaration", "\xEF\xBB\xBF<?xml version=\"1.0\"?><Files/>"},
    {"text before the root", "x<Files/>"},
    {"text between declaration and root", "<?xml version=\"1.0\"?>\nx\n<Files/>"},
    {"form feed is not white space", "\f<Files/>"},
    {"other processing instruction before the root", "<?php echo 1; ?><Files/>"},
    {"declaration target in upper case", "<?XML version=\"1.0\"?><Files/>"},
    {"stylesheet target with extra letters", "<?xml-stylesheets href=\"a\"?><Files/>"},
    {"processing instruction without target", "<? x?><Files/>"},
    {"unterminated declaration", "<?xml version=\"1.0\"<Files/>"},
    {"CDATA before the root", "<![CDATA[x]]><Files/>"},
    {"other markup declaration before the root", "<!ELEMENT Files ANY><Files/>"},
    {"DOCTYPE in lower case", "<!doctype Files><Files/>"},
    {"DOCTYPE without a space", "<!DOCTYPEFiles><Files/>"},
    {"unterminated DOCTYPE", "<!DOCTYPE Files [ <!ENTITY a \"b\"> <Files/>"},
    {"unterminated literal in DOCTYPE", "<!DOCTYPE Files SYSTEM \"a.dtd><Files/>"},
    {"end tag before the root", "</Files>"},
    {"declaration without a root", "<?xml version=\"1.0\"?>"},
    {"comment without a root", "<!-- nothing -->\n"},
    {"unterminated comment before the root", "<!-- x <Files/>"},
    {"mismatched end tag", "<Files><a></b></Files>"},
    {"end tag in another letter case", "<Files></files>"},
    {"end tag with a longer name", "<Files></Filesx>"},
    {"end tag with a shorter name", "<Files></File>"},
    {"end tag with junk", "<Files></Files x>"},
    {"unclosed root", "<Files>"},
    {"unclosed child", "<Files><a></Files>"},
    {"unclosed child at the end", "<Files><a>"},
    {"unterminated start tag", "<Files"},
    {"unterminated empty-element tag", "<Files/"},
    {"slash not followed by >", "<Files/ >"},
    {"stray < in text", "<Files>a < b</Files>"},
    {"stray < at the end", "<Files><"},
    {"name starting with a digit", "<1a/>"},
    {"child name starting with a hyphen", "<Files><-x/></Files>"},
    {"space after <", "<Files>< a/></Files>"},
    {"unterminated comment", "<Files><!-- x</Files>"},
    {"unterminated CDATA", "<Files><![CDATA[x</Files>"},
    {"unterminated processing instruction", "<Files><?pi x</Files>"},
    {"DOCTYPE inside an element", "<Files><!DOCTYPE x></Files>"},
    {"attribute without a value", "<Files a/>"},
    {"attribute without quotes", "<Files a=b/>"},
    {"attribute with < inside quotes", "<Files a='<'/>"},
    {"unterminated attribute value", "<Files a=\"x/>"},
    {"attributes without space between", "<Files a='1'b='2'/>"},
    {"attribute name starting with a digit", "<Files 1a='1'/>"},
    {"unknown entity in an attribute", "<Files a='&nbsp;'/>"},
    {"bare & in an attribute", "<Files a='x & y'/>"},
    {"unknown entity", "<Files><a>&nbsp;</a></Files>"},
    {"entity declared in the DOCTYPE is not applied",
     "<!DOCTYPE Files [<!ENTITY me \"x\">]><Files>&me;</Files>"},
    {"bare &", "<Files>a & b</Files>"},
    {"named reference without ;", "<Files>&amp</Files>"},
    {"empty named reference", "<Files>&;</Files>"},
    {"numeric reference without digits", "<Files>&#;</Files>"},
    {"hex reference without digits", "<Files>&#x;</Files>"},
    {"hex reference with upper-case X", "<Files>&#X41;</Files>"},
    {"numeric reference without ;", "<Files>&#65</Files>"},
    {"decimal reference with a hex digit", "<Files>&#6A;</Files>"},
    {"reference cut by markup", "<Files>&#65<a/>;</Files>"},
    {"malformed markup inside an entry",
     "<Files><File><FileName>a</FileName><MD5>b</Md5></File></Files>"},
};

// The table sets the reader's limits. End tags must match in letter case, entities declared in a
// DOCTYPE are not applied, and a byte order mark or any text ahead of the root is refused.
TEST(XmlDocument, MalformedDocumentsFailToLoadAndLeaveTheDocumentEmpty) {
  for (const LoadCase& c : kMalformed) {
    TXmlDocument doc;
    // Loads a good document first, so that the failed load has a tree to discard. Without it, a
    // reader that kept the old content on error would pass unnoticed.
    doc.LoadFromBuffer("<Files><a/></Files>");
    EXPECT_THROW(doc.LoadFromBuffer(c.input), EXmlError) << c.name;
    EXPECT_FALSE(doc.HasRoot()) << c.name;
    // Root of an empty document is an element that tests false; asking for it does not throw.
    EXPECT_FALSE(doc.Root()) << c.name;
  }
}

// An input that must load, with the root it should give. Loading without a root is a success of
// its own, which is why it needs a marker here.
struct RootCase {
  std::string_view name;
  std::string_view input;
  std::string_view rootName;  // empty: no root
};

// Reading stops at the root's end, so even broken markup after it is accepted, while everything
// ahead of the root is checked. Blank input loads without a root, although a lone comment or
// declaration is refused in the other table. In a DOCTYPE, a > or ] inside quotes, a comment or a
// processing instruction does not end it.
const RootCase kLoads[] = {
    {"empty body", "", ""},
    {"white space only", " \t\r\n \r\n", ""},
    {"bare root", "<Files/>", "Files"},
    {"root name kept as written", "<fILES></fILES>", "fILES"},
    {"declaration", "<?xml version=\"1.0\" encoding=\"euc-kr\"?>\r\n<Files/>", "Files"},
    {"declaration without content", "<?xml?><Files/>", "Files"},
    {"white space before the declaration", "\n <?xml version=\"1.0\"?><Files/>", "Files"},
    {"comments before the root", "<!-- a --><!-- b > c -- d -->\n<Files/>", "Files"},
    {"stylesheet", "<?xml-stylesheet type=\"text/xsl\" href=\"list.xsl\"?><Files/>", "Files"},
    {"DOCTYPE with external id", "<!DOCTYPE Files SYSTEM \"files.dtd\"><Files/>", "Files"},
    {"DOCTYPE with an internal subset holding > ] and quotes",
     "<!DOCTYPE Files [\n<!ENTITY a \"x>]y\">\n<!-- ] > ' -->\n<?pi ] > ?>\n"
     "<!ATTLIST Files v CDATA '>'>\n]>\n<Files/>",
     "Files"},
    {"everything the prolog may hold",
     "<?xml version=\"1.0\"?>\n<!-- c -->\n<?xml-stylesheet href=\"s\"?>\n"
     "<!DOCTYPE Files>\n<!-- d -->\n<Files/>",
     "Files"},
    {"anything after the root is ignored", "<Files/>junk < &bad; </x> <?php?>\xEF\xBB\xBF",
     "Files"},
    {"unclosed markup after the root is ignored", "<Files></Files><a><!--", "Files"},
    {"attributes with > inside quotes",
     "<Files a=\">\" b='x>y' c = \"'\"><e k=\">\" l='/>'/><f\tm=''\n/></Files>", "Files"},
    {"references in attributes", "<Files a=\"&amp;&LT;&#65;&#x41;\"/>", "Files"},
    {"space before > of tags", "<Files ><a ></a ></Files\n>", "Files"},
    {"names with digits, dots, hyphens, colons and high bytes",
     "<Files><a.b-c_1:d/><_x/><\xED\x95\x9C\xEA\xB8\x80/></Files>", "Files"},
    {"processing instruction inside the root", "<Files><?pi data?></Files>", "Files"},
    {"stray > in text", "<Files>a > b ]]> c</Files>", "Files"},
};

TEST(XmlDocument, WellFormedDocumentsLoad) {
  for (const RootCase& c : kLoads) {
    TXmlDocument doc;
    // A refused load ends the test here, since the checks on the root would then mean nothing.
    ASSERT_NO_THROW(doc.LoadFromBuffer(c.input)) << c.name;
    if (c.rootName.empty()) {
      EXPECT_FALSE(doc.HasRoot()) << c.name;
    } else {
      ASSERT_TRUE(doc.HasRoot()) << c.name;
      EXPECT_EQ(doc.Root().Name(), c.rootName) << c.name;
    }
  }
}

// The content of one element and the value read back from it. Rows with a NUL use sv literals on
// both sides, because a plain literal would be cut at the NUL.
struct ValueCase {
  std::string_view name;
  std::string_view content;  // between <v> and </v>
  std::string_view value;
};

// An element has a value only if its content is a single run of text and references; a comment,
// CDATA section, processing instruction or child makes it empty, even after text. Leading white
// space is dropped as written, before references are decoded, so " &#32;x " gives " x ". Numeric
// references keep their low eight bits: 321 is 0x141 and gives 0x41, the letter A, and 256 gives
// NUL. The long run of nines is a power of ten less one; that power is divisible by 256, so the
// low byte is 0xFF.
const ValueCase kValues[] = {
    {"plain text", "abc.dds", "abc.dds"},
    {"leading white space dropped", " \t\r\n abc", "abc"},
    {"trailing white space kept", "abc \t", "abc \t"},
    {"line break before the end tag kept", "abc\r\n", "abc\r\n"},
    {"inner white space kept", "a  b\n c", "a  b\n c"},
    {"empty", "", ""},
    {"white space only", " \r\n\t ", ""},
    {"CDATA only", "<![CDATA[abc]]>", ""},
    {"CDATA with white space", "\n <![CDATA[abc]]>\n", ""},
    {"text and CDATA", "a<![CDATA[b]]>c", ""},
    {"comment only", "<!-- abc -->", ""},
    {"text mixed with a comment", "a<!-- x -->b", ""},
    {"text before a comment", "abc<!-- x -->", ""},
    {"text mixed with a processing instruction", "a<?pi x?>b", ""},
    {"text and a child element", "a<b>c</b>", ""},
    {"child element only", "<b>c</b>", ""},
    {"empty child element", "<b/>", ""},
    {"&amp;", "a&amp;b", "a&b"},
    {"named entities in any case", "&AMP;&Lt;&gT;&apos;&QUOT;&Amp;", "&<>'\"&"},
    {"decimal reference", "&#65;", "A"},
    {"hex reference", "&#x41;&#x4a;&#x4A;", "AJJ"},
    {"leading zeros", "&#0065;&#x0041;", "AA"},
    {"low eight bits of the number", "&#321;&#x141;&#x100000041;", "AAA"},
    {"low eight bits of a huge number", "&#99999999999999999999999;", "\xFF"},
    {"high byte", "&#xff;&#233;", "\xFF\xE9"},
    {"reference giving NUL", "a&#0;b", "a\0b"sv},
    {"reference giving NUL through overflow", "&#256;", "\0"sv},
    {"white space from a reference is not leading", " &#32;x ", " x "},
    {"tab from a reference is kept", "&#9;&#10;x", "\t\nx"},
    {"references between text", "a&lt;b&gt;c &amp;&amp; d", "a<b>c && d"},
    {"references only", "&amp;", "&"},
    {"8-bit text byte for byte", "\xEC\x95\x88\xEB\x85\x95 \xB0\xA1",
     "\xEC\x95\x88\xEB\x85\x95 \xB0\xA1"},
    {"NUL byte written raw", "a\0b"sv, "a\0b"sv},
    {"> in text", "a>b", "a>b"},
};

// Wraps each content in a v element below the root, so the value is read from a child and the
// root's own text plays no part.
TEST(XmlDocument, ElementValues) {
  for (const ValueCase& c : kValues) {
    const std::string input = "<Files><v>" + std::string(c.content) + "</v></Files>";
    TXmlDocument doc;
    ASSERT_NO_THROW(doc.LoadFromBuffer(input)) << c.name;
    const TXmlElement v = doc.Root().FirstChild();
    // An element that was not found tests false, so this stops before an empty value could pass
    // for a correct one.
    ASSERT_TRUE(v) << c.name;
    EXPECT_EQ(v.Value(), c.value) << c.name;
  }
}

// The > inside quotes must not end the start tag, or the rest of the attributes would leak into
// the value. The two leading blanks go, the trailing one stays.
TEST(XmlDocument, ValueOfAnElementWithAttributes) {
  TXmlDocument doc;
  doc.LoadFromBuffer("<Files><v a=\"x>&amp;\" b='1'>  &amp;v </v><w a='1'/></Files>");
  EXPECT_EQ(doc.Root().FirstChild().Value(), "&v ");
  EXPECT_EQ(doc.Root().FirstChild().NextSibling().Value(), "");
}

TEST(XmlDocument, ValueOfAnElementAfterADecodedSibling) {
  // Decoding shrinks text in place; neighbouring values must not move.
  TXmlDocument doc;
  // References stand before, inside and after the children, so text shrinks on both sides of each
  // one. In the first child, the eleven bytes &#65;&#66;x become the three bytes ABx.
  doc.LoadFromBuffer(
      "<Files>&amp;&amp;<a>&#65;&#66;x</a>&lt;<b> y&amp;</b>&gt;<c>&#x43;</c></Files>");
  const TXmlElement a = doc.Root().FirstChild();
  EXPECT_EQ(a.Value(), "ABx");
  EXPECT_EQ(a.NextSibling().Value(), "y&");
  EXPECT_EQ(a.NextSibling().NextSibling().Value(), "C");
  // The root has text of its own, but also children, and so no value.
  EXPECT_EQ(doc.Root().Value(), "");
}

// Walks the sibling chain until it reaches the empty element, which tests false. The names are
// copied into strings, so the result does not depend on the document staying loaded.
std::vector<std::string> ChildNames(TXmlElement e) {
  std::vector<std::string> names;
  for (TXmlElement c = e.FirstChild(); c; c = c.NextSibling()) names.emplace_back(c.Name());
  return names;
}

// Text, comments, CDATA and processing instructions between the children leave nothing in the
// tree, so stepping from sibling to sibling meets elements only. The <x> inside the CDATA section
// is text and must not become a child.
TEST(XmlDocument, TreeHoldsChildElementsInDocumentOrder) {
  TXmlDocument doc;
  doc.LoadFromBuffer(
      "<Files>\n  text <!-- c --><![CDATA[<x>]]><?pi?>\n"
      "  <File><FileName>a</FileName><MD5>1</MD5></File>\n"
      "  <other/>\n"
      "  <File><md5>2</md5><x><MD5>deep</MD5></x><MD5>3</MD5></File>\n"
      "</Files>");
  ASSERT_TRUE(doc.HasRoot());
  const TXmlElement root = doc.Root();
  EXPECT_EQ(ChildNames(root), (std::vector<std::string>{"File", "other", "File"}));

  const TXmlElement first = root.FirstChild();
  EXPECT_EQ(ChildNames(first), (std::vector<std::string>{"FileName", "MD5"}));
  // The lookup ignores letter case, although the names themselves are kept as written.
  EXPECT_EQ(first.FindChildElement("filename").Value(), "a");
  // A name that is not there gives an empty element rather than an error.
  EXPECT_FALSE(first.FindChildElement("Size"));

  const TXmlElement other = first.NextSibling();
  EXPECT_FALSE(other.HasChildElements());
  EXPECT_FALSE(other.FindChildElement("MD5"));

  const TXmlElement third = other.NextSibling();
  // Both md5 and MD5 are kept as separate children; nothing is merged by name when the tree is
  // built.
  EXPECT_EQ(ChildNames(third), (std::vector<std::string>{"md5", "x", "MD5"}));
  // The first child of that name, any case; grandchildren are not children.
  EXPECT_EQ(third.FindChildElement("MD5").Value(), "2");
  // Here x does exist, but its content is a child element, so its value is empty.
  EXPECT_EQ(third.FindChildElement("x").Value(), "");
  EXPECT_FALSE(third.NextSibling());
}

// Builds a chain of elements, each inside the one before. Every start tag is three characters
// long, and a test below relies on that to find the innermost position.
std::string Nested(int depth) {
  std::string s;
  for (int i = 0; i < depth; ++i) s += "<e>";
  for (int i = 0; i < depth; ++i) s += "</e>";
  return s;
}

// The root counts as the first level, so a chain of exactly kMaxDepth elements is still accepted.
TEST(XmlDocument, NestingUpToTheLimitLoads) {
  TXmlDocument doc;
  ASSERT_NO_THROW(doc.LoadFromBuffer(Nested(kMaxDepth)));
  int depth = 0;
  // Follows first children down to the empty element, which shows that the tree holds every level
  // and was not cut short.
  for (TXmlElement e = doc.Root(); e; e = e.FirstChild()) ++depth;
  EXPECT_EQ(depth, kMaxDepth);
}

TEST(XmlDocument, NestingPastTheLimitFails) {
  TXmlDocument doc;
  // One level more than the limit, and otherwise well formed, so depth is the only reason to
  // refuse it.
  EXPECT_THROW(doc.LoadFromBuffer(Nested(kMaxDepth + 1)), EXmlError);
  // An empty element counts as a level too.
  std::string withEmpty = Nested(kMaxDepth);
  // Three characters per start tag puts the insertion point right after the innermost one. The new
  // element is thus level kMaxDepth + 1, though it opens and closes in one tag.
  withEmpty.insert(static_cast<std::size_t>(kMaxDepth) * 3, "<e/>");
  EXPECT_THROW(doc.LoadFromBuffer(withEmpty), EXmlError);
  // Far past the limit, unclosed: fails cleanly, nothing recursive to overflow.
  std::string deep;
  for (int i = 0; i < 1000000; ++i) deep += "<e>";
  EXPECT_THROW(doc.LoadFromBuffer(deep), EXmlError);
  // Elements read before the limit was hit must not remain as a partial tree.
  EXPECT_FALSE(doc.HasRoot());
}

// Lines and columns count from one. In the second line, two blanks fill columns 1 and 2 and <a>
// fills 3 to 5, so the wrong end tag starts at column 6.
TEST(XmlDocument, ErrorNamesWhereTheFaultIs) {
  TXmlDocument doc;
  try {
    doc.LoadFromBuffer("<Files>\n  <a></b>\n</Files>");
    // Reached only if the load did not throw; without it the test would pass when no error is
    // raised.
    FAIL() << "loaded";
  } catch (const EXmlError& e) {
    // Looks for the position alone, so the rest of the message can be reworded freely.
    EXPECT_NE(std::string(e.what()).find("line 2, column 6"), std::string::npos) << e.what();
  }
}

// Runs one document object through successive loads, because content left over from an earlier one
// would show only on reuse.
TEST(XmlDocument, LoadReplacesAndClearEmpties) {
  TXmlDocument doc;
  doc.LoadFromBuffer("<Files><a>1</a><b>2</b></Files>");
  doc.LoadFromBuffer("<Other><c>3</c></Other>");
  ASSERT_TRUE(doc.HasRoot());
  EXPECT_EQ(doc.Root().Name(), "Other");
  // The new tree takes the place of the old one; the children a and b must not remain beside c.
  EXPECT_EQ(ChildNames(doc.Root()), (std::vector<std::string>{"c"}));
  // Blank input is not an error, yet it still discards the document loaded before.
  doc.LoadFromBuffer("  ");
  EXPECT_FALSE(doc.HasRoot());
  doc.LoadFromBuffer("<Files><a>1</a></Files>");
  doc.Clear();
  EXPECT_FALSE(doc.HasRoot());
  // An empty element answers every query with an empty result, so lookups can be chained and
  // tested once at the end.
  const TXmlElement none = doc.Root();
  EXPECT_FALSE(none);
  EXPECT_EQ(none.Name(), "");
  EXPECT_EQ(none.Value(), "");
  EXPECT_FALSE(none.FirstChild());
  EXPECT_FALSE(none.NextSibling());
  EXPECT_FALSE(none.FindChildElement("a"));
}

// Decoding also works on the document's own copy, so the caller may change or free the buffer as
// soon as the load returns.
TEST(XmlDocument, DocumentKeepsItsOwnCopyOfTheBytes) {
  TXmlDocument doc;
  {
    std::string body = "<Files><FileName>a&amp;b</FileName></Files>";
    doc.LoadFromBuffer(body);
    // Overwriting at the same length makes any view still pointing into the buffer read x
    // characters, even if the freed memory were not reused.
    body.assign(body.size(), 'x');
  }
  EXPECT_EQ(doc.Root().Name(), "Files");
  EXPECT_EQ(doc.Root().FirstChild().Value(), "a&b");
}

// A document that uses every construct the reader knows.
constexpr std::string_view kRich =
    "<?xml version=\"1.0\"?>\r\n<!-- c -->\n<?xml-stylesheet href=\"s\"?>\n"
    "<!DOCTYPE Files [<!ENTITY a \"x>]\"><!-- ] --><?p ]?>]>\n"
    "<Files a=\">\" b='&amp;'>\n"
    " <File><FileName> a&amp;b&#65;&#x42;&LT;</FileName><MD5/><x y='1'/>\n"
    "  <Name><![CDATA[n]]></Name><!-- d --><?pi x?></File>\n"
    "</Files >\n";

// Parses from a heap block of exactly the input's size, so that AddressSanitizer sees any read
// past the end. Returns false when the input was refused with EXmlError; any other exception
// fails the test. Checks that every recorded name and value lies inside the input.
bool ParseExact(std::string_view input) {
  // A block without spare bytes or a closing NUL: a parser that looked one byte too far would
  // leave the allocation.
  const std::unique_ptr<char[]> block(new char[input.size()]);
  // An empty view may hold a null pointer, which memcpy must not be given even for zero bytes.
  if (!input.empty()) std::memcpy(block.get(), input.data(), input.size());
  std::vector<TXmlElementRecord> elements;
  try {
    // The parser decodes inside the block, so the caller's input stays unchanged. It records names
    // and values as offsets into that block.
    ParseDocumentInPlace(std::span<char>(block.get(), input.size()), elements);
  } catch (const EXmlError&) {
    // Only this error counts as a refusal; anything else passes the handler and fails the calling
    // test.
    return false;
  }
  for (const TXmlElementRecord& e : elements) {
    // The sum is formed in 64 bits, so that a bad offset and length cannot wrap round to a small
    // number and pass.
    EXPECT_LE(std::uint64_t{e.nameOffset} + e.nameLength, input.size());
    EXPECT_LE(std::uint64_t{e.valueOffset} + e.valueLength, input.size());
    // A value may be empty, but an element without a name is never valid.
    EXPECT_GT(e.nameLength, 0u);
  }
  return true;
}

// Until the root's end tag is complete, every prefix must be refused; from there on, every prefix
// must load.
TEST(XmlParser, EveryCutOfADocumentFailsCleanly) {
  ASSERT_TRUE(ParseExact(kRich));
  // The offset just past the root's end tag. The blank before > is part of the search text because
  // the sample writes the tag that way.
  const std::size_t rootEnd = kRich.find("</Files >") + std::string_view("</Files >").size();
  // Starts at one because an empty input loads. The sample begins with <, so no longer prefix is
  // blank.
  for (std::size_t n = 1; n < rootEnd; ++n) {
    EXPECT_FALSE(ParseExact(kRich.substr(0, n))) << "cut after " << n << " bytes";
  }
  for (std::size_t n = rootEnd; n <= kRich.size(); ++n) {
    EXPECT_TRUE(ParseExact(kRich.substr(0, n))) << "cut after " << n << " bytes";
  }
}

// Applies one to four random edits to the sample in each round. Individual results are not
// predicted, only that each round ends in a load or an EXmlError.
TEST(XmlParser, DamagedDocumentsLoadOrFailCleanly) {
  // A fixed seed keeps the run repeatable; the point is that no damage reads out of bounds or
  // throws anything but EXmlError, which ParseExact and the sanitizers check.
  std::mt19937 random(12345);
  const std::string_view alphabet = "<>/!?-[]&#;x\"' =aF\n\0";
  int loaded = 0;
  for (int round = 0; round < 20000; ++round) {
    std::string input(kRich);
    // Takes remainders of the raw generator output: the standard fixes the sequence of mt19937,
    // whereas the results of its distributions may differ between libraries.
    const int edits = 1 + static_cast<int>(random() % 4);
    for (int e = 0; e < edits; ++e) {
      // The extra one lets the position equal the length, so an insertion can also append.
      // Replacing and erasing have no byte there, hence their checks below.
      const std::size_t at = random() % (input.size() + 1);
      const char c = alphabet[random() % alphabet.size()];
      switch (random() % 3) {
        case 0:
          if (at < input.size()) input[at] = c;
          break;
        case 1:
          input.insert(at, 1, c);
          break;
        default:
          if (at < input.size()) input.erase(at, 1);
          break;
      }
    }
    if (ParseExact(input)) ++loaded;
  }
  // Both outcomes must occur, or the damage is not exercising the parser.
  EXPECT_GT(loaded, 0);
  EXPECT_LT(loaded, 20000);
}

// Loads the same text both ways and compares the trees, with references in the text so that
// decoding is covered too.
TEST(XmlDocument, LoadFromStringReadsAsLoadFromBufferDoes) {
  const std::string body =
      "<?xml version=\"1.0\"?>\r\n<Files>&amp;<a>&#65;&#66;x</a>\r\n<b> y&amp;</b></Files>";
  TXmlDocument copied;
  copied.LoadFromBuffer(body);
  TXmlDocument taken;
  taken.LoadFromString(body);
  ASSERT_TRUE(taken.HasRoot());
  EXPECT_EQ(taken.Root().Name(), copied.Root().Name());
  EXPECT_EQ(ChildNames(taken.Root()), ChildNames(copied.Root()));
  EXPECT_EQ(taken.Root().FirstChild().Value(), "ABx");
  EXPECT_EQ(taken.Root().FirstChild().NextSibling().Value(), "y&");

  // A faulty document leaves it empty, as LoadFromBuffer does.
  EXPECT_THROW(taken.LoadFromString("<Files><a></b></Files>"), EXmlError);
  // The document loaded before the failure has to be gone as well, not only the faulty one.
  EXPECT_FALSE(taken.HasRoot());
}

}  // namespace
}  // namespace vornak::xml
