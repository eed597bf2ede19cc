// Whole passes over real temporary add-on folders, with a fake host in place of the window and
// the server.
#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/fs/io_error.h"
#include "platform/text/system_text.h"
#include "run_test_support.h"
#include "update/run/local_path.h"
#include "update/run/own_files.h"
#include "update/run/pass_profile.h"
#include "update/run/path_text.h"
#include "update/run/update_run.h"

namespace vornak::testing {
namespace {

// The pass shows this line first, in green, even when the list then cannot be fetched. The tests
// compare it as a whole string, so a change of wording in the log has to be made here too.
const std::string kOpening = "Download Update information files...";
const std::string kBom = "\xEF\xBB\xBF";

// Joins the two parts without escaping anything, so callers pass the name as it appears in the
// request: new.png under img/ is written "img/new%2Epng". A test that takes its names from a table
// runs them through UrlEncodeName first.
std::string Url(const std::string& serverRelative) {
  return std::string(kServerBase) + serverRelative;
}

// Compares whole strings, so an event has to be spelled out in full: "label 1 of 8" is not found
// by looking for "label 1".
bool Contains(const std::vector<std::string>& items, const std::string& item) {
  return std::find(items.begin(), items.end(), item) != items.end();
}

// One list of eight entries, each set up to end differently. What is on disk, the listed digest
// and what the host serves decide the outcome: old.png holds "old" and is listed with the digest
// of "abc", so it is fetched, while present.txt holds "a" but is listed as EXIST, so its contents
// do not matter. Nothing is served for gone.png, which gives "Not Found".
TEST(RunUpdate, EveryOutcomeOfTheTable) {
  TTempDir dir;
  MakeDir(dir / "images");
  WriteFile(dir / "images/same.png", "abc");
  WriteFile(dir / "images/present.txt", "a");
  WriteFile(dir / "images/old.png", "old");
  WriteFile(dir / "images/eq2ui_mainhud_map.xml", "my own layout");
  TFakeHost host(dir.Path());
  host.protection = true;
  host.ServeList(ListXml({
      {"same.png", std::string(kMd5Abc), "images/", "img/"},
      {"present.txt", "EXIST", "images/", "img/"},
      {"absent.txt", "exist", "images/", "img/"},
      {"new.png", std::string(kMd5A), "images/", "img/"},
      {"old.png", std::string(kMd5Abc), "images/", "img/"},
      {"gone.png", std::string(kMd5A), "images/", "img/"},
      {"lost.png", std::string(kMd5A), "nofolder/", "img/"},
      {"eq2ui_mainhud_map.xml", std::string(kMd5Abc), "images/", "ui/"},
  }));
  host.Serve(Url("img/absent%2Etxt"), "now here");
  host.Serve(Url("img/new%2Epng"), "a");
  host.Serve(Url("img/old%2Epng"), "abc");
  host.Serve(Url("img/lost%2Epng"), "a");
  // The line the log shows while each transfer runs.
  std::vector<TLine> duringTransfer;
  // The hook sees a "get" event when the transfer's line is already in the log, so the last line
  // at that moment is the bare path without an outcome. The list's own request is left out because
  // it has no such line; the last line then is still the opening one.
  host.hook = [&](const std::string& event) {
    if (event.starts_with("get ") && event != "get " + kListAddress) {
      duringTransfer.push_back(host.lines.back());
    }
  };

  RunUpdate(host);

  const std::string images = dir / "images/";
  const std::vector<TLine> expected = {
      {clNoticeGreen, kOpening},
      {clBlack, images + "same.png - Matched"},
      {clBlack, images + "present.txt - Exist"},
      {clBlue, images + "absent.txt - Updated"},
      {clBlue, images + "new.png - Updated"},
      {clBlue, images + "old.png - Updated"},
      {clRed, images + "gone.png - Not Found"},
      {clBlue, dir / "nofolder/lost.png - Updated"},
      {clOlive, images + "eq2ui_mainhud_map.xml - Protected"},
      {clBlue, "Done."},
  };
  // Compares colours, texts and order at once. Outcomes stand in the order of the list, and the
  // failed gone.png in the middle does not keep lost.png after it from being fetched.
  EXPECT_EQ(host.lines, expected);
  const std::vector<TLine> downloadLines = {
      {clBlue, images + "absent.txt"},     {clBlue, images + "new.png"},
      {clBlue, images + "old.png"},        {clBlue, images + "gone.png"},
      {clBlue, dir / "nofolder/lost.png"},
  };
  EXPECT_EQ(duringTransfer, downloadLines);
  // Matched, existing and protected entries cause no request, so only five of the eight appear
  // after the list. A file's name has its dot escaped as %2E, while the slash of the server folder
  // stays as it is.
  const std::vector<std::string> asked = {kListAddress,          Url("img/absent%2Etxt"),
                                          Url("img/new%2Epng"),  Url("img/old%2Epng"),
                                          Url("img/gone%2Epng"), Url("img/lost%2Epng")};
  EXPECT_EQ(host.asked, asked);

  EXPECT_EQ(ReadFile(dir / "images/absent.txt"), "now here");
  EXPECT_EQ(ReadFile(dir / "images/new.png"), "a");
  EXPECT_EQ(ReadFile(dir / "images/old.png"), "abc");
  EXPECT_EQ(ReadFile(dir / "images/present.txt"), "a");
  EXPECT_EQ(ReadFile(dir / "images/eq2ui_mainhud_map.xml"), "my own layout");
  EXPECT_FALSE(Exists(dir / "images/gone.png"));
  // The folder nofolder/ was not there before the pass, so this also shows that a missing folder
  // is made on the way to storing a download.
  EXPECT_EQ(ReadFile(dir / "nofolder/lost.png"), "a");
  EXPECT_FALSE(host.autoUpdate) << "failed downloads clear automatic mode";

  // Each download line was replaced where it stood; every entry was counted and labelled.
  EXPECT_TRUE(Contains(host.events, "replace 3"));
  // Log lines are counted from 0 with the opening line at 0. Index 3 is therefore absent.txt, the
  // first download, and index 7 is lost.png, the last one.
  EXPECT_TRUE(Contains(host.events, "replace 7"));
  // The first number is the count of entries in the list: 8 here, 3 or 0 in the tests with three
  // entries or none.
  EXPECT_TRUE(Contains(host.events, "range 8 0 0"));
  // Labels count from 1, and entries that need no transfer are labelled like the others.
  for (int i = 1; i <= 8; ++i) {
    EXPECT_TRUE(Contains(host.events, "label " + std::to_string(i) + " of 8")) << i;
  }
  EXPECT_EQ(host.progressPosition, 8);
}

// The Korean closing line as the log holds it: 8-bit text in the system's code page.
std::string KoreanDone() {
#ifdef _WIN32
  // The ANSI code page; under Wine it follows LC_ALL (ko_KR.* gives 949). Another code page
  // cannot show the text: that case is left out.
  return GetACP() == 949 ? "\xBE\xF7\xB5\xA5\xC0\xCC\xC6\xAE \xBF\xCF\xB7\xE1." : "";
#else
  // This text is never empty, so the Korean rounds that are skipped for an empty string do run
  // here.
  return "업데이트 완료.";
#endif
}

// Runs the same clean pass once in English and once in Korean, each in a new folder. Only the
// closing line differs between them; the opening line and the outcome texts stay in English.
TEST(RunUpdate, CleanPassKeepsAutomaticModeAndClosesInTheChosenLanguage) {
  for (const bool korean : {false, true}) {
    if (korean && KoreanDone().empty()) continue;
    TTempDir dir;
    WriteFile(dir / "a.txt", "abc");
    TFakeHost host(dir.Path());
    host.korean = korean;
    // A digest that differs from the file's only in letter case matches.
    host.ServeList(ListXml({{"a.txt", "900150983CD24FB0D6963F7D28E17F72", "", ""}}));
    RunUpdate(host);
    const std::vector<TLine> expected = {
        {clNoticeGreen, kOpening},
        {clBlack, dir / "a.txt - Matched"},
        {clBlue, korean ? KoreanDone() : "Done."},
    };
    EXPECT_EQ(host.lines, expected);
    EXPECT_TRUE(host.autoUpdate);
    // A matching file costs no request beyond the one for the list.
    EXPECT_EQ(host.asked, std::vector<std::string>{kListAddress});
  }
}

// Covers folders made on demand: a nested path that does not exist, a deeper one written with
// backslashes, one that cannot be made because a file has its name, and one whose download fails.
// An entry whose folder cannot be made gets its own red lines, and the pass goes on to the next
// entry.
TEST(RunUpdate, FoldersTheListNamesAreMadeAsTheirFilesNeedThem) {
  TTempDir dir;
  WriteFile(dir / "blocked", "a file where a folder is named");
  TFakeHost host(dir.Path());
  host.ServeList(ListXml({
      {"a.png", std::string(kMd5A), "images/maps/zone1/", "z/"},
      {"b.png", std::string(kMd5A), "images\\maps\\zone1\\deeper\\", "z/"},
      {"c.png", std::string(kMd5A), "blocked/", "z/"},
      {"d.png", std::string(kMd5A), "missing/", "z/"},
  }));
  host.Serve(Url("z/a%2Epng"), "a");
  host.Serve(Url("z/b%2Epng"), "a");
  host.Serve(Url("z/c%2Epng"), "a");
  // d.png is not served: a failed download makes no folder.

  RunUpdate(host);

  const std::string a = dir / "images/maps/zone1/a.png";
  const std::string b = dir / "images/maps/zone1/deeper/b.png";
  // Seven lines: the opening, a.png, b.png, two for c.png, one for d.png and the closing line. The
  // check is an ASSERT because the lines below index into the vector and would read past its end
  // if it were shorter.
  ASSERT_EQ(host.lines.size(), 7u);
  EXPECT_EQ(host.lines[1], (TLine{clBlue, a + " - Updated"}));
  EXPECT_EQ(host.lines[2], (TLine{clBlue, b + " - Updated"}));
  // A file in the way: the system's reason naming the folder, then the entry's own line.
  EXPECT_EQ(host.lines[3].colour, clRed);
  // The operator / binds tighter than +, so the path is joined first and ": " is then put in front
  // of it. The reason itself is the system's and varies, which is why only the end of the line is
  // compared.
  EXPECT_TRUE(host.lines[3].text.ends_with(": " + dir / "blocked")) << host.lines[3].text;
  EXPECT_EQ(host.lines[4], (TLine{clRed, dir / "blocked/c.png" + " - I/O error 183"}));
  EXPECT_EQ(host.lines[5], (TLine{clRed, dir / "missing/d.png - Not Found"}));
  EXPECT_EQ(ReadFile(a), "a");
  EXPECT_EQ(ReadFile(b), "a");
  EXPECT_FALSE(Exists(dir / "missing"));

  // The next pass finds both and fetches nothing again.
  TFakeHost again(dir.Path());
  // The new host has no files to serve, so a second download would show as "Not Found". The folder
  // of b.png is now written with slashes and still leads to the file stored through the backslash
  // form.
  again.ServeList(ListXml({{"a.png", std::string(kMd5A), "images/maps/zone1/", "z/"},
                           {"b.png", std::string(kMd5A), "images/maps/zone1/deeper/", "z/"}}));
  RunUpdate(again);
  const std::vector<TLine> matched = {{clNoticeGreen, kOpening},
                                      {clBlack, a + " - Matched"},
                                      {clBlack, b + " - Matched"},
                                      {clBlue, "Done."}};
  EXPECT_EQ(again.lines, matched);
}

// With no entries the pass still goes through all its stages: the folders are made, the progress
// range is set to 0 and the closing line is shown. An empty list is no failure, so automatic mode
// stays on.
TEST(RunUpdate, EmptyListMakesTheFoldersAndCloses) {
  TTempDir dir;
  TFakeHost host(dir.Path());
  host.ServeList("<Files></Files>");
  RunUpdate(host);
  const std::vector<TLine> expected = {{clNoticeGreen, kOpening}, {clBlue, "Done."}};
  EXPECT_EQ(host.lines, expected);
  EXPECT_TRUE(Contains(host.events, "range 0 0 0"));
  for (const char* folder : {"vornak", "images", "images/icons", "images/maps"}) {
    EXPECT_TRUE(DirectoryExists(dir / folder)) << folder;
  }
  EXPECT_TRUE(host.autoUpdate);
}

// Protection needs both the user's choice and the exact file name, whatever its letter case or
// folder. In the last row "eq2ui_mainhud.xml" lacks the "_map" part and is replaced although the
// choice is on.
TEST(RunUpdate, ProtectionOfTheMapWindowLayout) {
  struct TCase {
    std::string_view name;
    bool protection;
    std::string localPath;
    std::string fileName;
    bool protectedFile;
  };
  const TCase cases[] = {
      {"protected anywhere in the tree", true, "UI/Default/", "EQ2UI_MainHUD_Map.xml", true},
      {"protected at the top", true, "", "eq2ui_mainhud_map.xml", true},
      {"choice off: downloaded", false, "UI/Default/", "eq2ui_mainhud_map.xml", false},
      {"other files are not protected", true, "UI/Default/", "eq2ui_mainhud.xml", false},
  };
  for (const TCase& c : cases) {
    TTempDir dir;
    MakeDir(dir / "UI");
    MakeDir(dir / "UI/Default");
    const std::string local = dir / (c.localPath + c.fileName);
    WriteFile(local, "changed by the user");
    TFakeHost host(dir.Path());
    host.protection = c.protection;
    // The digest listed is that of "abc", while the file on disk holds other text. Without
    // protection the file would therefore be downloaded, so a protected row cannot pass just
    // because the contents happened to match.
    host.ServeList(ListXml({{c.fileName, std::string(kMd5Abc), c.localPath, "ui/"}}));
    host.Serve(Url("ui/" + UrlEncodeName(c.fileName)), "abc");
    RunUpdate(host);
    const TLine outcome = c.protectedFile ? TLine{clOlive, local + " - Protected"}
                                          : TLine{clBlue, local + " - Updated"};
    const std::vector<TLine> expected = {{clNoticeGreen, kOpening}, outcome, {clBlue, "Done."}};
    EXPECT_EQ(host.lines, expected) << c.name;
    EXPECT_EQ(ReadFile(local), c.protectedFile ? "changed by the user" : "abc") << c.name;
    // One request is the list alone; two are the list and the file. A protected file is thus not
    // even fetched.
    EXPECT_EQ(host.asked.size(), c.protectedFile ? 1u : 2u) << c.name;
    // Being protected does not count as a failure, so automatic mode stays on in all four rows.
    EXPECT_TRUE(host.autoUpdate) << c.name;
  }
}

// "m<i>.png"; built in steps, as GCC 12 warns wrongly of "m" + to_string(i) at -O3.
std::string NumberedName(int i) {
  std::string name = "m";
  name += std::to_string(i);
  name += ".png";
  return name;
}

TEST(RunUpdate, SameLinesWhateverTheHelpersDigestingAhead) {
  // Every kind of entry, with the digests of those ahead made by as many helpers as the row
  // says: the lines, their order and what is stored never depend on it.
  for (const unsigned helpers : {0u, 1u, 8u}) {
    TTempDir dir;
    for (const char* folder : {"vornak", "images", "images/icons", "images/maps"}) {
      MakeDir(dir / folder);
    }
    // Twenty matching files are split in the list, ten before the special entries and ten after
    // them, so the helpers have plain work on both sides of the entries that change or skip files.
    for (int i = 0; i < 20; ++i) WriteFile(dir / ("images/" + NumberedName(i)), "abc");
    WriteFile(dir / "images/changed.png", "a");
    WriteFile(dir / "images/there.txt", "whatever");
    WriteFile(dir / "vornak/eq2ui_mainhud_map.xml", "edited");
    WriteFile(dir / "images/twice.png", "a");
    TFakeHost host(dir.Path());
    host.digestHelpers = helpers;
    host.protection = true;
    std::vector<TListEntry> entries;
    for (int i = 0; i < 10; ++i) {
      entries.push_back({NumberedName(i), std::string(kMd5Abc), "images/", ""});
    }
    entries.push_back({"changed.png", std::string(kMd5Abc), "images/", ""});
    entries.push_back({"missing.png", std::string(kMd5Abc), "images/", ""});
    entries.push_back({"there.txt", "exist", "images/", ""});
    entries.push_back({"eq2ui_mainhud_map.xml", std::string(kMd5Abc), "vornak/", ""});
    // The same file twice: the first entry stores new bytes, which the second then finds.
    entries.push_back({"twice.png", std::string(kMd5Abc), "images/", ""});
    // By this entry's turn the file holds "abc", though it held "a" when the pass began. If a
    // digest made ahead from the old bytes were used here, the file would be downloaded again, and
    // the count of requests below would be 5 instead of 4.
    entries.push_back({"TWICE.png", std::string(kMd5Abc), "images/", ""});
    for (int i = 10; i < 20; ++i) {
      entries.push_back({NumberedName(i), std::string(kMd5Abc), "images/", ""});
    }
    host.ServeList(ListXml(entries));
    host.Serve(Url("changed%2Epng"), "abc");
    host.Serve(Url("missing%2Epng"), "abc");
    host.Serve(Url("twice%2Epng"), "abc");
    RunUpdate(host);

    std::vector<std::string> expected = {kOpening};
    for (int i = 0; i < 10; ++i) {
      expected.push_back(dir / ("images/" + NumberedName(i) + " - Matched"));
    }
    expected.push_back(dir / "images/changed.png - Updated");
    expected.push_back(dir / "images/missing.png - Updated");
    expected.push_back(dir / "images/there.txt - Exist");
    expected.push_back(dir / "vornak/eq2ui_mainhud_map.xml - Protected");
    expected.push_back(dir / "images/twice.png - Updated");
#ifdef _WIN32
    // The log shows the list's spelling on Windows and the name found on disk elsewhere, so the
    // second entry reads differently on the two.
    expected.push_back(dir / "images/TWICE.png - Matched");
#else
    expected.push_back(dir / "images/twice.png - Matched");
#endif
    for (int i = 10; i < 20; ++i) {
      expected.push_back(dir / ("images/" + NumberedName(i) + " - Matched"));
    }
    expected.push_back("Done.");
    EXPECT_EQ(host.Texts(), expected) << helpers << " helpers";
    EXPECT_TRUE(host.autoUpdate) << helpers << " helpers";
    EXPECT_EQ(host.asked.size(), 4u) << helpers << " helpers: the list and three files";
    EXPECT_EQ(ReadFile(dir / "vornak/eq2ui_mainhud_map.xml"), "edited") << helpers;
  }
}

TEST(RunUpdate, FileChangedAfterItsEarlyDigestIsJudgedAsItIsAtItsTurn) {
  // Files old enough for their early digests to count. While the pass is at the first entry,
  // the third file is changed to the listed bytes and the fourth away from them, each keeping
  // its size and modification time: the pass must see both changes.
  TTempDir dir;
  MakeDir(dir / "images");
  const std::string files[] = {"1.png", "2.png", "3.png", "4.png"};
  WriteFile(dir / "images/1.png", "abc");
  WriteFile(dir / "images/2.png", "abc");
  WriteFile(dir / "images/3.png", "xyz");
  WriteFile(dir / "images/4.png", "abc");
  // The files have to reach the age at which an early digest counts. Without the wait the pass
  // could set those digests aside for their age alone, and the test would pass without trying what
  // it is meant to try.
  std::this_thread::sleep_for(std::chrono::milliseconds(3300));
  // The profile's count of files digested tells when the helpers have read all four.
  struct TProfiledHost : TFakeHost {
    using TFakeHost::TFakeHost;
    // Gives the pass a profile that lives in the host itself, so the hook can read the count while
    // the pass is running and the pointer stays valid for as long as the host does.
    TPassProfile* Profile() override { return &profile; }
    TPassProfile profile;
  };
  TProfiledHost host(dir.Path());
  host.digestHelpers = 4;
  std::vector<TListEntry> entries;
  for (const std::string& name : files)
    entries.push_back({name, std::string(kMd5Abc), "images/", ""});
  host.ServeList(ListXml(entries));
  // Only 4.png is served. If the pass trusted the early digest of 3.png, made from "xyz", it would
  // try to fetch that file and the log would say "Not Found".
  host.Serve(Url("4%2Epng"), "abc");
  // The time is read before the write and put back after it, and old and new contents are both
  // three bytes long. Neither size nor modification time then gives the change away.
  const auto rewrite = [&](const std::string& name, const std::string& bytes) {
    const std::string path = dir / ("images/" + name);
    const auto time = std::filesystem::last_write_time(path);
    WriteFile(path, bytes);
    std::filesystem::last_write_time(path, time);
  };
  bool digestedBeforeTheChange = false;
  host.hook = [&](const std::string& event) {
    // The label of the first entry comes before the pass has checked any file itself. Waiting
    // inside the hook holds the pass there, so both files change after the helpers have read them
    // and before the pass reaches them.
    if (event != "label 1 of 4") return;
    // The pass has checked nothing itself yet: every file digested so far is a helper's. The
    // change comes once all four are, however slow the machine.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (host.profile.files.load() < 4 && std::chrono::steady_clock::now() < limit) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The result is kept in a flag and checked after the pass. If the wait ran out, the files are
    // still changed and the pass still ends, but the test fails with a message that gives the
    // reason.
    digestedBeforeTheChange = host.profile.files.load() == 4;
    rewrite("3.png", "abc");
    rewrite("4.png", "xyz");
  };
  RunUpdate(host);
  EXPECT_TRUE(digestedBeforeTheChange) << "the helpers had not digested every file in 60 s";
  // 3.png was "xyz" when digested early and is "abc" at its turn, so it matches. 4.png went the
  // other way, from "abc" to "xyz", so it is fetched; the early digest would have called it
  // matched.
  EXPECT_EQ(host.Texts(),
            (std::vector<std::string>{
                kOpening, dir / "images/1.png - Matched", dir / "images/2.png - Matched",
                dir / "images/3.png - Matched", dir / "images/4.png - Updated", "Done."}));
}

// The protected file's text differs from the listed digest and nothing is served for it, so its
// line can only come from the protection rule, and the matching entry before it keeps its own
// line. Both entries have an empty local path, which means the add-on folder itself.
TEST(RunUpdate, ProtectedEntryAfterAMatchingOne) {
  TTempDir dir;
  WriteFile(dir / "a.txt", "abc");
  WriteFile(dir / "eq2ui_mainhud_map.xml", "mine");
  TFakeHost host(dir.Path());
  host.protection = true;
  host.ServeList(ListXml({{"a.txt", std::string(kMd5Abc), "", ""},
                          {"eq2ui_mainhud_map.xml", std::string(kMd5Abc), "", ""}}));
  RunUpdate(host);
  const std::vector<TLine> expected = {
      {clNoticeGreen, kOpening},
      {clBlack, dir / "a.txt - Matched"},
      {clOlive, dir / "eq2ui_mainhud_map.xml - Protected"},
      {clBlue, "Done."},
  };
  EXPECT_EQ(host.lines, expected);
}

TEST(RunUpdate, RequestAddressAndLocalPathFromTheEntry) {
  TTempDir dir;
  MakeDir(dir / "images");
  MakeDir(dir / "images/icons");
  TFakeHost host(dir.Path());
  // The entries treat special characters differently by place. In a name, a space becomes "+" in
  // the address and stays a space on disk. A backslash in the server folder becomes a slash, while
  // one inside the file name is sent as %5C. On disk that same backslash separates folders, so
  // "icons\i.png" under images/ is stored as images/icons/i.png.
  host.ServeList(ListXml({
      {"a b.xml", std::string(kMd5A), "", "maps/"},
      {"m.png", std::string(kMd5A), "images\\maps\\", "maps\\sub/"},
      {"icons\\i.png", std::string(kMd5A), "images/", "ic/"},
  }));
  host.Serve(Url("maps/a+b%2Exml"), "abc");
  host.Serve(Url("maps/sub/m%2Epng"), "abc");
  host.Serve(Url("ic/icons%5Ci%2Epng"), "abc");
  RunUpdate(host);
  const std::vector<std::string> asked = {kListAddress, Url("maps/a+b%2Exml"),
                                          Url("maps/sub/m%2Epng"), Url("ic/icons%5Ci%2Epng")};
  EXPECT_EQ(host.asked, asked);
  const std::vector<std::string> texts = {kOpening, dir / "a b.xml - Updated",
                                          dir / "images/maps/m.png - Updated",
                                          dir / "images/icons/i.png - Updated", "Done."};
  EXPECT_EQ(host.Texts(), texts);
  EXPECT_EQ(ReadFile(dir / "images/icons/i.png"), "abc");
}

// Letter-case matching is for case-sensitive file systems; on Windows the file system itself
// ignores case and the log shows the list's spelling (tests/wine checks that).
#ifndef _WIN32

TEST(RunUpdate, ExistingFoldersAndFilesAreFoundWhateverTheirLetterCase) {
  // The list spells folders and files in another letter case than the disk. The log and the stored
  // file take the spelling on disk, while the request keeps the list's: OLD.PNG is asked for as
  // "OLD%2EPNG" and stored into Old.png.
  TTempDir dir;
  MakeDir(dir / "Images");
  MakeDir(dir / "Images/Icons");
  WriteFile(dir / "Images/Icons/Arrow.png", "abc");
  WriteFile(dir / "Images/Icons/Old.png", "old");
  TFakeHost host(dir.Path());
  host.ServeList(ListXml({{"arrow.png", std::string(kMd5Abc), "images/icons/", "i/"},
                          {"OLD.PNG", std::string(kMd5Abc), "images\\icons\\", "i/"}}));
  host.Serve(Url("i/OLD%2EPNG"), "abc");
  RunUpdate(host);
  const std::vector<std::string> texts = {kOpening, dir / "Images/Icons/Arrow.png - Matched",
                                          dir / "Images/Icons/Old.png - Updated", "Done."};
  EXPECT_EQ(host.Texts(), texts);
  EXPECT_EQ(ReadFile(dir / "Images/Icons/Old.png"), "abc");
  EXPECT_FALSE(Exists(dir / "images")) << "no second folder beside the existing one";
  EXPECT_FALSE(Exists(dir / "Images/Icons/OLD.PNG"));
}

// The folder starts empty, so images/maps exists only because this pass made it. The lookup has to
// see folders made during the pass, or "Images/Maps/" would become a second tree beside it.
TEST(RunUpdate, StandardFoldersMadeByThePassAreFoundWhateverTheListsLetterCase) {
  TTempDir dir;
  TFakeHost host(dir.Path());
  host.ServeList(ListXml({{"x.png", std::string(kMd5A), "Images/Maps/", "m/"}}));
  host.Serve(Url("m/x%2Epng"), "a");
  RunUpdate(host);
  EXPECT_EQ(host.Texts(),
            (std::vector<std::string>{kOpening, dir / "images/maps/x.png - Updated", "Done."}));
  EXPECT_EQ(ReadFile(dir / "images/maps/x.png"), "a");
}

// The second entry only requires the file to exist, and it exists only since the first entry
// stored it. If the lookup used a view of the folder from before that, NEW.TXT would count as
// absent and cause a third request.
TEST(RunUpdate, FileStoredEarlierInThePassIsFoundWhateverTheListsLetterCase) {
  TTempDir dir;
  TFakeHost host(dir.Path());
  host.ServeList(ListXml({{"New.txt", std::string(kMd5A), "", ""}, {"NEW.TXT", "exist", "", ""}}));
  host.Serve(Url("New%2Etxt"), "a");
  RunUpdate(host);
  EXPECT_EQ(host.Texts(), (std::vector<std::string>{kOpening, dir / "New.txt - Updated",
                                                    dir / "New.txt - Exist", "Done."}));
  EXPECT_EQ(host.asked.size(), 2u);
}

#endif  // !_WIN32

TEST(RunUpdate, StoredBodies) {
  struct TCase {
    std::string_view name;
    std::string fileName;
    std::string body;
    std::string line;  // after the local path
    // The bytes expected on disk. Without a value the entry must fail and leave no file, which
    // differs from an empty string: that is a stored file of no bytes.
    std::optional<std::string> stored;
  };
  // In the first row the first CR LF becomes a single LF, the later ones stay as they are, and the
  // byte order mark in front is kept. An xml body of two bytes is refused, yet an empty png is
  // stored, so the length matters by kind of file.
  const TCase cases[] = {
      {"byte order mark and CR LF", "list.xml", kBom + "<?\r\n<a/>\r\n<b/>\r\n", " - Updated",
       kBom + "<?\n<a/>\r\n<b/>\r\n"},
      {"two-byte xml body", "short.xml", "<a", " - Fail", std::nullopt},
      {"empty image", "empty.png", "", " - Updated", ""},
  };
  for (const TCase& c : cases) {
    TTempDir dir;
    TFakeHost host(dir.Path());
    host.ServeList(ListXml({{c.fileName, std::string(kMd5A), "", ""}}));
    host.Serve(Url(UrlEncodeName(c.fileName)), c.body);
    RunUpdate(host);
    ASSERT_EQ(host.lines.size(), 3u) << c.name;
    EXPECT_EQ(host.lines[1], (TLine{c.stored ? clBlue : clRed, dir / c.fileName + c.line}))
        << c.name;
    EXPECT_EQ(ReadFile(dir / c.fileName), c.stored) << c.name;
    // A refused body counts as a failed download and clears automatic mode; the two bodies that
    // are stored leave it on.
    EXPECT_EQ(host.autoUpdate, c.stored.has_value()) << c.name;
  }
}

// Covers both ways to lose the list: the request fails, or the text arrives but does not load.
// Either way the pass ends with one red line and no closing line, and the host gets one note with
// the same reason.
TEST(RunUpdate, AFailedListFetchEndsThePassAfterOneRedLineThatSaysWhy) {
  struct TCase {
    std::string_view name;
    std::optional<std::string> list;  // nullopt: the fetch fails with `error`
    std::string error;
    std::string reason;  // what the red line says after the list's address and " - "
    std::string note;    // how the host's note begins
  };
  const std::string fetched = "the update list could not be fetched from " + kListAddress + ": ";
  const std::string loaded = "the update list from " + kListAddress + " does not load: ";
  const TCase cases[] = {
      {"server refuses", std::nullopt, "Connection refused (Error #111)",
       "Connection refused (Error #111)", fetched + "Connection refused (Error #111)"},
      {"list not on the server", std::nullopt, "Not Found", "Not Found", fetched + "Not Found"},
      {"relocation to another protocol", std::nullopt, "Protocol \"ftp\" not implemented",
       "Protocol \"ftp\" not implemented", fetched + "Protocol \"ftp\" not implemented"},
      {"byte order mark before the root", kBom + "<Files></Files>", "", "Invalid XML at line 1",
       loaded + "Invalid XML at line 1"},
      {"malformed markup", "<Files><File></Files>", "", "Invalid XML at line 1",
       loaded + "Invalid XML at line 1"},
  };
  for (const TCase& c : cases) {
    TTempDir dir;
    TFakeHost host(dir.Path());
    if (c.list) {
      host.ServeList(*c.list);
    } else {
      host.Fail(kListAddress, c.error);
    }
    RunUpdate(host);
    ASSERT_EQ(host.lines.size(), 2u) << c.name;
    EXPECT_EQ(host.lines[0], (TLine{clNoticeGreen, kOpening})) << c.name;
    EXPECT_EQ(host.lines[1].colour, clRed) << c.name;
    const std::string start = kListAddress + " - " + c.reason;
    EXPECT_EQ(host.lines[1].text.substr(0, start.size()), start) << c.name;
    // The note says the same, once.
    ASSERT_EQ(host.listNotes.size(), 1u) << c.name;
    EXPECT_EQ(host.listNotes[0].substr(0, c.note.size()), c.note) << c.name;
    // The 3 is the length of " - ", so the length computed here is that of the reason alone. For
    // "Not Found" it is 9, and the last 9 characters of the note have to equal what follows the
    // address in the red line. This also covers any text beyond the part given in the table.
    EXPECT_EQ(host.listNotes[0].substr(host.listNotes[0].size() -
                                       (host.lines[1].text.size() - kListAddress.size() - 3)),
              host.lines[1].text.substr(kListAddress.size() + 3))
        << c.name;
    EXPECT_FALSE(host.autoUpdate) << c.name;
    // The standard folders are made only after the list has loaded, so a failed list leaves the
    // add-on folder without them.
    EXPECT_FALSE(Exists(dir / "vornak")) << c.name;
    EXPECT_EQ(host.asked, std::vector<std::string>{kListAddress}) << c.name;
  }
}

TEST(RunUpdate, ListIsClearedBeforeEachPass) {
  TTempDir dir;
  WriteFile(dir / "a.txt", "abc");
  TFakeHost host(dir.Path());
  // If these three entries stayed, the list would count 4 and the log would have a line for each
  // of them.
  for (int i = 0; i < 3; ++i) host.list.NewEntry().FileName = "stale" + std::to_string(i);
  host.ServeList(ListXml({{"a.txt", std::string(kMd5Abc), "", ""}}));
  RunUpdate(host);
  EXPECT_EQ(host.list.Count(), 1u);
  EXPECT_EQ(host.Texts(), (std::vector<std::string>{kOpening, dir / "a.txt - Matched", "Done."}));
}

TEST(RunUpdate, StopRequests) {
  // Three entries whose files are all missing; the stop is requested when `trigger` happens.
  struct TCase {
    std::string_view name;
    std::string trigger;
    // This number also fixes the requests: each of these entries was downloaded, so 2 lines mean 3
    // requests with the list's own.
    int linesAfterOpening;  // the entries' outcome lines kept
    bool closingLine;
    bool foldersMade;
    bool rangeSet;
  };
  // The rows follow the order of the pass: list, folders, progress range, entries. In the "label 2
  // of 3" row the second entry has begun, but it leaves no line and causes no request.
  const TCase cases[] = {
      {"step 4: while the list arrives", "get " + kListAddress, 0, false, false, false},
      // The second stop question is step 7's, after the folders are made.
      {"step 7: while the folders are made", "stop question 2", 0, false, true, false},
      {"step 9.4: before the second entry's check ends", "label 2 of 3", 1, false, true, true},
      {"step 9.8: after the second entry", "progress 2", 2, false, true, true},
      // After the last entry every step was counted, so the pass still closes.
      {"step 9.8: after the last entry", "progress 3", 3, true, true, true},
  };
  for (const TCase& c : cases) {
    TTempDir dir;
    TFakeHost host(dir.Path());
    host.ServeList(ListXml({{"1.png", std::string(kMd5A), "", ""},
                            {"2.png", std::string(kMd5A), "", ""},
                            {"3.png", std::string(kMd5A), "", ""}}));
    for (const char* name : {"1.png", "2.png", "3.png"}) {
      host.Serve(Url(UrlEncodeName(name)), "a");
    }
    // The hook compares the full event text, so the stop comes at exactly one point of the pass.
    // The flag is never reset, so later questions get the same answer.
    host.hook = [&](const std::string& event) {
      if (event == c.trigger) host.userBreak = true;
    };
    RunUpdate(host);
    std::vector<std::string> expected = {kOpening};
    for (int i = 1; i <= c.linesAfterOpening; ++i) {
      expected.push_back(dir / (std::to_string(i) + ".png - Updated"));
    }
    if (c.closingLine) expected.push_back("Done.");
    EXPECT_EQ(host.Texts(), expected) << c.name;
    // A stop clears automatic mode even in the last row, where every entry was finished and the
    // closing line is shown.
    EXPECT_FALSE(host.autoUpdate) << c.name;
    EXPECT_EQ(DirectoryExists(dir / "images/maps"), c.foldersMade) << c.name;
    EXPECT_EQ(Contains(host.events, "range 3 0 0"), c.rangeSet) << c.name;
    EXPECT_EQ(host.asked.size(), static_cast<std::size_t>(1 + c.linesAfterOpening)) << c.name;
  }
}

// A stop during a transfer differs from one between entries: the entry being fetched still gets
// its red line with the reason for the broken transfer. After that there is no closing line and no
// further request.
TEST(RunUpdate, StopDuringATransfer) {
  TTempDir dir;
  TFakeHost host(dir.Path());
  host.ServeList(ListXml({{"1.png", std::string(kMd5A), "", ""},
                          {"2.png", std::string(kMd5A), "", ""},
                          {"3.png", std::string(kMd5A), "", ""}}));
  host.Serve(Url("1%2Epng"), "a");
  host.Fail(Url("2%2Epng"), "Connection aborted on request");
  // The third file is served so that its missing request can only be due to the stop.
  host.Serve(Url("3%2Epng"), "a");
  host.hook = [&](const std::string& event) {
    if (event == "get " + Url("2%2Epng")) host.userBreak = true;  // the window's stop button
  };
  RunUpdate(host);
  const std::vector<TLine> expected = {
      {clNoticeGreen, kOpening},
      {clBlue, dir / "1.png - Updated"},
      {clRed, dir / "2.png - Connection aborted on request"},
  };
  EXPECT_EQ(host.lines, expected);
  EXPECT_FALSE(host.autoUpdate);
  EXPECT_FALSE(Contains(host.asked, Url("3%2Epng")));
  EXPECT_FALSE(Exists(dir / "2.png"));
}

// A standard folder that cannot be made ends the whole pass with an exception. A folder named by a
// single entry only fails that entry, as with "blocked/" in the test of folders made on demand.
TEST(RunUpdate, FolderCreationFailureLeavesAsAnInOutError) {
  TTempDir dir;
  WriteFile(dir / "images", "a file where a folder belongs");
  TFakeHost host(dir.Path());
  host.ServeList(ListXml({{"a.png", std::string(kMd5A), "images/", ""}}));
  try {
    RunUpdate(host);
    // Reached only if the pass returns normally. It records a failure and leaves the test; nothing
    // is thrown, so the handler below does not see it.
    FAIL() << "no error left the pass";
  } catch (const fs::EInOutError& error) {
    EXPECT_STREQ(error.what(), "I/O error 183");
  }
  // The system's reason names the folder, in a line of its own before the error's text.
  ASSERT_EQ(host.lines.size(), 2u);
  EXPECT_EQ(host.lines[0], (TLine{clNoticeGreen, kOpening}));
  EXPECT_EQ(host.lines[1].colour, clRed);
  EXPECT_TRUE(host.lines[1].text.ends_with(": " + dir / "images")) << host.lines[1].text;
  // The folder vornak is made before images, and it stays when the next one fails: the pass does
  // not undo what it has done.
  EXPECT_TRUE(DirectoryExists(dir / "vornak"));
  EXPECT_EQ(ReadFile(dir / "images"), "a file where a folder belongs");
}

// Permission bits, privileges dropped in a child, and FIFOs: POSIX only.
#ifndef _WIN32

TEST(RunUpdate, UnreadableLocalFileIsNotVerified) {
  // The standard folders are made up front, so the pass in the child finds them in place. Mode 0
  // does not stop a privileged user from reading, which is why the pass runs in a child that gives
  // up its privileges.
  TTempDir dir;
  for (const char* folder : {"vornak", "images", "images/icons", "images/maps"}) {
    MakeDir(dir / folder);
  }
  WriteFile(dir / "images/secret.png", "abc");    // would match
  WriteFile(dir / "images/other.png", "abc");     // would differ
  WriteFile(dir / "images/required.txt", "abc");  // only has to exist
  for (const char* file : {"images/secret.png", "images/other.png", "images/required.txt"}) {
    ASSERT_EQ(::chmod((dir / file).c_str(), 0), 0);
  }
  // The host lives in the child's memory and is lost when the child ends, so its state comes back
  // as one text and is compared here.
  const std::string result = RunInChild(
      [&] {
        TFakeHost host(dir.Path());
        host.ServeList(ListXml({{"secret.png", std::string(kMd5Abc), "images/", ""},
                                {"other.png", std::string(kMd5A), "images/", ""},
                                {"required.txt", "exist", "images/", ""}}));
        // This file is served although no request is expected. It shows that a file which cannot
        // be read is left alone and not downloaded over.
        host.Serve(Url("other%2Epng"), "a");
        RunUpdate(host);
        return Describe(host);
      },
      true);
  const std::string images = dir / "images/";
  // Each entry first gives the open error and then its own line. For required.txt existing is
  // enough, so it ends as "Exist" in spite of the error. "auto=1" shows that unverified files do
  // not clear automatic mode.
  EXPECT_EQ(result, "77ff00 " + kOpening + "\n" +     //
                        "ff0000 File open error\n" +  //
                        "ff0000 " + images + "secret.png - Not verified\n" +
                        "ff0000 File open error\n" +  //
                        "ff0000 " + images + "other.png - Not verified\n" +
                        "ff0000 File open error\n" +                     //
                        "000000 " + images + "required.txt - Exist\n" +  //
                        "0000ff Done.\n" +                               //
                        "auto=1\n" +                                     //
                        "asked " + kListAddress + "\n");
  // The parent gives itself the right to read again; with mode 0 an unprivileged run could not
  // check the contents.
  ASSERT_EQ(::chmod((dir / "images/other.png").c_str(), 0644), 0);
  EXPECT_EQ(ReadFile(dir / "images/other.png"), "abc") << "not replaced";
}

// Opening a FIFO waits until the other side is opened too, so the pass has to tell from the file's
// type that this is no regular file. It treats the entry as one to download, and a regular file
// takes the FIFO's place.
TEST(RunUpdate, FifoWhereAFileBelongsIsReplaced) {
  TTempDir dir;
  MakeDir(dir / "images");
  ASSERT_EQ(::mkfifo((dir / "images/p.png").c_str(), 0644), 0);
  TFakeHost host(dir.Path());
  host.ServeList(ListXml({{"p.png", std::string(kMd5Abc), "images/", ""}}));
  host.Serve(Url("p%2Epng"), "abc");
  ::alarm(120);  // opening the FIFO to read or write it would block: end the run instead
  RunUpdate(host);
  ::alarm(0);
  EXPECT_EQ(host.Texts(),
            (std::vector<std::string>{kOpening, dir / "images/p.png - Updated", "Done."}));
  ASSERT_TRUE(S_ISREG(ModeOf(dir / "images/p.png"))) << "reading a FIFO here would block";
  EXPECT_EQ(ReadFile(dir / "images/p.png"), "abc");
}

#endif  // !_WIN32

TEST(RunUpdate, TheUpdatersOwnFilesAreNeverTakenFromTheList) {
  struct Own {
    std::string localPath;
    std::string fileName;
    TOwnFile kind;
    std::string onDisk;  // the path the entry names, as the pass shows it
  };
  TTempDir dir;
  // The rows vary the spelling as well as the kind: a "./" in front and capital letters do not
  // hide a name, and temporaries are recognised in subfolders too. The shown path keeps the "./"
  // from the list.
  const std::vector<Own> own = {
      {"", "vornakupd.ini", TOwnFile::Settings, dir / "vornakupd.ini"},
      {"./", "VORNAKUPD-LIST.CACHE", TOwnFile::ListCopy, dir / "./VORNAKUPD-LIST.CACHE"},
      {"", "vornakupd.exe", TOwnFile::Program, dir / "vornakupd.exe"},
      {"", "vornakupd.com", TOwnFile::Program, dir / "vornakupd.com"},
      {"", "vornakupd", TOwnFile::Program, dir / "vornakupd"},
      {"", "libvornakupd-window.so", TOwnFile::Program, dir / "libvornakupd-window.so"},
      {"", ".readme.txt.vornakupd-part", TOwnFile::Temporary, dir / ".readme.txt.vornakupd-part"},
      {"images/", ".x.png.vornakupd-part", TOwnFile::Temporary,
       dir / "images/.x.png.vornakupd-part"},
      {"", ".vornakupd.ini.vornakupd-12-3", TOwnFile::Temporary,
       dir / ".vornakupd.ini.vornakupd-12-3"},
  };
  for (const bool korean : {false, true}) {
    if (korean && KoreanDone().empty()) continue;
    SCOPED_TRACE(korean ? "Korean" : "English");
    // Only the settings file exists beforehand, so the check below can show that its contents
    // survive an entry that names it.
    WriteFile(dir / "vornakupd.ini", "[CONFIG]\nFETISH=1\n");
    TFakeHost host(dir.Path());
    host.korean = korean;
    std::vector<TListEntry> entries;
    for (const Own& o : own) {
      entries.push_back({o.fileName, std::string(kMd5A), o.localPath, "f/"});
      // Every one of these files is served, so only the rule about their names can keep them from
      // being fetched.
      host.Serve(Url("f/" + UrlEncodeName(o.fileName)), "a");
    }
    // An ordinary file after the refused ones shows that the pass goes on. One of the refused
    // names, ".readme.txt.vornakupd-part", is built from this file's name, and the file itself is
    // still updated.
    entries.push_back({"readme.txt", std::string(kMd5A), "", "f/"});
    host.Serve(Url("f/readme%2Etxt"), "a");
    host.ServeList(ListXml(entries));

    RunUpdate(host);

    std::vector<TLine> expected = {{clNoticeGreen, kOpening}};
    for (const Own& o : own) {
      const std::string reason = OwnFileText(o.kind, korean);
      // The Korean reason is UTF-8 and has to be converted to the system's code page, in which the
      // log holds its lines. The English one is used as it is.
      expected.push_back({clRed, o.onDisk + " - " + (korean ? Utf8ToSystemText(reason) : reason)});
    }
    expected.push_back({clBlue, dir / "readme.txt - Updated"});
    expected.push_back({clBlue, korean ? KoreanDone() : "Done."});
    EXPECT_EQ(host.lines, expected);
    EXPECT_EQ(host.asked, (std::vector<std::string>{kListAddress, Url("f/readme%2Etxt")}))
        << "nothing of the updater's own is even fetched";
    EXPECT_FALSE(host.autoUpdate) << "a list naming them fails the pass";
    EXPECT_EQ(ReadFile(dir / "vornakupd.ini"), "[CONFIG]\nFETISH=1\n");
    for (const Own& o : own) {
      // The settings file is left out because the test wrote it itself; its contents are compared
      // above.
      if (o.kind != TOwnFile::Settings) {
        EXPECT_FALSE(Exists(o.onDisk)) << o.onDisk;
      }
    }
    EXPECT_EQ(ReadFile(dir / "readme.txt"), "a");
    // The second language uses the same folder. If this file stayed, it would match its digest
    // there and the expected "Updated" line and request would be missing.
    std::filesystem::remove(dir / "readme.txt");
  }
}

// The real file matches, so nothing is downloaded and nothing would overwrite the leftover. It has
// to be removed when the entry is handled, whatever the outcome of that entry.
TEST(RunUpdate, StaleTemporaryIsRemovedWhenItsEntryIsProcessed) {
  TTempDir dir;
  MakeDir(dir / "images");
  WriteFile(dir / "images/same.png", "abc");
  WriteFile(dir / "images/.same.png.vornakupd-part", "cut off");
  TFakeHost host(dir.Path());
  host.ServeList(ListXml({{"same.png", std::string(kMd5Abc), "images/", ""}}));
  RunUpdate(host);
  EXPECT_EQ(host.lines[1], (TLine{clBlack, dir / "images/same.png - Matched"}));
  EXPECT_FALSE(Exists(dir / "images/.same.png.vornakupd-part"));
}

// A file-size limit in a forked child: POSIX only.
#ifndef _WIN32

TEST(RunUpdate, FailedStoreKeepsTheOldFile) {
  // Makes the store fail for lack of allowed file size. The body is 64 KiB, that is 65536 bytes,
  // and the limit is 4096, so the write must fail. The limit holds for a whole process, so it is
  // set in a child to keep it from the tests that follow.
  TTempDir dir;
  MakeDir(dir / "images");
  WriteFile(dir / "images/big.png", "old content");
  // An unusual mode, so that a file made anew with common permissions would show in the comparison
  // at the end.
  ASSERT_EQ(::chmod((dir / "images/big.png").c_str(), 0604), 0);
  const std::string result = RunInChild(
      [&] {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{4096, 4096};
        // The text goes back to the parent, where it fails the comparison and names the cause.
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return std::string("setrlimit failed");
        TFakeHost host(dir.Path());
        host.ServeList(ListXml({{"big.png", std::string(kMd5A), "images/", ""}}));
        host.Serve(Url("big%2Epng"), std::string(64 * 1024, 'x'));
        RunUpdate(host);
        return Describe(host);
      },
      false);
  // The system's reason comes first, in a red line of its own.
  EXPECT_EQ(result, "77ff00 " + kOpening + "\n" + "ff0000 File too large\n" + "ff0000 " +
                        dir / "images/big.png - Fail\n" + "0000ff Done.\n" + "auto=0\n" + "asked " +
                        kListAddress + "\n" + "asked " + Url("big%2Epng") + "\n");
  // After a failed store the old bytes and permissions must be untouched and no temporary may be
  // left behind.
  EXPECT_EQ(ReadFile(dir / "images/big.png"), "old content");
  // The mask keeps the permission bits and drops the file type that the mode also holds.
  EXPECT_EQ(ModeOf(dir / "images/big.png") & 07777, 0604u);
  EXPECT_FALSE(Exists(dir / "images/.big.png.vornakupd-part"));
}

#endif  // !_WIN32

}  // namespace
}  // namespace vornak::testing
