// The coloured log view as a Win32 control (class kLogViewClassName): plain text lines, each in
// its own colour on white, newest at the bottom, at most form::kLogMaxLines (form::TLogLines), with
// both scroll bars and a single border. Changes only mark the view dirty; a 100 ms timer repaints
// it, so a fast pass costs one repaint per tick however many lines arrive, and lines are measured
// for the horizontal scroll bar at that tick, not as they arrive. It draws in the font set with
// WM_SETFONT. Texts are the pass's 8-bit text in the ANSI code page.
//
// UI thread only. Answers kMsgLogLineCount, kMsgLogLineText and kMsgLogTopLine from anywhere.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>

#include "app/form/log_lines.h"
#include "app/win32/window_class.h"

namespace vornak::win32 {

class TLogListTm {
 public:
  static constexpr int kRepaintIntervalMs = 100;

  static void RegisterClass(HINSTANCE instance);
  static TLogListTm* From(HWND window) { return TClass::From(window); }

  // `colour` is 0xRRGGBB. AddLine scrolls to the new line at the next repaint.
  void AddLine(std::uint32_t colour, const std::string& text);
  void ReplaceLine(int index, std::uint32_t colour, const std::string& text);
  int LineCount() const { return FLines.Count(); }
  int TopLine() const { return FTopLine; }

 private:
  // What a line caches for drawing: its wide text and pixel width, made when first needed.
  struct TDrawn {
    std::optional<std::wstring> wide;
    int width = -1;
  };

  explicit TLogListTm(HWND window) : FWindow(window) {}
  using TClass = TWindowClass<TLogListTm, TWindowOwns::Yes>;
  friend TClass;

  LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);

  const std::wstring& Wide(int index);
  int LineHeight();
  int LinesPerPage();
  void MarkDirty(bool scrollToNewest);
  void Refresh();
  void UpdateScrollBars();
  void Paint(HDC dc);
  void ScrollVertical(int request);
  void ScrollHorizontal(int request);
  LRESULT SendLineText(int index, HWND asker);

  HWND FWindow;
  form::TLogLines<TDrawn> FLines;
  HFONT FFont = nullptr;  // not owned
  int FLineHeight = 0;    // 0: not measured for the current font yet
  int FTopLine = 0;
  int FLeftPixel = 0;
  int FWidest = 0;
  bool FDirty = false;
  bool FTicking = false;
};

}  // namespace vornak::win32
