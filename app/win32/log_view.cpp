#include "app/win32/log_view.h"

#include <algorithm>
#include <cstdlib>

#include "app/win32/control_ids.h"
#include "app/win32/win_text.h"

namespace vornak::win32 {
namespace {

constexpr UINT_PTR kRepaintTimer = 1;
constexpr int kMargin = 2;  // between the border and the text

class TSelectFont {
 public:
  TSelectFont(HDC dc, HFONT font) : FDc(dc), FOld(font ? SelectObject(dc, font) : nullptr) {}
  ~TSelectFont() {
    if (FOld != nullptr) SelectObject(FDc, FOld);
  }
  TSelectFont(const TSelectFont&) = delete;
  TSelectFont& operator=(const TSelectFont&) = delete;

 private:
  HDC FDc;
  HGDIOBJ FOld;
};

}  // namespace

void TLogListTm::RegisterClass(HINSTANCE instance) {
  WNDCLASSEXW windowClass{};
  windowClass.style = CS_DBLCLKS;
  windowClass.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  windowClass.lpszClassName = kLogViewClassName;
  TClass::Register(instance, windowClass);
}

void TLogListTm::AddLine(std::uint32_t colour, const std::string& text) {
  FLines.AddLine(colour, text);
  MarkDirty(true);
}

void TLogListTm::ReplaceLine(int index, std::uint32_t colour, const std::string& text) {
  if (FLines.ReplaceLine(index, colour, text) >= 0) MarkDirty(false);
}

const std::wstring& TLogListTm::Wide(int index) {
  TDrawn& drawn = FLines[index].extra;
  if (!drawn.wide) drawn.wide = WideFromAnsi(FLines[index].text);
  return *drawn.wide;
}

int TLogListTm::LineHeight() {
  if (FLineHeight == 0) {
    HDC dc = GetDC(FWindow);
    {
      const TSelectFont select(dc, FFont);
      TEXTMETRICW metrics{};
      GetTextMetricsW(dc, &metrics);
      FLineHeight = std::max<int>(1, metrics.tmHeight);
    }
    ReleaseDC(FWindow, dc);
  }
  return FLineHeight;
}

int TLogListTm::LinesPerPage() {
  RECT client{};
  GetClientRect(FWindow, &client);
  return std::max(1, static_cast<int>(client.bottom) / LineHeight());
}

void TLogListTm::MarkDirty(bool scrollToNewest) {
  if (scrollToNewest) FTopLine = std::max(0, FLines.Count() - LinesPerPage());
  FDirty = true;
  // Never restarted while running: a steady stream of lines must not keep pushing the tick away.
  if (!FTicking) {
    FTicking = true;
    SetTimer(FWindow, kRepaintTimer, kRepaintIntervalMs, nullptr);
  }
}

void TLogListTm::Refresh() {
  FDirty = false;
  UpdateScrollBars();
  InvalidateRect(FWindow, nullptr, FALSE);
}

void TLogListTm::UpdateScrollBars() {
  // Lines changed since the last tick are measured now.
  HDC dc = GetDC(FWindow);
  {
    const TSelectFont select(dc, FFont);
    FWidest = 0;
    for (int index = 0; index < FLines.Count(); ++index) {
      TDrawn& drawn = FLines[index].extra;
      if (drawn.width < 0) {
        const std::wstring& wide = Wide(index);
        SIZE size{};
        GetTextExtentPoint32W(dc, wide.c_str(), static_cast<int>(wide.size()), &size);
        drawn.width = size.cx;
      }
      FWidest = std::max(FWidest, drawn.width);
    }
  }
  ReleaseDC(FWindow, dc);

  RECT client{};
  GetClientRect(FWindow, &client);
  const int perPage = LinesPerPage();
  FTopLine = std::clamp(FTopLine, 0, std::max(0, FLines.Count() - perPage));
  const int pageWidth = std::max<int>(1, client.right);
  const int contentWidth = FWidest + 2 * kMargin;
  FLeftPixel = std::clamp(FLeftPixel, 0, std::max(0, contentWidth - pageWidth));

  // Both bars always show, disabled while everything fits.
  SCROLLINFO vertical{sizeof(SCROLLINFO),
                      SIF_ALL | SIF_DISABLENOSCROLL,
                      0,
                      std::max(0, FLines.Count() - 1),
                      static_cast<UINT>(perPage),
                      FTopLine,
                      0};
  SetScrollInfo(FWindow, SB_VERT, &vertical, TRUE);
  SCROLLINFO horizontal{sizeof(SCROLLINFO),
                        SIF_ALL | SIF_DISABLENOSCROLL,
                        0,
                        std::max(0, contentWidth - 1),
                        static_cast<UINT>(pageWidth),
                        FLeftPixel,
                        0};
  SetScrollInfo(FWindow, SB_HORZ, &horizontal, TRUE);
}

void TLogListTm::Paint(HDC target) {
  RECT client{};
  GetClientRect(FWindow, &client);
  // Drawn off screen and copied in one go, so a repaint never flickers.
  HDC dc = CreateCompatibleDC(target);
  HBITMAP bitmap = CreateCompatibleBitmap(target, std::max<int>(1, client.right),
                                          std::max<int>(1, client.bottom));
  HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
  SetBkColor(dc, RGB(0xFF, 0xFF, 0xFF));
  ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &client, nullptr, 0, nullptr);
  {
    const TSelectFont select(dc, FFont);
    SetBkMode(dc, TRANSPARENT);
    const int lineHeight = LineHeight();
    const int last =
        std::min(FLines.Count(), FTopLine + static_cast<int>(client.bottom) / lineHeight + 1);
    for (int index = FTopLine; index < last; ++index) {
      const std::uint32_t colour = FLines[index].colour;
      SetTextColor(dc, RGB((colour >> 16) & 0xFF, (colour >> 8) & 0xFF, colour & 0xFF));
      const std::wstring& wide = Wide(index);
      ExtTextOutW(dc, kMargin - FLeftPixel, (index - FTopLine) * lineHeight, 0, nullptr,
                  wide.c_str(), static_cast<UINT>(wide.size()), nullptr);
    }
  }
  // A focused log shows it, so that the keys that move through it are not pressed blind.
  if (GetFocus() == FWindow) DrawFocusRect(dc, &client);
  BitBlt(target, 0, 0, client.right, client.bottom, dc, 0, 0, SRCCOPY);
  SelectObject(dc, oldBitmap);
  DeleteObject(bitmap);
  DeleteDC(dc);
}

