// The Windows side of the local file system: paths joined with "\" and the list's spelling kept
// (the file system ignores letter case), names as 8-bit text in the ANSI code page, Windows error
// codes, the digest's shared read-write opening, replacement with MoveFileExW, INI files and
// --dir.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "app/settings.h"
#include "platform/fs/io_error.h"
#include "platform/fs/local_files.h"
#include "platform/fs/program_folder.h"
#include "platform/fs/replacing_file.h"
#include "platform/ini/ini_file.h"
#include "run_test_support.h"
#include "update/hash/file_digest.h"
#include "update/hash/hash.h"
#include "update/run/local_path.h"
#include "update/run/path_text.h"
#include "update/run/store_file.h"
#include "update/run/update_run.h"

namespace vornak::testing {
namespace {

// RFC 1321's test suite and the usual million "a".
constexpr std::string_view kMd5MessageDigest = "f96b697d7cb7938d525a2f31aaf161d0";
// Expected digest for 1,000,000 bytes of "a", the one long input in KnownDigestsOverSeveralReads.
constexpr std::string_view kMd5MillionA = "7707d6ae4e027c70eea2a935c2296f21";

std::string Url(const std::string& serverRelative) {
  return std::string(kServerBase) + serverRelative;
}

// Closes a handle the test opened.
class THandleGuard {
 public:
  // Takes ownership of the handle. CreateFileA reports failure as INVALID_HANDLE_VALUE, not null,
  // so that value may be passed in and the destructor then closes nothing; callers check Valid()
  // before relying on the hold.
  explicit THandleGuard(HANDLE handle) : handle_(handle) {}
  ~THandleGuard() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }
  // A copy would close the same handle a second time.
  THandleGuard(const THandleGuard&) = delete;
  THandleGuard& operator=(const THandleGuard&) = delete;
  bool Valid() const { return handle_ != INVALID_HANDLE_VALUE; }

