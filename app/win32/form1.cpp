#include "app/win32/form1.h"

#include <commctrl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <mutex>
#include <stdexcept>

#include "app/addon_folder.h"
#include "app/form/form_texts.h"
#include "app/form/queue_burst.h"
#include "app/form/window_placement.h"
#include "app/one_updater.h"
#include "app/win32/control_ids.h"
#include "app/win32/link_label.h"
#include "app/win32/log_view.h"
#include "app/win32/progress_bar.h"
#include "app/win32/resource_ids.h"
#include "app/win32/win_text.h"
#include "app/win32/window_fonts.h"
#include "platform/instance/folder_lock.h"
#include "platform/process/stop_signals.h"

namespace vornak::win32 {
namespace {

constexpr UINT_PTR kTimer1 = 1;             // the close timer
constexpr UINT_PTR kByteCaptionTimer = 2;   // Label1's repaint interval
constexpr UINT_PTR kCountCaptionTimer = 3;  // Label3's
constexpr UINT_PTR kRunQueueTimer = 4;      // the handed-over calls, a moment after a wake
using form::kClientHeight;
using form::kClientWidth;
using form::kTopStripHeight;

HINSTANCE Instance() {
  return GetModuleHandleW(nullptr);
}

// The system's dpi (the program declares itself dpi-aware in its manifest, so this is the
// screen's own setting, not 96 made up by the system's scaling).
int SystemDpi() {
  HDC screen = GetDC(nullptr);
  const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  return dpi > 0 ? dpi : 96;
}

SIZE TextSize(HWND control, HFONT font, const std::wstring& text) {
  HDC dc = GetDC(control);
  HGDIOBJ old = SelectObject(dc, font);
  SIZE size{};
  GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
  TEXTMETRICW metrics{};
  GetTextMetricsW(dc, &metrics);
  SelectObject(dc, old);
  ReleaseDC(control, dc);
  size.cy = std::max<LONG>(size.cy, metrics.tmHeight);
  return size;
}

std::wstring WindowText(HWND window) {
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
  text.resize(
      static_cast<std::size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
  return text;
}

// The window's frame moved, where needed, into the work area (the screen less its task bar) of
// the monitor its designed place is on.
form::TRect OnScreen(const form::TRect& frame) {
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  HMONITOR handle = MonitorFromPoint(POINT{frame.x, frame.y}, MONITOR_DEFAULTTONEAREST);
  if (handle == nullptr || !GetMonitorInfoW(handle, &monitor)) return frame;
  const RECT& work = monitor.rcWork;
  return form::PlaceInside(frame,
                           {work.left, work.top, work.right - work.left, work.bottom - work.top});
}

}  // namespace

// What a wake reaches. The wake may come from any thread at any time, also while the window is
// being destroyed, so it holds this by shared ownership and posts only under the lock.
struct TForm1::TWakeTarget {
  std::mutex lock;        // guards `window` for the posting threads
  HWND window = nullptr;  // the main window while it exists
};

TForm1::TForm1(TUiQueue& ui, const TOptions& options)
    : FUi(ui),
      FWake(std::make_shared<TWakeTarget>()),
      FByteCaption(MakeCaption(Label1, kByteCaptionTimer)),
      FCounterCaption(MakeCaption(Label3, kCountCaptionTimer)),
      FLogic(ui, options, *this) {
  INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);
  FDpi = SystemDpi();
  TXiProgressBar::RegisterClass(Instance());
  TLogListTm::RegisterClass(Instance());
  TProUrlLabel::RegisterClass(Instance());

  WNDCLASSEXW windowClass{};
  windowClass.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  windowClass.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
  windowClass.lpszClassName = kFormClassName;
  windowClass.hIcon = static_cast<HICON>(LoadImageW(Instance(), MAKEINTRESOURCEW(VORNAK_ICON_ID),
                                                    IMAGE_ICON, GetSystemMetrics(SM_CXICON),
                                                    GetSystemMetrics(SM_CYICON), LR_DEFAULTCOLOR));
  windowClass.hIconSm = static_cast<HICON>(
      LoadImageW(Instance(), MAKEINTRESOURCEW(VORNAK_ICON_ID), IMAGE_ICON,
                 GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR));
  TClass::Register(Instance(), windowClass);

