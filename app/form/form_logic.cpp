#include "app/form/form_logic.h"

#include <cstdio>
#include <exception>
#include <fstream>
#include <string>

#include "app/game_lookup.h"
#include "app/settings.h"
#include "platform/process/game_launch.h"

namespace vornak::form {

TFormLogic::TFormLogic(TUiQueue& ui, const TOptions& options, AFormView& view,
                       TGameLookup gameLookup)
    : TUpdateSession(ui, MakeSessionSetup(options)),
      FView(view),
      FOptions(options),
      FGameLookup(gameLookup),
      FSettingsPath(Setup().programDir + kSettingsFileName) {}

TFormLogic::~TFormLogic() {
  EndRunningPass();
}

void TFormLogic::EndRunningPass() {
  if (Idle()) return;
  RequestStop();
  FUi.WaitUntil([this] { return Idle(); });
}

void TFormLogic::ShowBodyEvents() {
  // The client raises its body events on the worker that runs Get; they are shown on the UI
  // thread, in order, like every other change to what the window shows.
  HttpCli1.OnDocBegin = [this] { FUi.Post([this] { HttpCli1DocBegin(); }); };
  HttpCli1.OnDocData = [this](const char*, std::size_t length) {
    FUi.Post([this, length] { HttpCli1DocData(length); });
  };
}

void TFormLogic::FormCreate() {
  // The language was fixed by the session from the system language.
  FWorker = nullptr;
  FAutoRun = false;
  FAutoUpdate = false;
  FView.SetWindowFont(Setup().koreanUi);
  FView.SetProtectCaption(Texts().protectCaption);
  FView.SetAutoCaption(Texts().autoCaption);
  FView.SetButtonCaption(Texts().idleCaption);
  FView.SetByteCounter(kInitialByteCaption);
  FView.SetEntryCounter(kInitialCounterCaption);
  FView.FlushCounters();

  FProtect = LoadSettings(FSettingsPath);
  FView.SetProtectChecked(FProtect);
  FUserBreak = false;

  // The switches; "/FETISH" comes after the stored choice, so it can only turn protection on.
  if (FOptions.autoUpdate) FAutoUpdate = true;
  if (FOptions.fetish) {
    FProtect = true;
    FView.SetProtectChecked(true);
  }
  if (FOptions.autoRun) FAutoRun = true;

  if (FGameLookup == TGameLookup::Always || (FOptions.autoUpdate && FOptions.autoRun)) {
    const TGameLocation game = FindGame();
    FGamePath = game.executable;
    FGameFolder = game.folder;
  }
}

void TFormLogic::FormShow() {
  if (FAutoUpdate) dxButton1Click();
}

bool TFormLogic::StartAutomaticPass() {
  FAutoUpdate = true;
  dxButton1Click();
  if (FButton == TButtonState::Running) return true;
  FAutoUpdate = false;
  return false;
}

void TFormLogic::dxButton1Click() {
  // While the window closes, its controls start nothing.
  if (FCloseStarted) return;
  if (FButton == TButtonState::Idle) {
    // No thread is made while the previous job is still ending: the caption then stays idle.
    if (StartPass()) {
      FButton = TButtonState::Running;
      FView.SetButtonCaption(Texts().runningCaption);
    }
    FView.SetProgressPosition(0);
  } else {
    RequestStop();
  }
}

void TFormLogic::AddLine(TColor colour, const std::string& text) {
  // Counted as the view will count it once the call has run, so that ReplaceLine(LineCount() - 1)
  // names the line just added, shown or not.
  FLineCount.Add();
  FUi.Post([this, colour, text] { FView.AddLogLine(colour, text); });
}

void TFormLogic::ReplaceLine(int index, TColor colour, const std::string& text) {
  FUi.Post([this, index, colour, text] { FView.ReplaceLogLine(index, colour, text); });
}

void TFormLogic::ListFetchFailed(const std::string& reason) {
  FUi.Post([this, reason] { FView.ListNotFetched(reason); });
}

void TFormLogic::IncLabel(const std::string& counterText) {
  FView.SetEntryCounter(counterText);
}

void TFormLogic::StepProgress() {
  FView.StepProgressBar();
}

void TFormLogic::ApplyProgressRange(int maximum, int minimum, int position) {
  // In this order, each under the bar's own rules (a refused value keeps the old one).
  FView.SetProgressMax(maximum);
  FView.SetProgressMin(minimum);
  FView.SetProgressPosition(position);
}

void TFormLogic::HttpCli1DocBegin() {
  FBytesReceived = 0;
}

void TFormLogic::HttpCli1DocData(std::size_t length) {
  // Wraps as the 32-bit count always did; a body is never larger than 2 GiB.
  FBytesReceived = static_cast<std::int32_t>(static_cast<std::uint32_t>(FBytesReceived) +
                                             static_cast<std::uint32_t>(length));
  if (worker::TAloneThread* thread = FWorker.load()) {
    thread->Sync([this](worker::TAloneThread& t) { OnDataRead(&t); });
  } else if (!FUserBreak) {
    // The body events reach this thread through the queue, behind the worker: the last pieces
    // of the last body may be counted here after the job has already let go of its thread. They
    // are still shown, unless a stop was asked for (as Sync would skip them then).
    OnDataRead(nullptr);
  }
}

void TFormLogic::OnDataRead(worker::TAloneThread* /*Thread*/) {
  FView.SetByteCounter(std::to_string(FBytesReceived) + Texts().byteSuffix);
}

void TFormLogic::JobEnded() {
  FJobEndedAt = std::chrono::steady_clock::now();
  // The counters show their last values once the pass is over.
  FView.FlushCounters();
  if (FAutoUpdate || FAutoRun) FView.SetCloseTimer(true);
  FButton = TButtonState::Idle;
  FView.SetButtonCaption(Texts().idleCaption);
}

void TFormLogic::Timer1Timer() {
  FTimerFiredAt = std::chrono::steady_clock::now();
  FView.SetCloseTimer(false);
  FView.CloseWindow();
}

void TFormLogic::FormClose() {
  // Only the first close request runs the sequence; a later one (the close timer after the user
  // closed the window, or the other way round) finds it done.
  if (FCloseStarted) return;
  FCloseStarted = true;
  const bool running = !Idle();
  if (running) FUserBreak = true;
  try {
    // The worker is told to stop before the transfer is aborted, for the reason RequestStop gives.
    OneThread1.Stop(false);
    try {
      // Every transfer of the pass: the turn may be waiting for its entry's transfer ahead.
      FetchPool1.AbortAll();
    } catch (...) {
    }
    // The transfer, the worker's handed-over calls and the job's last steps all need the UI
    // thread's events meanwhile.
    if (running) FView.ServeEventsUntil([this] { return Idle(); });
    ReleaseUpdateList();
    SaveSettings(FSettingsPath, FProtect);
  } catch (const ESettingsError& error) {
    FView.SettingsNotStored(error.what());
  } catch (...) {
    // Nothing else that goes wrong while closing is shown: the window is going away. The launch
    // check below still runs.
  }
  AppendWindowTimes();
  if (LaunchDue()) {
    try {
      // In the game's own folder (App Paths' "Path", else the executable's folder).
      LaunchGame(FGamePath, FGameFolder);
    } catch (...) {
      // The launch's result is not checked.
    }
  }
}

void TFormLogic::AppendWindowTimes() const {
  if (Setup().profilePath.empty() || !FJobEndedAt) return;
  const auto seconds = [](std::chrono::steady_clock::time_point at) {
    return std::chrono::duration<double>(at.time_since_epoch()).count();
  };
  char line[96];
  int length = std::snprintf(line, sizeof line, "window done=%.6f", seconds(*FJobEndedAt));
  if (FTimerFiredAt) {
    length += std::snprintf(line + length, sizeof line - static_cast<std::size_t>(length),
                            " fired=%.6f", seconds(*FTimerFiredAt));
  }
  std::ofstream out(Setup().profilePath, std::ios::app);
  out << line << '\n';
}

}  // namespace vornak::form