 private:
  HANDLE handle_;
};

// Turns a thrown hash error into text such as "error 8: File open error", so that a digest, an
// empty result and a failure can all be compared with a plain EXPECT_EQ.
std::string DigestOrError(const std::string& path) {
  try {
    return FileDigestText(path);
  } catch (const EHashError& error) {
    return "error " + std::to_string(error.Code()) + ": " + error.what();
  }
}

// One name on disk in the folder, read with the wide API: what the file system really holds.
std::vector<std::wstring> WideNamesIn(const std::string& folder) {
  std::vector<std::wstring> names;
  std::wstring pattern;
  // Each byte becomes one wide character with no code page conversion, so the folder path itself
  // has to be ASCII; the names found in it may hold other letters. The step through unsigned char
  // keeps a byte of 0x80 or more from being sign-extended.
  for (const char c : folder) pattern += static_cast<wchar_t>(static_cast<unsigned char>(c));
  // The star is added straight to the path, so the folder must end with a separator: "C:\t\"
  // searches "C:\t\*", while "C:\t" would search for siblings whose names begin with "t".
  pattern += L"*";
  WIN32_FIND_DATAW found{};
  HANDLE search = FindFirstFileW(pattern.c_str(), &found);
  // A search that cannot start gives an empty list, the same result as a folder with nothing in
  // it.
  if (search == INVALID_HANDLE_VALUE) return names;
  // FindFirstFileW has already filled in the first entry, so it is handled before FindNextFileW is
  // asked for another.
  do {
    const std::wstring name = found.cFileName;
    if (name != L"." && name != L"..") names.push_back(name);
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return names;
}

// The order of a directory search depends on the file system, so names are sorted before
// comparison. The order is by character code, which puts capitals first: "Images" comes before
// "vornak".
std::vector<std::wstring> Sorted(std::vector<std::wstring> names) {
  std::sort(names.begin(), names.end());
  return names;
}

// A non-ASCII letter the ANSI code page can hold, as the code page's bytes, with the letter
// itself: Hangul under code page 949, else a Latin letter (code page 1252 and its kin).
struct TAnsiLetter {
  // One byte or more: a Hangul syllable takes two bytes in code page 949, the Latin letter one
  // byte in 1252.
  std::string bytes;
  std::wstring wide;
};

// Tries the Hangul letter first, then the Latin one, and returns the first that the ANSI code page
// holds exactly. Under 1252 the Hangul letter is lossy, so the Latin one is used. With neither,
// the result is empty and the tests that need it skip themselves.
std::optional<TAnsiLetter> AnsiLetter() {
  for (const wchar_t* letter : {L"\uD55C", L"\u00E9"}) {
    BOOL lossy = FALSE;
    char bytes[8] = {};
    // WC_NO_BEST_FIT_CHARS stops Windows from quietly putting a similar letter in place of a
    // missing one, which would not set the lossy flag. The length of 1 leaves the terminator out,
    // so the returned length counts the letter's bytes alone.
    const int length = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, letter, 1, bytes,
                                           sizeof bytes, nullptr, &lossy);
    if (length > 0 && !lossy) return TAnsiLetter{std::string(bytes, length), letter};
  }
  return std::nullopt;
}

TEST(WindowsLocalPath, JoinedWithBackslashesInTheListsSpelling) {
  struct TCase {
    std::string_view name;
    std::string_view localPath;
    std::string_view fileName;
    std::string_view expected;
  };
  const TCase cases[] = {
      {"slashes", "images/icons/", "a.png", "C:\\addon\\images\\icons\\a.png"},
      {"backslashes", "images\\maps\\", "m.png", "C:\\addon\\images\\maps\\m.png"},
      {"folder in the file name", "images/", "icons\\i.png", "C:\\addon\\images\\icons\\i.png"},
      {"top level", "", "eq2ui_mainhud_map.xml", "C:\\addon\\eq2ui_mainhud_map.xml"},
      {"letter case kept", "UI/Default/", "EQ2UI_MainHUD_Map.xml",
       "C:\\addon\\UI\\Default\\EQ2UI_MainHUD_Map.xml"},
      {"doubled separators collapse", "a//b/", "c", "C:\\addon\\a\\b\\c"},
  };
  TLocalPaths paths("C:\\addon\\");
  for (const TCase& c : cases) {
    EXPECT_EQ(paths.LocalPath(c.localPath, c.fileName), c.expected) << c.name;
  }
}

TEST(WindowsLocalPath, FilesAreFoundWhateverTheirLetterCase) {
  TTempDir dir;
  MakeDir(dir / "Images");
  MakeDir(dir / "Images/Icons");
  WriteFile(dir / "Images/Icons/Arrow.png", "abc");
  WriteFile(dir / "Images/Icons/Old.png", "old");
  TFakeHost host(dir.Path());
  // Both entries list the digest of "abc". Arrow.png already holds that and should match without a
  // download; Old.png holds "old" and has to be fetched, so its body alone is served below.
  host.ServeList(ListXml({{"arrow.png", std::string(kMd5Abc), "images/icons/", "i/"},
                          {"OLD.PNG", std::string(kMd5Abc), "IMAGES\\ICONS\\", "i/"}}));
  host.Serve(Url("i/OLD%2EPNG"), "abc");
  RunUpdate(host);
  // The log shows the list's spelling; the file system finds the files and folders as they are.
  const std::vector<std::string> texts = {"Download Update information files...",
                                          dir / "images/icons/arrow.png - Matched",
                                          dir / "IMAGES/ICONS/OLD.PNG - Updated", "Done."};
  EXPECT_EQ(host.Texts(), texts);
  EXPECT_EQ(ReadFile(dir / "Images/Icons/Old.png"), "abc");
  // The replaced file is expected to keep the spelling it had on disk, Old.png, although the list
  // and the log say OLD.PNG.
  EXPECT_EQ(Sorted(WideNamesIn(dir / "Images/Icons/")),
            (std::vector<std::wstring>{L"Arrow.png", L"Old.png"}))
      << "no second spelling of a file";
  EXPECT_EQ(Sorted(WideNamesIn(dir.Path())), (std::vector<std::wstring>{L"Images", L"vornak"}))
      << "the standard folders are the ones there, in any letter case";
}

TEST(WindowsFileNames, AreAnsiCodePageText) {
  const std::optional<TAnsiLetter> letter = AnsiLetter();
  if (!letter) GTEST_SKIP() << "the ANSI code page holds neither letter";
  TTempDir dir;
  const std::string name = letter->bytes + ".png";
  const std::wstring wideName = letter->wide + L".png";

  // Stored through the wide API after conversion from the code page...
  http::TBodyBuffer body = BodyOf("abc");
  // An assertion, since the lookups below mean nothing unless the file was stored.
  ASSERT_TRUE(SaveDownloadedFile(body, dir / name));
  EXPECT_EQ(WideNamesIn(dir.Path()), std::vector<std::wstring>{wideName});
  // ...and found and read through the ANSI API under the same name.
  EXPECT_TRUE(fs::FileExists(dir / name));
  EXPECT_EQ(DigestOrError(dir / name), kMd5Abc);

  const std::string folder = letter->bytes + "dir";
  EXPECT_EQ(MakeDirectoryError(dir / folder), "made");
  EXPECT_TRUE(fs::IsDirectory(dir / folder));
  // One file and one folder: a leftover temporary file would make this three.
  EXPECT_EQ(WideNamesIn(dir.Path()).size(), 2u);
}

TEST(WindowsFileNames, ListBytesAreRequestedAndStoredAsTheCodePagesText) {
  const std::optional<TAnsiLetter> letter = AnsiLetter();
  if (!letter) GTEST_SKIP() << "the ANSI code page holds neither letter";
  TTempDir dir;
  const std::string name = letter->bytes + ".png";
  TFakeHost host(dir.Path());
  host.ServeList(ListXml({{name, std::string(kMd5A), "images/maps/", "maps/"}}));
  // The address is built from the name's code page bytes, the same bytes the list carries, not
  // from a UTF-8 form of the letter.
  host.Serve(Url("maps/" + UrlEncodeName(name)), "a");
  RunUpdate(host);
  EXPECT_EQ(host.Texts(),
            (std::vector<std::string>{"Download Update information files...",
                                      dir / ("images/maps/" + name + " - Updated"), "Done."}));
  EXPECT_EQ(WideNamesIn(dir / "images/maps/"), std::vector<std::wstring>{letter->wide + L".png"});
}

TEST(WindowsErrors, DirectoryCreationGivesTheSystemsCode) {
  TTempDir dir;
  WriteFile(dir / "images", "a file in the way");
  const struct {
    std::string_view name;
    std::string path;
    std::string text;
  } cases[] = {
      {"new folder", dir / "new", "made"},
      {"folder there already", dir / "new", "I/O error 183"},
      {"file in the way", dir / "images", "I/O error 183"},
      {"missing parent", dir / "missing/child", "Invalid filename"},
      {"file as the parent", dir / "images/child", "Invalid filename"},
  };
  // The order of the cases matters: the first makes "new" and the second finds it there. 183 is
  // ERROR_ALREADY_EXISTS, which Windows gives whether a folder or a file holds the name.
  for (const auto& c : cases) {
    EXPECT_EQ(MakeDirectoryError(c.path), c.text) << c.name;
  }
}

TEST(WindowsDigest, KnownDigestsOverSeveralReads) {
  TTempDir dir;
  const struct {
    std::string_view name;
    std::string content;
    std::string_view digest;
  } cases[] = {
      {"empty", "", kMd5Empty},
      {"abc", "abc", kMd5Abc},
      {"message digest", "message digest", kMd5MessageDigest},
      {"a million a", std::string(1000000, 'a'), kMd5MillionA},
  };
  for (const auto& c : cases) {
    WriteFile(dir / "f.bin", c.content);
    EXPECT_EQ(DigestOrError(dir / "f.bin"), c.digest) << c.name;
  }
  // A missing file gives an empty digest rather than an exception, unlike a file that is there but
  // cannot be opened.
  EXPECT_EQ(DigestOrError(dir / "missing.bin"), "") << "no file, no digest";
  MakeDir(dir / "folder.bin");
  EXPECT_EQ(DigestOrError(dir / "folder.bin"), "") << "a folder is no file";
}

TEST(WindowsDigest, OpensReadWriteSharingReadAndWrite) {
  TTempDir dir;
  const std::string path = dir / "held.png";
  WriteFile(path, "abc");
  const struct {
    std::string_view name;
    DWORD access;
    DWORD share;
    std::string expected;
  } cases[] = {
      {"another writer that shares", GENERIC_READ | GENERIC_WRITE,
       FILE_SHARE_READ | FILE_SHARE_WRITE, std::string(kMd5Abc)},
      {"a reader that lets others read only", GENERIC_READ, FILE_SHARE_READ,
       "error 8: File open error"},
      {"an exclusive holder", GENERIC_READ, 0, "error 8: File open error"},
  };
  for (const auto& c : cases) {
    // Windows checks sharing both ways: the new opening's access must be allowed by the holder,
    // and the holder's access by the new opening. A holder that shares reading alone therefore
    // blocks a read-write opening, while a writer sharing both does not. The guard closes at the
    // end of each round, so that the next holder, the exclusive one included, can open the file.
    THandleGuard held(CreateFileA(path.c_str(), c.access, c.share, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(held.Valid()) << c.name;
    EXPECT_EQ(DigestOrError(path), c.expected) << c.name;
  }
  EXPECT_EQ(DigestOrError(path), kMd5Abc) << "free again";
}

TEST(WindowsReplace, MovesTheNewFileIntoPlace) {
  TTempDir dir;
  WriteFile(dir / "old.png", "old");
  const struct {
    std::string_view name;
    std::string path;
  } cases[] = {{"over a file", dir / "old.png"}, {"where no file is", dir / "new.png"}};
  for (const auto& c : cases) {
    http::TBodyBuffer body = BodyOf("stored");
    EXPECT_TRUE(SaveDownloadedFile(body, c.path)) << c.name;
    EXPECT_EQ(ReadFile(c.path), "stored") << c.name;
    EXPECT_FALSE(Exists(fs::TemporaryPathFor(c.path))) << c.name;
  }
}

TEST(WindowsReplace, AFileThatCannotBeReplacedStaysAsItWas) {
  TTempDir dir;
  const std::string path = dir / "busy.png";
  WriteFile(path, "old");
  {
    // Open without delete sharing: Windows refuses to replace it.
    THandleGuard held(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    // Without the hold the replacement would succeed and the test would prove nothing.
    ASSERT_TRUE(held.Valid());
    http::TBodyBuffer body = BodyOf("new");
    EXPECT_FALSE(SaveDownloadedFile(body, path));
  }
  EXPECT_EQ(ReadFile(path), "old");
  EXPECT_FALSE(Exists(fs::TemporaryPathFor(path)));
}

TEST(WindowsIni, NewFilesHaveCrLfAndOthersKeepTheirLines) {
  TTempDir dir;
  const std::string path = dir / "vornakupd.ini";
  EXPECT_EQ(ini::ReadIniString(path, "CONFIG", "FETISH", "none"), "none");
  SaveSettings(path, true);
  EXPECT_EQ(ReadFile(path), "[CONFIG]\r\nFETISH=1\r\n");
  EXPECT_TRUE(LoadSettings(path));

  // The profile service writes the whole file back with CR LF endings.
  WriteFile(path, "; mine\n[Other]\nkey=value\n[config]\nfetish=2\nSERVER=http://h/\n");
  // Section and key are matched in any letter case: the value under "[config]" goes from
  // "fetish=2" to "fetish=0", the spelling stays, and no second "[CONFIG]" section is added.
  SaveSettings(path, false);
  EXPECT_EQ(ReadFile(path),
            "; mine\r\n[Other]\r\nkey=value\r\n[config]\r\nfetish=0\r\nSERVER=http://h/\r\n");
  EXPECT_EQ(LoadServerSetting(path), "http://h/");
}

TEST(WindowsIni, AReadOnlyFileIsNotWritten) {
  TTempDir dir;
  const std::string path = dir / "vornakupd.ini";
  WriteFile(path, "[CONFIG]\r\nFETISH=0\r\n");
  ASSERT_TRUE(SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY));
  try {
    SaveSettings(path, true);
    // Reached when SaveSettings returns without throwing, which would otherwise let the test pass
    // unnoticed.
    ADD_FAILURE() << "no error";
  } catch (const ESettingsError& error) {
    EXPECT_EQ(std::string(error.what()), "Unable to write to " + path);
  }
  // Windows refuses to delete a read-only file, so the attribute is taken off again once the write
  // has been tried.
  SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(ReadFile(path), "[CONFIG]\r\nFETISH=0\r\n");
}

TEST(WindowsProgramDir, DirOptionBecomesAnAbsoluteFolderWithABackslash) {
  TTempDir dir;
  MakeDir(dir / "addon");
  const std::string expected = dir / "addon\\";
  const struct {
    std::string_view name;
    std::string option;
  } cases[] = {
      {"as given", dir / "addon"},
      {"trailing backslash", dir / "addon\\"},
      {"slashes", dir.Path() + "addon/"},
      {"dot-dot", dir / "addon\\..\\addon"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ProgramDirectory(c.option), expected) << c.name;
  }
  // Relative to the current folder.
  char current[MAX_PATH + 1] = {};
  ASSERT_GT(GetCurrentDirectoryA(MAX_PATH, current), 0u);
  ASSERT_TRUE(SetCurrentDirectoryA(dir.Path().c_str()));
  const std::string relative = ProgramDirectory(std::string("addon"));
  // The current folder belongs to the whole process, so it is put back before the result is
  // checked. Windows also will not remove a folder while it is some process's current one.
  SetCurrentDirectoryA(current);
  EXPECT_EQ(relative, expected);
  // A folder that does not exist is an error; the path is absolute, so the restored current folder
  // plays no part.
  EXPECT_THROW(ProgramDirectory(dir / "missing"), std::runtime_error);
}

}  // namespace
}  // namespace vornak::testing