  // A single fixed border, the system menu and the minimise box only.
  const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
  RECT frame{0, 0, Scaled(kClientWidth), Scaled(kClientHeight)};
  AdjustWindowRectEx(&frame, style, FALSE, 0);
  const form::TRect placed =
      OnScreen(form::TRect{Scaled(form::kDesignedLeft), Scaled(form::kDesignedTop),
                           frame.right - frame.left, frame.bottom - frame.top});
  FTopStripBrush = CreateSolidBrush(kTopStripColour);
  CreateWindowExW(0, kFormClassName, WideFromUtf8(kWindowTitle).c_str(), style, placed.x, placed.y,
                  placed.width, placed.height, nullptr, nullptr, Instance(), this);
  if (FWindow == nullptr) throw std::runtime_error("The window could not be created");
  // Also as the window's own icons, which the shell and other programs ask it for.
  SendMessageW(FWindow, WM_SETICON, ICON_BIG, GetClassLongPtrW(FWindow, GCLP_HICON));
  SendMessageW(FWindow, WM_SETICON, ICON_SMALL, GetClassLongPtrW(FWindow, GCLP_HICONSM));
  BuildComponents();

  {
    std::lock_guard guard(FWake->lock);
    FWake->window = FWindow;
  }
  FUi.SetWake([target = FWake] {
    std::lock_guard guard(target->lock);
    if (target->window != nullptr) PostMessageW(target->window, kMsgRunQueue, 0, 0);
  });

  FLogic.ShowBodyEvents();
  FLogic.FormCreate();
}

TForm1::~TForm1() {
  // Normally the close sequence has ended the pass already. If not, the worker must be done with
  // the controls before they go.
  FLogic.EndRunningPass();
  FUi.SetWake(nullptr);
  {
    std::lock_guard guard(FWake->lock);
    FWake->window = nullptr;
  }
  if (FFolderTip != nullptr) DestroyWindow(FFolderTip);
  if (FWindow != nullptr) DestroyWindow(FWindow);
  if (FFont != nullptr) DeleteObject(FFont);
  if (FTopStripBrush != nullptr) DeleteObject(FTopStripBrush);
}

std::function<void()> TForm1::BringToFrontCall() const {
  return [target = FWake] {
    std::lock_guard guard(target->lock);
    if (target->window != nullptr) PostMessageW(target->window, kMsgBringToFront, 0, 0);
  };
}

std::function<void()> TForm1::CloseRequestCall() const {
  return [target = FWake] {
    std::lock_guard guard(target->lock);
    if (target->window != nullptr) PostMessageW(target->window, WM_CLOSE, 0, 0);
  };
}

HWND TForm1::MakeControl(const wchar_t* className, int id, DWORD style, const form::TRect& rect) {
  return CreateWindowExW(0, className, L"", WS_CHILD | WS_VISIBLE | style, Scaled(rect.x),
                         Scaled(rect.y), Scaled(rect.width), Scaled(rect.height), FWindow,
                         reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), Instance(), nullptr);
}

