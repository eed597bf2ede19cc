// Storing a downloaded body: the first-line rewrite of ".xml" bodies that begin with a byte order
// mark, and the old file replaced in one step or not at all.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <optional>
#include <string>
#include <string_view>

#include "platform/fs/replacing_file.h"
#include "run_test_support.h"
#include "update/run/store_file.h"

namespace vornak::testing {
namespace {

using namespace std::string_literals;

// The UTF-8 byte order mark, three bytes long. As a std::string it can be joined to a literal with
// +, which two literals could not be.
const std::string kBom = "\xEF\xBB\xBF";

// One row of the table below. The body and the expected content are strings, not views, because
// most are joined at run time and one holds a NUL byte.
struct TStoreCase {
  std::string_view name;
  std::string_view file;
  std::string body;
  std::optional<std::string> stored;  // nullopt: storing fails
};

// The rows fix the rule for a marked ".xml" body: bytes up to the first line end are kept, a CR
// there goes together with the byte after it, an LF takes their place, and the rest is copied as
// it is. So "<a\rbc\r\n" loses the CR and the "b" and becomes "<a\nc\r\n". A CR with no byte after
// it fails, and so does an ".xml" body too short to hold the three bytes of a mark.
TEST(SaveDownloadedFile, RewritesTheFirstLineOfMarkedXmlBodies) {
  const TStoreCase cases[] = {
      {"CR LF first line becomes LF", "a.xml", kBom + "<?\r\n<a/>\r\n", kBom + "<?\n<a/>\r\n"},
      {"LF first line unchanged", "a.xml", kBom + "<?\n<a/>\r\n", kBom + "<?\n<a/>\r\n"},
      {"byte after a lone CR is dropped", "a.xml", kBom + "<a\rbc\r\n", kBom + "<a\nc\r\n"},
      {"CR as the last byte fails", "a.xml", kBom + "<a\r", std::nullopt},
      {"no line end: copied whole", "a.xml", kBom + "<a/>", kBom + "<a/>"},
      {"just the mark", "a.xml", kBom, kBom},
      {"mark then CR LF", "a.xml", kBom + "\r\n", kBom + "\n"},
      {"extension in any case", "a.XmL", kBom + "x\r\ny", kBom + "x\ny"},
      {"no mark: unchanged", "a.xml", "<?\r\n<a/>\r\n", "<?\r\n<a/>\r\n"},
      {"other extension: unchanged", "a.png", kBom + "<?\r\n", kBom + "<?\r\n"},
      {"no extension: unchanged", "xml", kBom + "<?\r\n", kBom + "<?\r\n"},
      {"two-byte xml body fails", "a.xml", "<a", std::nullopt},
      {"empty xml body fails", "a.xml", "", std::nullopt},
      {"three-byte xml body", "a.xml", "<a>", "<a>"},
      {"empty image stored empty", "a.png", "", ""},
      {"two-byte image stored", "a.png", "\x89P", "\x89P"},
      {"NUL bytes kept", "b.bin", "a\0b\r\n"s, "a\0b\r\n"s},
  };
  // Each row gets a fresh folder, so a file found afterwards can only come from this row's store.
  for (const TStoreCase& c : cases) {
    TTempDir dir;
    const std::string path = dir / std::string(c.file);
    http::TBodyBuffer body = BodyOf(c.body);
    body.Seek(1);  // the position it is handed over with does not matter
    const bool stored = SaveDownloadedFile(body, path);
    EXPECT_EQ(stored, c.stored.has_value()) << c.name;
    // For a row that must fail, both sides are nullopt: not even a partial file may appear at the
    // path.
    EXPECT_EQ(ReadFile(path), c.stored) << c.name;
    EXPECT_FALSE(Exists(fs::TemporaryPathFor(path))) << c.name;
  }
}

// The two-byte body tells the cases apart: it would fail as ".xml", as in the table above, so
// storing it shows that the folder's name was not taken for the file's extension.
TEST(SaveDownloadedFile, DotInAFolderIsNoExtension) {
  TTempDir dir;
  MakeDir(dir / "data.xml");
  http::TBodyBuffer body = BodyOf("<a");
  EXPECT_TRUE(SaveDownloadedFile(body, dir / "data.xml/readme"));
  EXPECT_EQ(ReadFile(dir / "data.xml/readme"), "<a");
}

TEST(SaveDownloadedFile, BodiesOverManySegments) {
  // The first line ends in the second segment, so the rewrite crosses a segment boundary; the
  // rest spans a third.
  const std::size_t segment = http::TBodyBuffer::kSegmentSize;
  // The mark takes 3 bytes and the x's segment + 10, so the CR stands at offset segment + 13 and
  // its LF right behind it.
  std::string first = kBom + std::string(segment + 10, 'x') + "\r\n";
  std::string rest;
  for (std::size_t i = 0; rest.size() < 2 * segment; ++i) rest += static_cast<char>('a' + i % 26);
  // These later CR LF pairs must come through unchanged, since only the first line end is
  // rewritten.
  rest += "\r\nend\r\n";
  http::TBodyBuffer body;
  // Appended in odd pieces, as a transfer does.
  const std::string whole = first + rest;
  for (std::size_t at = 0; at < whole.size(); at += 65537) {
    body.Append(whole.data() + at, std::min<std::size_t>(65537, whole.size() - at));
  }
  TTempDir dir;
  ASSERT_TRUE(SaveDownloadedFile(body, dir / "big.xml"));
  const std::string expected = kBom + std::string(segment + 10, 'x') + "\n" + rest;
  const std::optional<std::string> stored = ReadFile(dir / "big.xml");
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(stored->size(), expected.size());
  // Compared inside EXPECT_TRUE so that a mismatch does not print both bodies in full; the size
  // check before it gives a first hint.
  EXPECT_TRUE(*stored == expected);

  // The same buffer is stored a second time under another extension. Getting all of its bytes
  // back, the first CR included, shows that the rewrite changed only what was written and not the
  // buffer.
  body.Rewind();
  ASSERT_TRUE(SaveDownloadedFile(body, dir / "big.bin"));
  const std::optional<std::string> unchanged = ReadFile(dir / "big.bin");
  ASSERT_TRUE(unchanged.has_value());
  EXPECT_TRUE(*unchanged == whole);
}

TEST(SaveDownloadedFile, FailsWithoutAPlaceToStore) {
  TTempDir dir;
  http::TBodyBuffer body = BodyOf("content");
  EXPECT_FALSE(SaveDownloadedFile(body, dir / "missing/a.png")) << "missing folder";
  // Path() ends with a separator, so nothing is left to serve as a file name.
  EXPECT_FALSE(SaveDownloadedFile(body, dir.Path())) << "no file name";
  EXPECT_FALSE(SaveDownloadedFile(body, "")) << "empty path";
  // The folder is given a file so that the check can also tell whether its contents survived the
  // refused store.
  MakeDir(dir / "folder.png");
  WriteFile(dir / "folder.png/inside", "kept");
  EXPECT_FALSE(SaveDownloadedFile(body, dir / "folder.png")) << "a folder is not replaced";
  EXPECT_EQ(ReadFile(dir / "folder.png/inside"), "kept");
  EXPECT_FALSE(Exists(dir / ".folder.png.vornakupd-part"));
}

TEST(SaveDownloadedFile, FailedStoreLeavesTheOldFile) {
  TTempDir dir;
  const std::string path = dir / "a.xml";
  WriteFile(path, "old content");
#ifndef _WIN32
  // Bits unlike the usual 0644 of a new file, so that a file put in the old one's place would
  // show.
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
#endif
  http::TBodyBuffer body = BodyOf(kBom + "<a\r");  // fails after the temporary file was written
  EXPECT_FALSE(SaveDownloadedFile(body, path));
  EXPECT_EQ(ReadFile(path), "old content");
#ifndef _WIN32
  EXPECT_EQ(ModeOf(path) & 07777, 0640u);
#endif
  EXPECT_FALSE(Exists(dir / ".a.xml.vornakupd-part"));
}

// Permission bits, links, FIFOs and a file-size limit in a forked child: POSIX only.
#ifndef _WIN32

TEST(SaveDownloadedFile, KeepsTheReplacedFilesPermissionBits) {
  TTempDir dir;
  // The umask belongs to the whole process, so the old one is put back at the end. Under 022 a
  // file created with 0666 comes out as 0644, so the 0666 round passes only if the bits are set
  // apart from creation.
  const mode_t oldMask = ::umask(022);
  // 0400 denies writing even to the owner, yet the store must succeed: replacing a file by rename
  // needs write permission on the folder, not on the file.
  for (const mode_t mode : {0600u, 0666u, 0755u, 0400u}) {
    const std::string path = dir / "f.png";
    WriteFile(path, "old");
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
    http::TBodyBuffer body = BodyOf("new");
    EXPECT_TRUE(SaveDownloadedFile(body, path)) << std::oct << mode;
    EXPECT_EQ(ReadFile(path), "new");
    EXPECT_EQ(ModeOf(path) & 07777, mode) << std::oct << mode;
    ::unlink(path.c_str());
  }
  // A new file gets the usual default: 0666 less the umask.
  ::umask(027);
  http::TBodyBuffer body = BodyOf("new");
  EXPECT_TRUE(SaveDownloadedFile(body, dir / "fresh.png"));
  // 0666 without the bits of 027 is 0640.
  EXPECT_EQ(ModeOf(dir / "fresh.png") & 07777, 0640u);
  ::umask(oldMask);
}

TEST(SaveDownloadedFile, ReplacesALinkWithoutWritingThroughIt) {
  TTempDir dir;
  MakeDir(dir / "outside");
  WriteFile(dir / "outside/victim.txt", "must stay");
  MakeDir(dir / "tree");
  // A relative link target is resolved from the folder holding the link, so from "tree" this leads
  // to outside/victim.txt.
  ASSERT_EQ(::symlink("../outside/victim.txt", (dir / "tree/a.png").c_str()), 0);
  // A link planted at the temporary name is not written through either.
  ASSERT_EQ(::symlink("../outside/victim.txt", (dir / "tree/.a.png.vornakupd-part").c_str()), 0);
  http::TBodyBuffer body = BodyOf("downloaded");
  EXPECT_TRUE(SaveDownloadedFile(body, dir / "tree/a.png"));
  EXPECT_TRUE(S_ISREG(ModeOf(dir / "tree/a.png")));
  EXPECT_EQ(ReadFile(dir / "tree/a.png"), "downloaded");
  EXPECT_EQ(ReadFile(dir / "outside/victim.txt"), "must stay");
  EXPECT_FALSE(Exists(dir / "tree/.a.png.vornakupd-part"));
}

TEST(SaveDownloadedFile, ReplacesAFifoWithoutOpeningIt) {
  TTempDir dir;
  const std::string path = dir / "pipe.png";
  ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
  ::alarm(120);  // a store that opened the FIFO would block forever: end the test run instead
  http::TBodyBuffer body = BodyOf("data");
  EXPECT_TRUE(SaveDownloadedFile(body, path));
  ::alarm(0);
  ASSERT_TRUE(S_ISREG(ModeOf(path))) << "reading a FIFO here would block";
  EXPECT_EQ(ReadFile(path), "data");
}

TEST(SaveDownloadedFile, FileSizeLimitLeavesTheOldFile) {
  TTempDir dir;
  const std::string path = dir / "big.png";
  WriteFile(path, "old content");
  // The limit holds for the whole process, and a lowered hard limit cannot be raised again without
  // privileges, so it is set in a child. The child hands back only a word, and the files are
  // checked here in the parent.
  const std::string result = RunInChild(
      [&] {
        ::signal(SIGXFSZ, SIG_IGN);
        // With SIGXFSZ ignored, a write past the limit returns an error instead of killing the
        // process. The body of 65536 bytes meets it after 4096, in the middle of the store.
        const rlimit limit{4096, 4096};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return std::string("setrlimit failed");
        http::TBodyBuffer body = BodyOf(std::string(64 * 1024, 'x'));
        return std::string(SaveDownloadedFile(body, path) ? "stored" : "failed");
      },
      false);
  EXPECT_EQ(result, "failed");
  EXPECT_EQ(ReadFile(path), "old content");
  EXPECT_FALSE(Exists(dir / ".big.png.vornakupd-part"));
}

#endif  // !_WIN32

// The temporary name stays in the target's folder, and so normally on the same file system, which
// a rename in one step needs. A path without a file name gives an empty result.
TEST(ReplacingFile, TemporaryNameBesideTheTarget) {
  EXPECT_EQ(fs::TemporaryPathFor("/a/b/file.png"), "/a/b/.file.png.vornakupd-part");
  EXPECT_EQ(fs::TemporaryPathFor("file.png"), ".file.png.vornakupd-part");
  EXPECT_EQ(fs::TemporaryPathFor("/a/b/"), "");
  EXPECT_EQ(fs::TemporaryPathFor(""), "");
}

TEST(ReplacingFile, LongNamesGetATemporaryNameWithinTheLimit) {
  const std::string longest_plain(239, 'a');  // "." + 239 + ".vornakupd-part" = 255 bytes
  EXPECT_EQ(fs::TemporaryPathFor("/d/" + longest_plain),
            "/d/." + longest_plain + ".vornakupd-part");

  // A name of 245 bytes would need 1 + 245 + 15 = 261 for its temporary. The two names differ only
  // at their 241st byte, beyond the 239 that fit, so merely cutting them short would give both the
  // same temporary.
  const std::string first = std::string(240, 'b') + "1.png";
  const std::string second = std::string(240, 'b') + "2.png";
  const std::string first_temporary = fs::TemporaryPathFor("/d/" + first);
  const std::string second_temporary = fs::TemporaryPathFor("/d/" + second);
  // The 3 bytes taken off are the "/d/" in front of the name.
  EXPECT_EQ(first_temporary.size() - 3, 255u);
  EXPECT_EQ(first_temporary.substr(0, 4), "/d/.");
  EXPECT_EQ(first_temporary.substr(first_temporary.size() - 15), ".vornakupd-part");
  EXPECT_NE(first_temporary, second_temporary);  // same beginning, different names
  // A later run finds a leftover temporary by working out its name again, so the name may depend
  // on nothing but the path.
  EXPECT_EQ(first_temporary, fs::TemporaryPathFor("/d/" + first));  // the same every time
}

TEST(SaveDownloadedFile, StoresAFileWithALongName) {
  // 239 is the longest name that keeps the plain temporary form, 245 needs the shortened one, and
  // 255 is the usual limit for a file name itself.
  for (const std::size_t length : {239u, 245u, 255u}) {
    TTempDir dir;
    const std::string path = dir / (std::string(length - 4, 'n') + ".png");
    http::TBodyBuffer body = BodyOf("long");
    EXPECT_TRUE(SaveDownloadedFile(body, path)) << length;
    EXPECT_EQ(ReadFile(path), std::optional<std::string>("long")) << length;
    EXPECT_FALSE(Exists(fs::TemporaryPathFor(path))) << length;
  }
}

// If the leftover were written over without being emptied, its tail would follow the three bytes
// of "new" in the stored file.
TEST(SaveDownloadedFile, ATemporaryLeftAtItsNameIsReplacedWhole) {
  TTempDir dir;
  WriteFile(dir / ".f.png.vornakupd-part", "left by a run that was cut off, longer than the body");
  http::TBodyBuffer body = BodyOf("new");
  EXPECT_TRUE(SaveDownloadedFile(body, dir / "f.png"));
  EXPECT_EQ(ReadFile(dir / "f.png"), std::optional<std::string>("new"));
  EXPECT_FALSE(Exists(dir / ".f.png.vornakupd-part"));
}

TEST(ReplacingFile, StaleTemporaryIsRemoved) {
  TTempDir dir;
  WriteFile(dir / ".f.png.vornakupd-part", "left by a run that was cut off");
  fs::RemoveStaleTemporary(dir / "f.png");
  EXPECT_FALSE(Exists(dir / ".f.png.vornakupd-part"));
  fs::RemoveStaleTemporary(dir / "f.png");  // nothing there: no error
  // A missing folder must be no error either.
  fs::RemoveStaleTemporary(dir / "missing/f.png");
}

// The object goes out of scope without a commit, and its destructor has to remove the temporary
// file. Until then the new bytes are only in that file, so the target keeps its old content.
TEST(ReplacingFile, DroppedBeforeCommitLeavesNothing) {
  TTempDir dir;
  WriteFile(dir / "f.png", "old");
  {
    fs::TReplacingFile file;
    ASSERT_TRUE(file.Open(dir / "f.png"));
    EXPECT_TRUE(Exists(dir / ".f.png.vornakupd-part"));
    EXPECT_TRUE(file.Write("new"));
  }
  EXPECT_EQ(ReadFile(dir / "f.png"), "old");
  EXPECT_FALSE(Exists(dir / ".f.png.vornakupd-part"));
}

}  // namespace
}  // namespace vornak::testing
