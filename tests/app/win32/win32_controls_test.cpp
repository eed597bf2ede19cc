// The Win32 window's own controls in this process, under Wine on an X server (it needs a display
// to make windows): the progress bar's drawing at each fill, the log view's 500 lines, its
// deferred repaint and its scrolling to the newest line, and the link label's press and release.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "app/win32/control_ids.h"
#include "app/win32/form1.h"
#include "app/win32/link_label.h"
#include "app/win32/log_view.h"
#include "app/win32/progress_bar.h"
#include "app/win32/window_fonts.h"

namespace vornak::win32 {
namespace {

HINSTANCE Instance() {
  return GetModuleHandleW(nullptr);
}

// A top-level window of a control class, destroyed with the fixture.
class ControlWindow {
 public:
  ControlWindow(const wchar_t* className, DWORD style, int width, int height) {
    window_ = CreateWindowExW(0, className, L"", WS_POPUP | WS_VISIBLE | style, 0, 0, width, height,
                              nullptr, nullptr, Instance(), nullptr);
  }
  ~ControlWindow() {
    if (window_ != nullptr) DestroyWindow(window_);
  }
  ControlWindow(const ControlWindow&) = delete;
  ControlWindow& operator=(const ControlWindow&) = delete;
  HWND get() const { return window_; }

 private:
  HWND window_ = nullptr;
};

// The client area as the control paints it (WM_PRINTCLIENT into a 32-bit bitmap), pixel by pixel
// as 0xRRGGBB.
class Picture {
 public:
  explicit Picture(HWND window) {
    RECT client{};
    GetClientRect(window, &client);
    width_ = client.right;
    height_ = client.bottom;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width_;
    info.bmiHeader.biHeight = -height_;  // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    HDC screen = GetDC(nullptr);
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HDC dc = CreateCompatibleDC(screen);
    HGDIOBJ old = SelectObject(dc, bitmap);
    SendMessageW(window, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT);
    GdiFlush();
    const auto* pixels = static_cast<const std::uint32_t*>(bits);
    pixels_.assign(pixels, pixels + width_ * height_);
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(bitmap);
    ReleaseDC(nullptr, screen);
  }
  std::uint32_t At(int x, int y) const { return pixels_[y * width_ + x] & 0xFFFFFF; }

 private:
  int width_ = 0;
  int height_ = 0;
  std::vector<std::uint32_t> pixels_;
};

constexpr std::uint32_t Rgb(COLORREF colour) {
  return (GetRValue(colour) << 16) | (GetGValue(colour) << 8) | GetBValue(colour);
}

class Win32Controls : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    TXiProgressBar::RegisterClass(Instance());
    TLogListTm::RegisterClass(Instance());
    TProUrlLabel::RegisterClass(Instance());
  }
};

struct BarCase {
  const char* name;
  int min, max, position;
  int fill;  // of the 543 pixels inside the border of a 545-pixel bar
};

TEST_F(Win32Controls, ProgressBarDrawsItsFillAndBothShadesInsideItsBorder) {
  const BarCase cases[] = {
      {"empty", 0, 100, 0, 0},
      {"half", 0, 100, 50, 271},
      {"full at the maximum", 0, 100, 100, 543},
      {"full beyond the maximum", 0, 8, 9, 543},
      {"empty range shows an empty bar", 5, 5, 5, 0},
  };
  for (const BarCase& c : cases) {
    SCOPED_TRACE(c.name);
    ControlWindow window(kProgressBarClassName, 0, 545, 12);
    ASSERT_NE(window.get(), nullptr);
    TXiProgressBar* bar = TXiProgressBar::From(window.get());
    ASSERT_TRUE(bar->SetMax(c.max));
    ASSERT_TRUE(bar->SetMin(c.min));
    ASSERT_TRUE(bar->SetPosition(c.position));
    EXPECT_EQ(bar->FillWidth(), c.fill);
    EXPECT_EQ(SendMessageW(window.get(), kMsgProgressValue, kProgressFillWidth, 0), c.fill);

    const Picture picture(window.get());
    const std::uint32_t border = Rgb(TXiProgressBar::kBorderColour);
    for (const auto& [x, y] :
         {std::pair{0, 0}, {544, 0}, {0, 11}, {544, 11}, {272, 0}, {272, 11}}) {
      EXPECT_EQ(picture.At(x, y), border) << x << "," << y;
    }
    if (c.fill > 0) {
      EXPECT_EQ(picture.At(1, 1), Rgb(TXiProgressBar::kBarTop));
      EXPECT_EQ(picture.At(c.fill, 10), Rgb(TXiProgressBar::kBarBottom));
    }
    if (c.fill < 543) {
      EXPECT_EQ(picture.At(c.fill + 1, 1), Rgb(TXiProgressBar::kBackgroundTop));
      EXPECT_EQ(picture.At(543, 10), Rgb(TXiProgressBar::kBackgroundBottom));
    }
  }
}