void TForm1::BuildComponents() {
  // FlatPanel1 (the top strip) and FlatPanel2 (the rest) are painted by the window itself; the
  // controls that sit on them are its children at the panels' places.
  Checkbox1 =
      MakeControl(L"BUTTON", kCheckbox1, BS_AUTOCHECKBOX | WS_TABSTOP, form::kCheckbox1Rect);
  Label2 = MakeControl(L"STATIC", kLabel2, SS_LEFT | SS_NOPREFIX, form::kLabel2Rect);
  // The window's one action is its default button: the message loop's dialog keys then take
  // Enter on it as a press (and Space, as on any button).
  dxButton1 =
      MakeControl(L"BUTTON", kDxButton1, BS_DEFPUSHBUTTON | WS_TABSTOP, form::kDxButton1Rect);
  ProUrlLabel1 = MakeControl(kLinkLabelClassName, kProUrlLabel1, 0, form::kProUrlLabel1Rect);
  Label1 = MakeControl(L"STATIC", kLabel1, SS_LEFT | SS_NOPREFIX, form::kLabel1Rect);
  Label3 = MakeControl(L"STATIC", kLabel3, SS_LEFT | SS_NOPREFIX, form::kLabel3Rect);
  // Minimum 0, maximum 100, position 0, step 1 are the bar's own starting values.
  FlatProgressBar1 =
      MakeControl(kProgressBarClassName, kFlatProgressBar1, 0, form::kFlatProgressBar1Rect);
  LogListTm1 = MakeControl(kLogViewClassName, kLogListTm1,
                           WS_BORDER | WS_VSCROLL | WS_HSCROLL | WS_TABSTOP, form::kLogListTm1Rect);
  if (LogListTm1 == nullptr || FlatProgressBar1 == nullptr || ProUrlLabel1 == nullptr) {
    throw std::runtime_error("The window's controls could not be created");
  }
  SetWindowTextW(ProUrlLabel1, WideFromUtf8(FLogic.Setup().siteUrl).c_str());
  TProUrlLabel* link = TProUrlLabel::From(ProUrlLabel1);
  link->SetBackground(kTopStripColour);
  link->SetDpi(FDpi);
  link->FitToText();
  SetWindowFont(true);
  AddFolderTip();
}

void TForm1::AddFolderTip() {
  // The folder is shown without moving a control: as the tip of the controls a player looks at
  // before the first pass. (The log's lines are the pass's report, read line by line.)
  FFolderTipText = WideFromAnsi(FolderTipText(FLogic.Setup().programDir, FLogic.Setup().koreanUi));
  FFolderTip =
      CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr,
                      WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, CW_USEDEFAULT, CW_USEDEFAULT,
                      CW_USEDEFAULT, CW_USEDEFAULT, FWindow, nullptr, Instance(), nullptr);
  if (FFolderTip == nullptr) return;
  SendMessageW(FFolderTip, TTM_SETMAXTIPWIDTH, 0, Scaled(kClientWidth));
  for (HWND control : {dxButton1, LogListTm1}) {
    TTTOOLINFOW tool{};
    tool.cbSize = sizeof tool;
    tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    tool.hwnd = FWindow;
    tool.uId = reinterpret_cast<UINT_PTR>(control);
    tool.lpszText = FFolderTipText.data();
    SendMessageW(FFolderTip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
  }
}

