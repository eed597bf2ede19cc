// The main window, TForm1, as a Win32 face over the window's logic (app/form/form_logic.h): it
// makes the window and its controls at their 96-dpi places scaled to the system's dpi, turns the
// logic's calls into what the controls show, and its own events (the button, the check box, the
// close timer, a close request) into the logic's handlers. The UI queue's wake becomes a posted
// kMsgRunQueue, which times a run of the handed-over calls a moment later, so that they run
// between the window's own messages, many at a time.
//
// UI thread only (the thread that made the TUiQueue).
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>

#include "app/form/caption_coalescing.h"
#include "app/form/form_logic.h"
#include "app/form/form_view.h"
#include "app/form/window_layout.h"
#include "app/options.h"
#include "app/win32/window_class.h"
#include "platform/uiqueue/ui_queue.h"

namespace vornak::win32 {

class TForm1 final : private form::AFormView {
 public:
  static constexpr COLORREF kTopStripColour =
      RGB((form::kTopStripColour >> 16) & 0xFF, (form::kTopStripColour >> 8) & 0xFF,
          form::kTopStripColour & 0xFF);

  // Registers the classes, makes the window (not shown yet) and runs FormCreate. Throws
  // std::runtime_error when the folder named by --dir does not exist or the window cannot be
  // made.
  TForm1(TUiQueue& ui, const TOptions& options);
  // Ends a pass still running before the controls go, then destroys the window if it exists.
  ~TForm1();
  TForm1(const TForm1&) = delete;
  TForm1& operator=(const TForm1&) = delete;

  // Shows the window and, the first time, runs FormShow.
  void Show(int showCommand);
  // Runs the message loop until the window has been destroyed; returns 0.
  int RunMessageLoop();

  // What a second start's wake calls, from any thread, while the window exists or after: it
  // asks the window (on its own thread) to come to the front.
  std::function<void()> BringToFrontCall() const;
  // The same for a request to end (Ctrl+C in the console the window was started from): the
  // window closes as the user's close does.
  std::function<void()> CloseRequestCall() const;

  HWND Window() const { return FWindow; }
  form::TFormLogic& Logic() { return FLogic; }

 private:
  using TCaption = form::TCaptionCoalescing<std::wstring>;

  using TClass = TWindowClass<TForm1, TWindowOwns::No>;
  friend TClass;
  void Attached(HWND window);
  LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);
  int Scaled(int value) const { return MulDiv(value, FDpi, 96); }
  HWND MakeControl(const wchar_t* className, int id, DWORD style, const form::TRect& rect);
  void BuildComponents();
  void AddFolderTip();
  void FitLabels();
  // The keyboard back on the control that had it when the window was left (the button at first),
  // with its focus frame shown: what a dialog does when it is activated or restored.
  void RestoreFocus();
  void Dispatch(MSG& message);
  void RunQueued();
  // A counter's caption: shown in `label`, its interval timed by the window's timer `timer`.
  TCaption MakeCaption(const HWND& label, UINT_PTR timer);

  // What the logic shows.
  void SetWindowFont(bool korean) override;
  void SetButtonCaption(const std::string& text) override;
  void SetProtectCaption(const std::string& text) override;
  void SetAutoCaption(const std::string& text) override;
  void SetProtectChecked(bool checked) override;
  void SetByteCounter(const std::string& text) override;
  void SetEntryCounter(const std::string& text) override;
  void FlushCounters() override;
  void SetProgressMax(int maximum) override;
  void SetProgressMin(int minimum) override;
  void SetProgressPosition(int position) override;
  void StepProgressBar() override;
  void AddLogLine(TColor colour, const std::string& text) override;
  void ReplaceLogLine(int index, TColor colour, const std::string& text) override;
  void SetCloseTimer(bool enabled) override;
  void CloseWindow() override;
  void ServeEventsUntil(const std::function<bool()>& done) override;

  struct TWakeTarget;
  TUiQueue& FUi;
  std::shared_ptr<TWakeTarget> FWake;
  int FDpi = 96;
  HWND FWindow = nullptr;
  HFONT FFont = nullptr;
  HBRUSH FTopStripBrush = nullptr;
  // The tip over the button and the log that names the add-on folder a pass updates; the text
  // lives as long as the tool that points at it.
  HWND FFolderTip = nullptr;
  std::wstring FFolderTipText;
  bool FShown = false;
  bool FClosing = false;
  bool FQuitSeen = false;
  bool FRunDue = false;  // the run of the handed-over calls is timed to come (kRunQueueTimer)
  // The control that had the keyboard when the window was last left (deactivated, minimised).
  HWND FFocused = nullptr;
  // The controls, as the window's layout names them.
  HWND Checkbox1 = nullptr;
  HWND Label2 = nullptr;
  HWND dxButton1 = nullptr;
  HWND ProUrlLabel1 = nullptr;
  HWND Label1 = nullptr;
  HWND Label3 = nullptr;
  HWND FlatProgressBar1 = nullptr;
  HWND LogListTm1 = nullptr;
  TCaption FByteCaption;     // Label1
  TCaption FCounterCaption;  // Label3
  // Made last: its constructor reads nothing of the view, and FormCreate runs once the controls
  // exist.
  form::TFormLogic FLogic;
};

// Program start with the window: the UI queue, the window, its message loop. Returns the exit
// status: 0 once the window has closed, or at once when another updater's window on the same
// add-on folder was brought to the front instead; kAlreadyRunningStatus, after a message box,
// when a console pass holds the folder.
int RunWindow(const TOptions& options);

// An error before the window could run, in a message box (and on standard error, when there is
// one). `text` is in the ANSI code page, like the paths it may name.
void ShowStartError(const std::string& text);

// What the console would print (the usage text, the version), in a message box with an
// information sign, for a program that has no console. `text` is in UTF-8.
void ShowStartInformation(const std::string& text);

}  // namespace vornak::win32
