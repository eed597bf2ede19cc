// The window's rules through a recording view, with no toolkit and no display: whole passes
// against a scripted server on 127.0.0.1, each with its own add-on folder, driven by the handlers
// a face would call (the click, the check box, the close timer, the close request). What the logic
// asks of the view is recorded; every wait is bounded.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/form/form_logic.h"
#include "app/form/late_view.h"
#include "app/options.h"
#include "tests/support/scratch_files.h"
#include "tests/support/scripted_server.h"
#include "update/hash/file_digest.h"

namespace vornak::form {
namespace {

using test::ReadBytes;
using test::TScratchDir;
using test::TScriptedServer;
using test::WriteBytes;
using namespace std::chrono_literals;

// Longest any single wait may last. It only has to be generous, since a wait returns as soon as
// its condition holds and the full minute is spent only on a failure.
constexpr auto kWait = 60s;
constexpr const char* kListRoute = "/POI_files/extrafile_list.xml";

// Runs the queue's calls until `done` holds or the limit passes; a ticker wakes the wait so that
// the limit is seen even when no call arrives.
bool ServeUntil(TUiQueue& ui, const std::function<bool()>& done,
                std::chrono::milliseconds limit = kWait) {
  // The deadline is a steady_clock time, so a change of the system time during a test can neither
  // shorten nor stretch the wait.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::atomic<bool> stop{false};
  std::thread ticker([&] {
    while (!stop) {
      std::this_thread::sleep_for(10ms);
      ui.Notify();
    }
  });
  // The deadline is part of the condition because WaitUntil is given no limit of its own. Passing
  // it ends the wait just as success does.
  ui.WaitUntil([&] { return done() || std::chrono::steady_clock::now() > deadline; });
  stop = true;
  // The ticker uses stop and ui by reference, so it must have ended before this function returns.
  ticker.join();
  // Asked once more because the wait may have ended by the deadline: a timeout gives false, while
  // a condition met at the last moment still counts.
  return done();
}

// Waits, without serving the UI queue, until the worker's job has returned (the pass is over
// and its last calls are queued); false when the limit passed first.
bool JobReturnedUnserved(TFormLogic& logic, std::chrono::milliseconds limit = kWait) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (logic.OneThread1.Running()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

// What the logic asked the view to show, the latest of each, and the log as a list of lines.
class TRecordingView : public AFormView {
 public:
  explicit TRecordingView(TUiQueue& ui) : FUi(ui) {}

  std::optional<bool> korean;
  std::string button, protectCaption, autoCaption, bytes, counter;
  std::vector<std::string> byteHistory;  // every byte counter text, in order
  bool checked = false;
  int progressMax = 100, progressMin = 0, progressPosition = 0, steps = 0;
  std::vector<std::string> log;
  std::vector<TColor> colours;  // the log's lines' colours
  bool timer = false;
  int closeRequests = 0;
  int countersFlushed = 0;
  std::vector<std::string> settingsErrors;
  std::function<void()> onClose;  // what the face does on a close request
  // The counter, the progress steps and the log as they were shown, in order: "counter <text>",
  // "step", "log <text>", "replace <text>".
  std::vector<std::string> shown;

  void SetWindowFont(bool isKorean) override { korean = isKorean; }
  void SetButtonCaption(const std::string& text) override { button = text; }
  void SetProtectCaption(const std::string& text) override { protectCaption = text; }
  void SetAutoCaption(const std::string& text) override { autoCaption = text; }
  void SetProtectChecked(bool value) override { checked = value; }
  void SetByteCounter(const std::string& text) override {
    bytes = text;
    byteHistory.push_back(text);
  }
  void SetEntryCounter(const std::string& text) override {
    counter = text;
    shown.push_back("counter " + text);
  }
  void FlushCounters() override { ++countersFlushed; }
  void SetProgressMax(int value) override { progressMax = value; }
  void SetProgressMin(int value) override { progressMin = value; }
  void SetProgressPosition(int value) override { progressPosition = value; }
  void StepProgressBar() override {
    ++steps;
    shown.push_back("step");
  }
  void AddLogLine(TColor colour, const std::string& text) override {
    if (log.size() == TFormLogic::kLogMaxLines) {
      log.erase(log.begin());
      colours.erase(colours.begin());
    }
    log.push_back(text);
    colours.push_back(colour);
    shown.push_back("log " + text);
  }
  void ReplaceLogLine(int index, TColor colour, const std::string& text) override {
    if (index < 0 || log.empty()) return;
    const std::size_t at = std::min<std::size_t>(static_cast<std::size_t>(index), log.size() - 1);
    log[at] = text;
    colours[at] = colour;
    shown.push_back("replace " + text);
  }
  void SetCloseTimer(bool enabled) override { timer = enabled; }
  void CloseWindow() override {
    ++closeRequests;
    if (onClose) onClose();
  }
  void ServeEventsUntil(const std::function<bool()>& done) override {
    EXPECT_TRUE(ServeUntil(FUi, done));
  }
  void SettingsNotStored(const std::string& message) override { settingsErrors.push_back(message); }

 private:
  TUiQueue& FUi;
};

// Environment variables set for one test and put back afterwards.
class TEnv {
 public:
  // Restores in reverse order because a variable can be saved more than once. If LANG was saved
  // first with its original value and then as "C", going backwards sets "C" first and the original
  // last.
  ~TEnv() {
    for (auto it = FSaved.rbegin(); it != FSaved.rend(); ++it) {
      if (it->second) {
        setenv(it->first.c_str(), it->second->c_str(), 1);
      } else {
        unsetenv(it->first.c_str());
      }
    }
  }
  void Set(const std::string& name, const std::string& value) {
    Remember(name);
    setenv(name.c_str(), value.c_str(), 1);
  }
  void Unset(const std::string& name) {
    Remember(name);
    unsetenv(name.c_str());
  }
  // LC_ALL and LC_MESSAGES take precedence over LANG when the message language is chosen, so both
  // are removed to let LANG decide.
  void Language(const std::string& lang) {
    Set("LANG", lang);
    Unset("LC_ALL");
    Unset("LC_MESSAGES");
  }

 private:
  // Must run before the variable is changed. nullopt records that it was not set at all, which the
  // destructor keeps apart from set but empty.
  void Remember(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    FSaved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> FSaved;
};

// FileDigestText works on a file, so the bytes are written to a scratch folder first.
std::string DigestOf(const std::string& bytes) {
  TScratchDir dir;
  WriteBytes(dir / "body", bytes);
  return FileDigestText(dir / "body");
}

struct TServedFile {
  std::string fileName;  // in images/maps/
  std::string body;
};

// Builds the update list as the server would send it. Digest and size come from each body, so a
// file served with that same body matches its entry. Names are inserted without XML escaping and
// must not contain markup characters.
std::string ListXml(const std::vector<TServedFile>& files) {
  std::string xml = "<?xml version=\"1.0\"?>\n<Files>\n";
  for (const TServedFile& file : files) {
    xml += "<File><FileName>" + file.fileName + "</FileName><Name>" + file.fileName +
           "</Name><MD5>" + DigestOf(file.body) +
           "</MD5><Modified>2024-05-01T10:00:00Z</Modified><Size>" +
           std::to_string(file.body.size()) +
           "</Size><LocalPath>images/maps/</LocalPath><ServerPath>images/maps/</ServerPath>"
           "</File>\n";
  }
  return xml + "</Files>\n";
}

// The path under which a listed file is requested: the server base /POI_files/, the entry's
// ServerPath and its name. It has to agree with what ListXml writes.
std::string Route(const std::string& fileName) {
  return "/POI_files/images/maps/" + fileName;
}

// A stand-in for the game, registered under App Paths in a Wine prefix of its own: a script
// that leaves a marker file.
struct TStandInGame {
  TStandInGame() {
    std::filesystem::create_directories(prefix);
    // It notes the folder it was started in: the game's own.
    WriteBytes(program, "#!/bin/sh\necho \"started in $(pwd -P)\" >> \"" + marker + "\"\n");
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    WriteBytes(prefix + "/system.reg",
               "WINE REGISTRY Version 2\n\n"
               "[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\App "
               "Paths\\\\EverQuest2.exe] 1797322229\n@=\"" +
                   program + "\"\n");
  }
  bool Started() const { return ReadBytes(marker).has_value(); }

  // Declared first because the three paths below are built from it, and members are initialised in
  // order of declaration.
  TScratchDir dir;
  const std::string prefix = dir / "wineprefix";
  const std::string marker = dir / "started";
  const std::string program = dir / "game";
};

// The ways a pass can end. Each is produced by what the server offers, except Stopped, which also
// takes a second click during a stalled transfer.
enum class TOutcome { Clean, FailedDownload, FailedListFetch, Stopped };

const char* Name(TOutcome outcome) {
  switch (outcome) {
    case TOutcome::Clean:
      return "clean";
    case TOutcome::FailedDownload:
      return "failed download";
    case TOutcome::FailedListFetch:
      return "failed list fetch";
    case TOutcome::Stopped:
      return "stopped";
  }
  return "?";
}

// The logic over a recording view, made from a command line as the program would, with its own
// add-on folder and the server added.
struct TForm {
  // The switches are taken by value because the folder and server options are appended to them.
  // The close handler captures this, so a TForm has to stay where it was made.
  TForm(TUiQueue& ui, std::vector<std::string> switches, const std::string& base) : view(ui) {
    switches.push_back("--dir=" + addon.path());
    switches.push_back("--server=" + base);
    logic = std::make_unique<TFormLogic>(ui, ParseOptions(switches), view);
    logic->ShowBodyEvents();
    // A close request from the logic comes back as FormClose, as it would when a real window
    // closes.
    view.onClose = [this] { logic->FormClose(); };
    logic->FormCreate();
  }
  // The job has ended, its last steps have run and the worker is idle.
  bool PassEnded(TUiQueue& ui) {
    return ServeUntil(
        ui, [this] { return logic->ButtonState() == TButtonState::Idle && logic->Idle(); });
  }
  std::string Stored() const { return ReadBytes(addon / "vornakupd.ini").value_or(""); }

  // The order matters: the logic is destroyed first, while the view it reports to and the folder
  // it writes in still exist.
  TScratchDir addon;
  TRecordingView view;
  std::unique_ptr<TFormLogic> logic;
};

class FormLogicTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FEnv.Set("WINEPREFIX", FGame.prefix);
    FEnv.Language("C");
  }
  std::string DownBase() const {
    return "http://127.0.0.1:" + std::to_string(test::UnusedPort()) + "/POI_files/";
  }
  static void Serve(TScriptedServer& site, const std::vector<TServedFile>& files) {
    site.Route(kListRoute, test::SendAndClose(test::LengthResponse("200 OK", ListXml(files))));
    for (const TServedFile& file : files) {
      site.Route(Route(file.fileName),
                 test::SendAndClose(test::LengthResponse("200 OK", file.body)));
    }
  }
  static void ServeStalled(TScriptedServer& site) {
    site.Route(kListRoute, test::SendAndClose(test::LengthResponse(
                               "200 OK", ListXml({{"stalled", std::string(100, 's')}}))));
    site.Route(Route("stalled"),
               test::Stall("HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\n0123456789"));
  }

  TEnv FEnv;
  TStandInGame FGame;
  TScriptedServer FServer;
  TUiQueue FUi;
};

TEST_F(FormLogicTest, AutomaticModesBySwitchesAndOutcome) {
  struct TCase {
    std::vector<std::string> switches;
    TOutcome outcome;
    bool startsByItself;
    bool closes;    // the close timer is enabled when the job ends
    bool launches;  // the game is started as the window closes
  };
  using O = TOutcome;
  const TCase kCases[] = {
      {{}, O::Clean, false, false, false},
      {{}, O::FailedDownload, false, false, false},
      {{}, O::Stopped, false, false, false},
      {{"/AUTO"}, O::Clean, true, true, false},
      {{"/auto"}, O::FailedDownload, true, false, false},
      {{"/AUTO"}, O::FailedListFetch, true, false, false},
      {{"/AUTO"}, O::Stopped, true, false, false},
      {{"/AUTORUN"}, O::Clean, false, true, false},
      {{"/AUTORUN"}, O::FailedDownload, false, true, false},
      {{"/AutoRun"}, O::FailedListFetch, false, true, false},
      {{"/AUTORUN"}, O::Stopped, false, true, false},
      {{"/AUTO", "/AUTORUN"}, O::FailedDownload, true, true, false},
      {{"/AUTORUN", "/AUTO"}, O::FailedListFetch, true, true, false},
      {{"/AUTO", "/AUTORUN"}, O::Stopped, true, true, false},
      {{"/auto", "/autorun"}, O::Clean, true, true, true},
  };
  const TServedFile good{"good", std::string(2000, 'g')};
  const TServedFile missing{"missing", "never served"};
  for (const TCase& c : kCases) {
    std::string id = Name(c.outcome);
    for (const std::string& s : c.switches) id += " " + s;
    SCOPED_TRACE(id);
    TScriptedServer site;
    std::string base = site.Url("/POI_files/");
    switch (c.outcome) {
      case O::Clean:
        Serve(site, {good});
        break;
      case O::FailedDownload:
        Serve(site, {good});
        site.Route(kListRoute,
                   test::SendAndClose(test::LengthResponse("200 OK", ListXml({good, missing}))));
        break;
      case O::FailedListFetch:
        base = DownBase();
        break;
      case O::Stopped:
        ServeStalled(site);
        break;
    }
    TForm form(FUi, c.switches, base);
    form.logic->FormShow();
    if (!c.startsByItself) {
      EXPECT_EQ(form.logic->ButtonState(), TButtonState::Idle);
      EXPECT_TRUE(form.view.log.empty());
      form.logic->dxButton1Click();
    }
    EXPECT_EQ(form.logic->ButtonState(), TButtonState::Running);
    EXPECT_EQ(form.view.button, "Stop");
    if (c.outcome == O::Stopped) {
      ASSERT_TRUE(ServeUntil(FUi, [&] { return site.Requests().size() >= 2; }));
      form.logic->dxButton1Click();
    }
    ASSERT_TRUE(form.PassEnded(FUi));
    EXPECT_EQ(form.view.button, "Update");
    EXPECT_EQ(form.view.timer, c.closes);
    EXPECT_EQ(form.logic->LaunchDue(), c.launches);
    if (c.outcome == O::Stopped) {
      ASSERT_GE(form.view.log.size(), 2u);
      EXPECT_EQ(form.view.log.back(), "User Break");
    }
    if (c.outcome == O::FailedListFetch) {
      // The opening line, then the reason in red: the list's address and the transfer's error.
      ASSERT_EQ(form.view.log.size(), 2u);
      const std::string start = base + "extrafile_list.xml - ";
      EXPECT_EQ(form.view.log[1].substr(0, start.size()), start) << form.view.log[1];
      EXPECT_GT(form.view.log[1].size(), start.size());
      EXPECT_EQ(form.view.colours, (std::vector<TColor>{clNoticeGreen, clRed}));
    }
    // The face fires the close timer once it is enabled; otherwise the user closes the window.
    if (form.view.timer) form.logic->Timer1Timer();
    EXPECT_EQ(form.view.closeRequests, c.closes ? 1 : 0);
    EXPECT_FALSE(form.view.timer);
    if (!c.closes) form.logic->FormClose();
    EXPECT_TRUE(form.logic->CloseStarted());
    if (c.launches) {
      EXPECT_TRUE(ServeUntil(FUi, [this] { return FGame.Started(); }));
    }
    EXPECT_NE(form.Stored().find("FETISH=0"), std::string::npos) << form.Stored();
  }
  // Only the one clean /AUTO /AUTORUN row started the game, once.
  EXPECT_EQ(ReadBytes(FGame.marker).value_or(""),
            "started in " + std::filesystem::canonical(FGame.dir.path()).string() + "\n");
}

TEST_F(FormLogicTest, ProtectionComesFromTheStoredChoiceAndTheSwitchAndIsStoredOnClose) {
  struct TCase {
    const char* stored;  // the settings file, or nullptr for none
    std::vector<std::string> switches;
    std::optional<bool> userSets;  // the user's click on the check box
    bool checked;                  // after FormCreate
    const char* written;           // FETISH as stored on closing
  };
  const TCase kCases[] = {
      {nullptr, {}, std::nullopt, false, "FETISH=0"},
      {nullptr, {"/fetish"}, std::nullopt, true, "FETISH=1"},
      {"[CONFIG]\nFETISH=1\n", {}, std::nullopt, true, "FETISH=1"},
      {"[CONFIG]\nFETISH=2\n", {}, std::nullopt, true, "FETISH=1"},
      {"[CONFIG]\nFETISH=yes\n", {}, std::nullopt, false, "FETISH=0"},
      {"[CONFIG]\nFETISH=1\n", {}, false, true, "FETISH=0"},
      {"[CONFIG]\nFETISH=0\n", {"/FETISH"}, std::nullopt, true, "FETISH=1"},
      {nullptr, {}, true, false, "FETISH=1"},
  };
  for (const TCase& c : kCases) {
    SCOPED_TRACE(std::string(c.stored ? c.stored : "(no file)") +
                 (c.switches.empty() ? "" : " /FETISH"));
    TScratchDir folder;
    if (c.stored != nullptr) WriteBytes(folder / "vornakupd.ini", c.stored);
    std::vector<std::string> args = c.switches;
    args.push_back("--dir=" + folder.path());
    args.push_back("--server=" + DownBase());
    TRecordingView v(FUi);
    TFormLogic form(FUi, ParseOptions(args), v);
    form.FormCreate();
    EXPECT_EQ(v.checked, c.checked);
    EXPECT_EQ(form.ProtectionChoice(), c.checked);
    if (c.userSets) form.ProtectToggled(*c.userSets);
    form.FormClose();
    EXPECT_NE(ReadBytes(folder / "vornakupd.ini").value_or("").find(c.written), std::string::npos);
  }
}

TEST_F(FormLogicTest, TextSetsFollowTheSystemLanguage) {
  struct TCase {
    const char* lang;
    bool korean;
    const char* idle;
    const char* running;
    const char* closing;
    const char* byteSuffix;
  };
  const TCase kCases[] = {
      {"ko_KR.UTF-8", true, "업데이트", "중단", "업데이트 완료.", " 바이트"},
      {"C", false, "Update", "Stop", "Done.", " Bytes"},
      {"de_DE.UTF-8", false, "Update", "Stop", "Done.", " Bytes"},
  };
  const TServedFile file{"one", std::string(1234, 'x')};
  Serve(FServer, {file});
  for (const TCase& c : kCases) {
    SCOPED_TRACE(c.lang);
    FEnv.Language(c.lang);
    TScratchDir folder;
    TRecordingView v(FUi);
    TFormLogic form(
        FUi, ParseOptions({"--dir=" + folder.path(), "--server=" + FServer.Url("/POI_files/")}), v);
    form.ShowBodyEvents();
    form.FormCreate();
    EXPECT_EQ(v.korean, c.korean);
    EXPECT_EQ(v.button, c.idle);
    EXPECT_EQ(v.protectCaption, WindowTexts(c.korean).protectCaption);
    EXPECT_EQ(v.autoCaption, WindowTexts(c.korean).autoCaption);
    EXPECT_EQ(v.bytes, "0 Bytes");
    EXPECT_EQ(v.counter, "0 of 0");
    form.dxButton1Click();
    EXPECT_EQ(v.button, c.running);
    ASSERT_TRUE(
        ServeUntil(FUi, [&] { return form.ButtonState() == TButtonState::Idle && form.Idle(); }));
    EXPECT_EQ(v.button, c.idle);
    ASSERT_FALSE(v.log.empty());
    EXPECT_EQ(v.log.back(), c.closing);
    EXPECT_EQ(v.bytes, "1234" + std::string(c.byteSuffix));
    EXPECT_EQ(v.counter, "1 of 1");
    EXPECT_EQ(v.steps, 1);
    form.FormClose();
  }
}

TEST_F(FormLogicTest, ByteCounterStartsAgainWithTheBodyAfterARelocation) {
  // The relocation carries a body of its own; the counter then shows the new body alone.
  const TServedFile file{"moved", std::string(3000, 'm')};
  FServer.Route(kListRoute, test::SendAndClose(test::LengthResponse("200 OK", ListXml({file}))));
  FServer.Route(Route(file.fileName),
                test::SendAndClose(test::LengthResponse("302 Found", std::string(700, 'r'),
                                                        "Location: /elsewhere/moved\r\n")));
  FServer.Route("/elsewhere/moved", test::SendAndClose(test::LengthResponse("200 OK", file.body)));
  TForm form(FUi, {"/AUTO"}, FServer.Url("/POI_files/"));
  form.logic->FormShow();
  ASSERT_TRUE(form.PassEnded(FUi));
  EXPECT_EQ(form.view.bytes, "3000 Bytes");
  // No figure ever added the relocation's body to the file's.
  for (const std::string& shown : form.view.byteHistory) {
    EXPECT_LE(std::stoi(shown), 3000) << shown;
  }
  EXPECT_NE(std::find(form.view.log.begin(), form.view.log.end(), "Done."), form.view.log.end());
}

TEST_F(FormLogicTest, ByteCounterShowsAnErrorPageAsTheMostRecentBody) {
  // The first file arrives whole; the second one's request gets the server's error page, which
  // is then the most recent body received.
  const TServedFile first{"first", std::string(5000, 'f')};
  const TServedFile second{"second", "never served"};
  FServer.Route(kListRoute,
                test::SendAndClose(test::LengthResponse("200 OK", ListXml({first, second}))));
  FServer.Route(Route(first.fileName),
                test::SendAndClose(test::LengthResponse("200 OK", first.body)));
  FServer.Route(Route(second.fileName),
                test::SendAndClose(test::LengthResponse("404 Not Found", std::string(321, 'e'))));
  TForm form(FUi, {"/AUTO"}, FServer.Url("/POI_files/"));
  form.logic->FormShow();
  ASSERT_TRUE(form.PassEnded(FUi));
  EXPECT_EQ(form.view.bytes, "321 Bytes");
  EXPECT_NE(std::find(form.view.byteHistory.begin(), form.view.byteHistory.end(), "5000 Bytes"),
            form.view.byteHistory.end());
  ASSERT_GE(form.view.log.size(), 2u);
  EXPECT_NE(form.view.log[form.view.log.size() - 2].find("second - Not Found"), std::string::npos);
}

TEST_F(FormLogicTest, CloseDuringATransferEndsThePassStoresAndRunsOnce) {
  ServeStalled(FServer);
  TForm form(FUi, {"/AUTO", "/AUTORUN", "/FETISH"}, FServer.Url("/POI_files/"));
  form.logic->FormShow();
  ASSERT_TRUE(ServeUntil(FUi, [&] { return FServer.Requests().size() >= 2; }));
  form.logic->FormClose();
  EXPECT_TRUE(form.logic->Idle());
  EXPECT_TRUE(form.logic->CloseStarted());
  EXPECT_NE(form.Stored().find("FETISH=1"), std::string::npos) << form.Stored();
  // A stop clears automatic mode: no launch after a pass ended by the close.
  EXPECT_FALSE(form.logic->LaunchDue());
  const std::vector<std::string>& log = form.view.log;
  ASSERT_TRUE(ServeUntil(FUi, [&] { return !log.empty() && log.back() == "User Break"; }));
  EXPECT_EQ(std::find(log.begin(), log.end(), "Done."), log.end());
  // A second close request and a click after the close do nothing.
  std::filesystem::remove(form.addon / "vornakupd.ini");
  form.logic->FormClose();
  form.logic->dxButton1Click();
  EXPECT_FALSE(std::filesystem::exists(form.addon / "vornakupd.ini"));
  EXPECT_EQ(form.logic->ButtonState(), TButtonState::Idle);
  EXPECT_TRUE(form.logic->Idle());
}

TEST_F(FormLogicTest, StopDuringATransferGivesTheAbortLineThenUserBreak) {
  ServeStalled(FServer);
  TForm form(FUi, {}, FServer.Url("/POI_files/"));
  form.logic->dxButton1Click();
  ASSERT_TRUE(ServeUntil(FUi, [&] { return FServer.Requests().size() >= 2; }));
  form.logic->dxButton1Click();
  // The stop does not change the caption: the end of the job does.
  EXPECT_EQ(form.view.button, "Stop");
  ASSERT_TRUE(form.PassEnded(FUi));
  EXPECT_EQ(form.view.button, "Update");
  const std::vector<std::string>& log = form.view.log;
  ASSERT_GE(log.size(), 3u);
  EXPECT_NE(log[log.size() - 2].find("stalled - Connection aborted on request"), std::string::npos)
      << log[log.size() - 2];
  EXPECT_EQ(log.back(), "User Break");
  EXPECT_FALSE(form.logic->AutoMode());
  EXPECT_FALSE(form.view.timer);
}

TEST_F(FormLogicTest, AClickWhileNoThreadCanBeMadeKeepsTheIdleCaption) {
  TForm form(FUi, {}, DownBase());
  form.logic->OneThread1.testSeam.beforeMakeStep = [](worker::TMakeStep step) {
    if (step == worker::TMakeStep::Make) throw std::runtime_error("no thread");
  };
  form.view.progressPosition = 7;
  // Start drops the failure (nothing is reported), so the click itself does not fail.
  EXPECT_NO_THROW(form.logic->dxButton1Click());
  EXPECT_EQ(form.logic->ButtonState(), TButtonState::Idle);
  EXPECT_EQ(form.view.button, "Update");
  EXPECT_TRUE(form.logic->Idle());
  EXPECT_EQ(form.logic->LineCount(), 0);
  form.logic->OneThread1.testSeam.beforeMakeStep = nullptr;
  // The next click starts a pass as usual.
  form.logic->dxButton1Click();
  EXPECT_EQ(form.view.button, "Stop");
  EXPECT_EQ(form.view.progressPosition, 0);
  ASSERT_TRUE(form.PassEnded(FUi));
  ASSERT_EQ(form.view.log.size(), 2u);
  EXPECT_EQ(form.view.log[0], "Download Update information files...");
  EXPECT_EQ(form.view.colours[1], clRed);
}

TEST_F(FormLogicTest, LineCountCountsEveryLineHandedOverUpToTheLogsLimit) {
  TForm form(FUi, {}, DownBase());
  TFormLogic& logic = *form.logic;
  for (int i = 0; i < TFormLogic::kLogMaxLines + 20; ++i) {
    logic.AddLine(clBlack, "line " + std::to_string(i));
    // The line just added is the one ReplaceLine(LineCount() - 1) names, shown or not.
    logic.ReplaceLine(logic.LineCount() - 1, clBlue, "line " + std::to_string(i) + " - Matched");
  }
  EXPECT_EQ(logic.LineCount(), TFormLogic::kLogMaxLines);
  const std::vector<std::string>& log = form.view.log;
  ASSERT_TRUE(ServeUntil(FUi, [&] {
    return log.size() == TFormLogic::kLogMaxLines && log.back() == "line 519 - Matched";
  }));
  EXPECT_EQ(log.front(), "line 20 - Matched");
}

TEST_F(FormLogicTest, AStopAfterTheJobsLastLookAtItChangesNothing) {
  // The job has written "Done." and returned; its end has not reached the UI thread, so the
  // button still stops. A stop now (a click, Ctrl+C) comes after the pass's outcome was decided:
  // no "User Break", and automatic mode, which the exit status is made of, stays.
  Serve(FServer, {{"a", std::string(300, 'a')}});
  TForm form(FUi, {}, FServer.Url("/POI_files/"));
  ASSERT_TRUE(form.logic->StartAutomaticPass());
  ASSERT_TRUE(JobReturnedUnserved(*form.logic));
  EXPECT_EQ(form.logic->ButtonState(), TButtonState::Running);
  form.logic->dxButton1Click();
  ASSERT_TRUE(form.PassEnded(FUi));
  ASSERT_FALSE(form.view.log.empty());
  EXPECT_EQ(form.view.log.back(), "Done.");
  EXPECT_TRUE(form.logic->AutoMode());
  form.logic->FormClose();
}

TEST_F(FormLogicTest, APassRunsToItsEndWhileTheUiThreadServesNothing) {
  // Three files already as listed and two to download. The UI thread (this one) serves nothing
  // until the job has returned: the pass hands over its counter, progress and log lines without
  // waiting, and counts its steps itself, so it ends as it would with the window watching.
  const std::vector<TServedFile> files = {{"a", std::string(3000, 'a')},
                                          {"b", std::string(1000, 'b')},
                                          {"c", std::string(2000, 'c')},
                                          {"d", std::string(500, 'd')},
                                          {"e", std::string(700, 'e')}};
  Serve(FServer, files);
  TForm form(FUi, {}, FServer.Url("/POI_files/"));
  std::filesystem::create_directories(form.addon / "images/maps");
  for (const char* kept : {"a", "c", "d"}) {
    WriteBytes(form.addon / ("images/maps/" + std::string(kept)),
               files[static_cast<std::size_t>(kept[0] - 'a')].body);
  }
  form.view.shown.clear();  // what FormCreate showed
  form.logic->dxButton1Click();
  ASSERT_TRUE(JobReturnedUnserved(*form.logic));
  EXPECT_TRUE(form.view.shown.empty());
  EXPECT_EQ(form.logic->ProgressPosition(), 5);
  ASSERT_TRUE(form.PassEnded(FUi));

  // Shown in the order made: each entry's counter, its log line, its progress step.
  const std::vector<std::string>& shown = form.view.shown;
  std::size_t at = 0;
  auto next = [&](const std::string& wanted) {
    while (at < shown.size() && shown[at] != wanted) ++at;
    return at++ < shown.size();
  };
  ASSERT_TRUE(next("log Download Update information files..."));
  for (std::size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(files[i].fileName);
    const std::string counter = "counter " + std::to_string(i + 1) + " of 5";
    ASSERT_TRUE(next(counter));
    const std::size_t counterAt = at - 1;
    ASSERT_TRUE(next("step"));
    const std::size_t stepAt = at - 1;
    // Between them: this entry's line and nothing of another entry's counter or step.
    const bool downloaded = files[i].fileName == "b" || files[i].fileName == "e";
    const std::string line = (form.addon / ("images/maps/" + files[i].fileName)) +
                             (downloaded ? " - Updated" : " - Matched");
    bool lineSeen = false;
    for (std::size_t k = counterAt + 1; k < stepAt; ++k) {
      EXPECT_NE(shown[k].rfind("counter ", 0), 0u) << shown[k];
      if (shown[k] == (downloaded ? "replace " : "log ") + line) lineSeen = true;
    }
    EXPECT_TRUE(lineSeen) << line;
  }
  EXPECT_EQ(shown.back(), "log Done.");
  EXPECT_EQ(form.view.steps, 5);
  EXPECT_EQ(form.view.counter, "5 of 5");
  EXPECT_EQ(ReadBytes(form.addon / "images/maps/e").value_or(""), files[4].body);
  form.logic->FormClose();
}

TEST_F(FormLogicTest, AStopWhileTheUiThreadServesNothingShowsAndCountsNoLaterStep) {
  // One connection: the stalled file is asked for only at its turn, after its counter.
  const TServedFile first{"first", std::string(4000, 'f')};
  FServer.Route(kListRoute, test::SendAndClose(test::LengthResponse(
                                "200 OK", ListXml({first, {"stalled", std::string(100, 's')}}))));
  FServer.Route(Route("stalled"),
                test::Stall("HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\n0123456789"));
  TForm form(FUi, {"--connections=1"}, FServer.Url("/POI_files/"));
  std::filesystem::create_directories(form.addon / "images/maps");
  WriteBytes(form.addon / "images/maps/first", first.body);
  form.view.shown.clear();  // what FormCreate showed
  form.logic->dxButton1Click();
  ASSERT_TRUE(FServer.WaitForRequests(2, kWait));
  EXPECT_EQ(form.logic->ProgressPosition(), 1);
  // The click's handler runs on this thread, which has still shown nothing of the pass.
  form.logic->dxButton1Click();
  ASSERT_TRUE(JobReturnedUnserved(*form.logic));
  // The stopped entry's step came after the stop: not counted, so no "Done." either.
  EXPECT_EQ(form.logic->ProgressPosition(), 1);
  EXPECT_TRUE(form.view.shown.empty());
  ASSERT_TRUE(form.PassEnded(FUi));
  EXPECT_EQ(form.view.steps, 1);
  EXPECT_EQ(form.view.counter, "2 of 2");
  const std::vector<std::string>& log = form.view.log;
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[1], (form.addon / "images/maps/first") + " - Matched");
  EXPECT_EQ(log[2], (form.addon / "images/maps/stalled") + " - Connection aborted on request");
  EXPECT_EQ(log[3], "User Break");
  form.logic->FormClose();
}

// A window that starts its pass before its controls exist: the logic's calls are kept by a late
// view and reach the window, in order, once it is attached; after that they go straight through,
// and once it is detached they show nothing.
TEST_F(FormLogicTest, ALateViewHandsOverWhatWasShownBeforeTheWindowInOrder) {
  const TServedFile good{"good", std::string(2000, 'g')};
  Serve(FServer, {good});
  TScratchDir addon;
  TLateView late;
  TFormLogic logic(FUi,
                   ParseOptions({"/AUTO", "/FETISH", "--dir=" + addon.path(),
                                 "--server=" + FServer.Url("/POI_files/")}),
                   late);
  EXPECT_THROW(late.ServeEventsUntil([] { return true; }), std::logic_error);
  logic.ShowBodyEvents();
  logic.FormCreate();
  logic.FormShow();
  // The pass runs to its end with no view; its calls wait in the queue.
  ASSERT_TRUE(JobReturnedUnserved(logic));
  TRecordingView view(FUi);
  view.onClose = [&logic] { logic.FormClose(); };
  late.Attach(view);
  // What FormCreate and FormShow set, the last of each as they set it.
  EXPECT_EQ(view.korean, std::optional<bool>(false));
  EXPECT_EQ(view.protectCaption, "Prevent updating \"eq2ui_mainhud_map.xml\" (/FETISH)");
  EXPECT_EQ(view.autoCaption, "/AUTO : Automatic update");
  EXPECT_TRUE(view.checked);
  EXPECT_EQ(view.button, "Stop");
  EXPECT_EQ(view.counter, "0 of 0");
  EXPECT_TRUE(view.log.empty());
  ASSERT_TRUE(ServeUntil(FUi, [&] { return logic.ButtonState() == TButtonState::Idle; }));
  EXPECT_EQ(view.log,
            (std::vector<std::string>{"Download Update information files...",
                                      (addon / "images/maps/good") + " - Updated", "Done."}));
  EXPECT_EQ(view.button, "Update");
  EXPECT_TRUE(view.timer);
  logic.Timer1Timer();
  EXPECT_EQ(view.closeRequests, 1);
  late.Detach();
  late.AddLogLine(clRed, "after the window");
  EXPECT_EQ(view.log.back(), "Done.");
}

// With a profile asked for, the close sequence appends when the pass's end reached the window
// and when the close timer fired, after the pass's own line.
TEST_F(FormLogicTest, AProfileGetsTheWindowsTimesAfterThePasssLine) {
  const TServedFile good{"good", std::string(2000, 'g')};
  Serve(FServer, {good});
  TScratchDir profileDir;
  const std::string profile = profileDir / "profile.txt";
  FEnv.Set("VORNAK_PASS_PROFILE", profile);
  TForm form(FUi, {"/AUTO"}, FServer.Url("/POI_files/"));
  const double before =
      std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
  form.logic->FormShow();
  ASSERT_TRUE(form.PassEnded(FUi));
  ASSERT_TRUE(form.view.timer);
  form.logic->Timer1Timer();
  const std::string text = ReadBytes(profile).value_or("");
  const std::size_t window = text.find("window done=");
  ASSERT_NE(window, std::string::npos) << text;
  EXPECT_EQ(text.rfind("files=", 0), 0u) << text;
  double done = 0;
  double fired = 0;
  ASSERT_EQ(std::sscanf(text.c_str() + window, "window done=%lf fired=%lf", &done, &fired), 2)
      << text;
  EXPECT_LE(before, done);
  EXPECT_LE(done, fired);
  EXPECT_EQ(text.back(), '\n');
}

}  // namespace
}  // namespace vornak::form
