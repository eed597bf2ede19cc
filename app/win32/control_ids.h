// The Win32 window's fixed names: the main window's class, each control's identifier (its
// GetDlgItem number) and the private messages the window's own controls answer. Test drivers in
// other processes find and drive the window through these, so they never change meaning.
#pragma once

#include <windows.h>

namespace vornak::win32 {

// The main window's class; its title is the program's title (kWindowTitle).
inline constexpr const wchar_t* kFormClassName = L"VornakUpdaterForm1";
inline constexpr const wchar_t* kLogViewClassName = L"VornakLogListTm";
inline constexpr const wchar_t* kProgressBarClassName = L"VornakXiProgressBar";
inline constexpr const wchar_t* kLinkLabelClassName = L"VornakProUrlLabel";

enum TControlId : int {
  kCheckbox1 = 101,         // BUTTON, auto check box: the protection choice
  kLabel2 = 102,            // STATIC: "/AUTO : ..."
  kDxButton1 = 103,         // BUTTON: Update / Stop
  kProUrlLabel1 = 104,      // kLinkLabelClassName: the web site
  kLabel1 = 105,            // STATIC: the byte counter
  kLabel3 = 106,            // STATIC: the entry counter
  kFlatProgressBar1 = 107,  // kProgressBarClassName
  kLogListTm1 = 108,        // kLogViewClassName
};

// Private messages, answered across processes (only numbers travel, or WM_COPYDATA).
enum TPrivateMessage : UINT {
  // To the log view: returns the number of lines it holds now (at most form::kLogMaxLines).
  kMsgLogLineCount = WM_APP + 1,
  // To the log view: wParam a line index, lParam the HWND of the asker. The view sends the
  // line's bytes (the pass's 8-bit text, as added) back to that window with WM_COPYDATA
  // (dwData kCopyLogLine) before it returns; it returns kLineFound | 0xRRGGBB, or 0 when there
  // is no such line.
  kMsgLogLineText = WM_APP + 2,
  // To the log view: returns the index of its top visible line.
  kMsgLogTopLine = WM_APP + 3,
  // To the progress bar: wParam one of TProgressValue; returns that value.
  kMsgProgressValue = WM_APP + 4,
  // To the main window, from the UI queue's wake: run the handed-over calls.
  kMsgRunQueue = WM_APP + 20,
  // To the main window, from a second start on the same add-on folder: restore the window if
  // minimised and bring it to the front.
  kMsgBringToFront = WM_APP + 21,
};

inline constexpr ULONG_PTR kCopyLogLine = 0x564C4F47;  // "VLOG"
inline constexpr LRESULT kLineFound = 0x1000000;

enum TProgressValue : WPARAM {
  kProgressMin = 0,
  kProgressMax = 1,
  kProgressPosition = 2,
  kProgressFillWidth = 3,  // pixels inside the border now filled
};

}  // namespace vornak::win32