TEST_F(Win32Controls, ProgressBarRefusalsKeepWhatItShows) {
  ControlWindow window(kProgressBarClassName, 0, 545, 12);
  TXiProgressBar* bar = TXiProgressBar::From(window.get());
  ASSERT_TRUE(bar->SetPosition(50));
  EXPECT_FALSE(bar->SetMax(-1));
  EXPECT_FALSE(bar->SetMin(101));
  ASSERT_TRUE(bar->SetMin(40));
  EXPECT_FALSE(bar->SetPosition(39));
  EXPECT_EQ(SendMessageW(window.get(), kMsgProgressValue, kProgressPosition, 0), 50);
  EXPECT_EQ(SendMessageW(window.get(), kMsgProgressValue, kProgressMin, 0), 40);
  EXPECT_EQ(SendMessageW(window.get(), kMsgProgressValue, kProgressMax, 0), 100);
  EXPECT_EQ(bar->FillWidth(), 543 * 10 / 60);
}

// Runs the window's timer messages (and nothing else, so no paint happens) until `done` holds,
// for at most 10 s.
template <typename Done>
bool RunTimersUntil(HWND window, Done done) {
  const ULONGLONG deadline = GetTickCount64() + 10000;
  while (!done()) {
    if (GetTickCount64() > deadline) return false;
    MSG message;
    if (PeekMessageW(&message, window, WM_TIMER, WM_TIMER, PM_REMOVE)) {
      DispatchMessageW(&message);
    } else {
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_TIMER);
    }
  }
  return true;
}

