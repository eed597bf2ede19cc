// One key of an INI file on disk: reading never fails, writing keeps the rest of the file and
// either succeeds completely or leaves the file as it was.
#include "platform/ini/ini_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/ini/ini_text.h"
#include "tests/support/scratch_files.h"

namespace vornak::ini {
namespace {

using test::ReadBytes;
using test::RunAsNobody;
using test::TScratchDir;
using test::WriteBytes;

// directory_iterator gives names in no set order, so callers compare the whole list only where a
// single name is expected and otherwise check the count or emptiness. Listing the folder after a
// write also reveals any temporary file left next to the INI file.
std::vector<std::string> Entries(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

// The mask drops the file type bits and keeps the permission, setuid, setgid and sticky bits:
// 0100640 gives 0640. A failed stat records a failure and, with the struct zeroed, gives 0.
mode_t ModeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

TEST(IniFile, ReadGivesTheDefaultForMissingOrUnreadableFiles) {
  TScratchDir dir;
  WriteBytes(dir / "a.ini", "[CONFIG]\nSERVER = \"http://h/\" \n");
  std::filesystem::create_directory(dir / "folder.ini");
  ASSERT_EQ(::mkfifo((dir / "fifo.ini").c_str(), 0600), 0);

  EXPECT_EQ(ReadIniString(dir / "a.ini", "config", "server", "d"), "http://h/");
  EXPECT_EQ(ReadIniString(dir / "a.ini", "CONFIG", "FETISH", "d"), "d");
  EXPECT_EQ(ReadIniString(dir / "a.ini", "OTHER", "SERVER", "d"), "d");
  // Two different misses: here only the file is absent, on the next line its folder is absent too.
  EXPECT_EQ(ReadIniString(dir / "missing.ini", "CONFIG", "SERVER", "d"), "d");
  EXPECT_EQ(ReadIniString(dir / "missing/a.ini", "CONFIG", "SERVER", "d"), "d");
  EXPECT_EQ(ReadIniString(dir / "folder.ini", "CONFIG", "SERVER", "d"), "d");
  // A FIFO nobody writes to must not hang the reader.
  EXPECT_EQ(ReadIniString(dir / "fifo.ini", "CONFIG", "SERVER", "d"), "d");
}

TEST(IniFile, WriteCreatesANewFileWithTheUsualPermissions) {
  TScratchDir dir;
  const std::string path = dir / "new.ini";
  WriteIniString(path, "CONFIG", "FETISH", "0");
  EXPECT_EQ(ReadBytes(path), std::optional<std::string>("[CONFIG]\nFETISH=0\n"));
  // The umask can be read only by setting a new one, so it is cleared and put back at once. It
  // belongs to the whole process: a file created between the two calls would get unmasked
  // permissions. With a umask of 022 the expected mode is 0644.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(ModeOf(path), 0666 & ~mask);
  EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"new.ini"});
}

TEST(IniFile, WriteKeepsEveryOtherByteAndThePermissions) {
  TScratchDir dir;
  const std::string path = dir / "keep.ini";
  const std::string before =
      "; VORNAK updater\r\n\r\n[Window]\r\nLeft=10\r\n\r\n[config]\r\n  Server = http://h/ \r\n"
      "fetish=0\r\n; trailing comment\r\n\r\n[Z]\r\nk=v";
  const std::string after =
      "; VORNAK updater\r\n\r\n[Window]\r\nLeft=10\r\n\r\n[config]\r\n  Server = http://h/ \r\n"
      "fetish=1\r\n; trailing comment\r\n\r\n[Z]\r\nk=v";
  WriteBytes(path, before);
  // Under a umask of 022 a newly created file would get 0644, so finding 0640 after the write
  // shows that the mode came from the old file.
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);

  // CONFIG finds [config] and FETISH finds fetish; the line keeps the file's spelling and only its
  // value changes.
  WriteIniString(path, "CONFIG", "FETISH", "1");
  EXPECT_EQ(ReadBytes(path), std::optional<std::string>(after));
  EXPECT_EQ(ModeOf(path), 0640u);
  EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"keep.ini"});

  // A key the section lacks goes after its last key line, here fetish=1, so it lands before the
  // trailing comment and takes the file's CRLF.
  WriteIniString(path, "CONFIG", "NEW", "x");
  EXPECT_EQ(
      ReadBytes(path),
      std::optional<std::string>(
          "; VORNAK updater\r\n\r\n[Window]\r\nLeft=10\r\n\r\n[config]\r\n  Server = http://h/ "
          "\r\nfetish=1\r\nNEW=x\r\n; trailing comment\r\n\r\n[Z]\r\nk=v"));
}

