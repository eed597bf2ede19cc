#include "app/win32/link_label.h"

#include <shellapi.h>
#include <windowsx.h>

#include <algorithm>

#include "app/win32/control_ids.h"
#include "app/win32/window_fonts.h"

namespace vornak::win32 {

void TProUrlLabel::RegisterClass(HINSTANCE instance) {
  WNDCLASSEXW windowClass{};
  windowClass.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_HAND));
  windowClass.lpszClassName = kLinkLabelClassName;
  TClass::Register(instance, windowClass);
}

TProUrlLabel::TProUrlLabel(HWND window)
    : FWindow(window), FOpener([](const std::wstring& url) {
        // The address is a setting of the build, opened as a document: no shell command line.
        ShellExecuteW(nullptr, L"open", url.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
      }) {
  SetDpi(96);
}

TProUrlLabel::~TProUrlLabel() {
  if (FFont != nullptr) DeleteObject(FFont);
}

void TProUrlLabel::SetBackground(COLORREF colour) {
  FBackground = colour;
  InvalidateRect(FWindow, nullptr, TRUE);
}

void TProUrlLabel::SetDpi(int dpi) {
  HFONT font = CreateNamedFont(L"MS Sans Serif", -MulDiv(11, dpi, 96), DEFAULT_CHARSET, true);
  if (FFont != nullptr) DeleteObject(FFont);
  FFont = font;
  InvalidateRect(FWindow, nullptr, TRUE);
}

std::wstring TProUrlLabel::Text() const {
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(FWindow)) + 1, L'\0');
  text.resize(static_cast<std::size_t>(
      GetWindowTextW(FWindow, text.data(), static_cast<int>(text.size()))));
  return text;
}

void TProUrlLabel::FitToText() {
  const std::wstring text = Text();
  HDC dc = GetDC(FWindow);
  HGDIOBJ old = SelectObject(dc, FFont);
  SIZE size{};
  GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
  TEXTMETRICW metrics{};
  GetTextMetricsW(dc, &metrics);
  SelectObject(dc, old);
  ReleaseDC(FWindow, dc);
  // Some fonts draw the underline below their descent: one more row keeps it inside.
  SetWindowPos(FWindow, nullptr, 0, 0, size.cx, std::max<LONG>(size.cy, metrics.tmHeight) + 1,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

bool TProUrlLabel::Inside(LPARAM point) const {
  RECT client{};
  GetClientRect(FWindow, &client);
  const POINT at{GET_X_LPARAM(point), GET_Y_LPARAM(point)};
  return PtInRect(&client, at) != FALSE;
}

void TProUrlLabel::Paint() {
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(FWindow, &paint);
  RECT client{};
  GetClientRect(FWindow, &client);
  SetBkColor(dc, FBackground);
  ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &client, nullptr, 0, nullptr);
  HGDIOBJ old = SelectObject(dc, FFont);
  SetTextColor(dc, kLinkColour);
  SetBkMode(dc, TRANSPARENT);
  const std::wstring text = Text();
  ExtTextOutW(dc, 0, 0, 0, nullptr, text.c_str(), static_cast<UINT>(text.size()), nullptr);
  SelectObject(dc, old);
  EndPaint(FWindow, &paint);
}

LRESULT TProUrlLabel::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT:
      Paint();
      return 0;
    case WM_SETTEXT: {
      const LRESULT result = DefWindowProcW(FWindow, message, wParam, lParam);
      InvalidateRect(FWindow, nullptr, FALSE);
      return result;
    }
    case WM_LBUTTONDOWN:
      FPressedInside = true;
      SetCapture(FWindow);  // so that the release is ours wherever it happens
      return 0;
    case WM_LBUTTONUP: {
      const bool open = FPressedInside && Inside(lParam);
      FPressedInside = false;
      if (GetCapture() == FWindow) ReleaseCapture();
      if (open && FOpener) FOpener(Text());
      return 0;
    }
    case WM_CAPTURECHANGED:
      FPressedInside = false;
      return 0;
    default:
      break;
  }
  return DefWindowProcW(FWindow, message, wParam, lParam);
}

}  // namespace vornak::win32