void TLogListTm::ScrollVertical(int request) {
  SCROLLINFO info{sizeof(SCROLLINFO), SIF_ALL, 0, 0, 0, 0, 0};
  GetScrollInfo(FWindow, SB_VERT, &info);
  const int perPage = LinesPerPage();
  int top = FTopLine;
  switch (request) {
    case SB_LINEUP:
      top -= 1;
      break;
    case SB_LINEDOWN:
      top += 1;
      break;
    case SB_PAGEUP:
      top -= perPage;
      break;
    case SB_PAGEDOWN:
      top += perPage;
      break;
    case SB_TOP:
      top = 0;
      break;
    case SB_BOTTOM:
      top = FLines.Count();
      break;
    case SB_THUMBTRACK:
      top = info.nTrackPos;
      break;
    default:
      return;
  }
  FTopLine = std::clamp(top, 0, std::max(0, FLines.Count() - perPage));
  // The user scrolls: follow at once, not at the next tick.
  UpdateScrollBars();
  InvalidateRect(FWindow, nullptr, FALSE);
}

void TLogListTm::ScrollHorizontal(int request) {
  SCROLLINFO info{sizeof(SCROLLINFO), SIF_ALL, 0, 0, 0, 0, 0};
  GetScrollInfo(FWindow, SB_HORZ, &info);
  RECT client{};
  GetClientRect(FWindow, &client);
  const int step = std::max(1, LineHeight() / 2);
  int left = FLeftPixel;
  switch (request) {
    case SB_LINELEFT:
      left -= step;
      break;
    case SB_LINERIGHT:
      left += step;
      break;
    case SB_PAGELEFT:
      left -= client.right;
      break;
    case SB_PAGERIGHT:
      left += client.right;
      break;
    case SB_LEFT:
      left = 0;
      break;
    case SB_RIGHT:
      left = FWidest;
      break;
    case SB_THUMBTRACK:
      left = info.nTrackPos;
      break;
    default:
      return;
  }
  FLeftPixel = left;
  UpdateScrollBars();
  InvalidateRect(FWindow, nullptr, FALSE);
}

