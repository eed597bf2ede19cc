#include "app/console_front_end.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>

#include "app/console_log.h"
#include "app/form/form_logic.h"
#include "app/stop_signals.h"

#ifndef _WIN32
#include <unistd.h>
#else
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#endif

namespace vornak {
namespace {

// What standard output is: a terminal (on Windows, a console that obeys the colour and
// line-redrawing sequences), and whether escape sequences written to it would be shown as text.
struct TOutputKind {
  bool terminal = false;
  bool canShowEscapes = true;
};

TOutputKind OutputKind(std::FILE* stream) {
  TOutputKind kind;
#ifdef _WIN32
  // Older consoles print the sequences as text: there the log is written as plain lines, even
  // with --color=always. (_isatty would also take the NUL device for a terminal.)
  HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  DWORD mode = 0;
  if (handle == INVALID_HANDLE_VALUE || !GetConsoleMode(handle, &mode)) return kind;
  kind.terminal = (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0 ||
                  SetConsoleMode(handle, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
  kind.canShowEscapes = kind.terminal;
#else
  kind.terminal = isatty(fileno(stream)) != 0;
#endif
  return kind;
}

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
    std::cerr << "vornakupd: " << message << "\n";
  }
  // Beside the log's red line, on standard error, where a script that keeps only the exit status
  // and standard error learns whether the server refused, could not be found, or sent a list
  // that does not load.
  void ListNotFetched(const std::string& reason) override {
    std::cerr << "vornakupd: " << PrintableText(reason) << "\n";
  }

 private:
  TUiQueue& FUi;
  TConsoleLog& FLog;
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
  // The log flushes each line as it is final. Without a buffer of its own the Windows C runtime
  // hands a flushed line to the system a byte at a time, a system call each (under Wine, a round
  // trip to the Wine server each); with one, the line goes in one write.
  std::setvbuf(stdout, nullptr, _IOFBF, 1 << 14);
#endif
  const TOutputKind output = OutputKind(stdout);
  const bool terminal = output.terminal;
#ifdef _WIN32
  // Into a file or a pipe the lines go as they are, CR LF written by the log: in text mode the
  // C runtime asks the system for each write whether the handle is a console.
  if (!terminal) _setmode(_fileno(stdout), _O_BINARY);
  const std::string_view lineEnd = terminal ? "\n" : "\r\n";
#else
  const std::string_view lineEnd = "\n";
#endif
  const char* term = std::getenv("TERM");
  TConsoleLog log(
      stdout,
      UseColour(options.Color, terminal, output.canShowEscapes, std::getenv("NO_COLOR"), term),
      RedrawsLines(terminal, term), lineEnd);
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
    // The console runs its pass at once: automatic mode starts set and tells, at the end,
    // whether the pass was clean.
    logic->FAutoUpdate = true;
    logic->dxButton1Click();
    if (logic->ButtonState() == form::TButtonState::Running) {
      ui.WaitUntil(
          [&] { return logic->ButtonState() == form::TButtonState::Idle && logic->Idle(); });
    } else {
      log.AddLine(clRed, "Unable to start the update");
      logic->FAutoUpdate = false;
    }
    log.Flush();
    clean = logic->FAutoUpdate;
    // Stores the protection choice and, after a clean "/AUTO /AUTORUN" pass, starts the game
    // (it was only looked for with both switches given).
    logic->FormClose();
    logic.reset();
  }

  return clean ? 0 : 1;
}

}  // namespace vornak
