#include "app/console_front_end.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>

#include "app/console_log.h"
#include "app/game_launch.h"
#include "app/game_lookup.h"
#include "app/settings.h"
#include "app/stop_signals.h"
#include "app/update_session.h"

#ifndef _WIN32
#include <unistd.h>
#else
#include <io.h>
#include <windows.h>
#endif

namespace vornak {
namespace {

bool IsTerminal(std::FILE* stream) {
#ifdef _WIN32
  // A console window, and only one that obeys the colour and line-rewriting sequences: older
  // consoles would print them as text, so there the log is written as plain lines. (_isatty would
  // also take the NUL device for a terminal.)
  HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  DWORD mode = 0;
  if (handle == INVALID_HANDLE_VALUE || !GetConsoleMode(handle, &mode)) return false;
  return (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0 ||
         SetConsoleMode(handle, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
#else
  return isatty(fileno(stream)) != 0;
#endif
}

bool UseColour(TColorMode mode, bool terminal) {
  switch (mode) {
    case TColorMode::Always:
      return true;
    case TColorMode::Never:
      return false;
    case TColorMode::Auto:
      break;
  }
  const char* noColor = std::getenv("NO_COLOR");
  return terminal && (noColor == nullptr || noColor[0] == '\0');
}

// The console's host for the pass. The log is handed to the main thread like the window's log
// view; the counters have nothing to show.
class TConsoleSession final : public TUpdateSession {
 public:
  TConsoleSession(TUiQueue& ui, TSessionSetup setup, TConsoleLog& log, bool protect)
      : TUpdateSession(ui, std::move(setup)), FLog(log), FProtect(protect) {}

  void AddLine(TColor colour, const std::string& text) override {
    if (FLineCount < TConsoleLog::kMaxLines) ++FLineCount;
    FUi.Post([this, colour, text] { FLog.AddLine(colour, text); });
  }
  void ReplaceLine(int index, TColor colour, const std::string& text) override {
    FUi.Post([this, index, colour, text] { FLog.ReplaceLine(index, colour, text); });
  }
  int LineCount() override { return FLineCount; }
  bool ProtectionChoice() override { return FProtect; }

  bool Ended() const { return FEnded; }

 protected:
  void IncLabel(worker::TAloneThread*) override {}
  void StepProgress() override {}
  void ApplyProgressRange(int, int, int) override {}
  void JobEnded() override {
    FLog.Flush();
    FEnded = true;
  }

 private:
  TConsoleLog& FLog;
  const bool FProtect;
  std::atomic<int> FLineCount{0};  // lines handed over, counted as the log counts them
  bool FEnded = false;             // UI thread
};

}  // namespace

#ifdef _WIN32
// The log's texts are in the system's ANSI code page, like every file name; a console shows the
// OEM code page unless told otherwise. The console's own setting comes back when the pass ends.
class TConsoleCodePage {
 public:
  TConsoleCodePage() : FPrevious(GetConsoleOutputCP()) {
    if (FPrevious != 0) SetConsoleOutputCP(GetACP());
  }
  ~TConsoleCodePage() {
    if (FPrevious != 0) SetConsoleOutputCP(FPrevious);
  }
  TConsoleCodePage(const TConsoleCodePage&) = delete;
  TConsoleCodePage& operator=(const TConsoleCodePage&) = delete;

 private:
  const UINT FPrevious;  // 0 when there is no console
};
#endif

int RunConsole(const TOptions& options) {
#ifdef _WIN32
  const TConsoleCodePage codePage;
#endif
  const TSessionSetup setup = MakeSessionSetup(options);
  const std::string iniPath = setup.programDir + kSettingsFileName;

  // The stored choice first, then the switch, which can only turn protection on.
  const bool protect = LoadSettings(iniPath) || options.Fetish;
  // Only a clean /AUTO /AUTORUN pass starts the game, so only then is it looked for (reading the
  // Wine prefix's registry file costs more than a short pass).
  const std::string gamePath = options.Auto && options.AutoRun ? FindGameExecutable() : "";

  const bool terminal = IsTerminal(stdout);
  TConsoleLog log(stdout, UseColour(options.Color, terminal), terminal);
  TUiQueue ui;
  bool clean = false;
  bool launch = false;
  {
    std::unique_ptr<TConsoleSession> session;
    // Ctrl+C reaches the main thread as a call in its queue, like a click on the Stop button.
    TStopSignals signals([&ui, &session] {
      ui.Post([&session] {
        if (session) session->RequestStop();
      });
    });
    session = std::make_unique<TConsoleSession>(ui, setup, log, protect);
    // The console runs its pass at once: automatic mode starts set and tells, at the end,
    // whether the pass was clean.
    session->FAutoUpdate = true;
    session->FAutoRun = options.AutoRun;
    if (session->StartPass()) {
      ui.WaitUntil([&] { return session->Ended() && session->Idle(); });
    } else {
      log.AddLine(clRed, "Unable to start the update");
      session->FAutoUpdate = false;
    }
    log.Flush();
    clean = session->FAutoUpdate;
    launch = options.Auto && session->FAutoRun && session->FAutoUpdate && !gamePath.empty();
    session.reset();
  }

  // Stored as the window does when it closes; a failure is reported but changes nothing else.
  try {
    SaveSettings(iniPath, protect);
  } catch (const std::exception& error) {
    std::cerr << "vornakupd: " << error.what() << "\n";
  }
  if (launch) LaunchGame(gamePath);
  return clean ? 0 : 1;
}

}  // namespace vornak