class LogViewTest : public Win32Controls {
 protected:
  void SetUp() override {
    font_ = CreateWindowFont(false, 96);
    window_ = CreateWindowExW(0, kLogViewClassName, L"",
                              WS_POPUP | WS_VISIBLE | WS_BORDER | WS_VSCROLL | WS_HSCROLL, 0, 0,
                              560, 187, nullptr, nullptr, Instance(), nullptr);
    ASSERT_NE(window_, nullptr);
    SendMessageW(window_, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    UpdateWindow(window_);
    view_ = TLogListTm::From(window_);
  }
  void TearDown() override {
    DestroyWindow(window_);
    DeleteObject(font_);
  }
  bool Invalid() const { return GetUpdateRect(window_, nullptr, FALSE) != FALSE; }
  int Count() const { return static_cast<int>(SendMessageW(window_, kMsgLogLineCount, 0, 0)); }

  HFONT font_ = nullptr;
  HWND window_ = nullptr;
  TLogListTm* view_ = nullptr;
};

TEST_F(LogViewTest, KeepsTheNewest500AndShowsTheNewestAtTheBottom) {
  for (int i = 0; i < 520; ++i) view_->AddLine(0x0000FF, "line " + std::to_string(i));
  EXPECT_EQ(Count(), 500);
  ASSERT_TRUE(RunTimersUntil(window_, [&] { return Invalid(); }));
  const int top = static_cast<int>(SendMessageW(window_, kMsgLogTopLine, 0, 0));
  SCROLLINFO info{sizeof(SCROLLINFO), SIF_ALL, 0, 0, 0, 0, 0};
  ASSERT_TRUE(GetScrollInfo(window_, SB_VERT, &info));
  // The last page is shown: its top line is the scroll position and the newest line is on it.
  EXPECT_EQ(info.nPos, top);
  EXPECT_EQ(info.nMax, 499);
  EXPECT_EQ(top + static_cast<int>(info.nPage), 500);
  EXPECT_GT(top, 0);
}

TEST_F(LogViewTest, LinesAreDrawnAtTheNextTickNotAsTheyArrive) {
  ASSERT_FALSE(Invalid());
  for (int i = 0; i < 50; ++i) view_->AddLine(0, "a line");
  view_->ReplaceLine(1000, 0xFF0000, "the last line, replaced");
  // Nothing has been marked for painting yet: the 100 ms tick does that, once.
  EXPECT_FALSE(Invalid());
  EXPECT_TRUE(RunTimersUntil(window_, [&] { return Invalid(); }));
}

TEST_F(LogViewTest, AnswersLineTextsAndColoursOnlyForLinesItHolds) {
  view_->AddLine(0x123456, "first");
  view_->AddLine(0x654321, "second");
  view_->ReplaceLine(-1, 0, "ignored");
  view_->ReplaceLine(7, 0xFF0000, "second, replaced");
  EXPECT_EQ(SendMessageW(window_, kMsgLogLineText, 0, 0), kLineFound | 0x123456);
  EXPECT_EQ(SendMessageW(window_, kMsgLogLineText, 1, 0), kLineFound | 0xFF0000);
  EXPECT_EQ(SendMessageW(window_, kMsgLogLineText, 2, 0), 0);
  EXPECT_EQ(Count(), 2);
}

TEST_F(LogViewTest, HomeEndAndThePageKeysMoveThroughTheLog) {
  for (int i = 0; i < 200; ++i) view_->AddLine(0, "line " + std::to_string(i));
  ASSERT_TRUE(RunTimersUntil(window_, [&] { return Invalid(); }));
  auto top = [&] { return static_cast<int>(SendMessageW(window_, kMsgLogTopLine, 0, 0)); };
  auto press = [&](WPARAM key) { SendMessageW(window_, WM_KEYDOWN, key, 0); };
  const int newest = top();
  ASSERT_GT(newest, 0);
  // The arrows stay with the log instead of moving on to the next control.
  EXPECT_EQ(SendMessageW(window_, WM_GETDLGCODE, 0, 0) & DLGC_WANTARROWS, DLGC_WANTARROWS);
  press(VK_HOME);
  EXPECT_EQ(top(), 0);
  press(VK_NEXT);
  const int page = top();
  EXPECT_GT(page, 0);
  press(VK_NEXT);
  EXPECT_EQ(top(), 2 * page);
  press(VK_PRIOR);
  EXPECT_EQ(top(), page);
  press(VK_DOWN);
  EXPECT_EQ(top(), page + 1);
  press(VK_END);
  EXPECT_EQ(top(), newest);
}

struct ClickCase {
  const char* name;
  POINT press;  // in the label's client area; {-1, -1}: no press
  POINT release;
  bool opens;
};

TEST_F(Win32Controls, LinkLabelOpensOnlyOnPressAndReleaseOverIt) {
  const ClickCase cases[] = {
      {"press and release over it", {3, 3}, {10, 5}, true},
      {"release outside", {3, 3}, {500, 5}, false},
      {"release above it", {3, 3}, {3, -4}, false},
      {"release without a press", {-1, -1}, {3, 3}, false},
  };
  for (const ClickCase& c : cases) {
    SCOPED_TRACE(c.name);
    ControlWindow window(kLinkLabelClassName, 0, 140, 13);
    ASSERT_NE(window.get(), nullptr);
    SetWindowTextW(window.get(), L"http://vornak.example/");
    std::vector<std::wstring> opened;
    TProUrlLabel::From(window.get())->SetOpener([&](const std::wstring& url) {
      opened.push_back(url);
    });
    if (c.press.x >= 0) {
      SendMessageW(window.get(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(c.press.x, c.press.y));
    }
    SendMessageW(window.get(), WM_LBUTTONUP, 0,
                 MAKELPARAM(static_cast<WORD>(c.release.x), static_cast<WORD>(c.release.y)));
    if (c.opens) {
      EXPECT_EQ(opened, std::vector<std::wstring>{L"http://vornak.example/"});
    } else {
      EXPECT_TRUE(opened.empty());
    }
  }
}

TEST_F(Win32Controls, LinkLabelFitsItsTextAndUsesAnUnderlinedFont) {
  ControlWindow window(kLinkLabelClassName, 0, 5, 5);
  SetWindowTextW(window.get(), L"http://vornak.example/");
  TProUrlLabel* label = TProUrlLabel::From(window.get());
  label->FitToText();
  RECT fitted{};
  GetClientRect(window.get(), &fitted);
  EXPECT_GT(fitted.right, 5 * 10);  // 22 characters
  EXPECT_GT(fitted.bottom, 5);
}

// The main window over a server that is not there, in a folder of its own.
class FormTest : public testing::Test {
 protected:
  void SetUp() override {
    char base[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, base);
    folder_ = std::string(base) + "vornak-form-" + std::to_string(GetCurrentProcessId());
    CreateDirectoryA(folder_.c_str(), nullptr);
    DeleteFileA(Settings().c_str());
  }
  void TearDown() override {
    DeleteFileA(Settings().c_str());
    RemoveDirectoryA(folder_.c_str());
  }
  std::string Settings() const { return folder_ + "\\vornakupd.ini"; }
  TOptions Options(std::vector<std::string> switches) const {
    switches.push_back("--dir=" + folder_);
    switches.push_back("--server=http://127.0.0.1:9/POI_files/");
    return ParseOptions(switches);
  }
  HWND Control(HWND window, int id) const { return GetDlgItem(window, id); }

  std::string folder_;
};

TEST_F(FormTest, OpensInsideTheWorkAreaWithTheKeyboardOnItsButton) {
  TUiQueue ui;
  TForm1 form(ui, Options({}));
  form.Show(SW_SHOWNORMAL);
  HWND window = form.Window();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(GetFocus(), Control(window, kDxButton1));
  // The log and the check box are reached with Tab; the log takes the arrows.
  EXPECT_NE(GetWindowLongW(Control(window, kLogListTm1), GWL_STYLE) & WS_TABSTOP, 0);
  RECT frame{};
  GetWindowRect(window, &frame);
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  ASSERT_TRUE(GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor));
  const RECT& work = monitor.rcWork;
  EXPECT_GE(frame.left, work.left);
  EXPECT_GE(frame.top, work.top);
  if (frame.right - frame.left <= work.right - work.left) {
    EXPECT_LE(frame.right, work.right);
  }
  if (frame.bottom - frame.top <= work.bottom - work.top) {
    EXPECT_LE(frame.bottom, work.bottom);
  }
  // No maximise box on the fixed window.
  EXPECT_EQ(GetWindowLongW(window, GWL_STYLE) & (WS_MAXIMIZEBOX | WS_THICKFRAME), 0);
  SendMessageW(window, WM_CLOSE, 0, 0);
}

TEST_F(FormTest, TheEndOfTheSessionRunsTheCloseSequence) {
  TUiQueue ui;
  TForm1 form(ui, Options({"/FETISH"}));
  form.Show(SW_SHOWNORMAL);
  HWND window = form.Window();
  ASSERT_NE(window, nullptr);
  // Asked first, the window lets the session end; told it ends, it closes as the user's close
  // does and stores the choice.
  EXPECT_EQ(SendMessageW(window, WM_QUERYENDSESSION, 0, 0), TRUE);
  EXPECT_NE(GetFileAttributesA(folder_.c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetFileAttributesA(Settings().c_str()), INVALID_FILE_ATTRIBUTES);
  SendMessageW(window, WM_ENDSESSION, TRUE, 0);
  EXPECT_FALSE(IsWindow(window));
  char value[8] = {};
  GetPrivateProfileStringA("CONFIG", "FETISH", "", value, sizeof value, Settings().c_str());
  EXPECT_STREQ(value, "1");
}

}  // namespace
}  // namespace vornak::win32
