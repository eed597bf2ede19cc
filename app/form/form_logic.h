// The main window's logic, TForm1's handlers and flags, without a toolkit: the language and the
// two text sets, the stored protection choice and the switches, the one button, the counters and
// the progress bar as the pass reports them, the automatic modes, the close sequence and the
// launch of the game. It drives the window through AFormView; the Qt window, the Win32 window
// and the console are faces over it.
//
// Threads: every member runs on the UI thread except the calls the pass makes (AddLine,
// ReplaceLine, LineCount, ProtectionChoice and those of TUpdateSession), which the worker makes;
// the log calls are handed to the UI thread in order.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "app/form/form_texts.h"
#include "app/form/form_view.h"
#include "app/form/log_lines.h"
#include "app/options.h"
#include "app/update_session.h"

namespace vornak::form {

// The one button's state, which its caption shows: idle, or a pass running. A stop request does
// not change it; the end of the job does.
enum class TButtonState { Idle, Running };

class TFormLogic : public TUpdateSession {
 public:
  static constexpr int kCloseTimerMs = 100;
  static constexpr int kLogMaxLines = form::kLogMaxLines;

  // When FormCreate looks for the game. The window does it always; the console only when its
  // switches could launch the game (reading a Wine prefix's registry file costs more than a
  // short pass, and without both "/AUTO" and "/AUTORUN" the path is never used).
  enum class TGameLookup { Always, WhenLaunchPossible };

  // UI thread. `view` must outlive the logic; no view call is made before FormCreate.
  // Throws std::runtime_error when the folder named by --dir does not exist.
  TFormLogic(TUiQueue& ui, const TOptions& options, AFormView& view,
             TGameLookup gameLookup = TGameLookup::Always);
  // Ends a pass that is still running (see EndRunningPass).
  ~TFormLogic() override;

  // UI thread: a window destroyed without being closed ends its pass before the view goes: the
  // pass is stopped and its handed-over calls are run until the job has ended. A face calls
  // this first in its destructor; nothing happens when no pass runs.
  void EndRunningPass();

  // The HTTP client's body events are shown as the byte counter: a window face calls this once.
  // (The console has no byte counter: a large download would post a call for every read.)
  void ShowBodyEvents();

  // The handlers, on the UI thread.
  void FormCreate();
  void FormShow();
  void dxButton1Click();
  // The user changed Checkbox1.
  void ProtectToggled(bool checked) { FProtect = checked; }
  void Timer1Timer();
  // The close sequence; only the first call runs it (a later close request, by the timer or the
  // user, finds it done). Returns at once on the later calls.
  void FormClose();
  bool CloseStarted() const { return FCloseStarted; }

  // What the pass reports and asks: the log (counted here, shown by the view on the UI thread) and
  // the protection choice read for each entry. Any thread.
  void AddLine(TColor colour, const std::string& text) override;
  void ReplaceLine(int index, TColor colour, const std::string& text) override;
  int LineCount() override { return FLineCount.Get(); }
  bool ProtectionChoice() override { return FProtect.load(); }
  void ListFetchFailed(const std::string& reason) override;

  const TWindowTexts& Texts() const { return WindowTexts(Setup().koreanUi); }
  TButtonState ButtonState() const { return FButton; }
  // UI thread: a pass is running: the button shows it, or its job has not ended yet.
  bool PassRunning() const { return FButton == TButtonState::Running || !Idle(); }
  // UI thread: the console's one pass, started at once in automatic mode, which tells at its end
  // whether the pass was clean (AutoMode()). False, with automatic mode cleared, when no pass
  // could start.
  bool StartAutomaticPass();
  bool Protect() const { return FProtect.load(); }
  std::int32_t BytesReceived() const { return FBytesReceived; }
  // The game client's executable as FormCreate found it, or empty.
  const std::string& GamePath() const { return FGamePath; }
  // The folder the game starts in, as FormCreate found it, or empty.
  const std::string& GameFolder() const { return FGameFolder; }
  // The game is launched as the window closes: both automatic flags still set and a game found.
  bool LaunchDue() const { return FAutoRun && FAutoUpdate && !FGamePath.empty(); }
  const TOptions& Options() const { return FOptions; }

 protected:
  // The session's hooks, on the UI thread.
  void IncLabel(const std::string& counterText) override;
  void StepProgress() override;
  void ApplyProgressRange(int maximum, int minimum, int position) override;
  void JobEnded() override;

 private:
  void HttpCli1DocBegin();
  void HttpCli1DocData(std::size_t length);
  void OnDataRead(worker::TAloneThread* thread);

  // With a profile asked for (TSessionSetup::profilePath), the close sequence appends one line
  // after the pass's own: "window done=S fired=S", when the job's end reached this thread (the
  // closing line is in the log and the close timer starts) and when the close timer fired, on
  // the system's monotonic clock in seconds, either missing when it did not happen. A benchmark
  // tells the pass from the close delay by them.
  void AppendWindowTimes() const;

  AFormView& FView;
  const TOptions FOptions;
  const TGameLookup FGameLookup;
  const std::string FSettingsPath;
  std::string FGamePath;
  std::string FGameFolder;
  TButtonState FButton = TButtonState::Idle;  // UI thread
  std::int32_t FBytesReceived = 0;            // UI thread
  std::atomic<bool> FProtect{false};          // Checkbox1's state, for the worker
  TLogLineCount FLineCount;                   // lines handed to the view
  bool FCloseStarted = false;                 // UI thread
  // UI thread: when the last job's end came and the close timer fired, for the profile.
  std::optional<std::chrono::steady_clock::time_point> FJobEndedAt;
  std::optional<std::chrono::steady_clock::time_point> FTimerFiredAt;
};

}  // namespace vornak::form
