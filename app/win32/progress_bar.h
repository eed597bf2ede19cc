// The gradient progress bar as a Win32 control (class kProgressBarClassName): a 1-pixel border
// #646400 around a bar that fills from the left; the empty part shades from #FFFFCE on the top
// row to white on the bottom row, the filled part from #FFFFDF to #DCBC05. Its values and their
// refusal rules are form::TProgressRange's; it repaints only when the filled width changes.
//
// UI thread only. Answers kMsgProgressValue from anywhere.
#pragma once

#include <windows.h>

#include "app/form/progress_range.h"
#include "app/win32/window_class.h"

namespace vornak::win32 {

class TXiProgressBar {
 public:
  static constexpr COLORREF kBorderColour = RGB(0x64, 0x64, 0x00);
  static constexpr COLORREF kBackgroundTop = RGB(0xFF, 0xFF, 0xCE);
  static constexpr COLORREF kBackgroundBottom = RGB(0xFF, 0xFF, 0xFF);
  static constexpr COLORREF kBarTop = RGB(0xFF, 0xFF, 0xDF);
  static constexpr COLORREF kBarBottom = RGB(0xDC, 0xBC, 0x05);

  // Registers the window class once per process.
  static void RegisterClass(HINSTANCE instance);
  // The control behind a window of the class, or nullptr.
  static TXiProgressBar* From(HWND window) { return TClass::From(window); }

  const form::TProgressRange& Range() const { return FRange; }
  // As form::TProgressRange; false when refused.
  bool SetMax(int max) { return Changed(FRange.SetMax(max)); }
  bool SetMin(int min) { return Changed(FRange.SetMin(min)); }
  bool SetPosition(int position) { return Changed(FRange.SetPosition(position)); }
  bool StepIt() { return Changed(FRange.StepIt()); }
  // Pixels of the inner width filled at the control's current size.
  int FillWidth() const;

 private:
  explicit TXiProgressBar(HWND window) : FWindow(window) {}
  using TClass = TWindowClass<TXiProgressBar, TWindowOwns::Yes>;
  friend TClass;
  LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);
  bool Changed(bool accepted);
  void Paint(HDC dc);

  HWND FWindow;
  form::TProgressRange FRange;
  int FDrawnFill = -1;
};

}  // namespace vornak::win32