void TForm1::FitLabels() {
  // Label2 is sized to its caption, so that a caption in a wider stand-in font is never cut off;
  // the counters get room for their longest text once, up to the next control on their row.
  const SIZE autoSize = TextSize(Label2, FFont, WindowText(Label2));
  SetWindowPos(Label2, nullptr, 0, 0, autoSize.cx,
               std::max<LONG>(Scaled(form::kLabel2Rect.height), autoSize.cy),
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  const int counterHeight =
      std::max<int>(Scaled(form::kLabel1Rect.height), TextSize(Label1, FFont, L"0").cy);
  SetWindowPos(Label1, nullptr, 0, 0, Scaled(form::kByteCounterRight - form::kLabel1Rect.x),
               counterHeight, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  SetWindowPos(Label3, nullptr, 0, 0, Scaled(form::kEntryCounterRight - form::kLabel3Rect.x),
               counterHeight, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void TForm1::Show(int showCommand) {
  // The window's one action has the keyboard when it opens (Space and Enter press it), not the
  // check box, where a Space would change the stored choice unseen.
  FFocused = dxButton1;
  ShowWindow(FWindow, showCommand);
  RestoreFocus();
  UpdateWindow(FWindow);
  if (!FShown) {
    FShown = true;
    FLogic.FormShow();
  }
}

void TForm1::RestoreFocus() {
  if (FWindow == nullptr || IsIconic(FWindow)) return;
  HWND target = FFocused;
  if (target == nullptr || !IsWindow(target) || !IsChild(FWindow, target) ||
      !IsWindowEnabled(target)) {
    target = dxButton1;
  }
  SetFocus(target);
  // The system hides focus frames until a key has been used in a window; this one is worked
  // from the keyboard, so its frame is always shown.
  SendMessageW(FWindow, WM_CHANGEUISTATE, MAKEWPARAM(UIS_CLEAR, UISF_HIDEFOCUS), 0);
}

void TForm1::Dispatch(MSG& message) {
  // Where the keyboard is, noted as it moves: a window minimised while it stays the active one
  // is never told it was left.
  if (FWindow != nullptr && !IsIconic(FWindow)) {
    HWND focused = GetFocus();
    if (focused != nullptr && IsChild(FWindow, focused)) FFocused = focused;
  }
  if (FWindow != nullptr && IsDialogMessageW(FWindow, &message)) return;
  TranslateMessage(&message);
  DispatchMessageW(&message);
}

int TForm1::RunMessageLoop() {
  MSG message;
  while (!FQuitSeen && FWindow != nullptr) {
    const BOOL got = GetMessageW(&message, nullptr, 0, 0);
    if (got <= 0) break;
    Dispatch(message);
  }
  return 0;
}

void TForm1::ServeEventsUntil(const std::function<bool()>& done) {
  // The worker's handed-over calls and the job's last steps arrive as kMsgRunQueue, and every
  // change of the condition is followed by one.
  MSG message;
  while (!done()) {
    const BOOL got = GetMessageW(&message, nullptr, 0, 0);
    if (got == 0) {
      // The quit is the outer loop's; it is noted and the wait goes on.
      FQuitSeen = true;
      continue;
    }
    if (got < 0) break;
    Dispatch(message);
  }
}

void TForm1::RunQueued() {
  try {
    form::RunQueueBurst(FUi);
  } catch (const std::exception& error) {
    // A posted call that throws must not unwind through the window procedure. The queue wakes
    // itself again for the calls behind it.
    OutputDebugStringA(error.what());
  } catch (...) {
    OutputDebugStringA("vornakupd: a handed-over call failed");
  }
}

TForm1::TCaption TForm1::MakeCaption(const HWND& label, UINT_PTR timer) {
  // `label` is read when a caption is shown: the controls are made after the captions.
  return TCaption([&label](const std::wstring& text) { SetWindowTextW(label, text.c_str()); },
                  [this, timer](bool run) {
                    if (run) {
                      SetTimer(FWindow, timer, form::kCaptionIntervalMs, nullptr);
                    } else {
                      KillTimer(FWindow, timer);
                    }
                  });
}

void TForm1::Attached(HWND window) {
  FWindow = window;
}

LRESULT TForm1::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case kMsgRunQueue:
      // As in the Qt face, the calls run a moment after the wake, so that the worker, which
      // posts without waiting, does not post this message for nearly every call (a Windows
      // timer fires after 10 ms at the soonest, still within the captions' repaint interval).
      // Without a timer they run at once.
      if (!FRunDue) {
        FRunDue = SetTimer(FWindow, kRunQueueTimer, form::kQueueGatherMs, nullptr) != 0;
        if (!FRunDue) RunQueued();
      }
      return 0;
    case kMsgBringToFront:
      // The second start allowed this process the foreground (AllowSetForegroundWindow).
      if (IsIconic(FWindow)) ShowWindow(FWindow, SW_RESTORE);
      SetForegroundWindow(FWindow);
      RestoreFocus();
      return 0;
    case WM_COMMAND:
      if (HIWORD(wParam) == BN_CLICKED) {
        if (LOWORD(wParam) == kDxButton1) {
          FLogic.dxButton1Click();
          return 0;
        }
        if (LOWORD(wParam) == kCheckbox1) {
          FLogic.ProtectToggled(SendMessageW(Checkbox1, BM_GETCHECK, 0, 0) == BST_CHECKED);
          return 0;
        }
      }
      break;
    case WM_ACTIVATE:
      // The window itself would take the keyboard when activated (after Alt+Tab, a restore
      // from the task bar), leaving Enter and Space with nothing to press: as a dialog does,
      // the control that had it is noted when the window is left and given it back.
      if (LOWORD(wParam) == WA_INACTIVE) {
        HWND focused = GetFocus();
        if (focused != nullptr && IsChild(FWindow, focused)) FFocused = focused;
      } else if (HIWORD(wParam) == 0) {
        RestoreFocus();
      }
      return 0;
    case WM_SETFOCUS:
      // The keyboard came to the window itself (a restore, a click on its frame).
      RestoreFocus();
      return 0;
    case WM_SIZE:
      if (wParam == SIZE_RESTORED && GetActiveWindow() == FWindow) RestoreFocus();
      break;
    case DM_GETDEFID:
      // Enter on any control but a push button (the check box, the log) presses the window's
      // default button, as in a dialog.
      return MAKELRESULT(kDxButton1, DC_HASDEFID);
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN: {
      // Everything but the log sits on the top strip.
      HDC dc = reinterpret_cast<HDC>(wParam);
      SetBkColor(dc, kTopStripColour);
      SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
      return reinterpret_cast<LRESULT>(FTopStripBrush);
    }
    case WM_ERASEBKGND: {
      HDC dc = reinterpret_cast<HDC>(wParam);
      RECT client{};
      GetClientRect(FWindow, &client);
      RECT top = client;
      top.bottom = Scaled(kTopStripHeight);
      FillRect(dc, &top, FTopStripBrush);
      RECT rest = client;
      rest.top = top.bottom;
      FillRect(dc, &rest, GetSysColorBrush(COLOR_BTNFACE));
      return 1;
    }
    case WM_TIMER:
      switch (wParam) {
        case kTimer1:
          FLogic.Timer1Timer();
          return 0;
        case kByteCaptionTimer:
          FByteCaption.Tick();
          return 0;
        case kCountCaptionTimer:
          FCounterCaption.Tick();
          return 0;
        case kRunQueueTimer:
          KillTimer(FWindow, kRunQueueTimer);
          FRunDue = false;
          RunQueued();
          return 0;
        default:
          break;
      }
      break;
    case WM_CLOSE:
      // Only the first close request runs the sequence; those that arrive while it waits for
      // the pass to end find it under way.
      if (!FClosing) {
        FClosing = true;
        FLogic.FormClose();
        {
          std::lock_guard guard(FWake->lock);
          FWake->window = nullptr;
        }
        DestroyWindow(FWindow);
      }
      return 0;
    case WM_QUERYENDSESSION:
      // The session may end: the close sequence runs when it does.
      return TRUE;
    case WM_ENDSESSION:
      // The session ends (a logout or a shutdown): close as the user's close does, so that the
      // pass stops and the choice is stored before the system ends the process.
      if (wParam != FALSE) Handle(WM_CLOSE, 0, 0);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      break;
  }
  return DefWindowProcW(FWindow, message, wParam, lParam);
}

void TForm1::SetWindowFont(bool korean) {
  HFONT font = CreateWindowFont(korean, FDpi);
  for (HWND control : {Checkbox1, Label2, dxButton1, Label1, Label3, LogListTm1}) {
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
  }
  if (FFont != nullptr) DeleteObject(FFont);
  FFont = font;
  FitLabels();
}

void TForm1::SetButtonCaption(const std::string& text) {
  SetWindowTextW(dxButton1, WideFromUtf8(text).c_str());
}

void TForm1::SetProtectCaption(const std::string& text) {
  SetWindowTextW(Checkbox1, WideFromUtf8(text).c_str());
}

void TForm1::SetAutoCaption(const std::string& text) {
  SetWindowTextW(Label2, WideFromUtf8(text).c_str());
  FitLabels();
}

void TForm1::SetProtectChecked(bool checked) {
  SendMessageW(Checkbox1, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
}

void TForm1::SetByteCounter(const std::string& text) {
  FByteCaption.Set(WideFromUtf8(text));
}

void TForm1::SetEntryCounter(const std::string& text) {
  FCounterCaption.Set(WideFromUtf8(text));
}

void TForm1::FlushCounters() {
  FByteCaption.Flush();
  FCounterCaption.Flush();
}

void TForm1::SetProgressMax(int maximum) {
  TXiProgressBar::From(FlatProgressBar1)->SetMax(maximum);
}

void TForm1::SetProgressMin(int minimum) {
  TXiProgressBar::From(FlatProgressBar1)->SetMin(minimum);
}

void TForm1::SetProgressPosition(int position) {
  TXiProgressBar::From(FlatProgressBar1)->SetPosition(position);
}

void TForm1::StepProgressBar() {
  TXiProgressBar::From(FlatProgressBar1)->StepIt();
}

void TForm1::AddLogLine(TColor colour, const std::string& text) {
  TLogListTm::From(LogListTm1)->AddLine(colour, text);
}

void TForm1::ReplaceLogLine(int index, TColor colour, const std::string& text) {
  TLogListTm::From(LogListTm1)->ReplaceLine(index, colour, text);
}

void TForm1::SetCloseTimer(bool enabled) {
  if (enabled) {
    SetTimer(FWindow, kTimer1, form::TFormLogic::kCloseTimerMs, nullptr);
  } else {
    KillTimer(FWindow, kTimer1);
  }
}

void TForm1::CloseWindow() {
  // As the user's close: the window procedure runs the close sequence before this returns.
  if (FWindow != nullptr) SendMessageW(FWindow, WM_CLOSE, 0, 0);
}

int RunWindow(const TOptions& options) {
  // One updater per add-on folder: a second start brings the running window to the front and
  // ends, before it makes a window of its own.
  const std::string folder = AddonFolder(options.dir);
  instance::TFolderLock folderLock;
  if (folderLock.Take(folder) == instance::TLockResult::HeldElsewhere) {
    if (instance::WakeHolder(folder, kWakeLimit)) return 0;
    // The holder has no window (a console pass) or did not answer.
    ShowStartError("vornakupd: " + AlreadyRunningText(folder));
    return kAlreadyRunningStatus;
  }
  // The queue's thread is the UI thread: it is made here, on the thread that runs the window.
  TUiQueue ui;
  TForm1 form(ui, options);
  folderLock.ListenForWakes(form.BringToFrontCall());
  // Started from a console (the console twin, vornakupd.com, typed without --console), Ctrl+C
  // there closes the window as the user's close does: the pass stops and the choice is stored.
  const TStopSignals endRequests(form.CloseRequestCall());
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  GetStartupInfoW(&startup);
  form.Show((startup.dwFlags & STARTF_USESHOWWINDOW) ? startup.wShowWindow : SW_SHOWNORMAL);
  return form.RunMessageLoop();
}

void ShowStartError(const std::string& text) {
  std::fputs((text + "\n").c_str(), stderr);
  MessageBoxW(nullptr, WideFromAnsi(text).c_str(), WideFromUtf8(kWindowTitle).c_str(),
              MB_OK | MB_ICONERROR);
}

void ShowStartInformation(const std::string& text) {
  MessageBoxW(nullptr, WideFromUtf8(text).c_str(), WideFromUtf8(kWindowTitle).c_str(),
              MB_OK | MB_ICONINFORMATION);
}

}  // namespace vornak::win32
