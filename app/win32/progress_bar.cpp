#include "app/win32/progress_bar.h"

#include <cmath>

#include "app/win32/control_ids.h"

namespace vornak::win32 {
namespace {

// Mixes each channel linearly, so row 0 gets `top` and the last row gets `bottom`. With 8 rows, a
// blue going from 206 to 255 is 206 + 49 * 1 / 7 = 213 on row 1. A single row returns early, since
// rows - 1 would divide by zero.
COLORREF RowShade(COLORREF top, COLORREF bottom, int row, int rows) {
  if (rows <= 1) return top;
  const auto mix = [&](int a, int b) {
    return a + static_cast<int>(std::lround(double(b - a) * row / (rows - 1)));
  };
  return RGB(mix(GetRValue(top), GetRValue(bottom)), mix(GetGValue(top), GetGValue(bottom)),
             mix(GetBValue(top), GetBValue(bottom)));
}

// Each row in its own colour, first colour on the top row and second on the bottom one.
void FillShaded(HDC dc, const RECT& area, COLORREF top, COLORREF bottom) {
  const int rows = area.bottom - area.top;
  for (int row = 0; row < rows; ++row) {
    const RECT line{area.left, area.top + row, area.right, area.top + row + 1};
    SetBkColor(dc, RowShade(top, bottom, row, rows));
    // With ETO_OPAQUE and no text this just fills the rectangle in the background colour, so no
    // brush is needed per row.
    ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &line, nullptr, 0, nullptr);
  }
}

int InnerWidth(HWND window) {
  RECT client{};
  GetClientRect(window, &client);
  // One border pixel on each side is left out: a client width of 200 gives 198.
  return client.right > 2 ? client.right - 2 : 0;
}

}  // namespace

void TXiProgressBar::RegisterClass(HINSTANCE instance) {
  WNDCLASSEXW windowClass{};
  windowClass.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  windowClass.lpszClassName = kProgressBarClassName;
  TClass::Register(instance, windowClass);
}

int TXiProgressBar::FillWidth() const {
  return FRange.FillWidth(InnerWidth(FWindow));
}

bool TXiProgressBar::Changed(bool accepted) {
  if (accepted && FillWidth() != FDrawnFill) InvalidateRect(FWindow, nullptr, FALSE);
  return accepted;
}

void TXiProgressBar::Paint(HDC dc) {
  RECT client{};
  GetClientRect(FWindow, &client);
  if (client.right > 0 && client.bottom > 0) {
    HBRUSH border = CreateSolidBrush(kBorderColour);
    FrameRect(dc, &client, border);
    DeleteObject(border);
    const RECT inner{1, 1, client.right - 1, client.bottom - 1};
    const int fill = FillWidth();
    FDrawnFill = fill;
    if (inner.right > inner.left && inner.bottom > inner.top) {
      if (fill > 0) {
        FillShaded(dc, RECT{inner.left, inner.top, inner.left + fill, inner.bottom}, kBarTop,
                   kBarBottom);
      }
      if (inner.left + fill < inner.right) {
        FillShaded(dc, RECT{inner.left + fill, inner.top, inner.right, inner.bottom},
                   kBackgroundTop, kBackgroundBottom);
      }
    }
  }
}

LRESULT TXiProgressBar::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_ERASEBKGND:
      return 1;  // the paint covers every pixel
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(FWindow, &paint);
      Paint(dc);
      EndPaint(FWindow, &paint);
      return 0;
    }
    case WM_PRINTCLIENT:
      Paint(reinterpret_cast<HDC>(wParam));
      return 0;
    case WM_SIZE:
      InvalidateRect(FWindow, nullptr, FALSE);
      return 0;
    case kMsgProgressValue:
      switch (wParam) {
        case kProgressMin:
          return FRange.Min();
        case kProgressMax:
          return FRange.Max();
        case kProgressPosition:
          return FRange.Position();
        case kProgressFillWidth:
          return FillWidth();
        default:
          return 0;
      }
    default:
      break;
  }
  return DefWindowProcW(FWindow, message, wParam, lParam);
}

}  // namespace vornak::win32