TEST(IniFile, WriteReplacesTheFileInsteadOfRewritingIt) {
  // A reader holding the old file keeps seeing complete old content: the new content arrives by
  // rename, never by truncating and rewriting the file in place.
  TScratchDir dir;
  const std::string path = dir / "atomic.ini";
  WriteBytes(path, "[CONFIG]\nFETISH=0\n");
  struct stat before {};
  ASSERT_EQ(::stat(path.c_str(), &before), 0);
  // Opened before the write and read only after it, so the stream stays tied to the file that was
  // at the path at this moment.
  std::ifstream oldReader(path, std::ios::binary);

  WriteIniString(path, "CONFIG", "FETISH", "1");
  struct stat after {};
  ASSERT_EQ(::stat(path.c_str(), &after), 0);
  // The open reader keeps the old inode in use, so its number can't be given to the new file and
  // the two must differ after a rename.
  EXPECT_NE(before.st_ino, after.st_ino);
  const std::string oldContent((std::istreambuf_iterator<char>(oldReader)),
                               std::istreambuf_iterator<char>());
  EXPECT_EQ(oldContent, "[CONFIG]\nFETISH=0\n");
  EXPECT_EQ(ReadBytes(path), std::optional<std::string>("[CONFIG]\nFETISH=1\n"));
}

TEST(IniFile, WriteOfAnUnchangedValueLeavesTheFileAlone) {
  TScratchDir dir;
  const std::string path = dir / "same.ini";
  WriteBytes(path, "[CONFIG]\r\nFETISH=1\r\n");
  struct stat before {};
  ASSERT_EQ(::stat(path.c_str(), &before), 0);
  // Names in another letter case still count as the same key, so the stored 1 equals the new
  // value. An unchanged inode then shows that no new file was renamed over this one.
  WriteIniString(path, "config", "fetish", "1");
  struct stat after {};
  ASSERT_EQ(::stat(path.c_str(), &after), 0);
  EXPECT_EQ(before.st_ino, after.st_ino);
  EXPECT_EQ(ReadBytes(path), std::optional<std::string>("[CONFIG]\r\nFETISH=1\r\n"));
}

TEST(IniFile, WriteGoesThroughALink) {
  TScratchDir dir;
  std::filesystem::create_directory(dir / "real");
  WriteBytes(dir / "real/target.ini", "[CONFIG]\nFETISH=0\n");
  // Relative link targets are resolved from the folder holding the link, not from the working
  // directory.
  std::filesystem::create_symlink("real/target.ini", dir / "link.ini");
  // The target's folder exists but the target does not, so the write has to create real/absent.ini
  // and leave the link in place.
  std::filesystem::create_symlink("real/absent.ini", dir / "dangling.ini");

  WriteIniString(dir / "link.ini", "CONFIG", "FETISH", "1");
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.ini"));
  EXPECT_EQ(ReadBytes(dir / "real/target.ini"), std::optional<std::string>("[CONFIG]\nFETISH=1\n"));

  WriteIniString(dir / "dangling.ini", "CONFIG", "FETISH", "1");
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "dangling.ini"));
  EXPECT_EQ(ReadBytes(dir / "real/absent.ini"), std::optional<std::string>("[CONFIG]\nFETISH=1\n"));
  // Exactly target.ini and absent.ini: a temporary file left in the targets' folder would make it
  // three.
  EXPECT_EQ(Entries(dir / "real").size(), 2u);
}

TEST(IniFile, WriteFailsForAFolderAtThePathOrAMissingFolder) {
  TScratchDir dir;
  std::filesystem::create_directory(dir / "folder.ini");
  EXPECT_THROW(WriteIniString(dir / "folder.ini", "CONFIG", "FETISH", "1"), EIniWriteError);
  EXPECT_THROW(WriteIniString(dir / "missing/a.ini", "CONFIG", "FETISH", "1"), EIniWriteError);
  // Written out, the line BAD=KEY=1 would split at its first = and read as key BAD. The refusal
  // must also come before a.ini is created, as the listing below checks.
  EXPECT_THROW(WriteIniString(dir / "a.ini", "CONFIG", "BAD=KEY", "1"), EIniWriteError);
  EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"folder.ini"});
}

// Plain C strings end at their first NUL, so names or values holding a NUL byte can't be listed
// here; the text tests cover those.
struct RefusedCase {
  const char* section;
  const char* key;
  const char* value;
};

// Names the file could not hold so that they are found again, and values with a line break.
const RefusedCase kRefused[] = {
    {"CONFIG", "BAD=KEY", "1"},
    {" CONFIG", "FETISH", "1"},
    {"CONFIG", "FET\nISH", "1"},
    {"CONFIG", "FETISH", "1\r\n2"},
};

