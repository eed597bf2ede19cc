// The update list: the container, the path-safety test, and reading a list file into entries.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "platform/xml/xml_document.h"
#include "update/list/update_list.h"

namespace vornak {
namespace {

using namespace std::string_view_literals;

// ---- The container ----------------------------------------------------------------------------

TEST(TUpdateInfo, NewEntryAppendsAnEmptyEntry) {
  TUpdateInfo list;
  EXPECT_EQ(list.Count(), 0u);
  RUpdateInfo& a = list.NewEntry();
  a.FileName = "a";
  RUpdateInfo& b = list.NewEntry();
  EXPECT_EQ(list.Count(), 2u);
  // Comparing addresses shows that adding b did not move a. Callers may keep the reference from
  // NewEntry while the list grows, so the storage must not relocate its entries.
  EXPECT_EQ(&list.Entry(0), &a);
  EXPECT_EQ(&list.Entry(1), &b);
  for (const std::string* field :
       {&b.FileName, &b.Name, &b.MD5, &b.Modified, &b.Size, &b.LocalPath, &b.ServerPath}) {
    EXPECT_TRUE(field->empty());
  }
  // Index 2 is one past the last entry; Entry has to check its index and throw, not return a bad
  // reference.
  EXPECT_THROW(list.Entry(2), std::out_of_range);
}

TEST(TUpdateInfo, RemoveEntryMovesTheRestUpAndKeepsThemValid) {
  TUpdateInfo list;
  for (const char* name : {"a", "b", "c", "d"}) list.NewEntry().FileName = name;
  // Taken before the removal, to show below that a reference to a later entry survives when an
  // earlier one goes.
  RUpdateInfo& c = list.Entry(2);
  // The entry to remove is given by reference, not by index, so callers need not track positions
  // that shift with each removal.
  list.RemoveEntry(list.Entry(1));
  ASSERT_EQ(list.Count(), 3u);
  EXPECT_EQ(list.Entry(0).FileName, "a");
  EXPECT_EQ(&list.Entry(1), &c);  // entries are not moved in memory
  EXPECT_EQ(list.Entry(1).FileName, "c");
  EXPECT_EQ(list.Entry(2).FileName, "d");

  RUpdateInfo stranger;
  list.RemoveEntry(stranger);  // not in the list: nothing happens
  EXPECT_EQ(list.Count(), 3u);

  // Clearing must leave a usable list, as the same list is filled again for the next pass.
  list.Clear();
  EXPECT_EQ(list.Count(), 0u);
  list.NewEntry();
  EXPECT_EQ(list.Count(), 1u);
}

// ---- Path safety ------------------------------------------------------------------------------

struct PathCase {
  std::string_view localPath;
  std::string_view fileName;
  // The expected answer for the two parts joined as they stand, with no separator put between
  // them.
  bool inside;
};

// The accepted paths come first, then the refused ones. The joined text is what counts, because
// parts that look harmless alone can combine into "..", a drive or a root, and the reverse. Both
// slashes separate components, and a ".." component is refused even where the path would end up
// inside again, as in "a/../b". A leading slash, a letter with a colon as the first two bytes, and
// a null byte are refused too. The sv suffix keeps the embedded null bytes, at which a plain
// literal would be cut.
const PathCase kPaths[] = {
    {"", "a.dds", true},
    {"images\\maps\\", "zone.dds", true},
    {"images/icons/", "i.png", true},
    {"vornak\\", "eq2ui_mainhud_map.xml", true},
    {"", "", true},
    {"./", "a", true},
    {"", "...", true},
    {"", "..a", true},
    {"", "a..", true},
    {"a/", "..b", true},
    {"a/..", "b", true},   // joined: "a/..b"
    {"a.", ".b", true},    // joined: "a..b"
    {"1:", "x", true},     // not a drive letter
    {"ab:c/", "d", true},  // a colon past the second byte is no drive
    {"../", "x", false},
    {"..\\", "x", false},
    {"", "../x", false},
    {"", "..\\x", false},
    {"", "..", false},
    {"a/", "..", false},
    {"a/../", "b", false},
    {"a\\..\\", "b", false},
    {"", "a/../b", false},
    {"", "a\\..\\b", false},
    {"x/..", "/y", false},  // joined: "x/../y"
    {".", "./x", false},    // joined: "../x"
    {"a/.", "./b", false},  // joined: "a/../b"
    {"/", "x", false},
    {"", "/etc/passwd", false},
    {"/tmp/", "x", false},
    {"\\", "x", false},
    {"", "\\x", false},
    {"\\\\host\\share\\", "x", false},
    {"C:", "x", false},
    {"C:\\", "x", false},
    {"", "c:x", false},
    {"z:/", "x", false},
    {"", "C:", false},
    {"C", ":x", false},  // joined: "C:x"
    {"", "a\0b"sv, false},
    {"a\0/"sv, "b", false},
    {"", "\0"sv, false},
};

TEST(JoinedPathStaysInside, Table) {
  for (const PathCase& c : kPaths) {
    EXPECT_EQ(JoinedPathStaysInside(c.localPath, c.fileName), c.inside)
        << "LocalPath \"" << c.localPath << "\" FileName \"" << c.fileName << "\"";
  }
}

// ---- Reading a list file ----------------------------------------------------------------------

// The seven fields as the server writes them, each on one line.
std::string EntryXml(std::string_view fileName, std::string_view localPath = "images\\maps\\",
                     std::string_view skip = "") {
  // Values go into the XML without escaping, so a test can pass references such as "&amp;" or
  // "&#0;" and have the reader decode them. The file name is used twice, in FileName and in Name.
  const std::array<std::pair<std::string_view, std::string>, 7> fields = {{
      {"FileName", std::string(fileName)},
      {"Name", "Name of " + std::string(fileName)},
      {"MD5", "0123456789abcdef0123456789ABCDEF"},
      {"Modified", "2011-05-04 12:30:00"},
      {"Size", "1234"},
      {"LocalPath", std::string(localPath)},
      {"ServerPath", "images/maps/"},
  }};
  std::string xml = "  <File>\n";
  for (const auto& [name, value] : fields) {
    // Leaves out the one field named by skip, to build an incomplete entry; a skip that matches no
    // field name keeps all seven.
    if (name == skip) continue;
    xml += "    <" + std::string(name) + ">" + value + "</" + std::string(name) + ">\n";
  }
  return xml + "  </File>\n";
}

// The fields of an entry made by EntryXml, without the element around them.
std::string Fields(const std::string& entryXml) {
  // The counts 9 and 10 depend on the exact indentation and line breaks that EntryXml writes, so a
  // change to its first or last line must be carried over here.
  const std::string_view body = std::string_view(entryXml).substr(9);  // after "  <File>\n"
  return std::string(body.substr(0, body.size() - 10));                // before "  </File>\n"
}

// The same entry under another element name.
std::string Renamed(const std::string& entryXml, std::string_view elementName) {
  const std::string name(elementName);
  return "<" + name + ">" + Fields(entryXml) + "</" + name + ">";
}

std::string ListXml(const std::string& entries, std::string_view root = "Files") {
  // The entries text is pasted in as it is, so cases can put comments, loose text or CDATA between
  // the entries.
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<" + std::string(root) + ">\n" + entries +
         "</" + std::string(root) + ">\n";
}

// Comparing the names alone shows which entries were kept, how many, and in what order.
std::vector<std::string> FileNames(const TUpdateInfo& list) {
  std::vector<std::string> names;
  for (std::size_t i = 0; i < list.Count(); ++i) names.push_back(list.Entry(i).FileName);
  return names;
}

// Loads and reads as the pass does; the list is cleared first.
std::vector<std::string> ReadNames(std::string_view body) {
  // A new reader and list for each call, so no case can see what an earlier one left behind.
  xml::TXmlDocument reader;
  TUpdateInfo list;
  LoadListFile(reader, body);
  ReadUpdateList(reader, list);
  EXPECT_FALSE(reader.HasRoot());  // the list is now the only copy
  return FileNames(list);
}

TEST(ReadUpdateList, ReadsEveryFieldOfAServerEntry) {
  xml::TXmlDocument reader;
  TUpdateInfo list;
  // The reference is decoded on reading, so both FileName and Name must come out with a plain "&".
  LoadListFile(reader, ListXml(EntryXml("zone &amp; more.dds")));
  ReadUpdateList(reader, list);
  ASSERT_EQ(list.Count(), 1u);
  const RUpdateInfo& e = list.Entry(0);
  EXPECT_EQ(e.FileName, "zone & more.dds");
  EXPECT_EQ(e.Name, "Name of zone & more.dds");
  EXPECT_EQ(e.MD5, "0123456789abcdef0123456789ABCDEF");
  EXPECT_EQ(e.Modified, "2011-05-04 12:30:00");
  EXPECT_EQ(e.Size, "1234");
  EXPECT_EQ(e.LocalPath, "images\\maps\\");
  EXPECT_EQ(e.ServerPath, "images/maps/");
  // ReadUpdateList releases the document once the entries are copied out; a second read needs a
  // new load first.
  EXPECT_FALSE(reader.HasRoot());
}

struct ReadCase {
  std::string_view name;
  std::string body;
  std::vector<std::string> fileNames;
};

std::vector<ReadCase> ReadCases() {
  // Valid entries that serve as neighbours: when a bad entry is dropped, those around it must
  // still be read, so one fault never costs the whole list.
  const std::string a = EntryXml("a"), b = EntryXml("b"), c = EntryXml("c");
  // The root must be spelled exactly "Files", while field names match in any case and the entry
  // elements may have any name. An entry counts only if all seven fields are its direct children.
  // A present but empty field is enough, which is why some cases expect one entry with the name ""
  // instead of none. Of two fields with the same name the first is used. Reading stops at the end
  // of the root, so even broken markup after it is no error. Path safety is judged on LocalPath
  // and FileName joined: "." and "./x" give "../x" and are dropped.
  return {
      {"three entries in order", ListXml(a + b + c), {"a", "b", "c"}},
      {"root in lower case", ListXml(a + b, "files"), {}},
      {"root in upper case", ListXml(a + b, "FILES"), {}},
      {"other root", ListXml(a, "Filess"), {}},
      {"root with no children", "<Files></Files>", {}},
      {"empty root element", "<Files/>", {}},
      {"root with text, comment and CDATA only",
       "<Files> text <!-- c --> <![CDATA[<File/>]]> </Files>",
       {}},
      {"empty body", "", {}},
      {"white space body", "\r\n \t", {}},
      {"field names in lower case",
       "<Files><File><filename>a</filename><md5>x</md5><name/><modified/><size/>"
       "<localpath/><serverpath/></File></Files>",
       {"a"}},
      {"field names in mixed case and any order",
       "<Files><x><SERVERPATH/><sIzE/><LOCALPATH/><Modified/><nAME/><Md5>x</Md5>"
       "<fileNAME>a</fileNAME></x></Files>",
       {"a"}},
      {"entry element names do not matter",
       "<Files>" + a + Renamed(b, "Entry") + Renamed(c, "x.y") + "</Files>",
       {"a", "b", "c"}},
      {"comments between entries",
       ListXml("<!-- first -->\n" + a + "<!-- x -->" + b + "<!---->"),
       {"a", "b"}},
      {"text and CDATA between entries",
       ListXml("junk" + a + "<![CDATA[x]]>&amp;" + b),
       {"a", "b"}},
      {"processing instruction between entries", ListXml(a + "<?pi x?>" + b), {"a", "b"}},
      {"extra child elements",
       ListXml(a + "<File><Extra>1</Extra>" + Fields(b) + "</File>" + "<File>" + Fields(c) +
               "<Extra><Size/></Extra></File>"),
       {"a", "b", "c"}},
      {"entry lacking Size dropped, neighbours kept",
       ListXml(a + EntryXml("b", "images\\maps\\", "Size") + c),
       {"a", "c"}},
      {"entry lacking Name dropped", ListXml(a + EntryXml("b", "", "Name")), {"a"}},
      {"entry lacking Modified dropped", ListXml(EntryXml("b", "", "Modified") + a), {"a"}},
      {"entry lacking FileName dropped", ListXml(EntryXml("b", "", "FileName") + a), {"a"}},
      {"entry lacking ServerPath dropped", ListXml(a + EntryXml("b", "", "ServerPath")), {"a"}},
      {"field inside a nested element does not count",
       "<Files><File><FileName>a</FileName><MD5/><Name/><Modified/><LocalPath/>"
       "<ServerPath/><x><Size/></x></File></Files>",
       {}},
      {"empty entry element dropped", ListXml(a + "<File/>" + b), {"a", "b"}},
      {"first occurrence wins",
       "<Files><File><FileName>first</FileName><filename>second</filename><MD5/><Name/>"
       "<Modified/><Size/><LocalPath/><ServerPath/></File></Files>",
       {"first"}},
      {"field with a child element has the empty value",
       "<Files><File><FileName><b>x</b></FileName><MD5/><Name/><Modified/><Size/>"
       "<LocalPath/><ServerPath/></File></Files>",
       {""}},
      {"CDATA value is empty",
       "<Files><File><FileName><![CDATA[x]]></FileName><MD5/><Name/><Modified/><Size/>"
       "<LocalPath/><ServerPath/></File></Files>",
       {""}},
      {"line break before the end tag kept",
       "<Files><File><FileName>\n  a.dds\r\n</FileName><MD5/><Name/><Modified/><Size/>"
       "<LocalPath/><ServerPath/></File></Files>",
       {"a.dds\r\n"}},
      {"&amp; decoded", ListXml(EntryXml("a&amp;b.dds")), {"a&b.dds"}},
      {"anything after the root ignored", ListXml(a) + "<Files>" + b + "</Files> junk <", {"a"}},
      {"unsafe entries dropped, neighbours kept",
       ListXml(a + EntryXml("../x") + EntryXml("x", "..\\") + EntryXml("x", "/abs/") +
               EntryXml("x", "\\abs\\") + EntryXml("x", "C:") + EntryXml("x", "C:\\") +
               EntryXml("c:x", "") + EntryXml("x", "a/../") + b + EntryXml("n&#0;ul") +
               EntryXml("x", "im&#0;ages/") + EntryXml("./x", ".") + c),
       {"a", "b", "c"}},
  };
}

TEST(ReadUpdateList, Table) {
  for (const ReadCase& c : ReadCases()) {
    // Declared outside the macro so that the names outlive the statement inside it. Even an empty
    // body or a foreign root must give an empty list, not an exception.
    std::vector<std::string> names;
    ASSERT_NO_THROW(names = ReadNames(c.body)) << c.name;
    EXPECT_EQ(names, c.fileNames) << c.name;
  }
}

TEST(ReadUpdateList, FieldsTakeTheirValuesWithWhiteSpaceRules) {
  xml::TXmlDocument reader;
  TUpdateInfo list;
  // White space before a value is skipped but white space after it is kept: "12 " keeps its blank
  // and MD5 its line break, while Modified, which holds only a tab, becomes empty. A field that
  // holds only a comment is empty as well.
  LoadListFile(reader,
               "<Files><File>\n"
               "<MD5>  ABCDEF0123456789abcdef0123456789\n</MD5>\n"
               "<FileName>a.dds</FileName><Name>&#x41;&#66;&#321;</Name>\n"
               "<Modified>\t</Modified><Size>12 </Size>\n"
               "<LocalPath>images\\maps\\</LocalPath><ServerPath><!-- none --></ServerPath>\n"
               "</File></Files>");
  ReadUpdateList(reader, list);
  ASSERT_EQ(list.Count(), 1u);
  const RUpdateInfo& e = list.Entry(0);
  EXPECT_EQ(e.MD5, "ABCDEF0123456789abcdef0123456789\n");
  // The last letter comes from &#321;. Only the low byte of a character number is kept, and 321 -
  // 256 = 65 is "A".
  EXPECT_EQ(e.Name, "ABA");
  EXPECT_EQ(e.Modified, "");
  EXPECT_EQ(e.Size, "12 ");
  EXPECT_EQ(e.LocalPath, "images\\maps\\");
  EXPECT_EQ(e.ServerPath, "");
}

TEST(ReadUpdateList, BadDocumentsFailToLoad) {
  // A byte order mark before the declaration, an end tag that differs from its start tag only in
  // case, elements left open, and a processing instruction reading "<?php?>". The second shows
  // that tags must match exactly, although field names are later looked up without regard to case.
  const std::string_view bad[] = {
      "\xEF\xBB\xBF<?xml version=\"1.0\"?><Files/>",
      "<Files><File><FileName>a</Filename></File></Files>",
      "<Files><File>",
      "<?php?><Files/>",
  };
  for (const std::string_view body : bad) {
    xml::TXmlDocument reader;
    EXPECT_THROW(LoadListFile(reader, body), xml::EXmlError) << body;
    // A failed load must leave no partial tree, or a later read could take entries from a broken
    // document.
    EXPECT_FALSE(reader.HasRoot()) << body;
  }
}

TEST(ReadUpdateList, ASecondPassReplacesTheFirst) {
  xml::TXmlDocument reader;
  TUpdateInfo list;
  LoadListFile(reader, ListXml(EntryXml("a") + EntryXml("b") + EntryXml("c")));
  ReadUpdateList(reader, list);
  ASSERT_EQ(list.Count(), 3u);

  // Emptying the list is the caller's task. ReadUpdateList can leave existing entries in place, as
  // the test with a rootless document shows, so a pass that must replace the old list clears it
  // first. The reader needs no such step and is simply loaded again.
  list.Clear();
  LoadListFile(reader, ListXml(EntryXml("d")));
  ReadUpdateList(reader, list);
  EXPECT_EQ(FileNames(list), std::vector<std::string>{"d"});
}

TEST(ReadUpdateList, DocumentWithoutARootLeavesTheListAsItWas) {
  xml::TXmlDocument reader;
  TUpdateInfo list;
  list.NewEntry().FileName = "kept";
  // A body of blanks loads without an error but yields no root, so the read that follows has
  // nothing to add and must not clear the list either.
  LoadListFile(reader, "  ");
  ReadUpdateList(reader, list);
  EXPECT_EQ(FileNames(list), std::vector<std::string>{"kept"});
}

TEST(ReadUpdateList, ListLoadedFromATakenStringReadsTheSame) {
  const std::string body = ListXml(EntryXml("a b.dds") + EntryXml("c &amp; d.xml"));
  xml::TXmlDocument reader;
  TUpdateInfo list;
  // The text in body is needed again for ReadNames below, so this load must leave the caller's
  // string intact.
  LoadListFileString(reader, body);
  ReadUpdateList(reader, list);
  EXPECT_FALSE(reader.HasRoot());
  EXPECT_EQ(FileNames(list), ReadNames(body));
  // Agreement between the two ways of loading is not enough, since both could be wrong in the same
  // way; the literal names settle it.
  EXPECT_EQ(FileNames(list), (std::vector<std::string>{"a b.dds", "c & d.xml"}));
}

}  // namespace
}  // namespace vornak
