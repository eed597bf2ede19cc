#include "app/console_front_end.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>

#include "app/addon_folder.h"
#include "app/console_log.h"
#include "app/form/form_logic.h"
#include "app/one_updater.h"
#include "platform/fs/folder_probe.h"
#include "platform/instance/folder_lock.h"
#include "platform/process/console_output.h"
#include "platform/process/stop_signals.h"
#include "platform/threads/thread_sync.h"

namespace vornak {
namespace {

// How long the console lets the pass's calls gather after running some, before it looks again.
constexpr auto kGatherTime = std::chrono::milliseconds(1);

// The console as a face of the window's logic: the log goes to standard output; captions,
// counters and the progress bar have nothing to show, and the close timer nothing to close.
class TConsoleView final : public form::AFormView {
 public:
  TConsoleView(TUiQueue& ui, TConsoleLog& log) : FUi(ui), FLog(log) {}

  void SetWindowFont(bool) override {}
  void SetButtonCaption(const std::string&) override {}
  void SetProtectCaption(const std::string&) override {}
  void SetAutoCaption(const std::string&) override {}
  void SetProtectChecked(bool) override {}
  void SetByteCounter(const std::string&) override {}
  void SetEntryCounter(const std::string&) override {}
  void FlushCounters() override {}
  void SetProgressMax(int) override {}
  void SetProgressMin(int) override {}
  void SetProgressPosition(int) override {}
  void StepProgressBar() override {}
  void AddLogLine(TColor colour, const std::string& text) override { FLog.AddLine(colour, text); }
  void ReplaceLogLine(int index, TColor colour, const std::string& text) override {
    FLog.ReplaceLine(index, colour, text);
  }
  void SetCloseTimer(bool) override {}
  void CloseWindow() override {}
  void ServeEventsUntil(const std::function<bool()>& done) override { FUi.WaitUntil(done); }
  // Stored as the window does when it closes; a failure is reported but changes nothing else.
  void SettingsNotStored(const std::string& message) override {
    FLog.Flush();
    std::cerr << "vornakupd: " << message << "\n";
  }
  // Beside the log's red line, on standard error, where a script that keeps only the exit status
  // and standard error learns whether the server refused, could not be found, or sent a list
  // that does not load. The log's red line is printed first: on a terminal, which shows both
  // streams, the note then follows it on a line of its own instead of running into it (or,
  // where lines are printed once final, coming before it).
  void ListNotFetched(const std::string& reason) override {
    FLog.Flush();
    std::cerr << "vornakupd: " << PrintableText(reason) << "\n";
  }

 private:
  TUiQueue& FUi;
  TConsoleLog& FLog;
};

}  // namespace

int RunConsole(const TOptions& options) {
  // A second pass over the same files and settings at the same time is refused before anything
  // is written.
  const std::string folder = AddonFolder(options.dir);
  // A start without --console is a window start that found no display (a desktop entry's, for
  // one): its --dir is remembered as the window's would be. The console's is for this run.
  if (!options.console && options.dir) RememberAddonFolder(folder, RunningAddonFolderPlaces());
  instance::TFolderLock folderLock;
  if (folderLock.Take(folder) == instance::TLockResult::HeldElsewhere) {
    std::cerr << "vornakupd: " << AlreadyRunningText(folder) << "\n";
    return kAlreadyRunningStatus;
  }
  // Found once, before the pass, rather than by a red line for every file.
  if (const std::optional<std::string> why = fs::FolderWriteProblem(folder)) {
    std::cerr << "vornakupd: " << FolderNotWritableText(folder, *why) << "\n";
    return kFolderNotWritableStatus;
  }
  const TConsoleOutput out(stdout);
  const bool terminal = out.Terminal();
  const char* term = std::getenv("TERM");
  TConsoleLog log(
      stdout,
      UseColour(options.color, terminal, out.CanShowEscapes(), std::getenv("NO_COLOR"), term),
      RedrawsLines(terminal, term), out.LineEnd(), [&out] { return out.Columns(); });
  TUiQueue ui;
  TConsoleView view(ui, log);
  bool clean = false;
  {
    std::unique_ptr<form::TFormLogic> logic;
    // Ctrl+C reaches the main thread as a call in its queue, like a click on the Stop button.
    TStopSignals signals([&ui, &logic] {
      ui.Post([&logic] {
        if (logic && logic->ButtonState() == form::TButtonState::Running) logic->dxButton1Click();
      });
    });
    logic = std::make_unique<form::TFormLogic>(ui, options, view,
                                               form::TFormLogic::TGameLookup::WhenLaunchPossible);
    // The stored choice, then the switches, as the window takes them.
    logic->FormCreate();
    // The console runs its pass at once, in automatic mode, which tells at its end whether the
    // pass was clean.
    if (logic->StartAutomaticPass()) {
      // The pass's calls are run a moment after they come, many at a time: the pass posts
      // without waiting, and a main thread woken for each call would cost the pass a wake-up of
      // this thread for nearly every one. A line printed a millisecond later is not seen later.
      ui.WaitUntil([&] {
        if (!logic->PassRunning()) return true;
        PauseFor(kGatherTime);
        return !logic->PassRunning();
      });
    } else {
      log.AddLine(clRed, "Unable to start the update");
    }
    // The pass's outcome is the exit status now: a signal from here on, a second one too,
    // changes nothing (one that came before the pass began stopped it as soon as it ran).
    signals.DropFromNow();
    log.Flush();
    clean = logic->AutoMode();
    // Stores the protection choice and, after a clean "/AUTO /AUTORUN" pass, starts the game
    // (it was only looked for with both switches given).
    logic->FormClose();
    logic.reset();
  }

  return clean ? 0 : 1;
}

}  // namespace vornak
