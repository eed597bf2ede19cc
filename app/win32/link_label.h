// The link label as a Win32 control (class kLinkLabelClassName): its window text, a web address,
// in blue and underlined in its own font ("MS Sans Serif" of height -11, scaled), with a hand
// cursor; a left press and a release both over it open the address with the shell's "open"
// action. A press that starts elsewhere or a release outside opens nothing.
//
// UI thread only.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include "app/win32/window_class.h"

namespace vornak::win32 {

class TProUrlLabel {
 public:
  using TOpener = std::function<void(const std::wstring& url)>;
  static constexpr COLORREF kLinkColour = RGB(0x00, 0x00, 0xFF);

  static void RegisterClass(HINSTANCE instance);
  static TProUrlLabel* From(HWND window) { return TClass::From(window); }

  // The background it is drawn on (its parent's colour there).
  void SetBackground(COLORREF colour);
  // Its font for `dpi` (96 = the design size); the label owns it.
  void SetDpi(int dpi);
  // Resizes the label to its text, tall enough for the underline too.
  void FitToText();
  // What opening does; by default ShellExecuteW "open". Tests put a recorder here.
  void SetOpener(TOpener opener) { FOpener = std::move(opener); }

 private:
  explicit TProUrlLabel(HWND window);
  ~TProUrlLabel();
  using TClass = TWindowClass<TProUrlLabel, TWindowOwns::Yes>;
  friend TClass;

  LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);
  std::wstring Text() const;
  bool Inside(LPARAM point) const;
  void Paint();

  HWND FWindow;
  HFONT FFont = nullptr;
  COLORREF FBackground = GetSysColor(COLOR_BTNFACE);
  TOpener FOpener;
  bool FPressedInside = false;
};

}  // namespace vornak::win32