LRESULT TLogListTm::SendLineText(int index, HWND asker) {
  if (index < 0 || index >= FLines.Count()) return 0;
  const auto& line = FLines[index];
  if (asker != nullptr && IsWindow(asker)) {
    COPYDATASTRUCT data{kCopyLogLine, static_cast<DWORD>(line.text.size()),
                        const_cast<char*>(line.text.data())};
    DWORD_PTR ignored = 0;
    SendMessageTimeoutW(asker, WM_COPYDATA, reinterpret_cast<WPARAM>(FWindow),
                        reinterpret_cast<LPARAM>(&data), SMTO_ABORTIFHUNG, 5000, &ignored);
  }
  return kLineFound | static_cast<LRESULT>(line.colour & 0xFFFFFF);
}

LRESULT TLogListTm::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_ERASEBKGND:
      return 1;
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
    case WM_SETFONT:
      FFont = reinterpret_cast<HFONT>(wParam);
      FLineHeight = 0;
      for (auto& line : FLines) line.extra.width = -1;
      UpdateScrollBars();
      if (LOWORD(lParam)) InvalidateRect(FWindow, nullptr, FALSE);
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(FFont);
    case WM_SIZE:
      if (FLines.Count() > 0) FTopLine = std::max(0, FLines.Count() - LinesPerPage());
      UpdateScrollBars();
      InvalidateRect(FWindow, nullptr, FALSE);
      return 0;
    case WM_TIMER:
      if (wParam != kRepaintTimer) break;
      if (!FDirty) {
        // A quiet tick: stop ticking until something arrives.
        KillTimer(FWindow, kRepaintTimer);
        FTicking = false;
      } else {
        Refresh();
      }
      return 0;
    case WM_VSCROLL:
      ScrollVertical(LOWORD(wParam));
      return 0;
    case WM_HSCROLL:
      ScrollHorizontal(LOWORD(wParam));
      return 0;
    case WM_MOUSEWHEEL: {
      const int notches = GET_WHEEL_DELTA_WPARAM(wParam) / WHEEL_DELTA;
      for (int i = 0; i < std::abs(notches) * 3; ++i) {
        ScrollVertical(notches > 0 ? SB_LINEUP : SB_LINEDOWN);
      }
      return 0;
    }
    case WM_GETDLGCODE:
      // The arrow keys move through the log rather than to the next control.
      return DLGC_WANTARROWS;
    case WM_KEYDOWN:
      switch (wParam) {
        case VK_HOME:
          ScrollVertical(SB_TOP);
          return 0;
        case VK_END:
          ScrollVertical(SB_BOTTOM);
          return 0;
        case VK_PRIOR:
          ScrollVertical(SB_PAGEUP);
          return 0;
        case VK_NEXT:
          ScrollVertical(SB_PAGEDOWN);
          return 0;
        case VK_UP:
          ScrollVertical(SB_LINEUP);
          return 0;
        case VK_DOWN:
          ScrollVertical(SB_LINEDOWN);
          return 0;
        case VK_LEFT:
          ScrollHorizontal(SB_LINELEFT);
          return 0;
        case VK_RIGHT:
          ScrollHorizontal(SB_LINERIGHT);
          return 0;
        default:
          break;
      }
      break;
    case WM_LBUTTONDOWN:
      SetFocus(FWindow);
      return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      InvalidateRect(FWindow, nullptr, FALSE);
      return 0;
    case kMsgLogLineCount:
      return FLines.Count();
    case kMsgLogTopLine:
      return FTopLine;
    case kMsgLogLineText:
      return SendLineText(static_cast<int>(wParam), reinterpret_cast<HWND>(lParam));
    default:
      break;
  }
  return DefWindowProcW(FWindow, message, wParam, lParam);
}

}  // namespace vornak::win32