TEST(IniFile, ARefusedWriteCarriesTheTextRulesMessageAndLeavesTheFileAsItWas) {
  TScratchDir dir;
  const std::string path = dir / "a.ini";
  const std::string content = "[CONFIG]\nFETISH=0\n";
  WriteBytes(path, content);
  for (const RefusedCase& c : kRefused) {
    std::string expected;
    // The expected message is taken from SetIniValue itself, so its wording may change freely as
    // long as WriteIniString passes it on unaltered.
    try {
      SetIniValue(content, c.section, c.key, c.value, TLineEnding::Lf);
    } catch (const std::invalid_argument& e) {
      expected = e.what();
    }
    // An empty message would mean that SetIniValue accepted the row, leaving nothing to compare
    // with, so the test stops here.
    ASSERT_FALSE(expected.empty()) << c.section << " " << c.key << " " << c.value;
    try {
      WriteIniString(path, c.section, c.key, c.value);
      ADD_FAILURE() << "no error for " << c.section << " " << c.key << " " << c.value;
    } catch (const EIniWriteError& e) {
      EXPECT_EQ(std::string(e.what()), expected);
    }
    EXPECT_EQ(ReadBytes(path), std::optional<std::string>(content));
  }
  EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"a.ini"});
}

// What the write does as an unprivileged user: "ok" or the error's text.
std::string WriteAsNobody(const std::string& path, const std::string& value) {
  // Permission bits don't hold root back, so these cases need an ordinary user even when the tests
  // run as root. The error becomes text inside the callable, so that only a string has to be
  // returned.
  return RunAsNobody([&] {
    try {
      WriteIniString(path, "CONFIG", "FETISH", value);
      return std::string("ok");
    } catch (const EIniWriteError& e) {
      return std::string("EIniWriteError: ") + e.what();
    }
  });
}

TEST(IniFile, WriteIntoAFolderTheUserMayNotWriteFails) {
  TScratchDir dir;
  std::filesystem::create_directory(dir / "locked");
  // Mode 0555 lets a user list and enter the folder but not create entries, so neither new.ini nor
  // a temporary file can be made in it.
  ASSERT_EQ(::chmod((dir / "locked").c_str(), 0555), 0);
  const std::string result = WriteAsNobody(dir / "locked/new.ini", "1");
  // Searching backwards from position 0 can match only at the start, so this is a prefix test that
  // leaves the rest of the message open.
  EXPECT_EQ(result.rfind("EIniWriteError: ", 0), 0u) << result;
  EXPECT_TRUE(Entries(dir / "locked").empty());
}

TEST(IniFile, AFileTheUserMayNotWriteIsNotReplacedEvenInAWritableFolder) {
  TScratchDir dir;
  std::filesystem::create_directory(dir / "open");
  // In a folder open to everyone the system would let this user rename a new file over a read-only
  // one, so the refusal has to come from looking at the file's own permissions.
  ASSERT_EQ(::chmod((dir / "open").c_str(), 0777), 0);
  const std::string path = dir / "open/readonly.ini";
  WriteBytes(path, "[CONFIG]\nFETISH=0\n");
  ASSERT_EQ(::chmod(path.c_str(), 0444), 0);

  const std::string result = WriteAsNobody(path, "1");
  EXPECT_EQ(result.rfind("EIniWriteError: ", 0), 0u) << result;
  EXPECT_EQ(ReadBytes(path), std::optional<std::string>("[CONFIG]\nFETISH=0\n"));
  EXPECT_EQ(Entries(dir / "open"), std::vector<std::string>{"readonly.ini"});
}

TEST(IniFile, AWritableFileInALockedFolderIsRewrittenInPlace) {
  TScratchDir dir;
  std::filesystem::create_directory(dir / "locked");
  const std::string path = dir / "locked/shared.ini";
  WriteBytes(path, "[CONFIG]\r\nFETISH=0\r\nSERVER=http://a-long-address.example/\r\n");
  ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
  // The folder is locked only once the file is in it. The file stays writable while no entry can
  // be added beside it, so replacement by rename is ruled out.
  ASSERT_EQ(::chmod((dir / "locked").c_str(), 0555), 0);

  EXPECT_EQ(WriteAsNobody(path, "1"), "ok");
  EXPECT_EQ(ReadBytes(path),
            std::optional<std::string>(
                "[CONFIG]\r\nFETISH=1\r\nSERVER=http://a-long-address.example/\r\n"));
  // A shorter content leaves no stale bytes behind.
  EXPECT_EQ(RunAsNobody([&] {
              // The first write swaps one digit for another and keeps the length. This one
              // shortens the file by 29 bytes, so without truncation the old tail would follow the
              // new content.
              WriteIniString(path, "CONFIG", "SERVER", "x");
              return std::string("ok");
            }),
            "ok");
  EXPECT_EQ(ReadBytes(path), std::optional<std::string>("[CONFIG]\r\nFETISH=1\r\nSERVER=x\r\n"));
}

}  // namespace
}  // namespace vornak::ini
