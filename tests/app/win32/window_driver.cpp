// Drives the Win32 window of vornakupd.exe from another process, for the tests under Wine
// (window_pass.py) and the screenshots: reads commands on standard input, one per line, and
// answers each with one line on standard output. Texts travel as hexadecimal bytes (UTF-8 for
// captions, the log's own 8-bit bytes for log lines), so no code page stands between.
//
//   wait-window MS     "ok" once the main window is shown, "timeout" after MS milliseconds
//   wait-gone MS       "ok" once it is no longer shown (or no longer exists), "timeout"
//   title              the window's title, hex
//   text ID            a control's text (WM_GETTEXT), hex; "none" without such a control
//   checked ID         "1" or "0" (BM_GETCHECK)
//   click ID           posts BM_CLICK to the control: "ok"
//   close              posts WM_CLOSE to the window: "ok"
//   focus              the identifier of the control that has the keyboard ("none", "0": the
//                      window itself)
//   key ID VK          posts the key's WM_KEYDOWN and WM_KEYUP to the control: "ok"
//   minimize, restore  posts the window menu's Minimize or Restore to the window: "ok"
//   iconic             "1" while the window is minimised, else "0"
//   away               shows a window of the driver's own and makes it the active one, as
//                      Alt+Tab to another program does: "ok"
//   back               makes the main window the active one again: "ok"
//   foreground         "1" when the main window is the active one, else "0"
//   ui-state ID        the control's keyboard cues (WM_QUERYUISTATE), in decimal: UISF_HIDEFOCUS
//                      (1) set means its focus frame is hidden
//   log-count          the log's line count
//   log-line N         "RRGGBB HEX" of line N, or "none"
//   progress           "MIN MAX POSITION FILL"
//   geometry ID        "X Y WIDTH HEIGHT" of a control in the window's client area (ID 0: the
//                      client area itself, X Y its top left on the screen)
//   icon PATH          the sizes (of 16 32 48 256) at which a program's icon 1 loads, or "none"
//   version PATH       ProductName, ProductVersion and FileDescription of a program's version
//                      resource, each hex, space-separated; "none" without one
//   capture PATH       the window as the screen shows it, frame included, as a 24-bit BMP: "ok"
//   wait-box MS        "ok" once a message box (a dialog of class #32770 with the window's
//                      title) is shown, "timeout" after MS milliseconds
//   box-text           the message box's text (its static controls' texts), hex; "none"
//   box-ok             presses the message box's OK button: "ok", "none" without a box
//   box-press ID       presses the message box's button ID (IDYES 6, IDNO 7, IDCANCEL 2): "ok",
//                      "none" without a box
//   box-edit HEX       sets the text of the dialog's edit field to the UTF-8 bytes HEX: "ok",
//                      "none" without a dialog or a field
//   start CMDLINE      starts a program as a shortcut or Explorer does: no console, no standard
//                      handles handed over: "ok", "error" when it could not be started
//   quit               ends the driver
//
// Every wait is bounded; a message the window does not answer within 10 s gives "error".
#include <windows.h>

#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "app/form/form_texts.h"
#include "app/win32/control_ids.h"

namespace {

using namespace vornak::win32;

constexpr UINT kAnswerLimitMs = 10000;
std::string g_copied;  // the last log line sent to us with WM_COPYDATA
bool g_copiedSeen = false;

std::string Hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (const unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out.empty() ? "-" : out;
}

std::string Utf8(const std::wstring& wide) {
  if (wide.empty()) return {};
  const int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                         nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), length,
                      nullptr, nullptr);
  return out;
}

LRESULT CALLBACK ReceiverProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_COPYDATA) {
    const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
    if (data->dwData == kCopyLogLine) {
      g_copied.assign(static_cast<const char*>(data->lpData), data->cbData);
      g_copiedSeen = true;
      return TRUE;
    }
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

HWND Form() {
  return FindWindowW(kFormClassName, nullptr);
}

HWND Control(int id) {
  HWND form = Form();
  return form == nullptr ? nullptr : GetDlgItem(form, id);
}

bool Ask(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  DWORD_PTR answer = 0;
  if (window == nullptr || !SendMessageTimeoutW(window, message, wParam, lParam, SMTO_ABORTIFHUNG,
                                                kAnswerLimitMs, &answer)) {
    return false;
  }
  result = static_cast<LRESULT>(answer);
  return true;
}

std::string TextOf(HWND window) {
  LRESULT length = 0;
  if (!Ask(window, WM_GETTEXTLENGTH, 0, 0, length)) return "error";
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  LRESULT got = 0;
  if (!Ask(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()), got)) {
    return "error";
  }
  text.resize(static_cast<std::size_t>(got));
  return Hex(Utf8(text));
}

bool WaitFor(bool present, int limitMs) {
  const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(limitMs);
  for (;;) {
    // Shown means built: the window is made hidden and shown once its controls exist.
    HWND form = Form();
    if ((form != nullptr && IsWindowVisible(form)) == present) return true;
    if (GetTickCount64() > deadline) return false;
    Sleep(50);
  }
}

// A shown message box of the program: a dialog with the main window's title.
HWND Box() {
  const std::string ascii = vornak::kWindowTitle;  // the title is ASCII
  const std::wstring title(ascii.begin(), ascii.end());
  HWND box = FindWindowW(L"#32770", title.c_str());
  return box != nullptr && IsWindowVisible(box) ? box : nullptr;
}

bool WaitForBox(int limitMs) {
  const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(limitMs);
  while (Box() == nullptr) {
    if (GetTickCount64() > deadline) return false;
    Sleep(50);
  }
  return true;
}

// The texts of a dialog's static controls (the icon's has none), one after the other.
std::string BoxText(HWND box) {
  std::wstring text;
  for (HWND child = GetWindow(box, GW_CHILD); child != nullptr;
       child = GetWindow(child, GW_HWNDNEXT)) {
    wchar_t className[32] = {};
    GetClassNameW(child, className, 32);
    if (lstrcmpiW(className, L"Static") != 0) continue;
    const int length = GetWindowTextLengthW(child);
    std::wstring part(static_cast<std::size_t>(length) + 1, L'\0');
    part.resize(static_cast<std::size_t>(GetWindowTextW(child, part.data(), length + 1)));
    text += part;
  }
  return Hex(Utf8(text));
}

bool Capture(const std::string& path) {
  HWND form = Form();
  RECT frame{};
  if (form == nullptr || !GetWindowRect(form, &frame)) return false;
  const int width = frame.right - frame.left;
  const int height = frame.bottom - frame.top;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = height;  // bottom-up, as a BMP file keeps it
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(memory, bitmap);
  BitBlt(memory, 0, 0, width, height, screen, frame.left, frame.top, SRCCOPY);
  GdiFlush();
  const DWORD stride = (static_cast<DWORD>(width) * 3 + 3) & ~3u;
  const DWORD imageSize = stride * static_cast<DWORD>(height);
  BITMAPFILEHEADER header{};
  header.bfType = 0x4D42;  // "BM"
  header.bfOffBits = sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER);
  header.bfSize = header.bfOffBits + imageSize;
  bool written = false;
  if (std::FILE* out = std::fopen(path.c_str(), "wb")) {
    written = std::fwrite(&header, sizeof header, 1, out) == 1 &&
              std::fwrite(&info.bmiHeader, sizeof info.bmiHeader, 1, out) == 1 &&
              std::fwrite(bits, 1, imageSize, out) == imageSize;
    written = std::fclose(out) == 0 && written;
  }
  SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return written;
}

std::string Geometry(int id) {
  HWND form = Form();
  if (form == nullptr) return "none";
  RECT rect{};
  if (id == 0) {
    GetClientRect(form, &rect);
    POINT origin{0, 0};
    ClientToScreen(form, &origin);
    std::ostringstream out;
    out << origin.x << ' ' << origin.y << ' ' << rect.right << ' ' << rect.bottom;
    return out.str();
  }
  HWND control = GetDlgItem(form, id);
  if (control == nullptr) return "none";
  GetWindowRect(control, &rect);
  MapWindowPoints(nullptr, form, reinterpret_cast<POINT*>(&rect), 2);
  std::ostringstream out;
  out << rect.left << ' ' << rect.top << ' ' << rect.right - rect.left << ' '
      << rect.bottom - rect.top;
  return out.str();
}

std::string VersionStrings(const std::string& path) {
  const std::wstring file(path.begin(), path.end());  // an ASCII path
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(file.c_str(), &ignored);
  if (size == 0) return "none";
  std::vector<char> block(size);
  if (!GetFileVersionInfoW(file.c_str(), 0, size, block.data())) return "none";
  std::string out;
  for (const wchar_t* name : {L"ProductName", L"ProductVersion", L"FileDescription"}) {
    const std::wstring key = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
    wchar_t* value = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(block.data(), key.c_str(), reinterpret_cast<void**>(&value), &length)) {
      return "none";
    }
    // The length counts the terminating zero.
    if (!out.empty()) out += ' ';
    out += Hex(Utf8(std::wstring(value, length > 0 ? length - 1 : 0)));
  }
  return out;
}

// The sizes, of 16, 32, 48 and 256 pixels, at which a program's first icon loads from its file.
std::string IconSizes(const std::string& path) {
  const std::wstring file(path.begin(), path.end());  // an ASCII path
  HMODULE module = LoadLibraryExW(file.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (module == nullptr) return "none";
  std::string out;
  for (const int size : {16, 32, 48, 256}) {
    HANDLE icon = LoadImageW(module, MAKEINTRESOURCEW(1), IMAGE_ICON, size, size, 0);
    if (icon == nullptr) continue;
    ICONINFO info{};
    BITMAP bitmap{};
    if (GetIconInfo(static_cast<HICON>(icon), &info)) {
      GetObjectW(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof bitmap, &bitmap);
      if (info.hbmColor) DeleteObject(info.hbmColor);
      if (info.hbmMask) DeleteObject(info.hbmMask);
      if (bitmap.bmWidth == size) {
        if (!out.empty()) out += ' ';
        out += std::to_string(size);
      }
    }
    DestroyIcon(static_cast<HICON>(icon));
  }
  FreeLibrary(module);
  return out.empty() ? "none" : out;
}

std::string Run(const std::string& line, HWND receiver) {
  std::istringstream in(line);
  std::string command;
  in >> command;
  if (command == "wait-window" || command == "wait-gone") {
    int limit = 0;
    in >> limit;
    return WaitFor(command == "wait-window", limit) ? "ok" : "timeout";
  }
  if (command == "title") return Form() ? TextOf(Form()) : "none";
  if (command == "wait-box") {
    int limit = 0;
    in >> limit;
    return WaitForBox(limit) ? "ok" : "timeout";
  }
  if (command == "box-text") return Box() ? BoxText(Box()) : "none";
  if (command == "box-press") {
    int id = 0;
    in >> id;
    HWND box = Box();
    if (box == nullptr) return "none";
    return PostMessageW(box, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                        reinterpret_cast<LPARAM>(GetDlgItem(box, id)))
               ? "ok"
               : "error";
  }
  if (command == "box-edit") {
    std::string hex;
    in >> hex;
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
      bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    HWND box = Box();
    HWND edit = box != nullptr ? FindWindowExW(box, nullptr, L"Edit", nullptr) : nullptr;
    if (edit == nullptr) return "none";
    const int length =
        MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), wide.data(),
                        length);
    return SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(wide.c_str())) ? "ok"
                                                                                     : "error";
  }
  if (command == "box-ok") {
    HWND box = Box();
    if (box == nullptr) return "none";
    return PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                        reinterpret_cast<LPARAM>(GetDlgItem(box, IDOK)))
               ? "ok"
               : "error";
  }
  if (command == "text" || command == "checked" || command == "click" || command == "geometry") {
    int id = 0;
    in >> id;
    if (command == "geometry") return Geometry(id);
    HWND control = Control(id);
    if (control == nullptr) return "none";
    if (command == "text") return TextOf(control);
    if (command == "click") return PostMessageW(control, BM_CLICK, 0, 0) ? "ok" : "error";
    LRESULT state = 0;
    if (!Ask(control, BM_GETCHECK, 0, 0, state)) return "error";
    return state == BST_CHECKED ? "1" : "0";
  }
  if (command == "close") return PostMessageW(Form(), WM_CLOSE, 0, 0) ? "ok" : "error";
  if (command == "focus") {
    // The control that has the keyboard in the window's own thread.
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    if (Form() == nullptr) return "none";
    if (!GetGUIThreadInfo(GetWindowThreadProcessId(Form(), nullptr), &info)) return "error";
    return info.hwndFocus == nullptr ? "none" : std::to_string(GetDlgCtrlID(info.hwndFocus));
  }
  if (command == "key") {
    // A key pressed and released over a control, as the keyboard's messages arrive: posted to
    // the window's queue, where its message loop sees them first.
    int id = 0;
    int key = 0;
    in >> id >> key;
    HWND control = Control(id);
    if (control == nullptr) return "none";
    const bool down = PostMessageW(control, WM_KEYDOWN, static_cast<WPARAM>(key), 1);
    const bool up = PostMessageW(control, WM_KEYUP, static_cast<WPARAM>(key), 0xC0000001);
    return down && up ? "ok" : "error";
  }
  if (command == "minimize" || command == "restore") {
    const WPARAM what = command == "minimize" ? SC_MINIMIZE : SC_RESTORE;
    return PostMessageW(Form(), WM_SYSCOMMAND, what, 0) ? "ok" : "error";
  }
  if (command == "iconic") return Form() == nullptr ? "none" : IsIconic(Form()) ? "1" : "0";
  if (command == "away") {
    static HWND elsewhere =
        CreateWindowExW(0, L"VornakWindowDriver", L"elsewhere", WS_OVERLAPPEDWINDOW, 700, 600, 200,
                        100, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (elsewhere == nullptr) return "error";
    ShowWindow(elsewhere, SW_SHOWNORMAL);
    return SetForegroundWindow(elsewhere) ? "ok" : "error";
  }
  if (command == "back") return SetForegroundWindow(Form()) ? "ok" : "error";
  if (command == "foreground") {
    return Form() == nullptr ? "none" : GetForegroundWindow() == Form() ? "1" : "0";
  }
  if (command == "ui-state") {
    int id = 0;
    in >> id;
    HWND control = Control(id);
    if (control == nullptr) return "none";
    LRESULT state = 0;
    return Ask(control, WM_QUERYUISTATE, 0, 0, state) ? std::to_string(state) : "error";
  }
  if (command == "log-count") {
    LRESULT count = 0;
    return Ask(Control(kLogListTm1), kMsgLogLineCount, 0, 0, count) ? std::to_string(count)
                                                                    : "error";
  }
  if (command == "log-line") {
    int index = 0;
    in >> index;
    g_copiedSeen = false;
    LRESULT found = 0;
    if (!Ask(Control(kLogListTm1), kMsgLogLineText, static_cast<WPARAM>(index),
             reinterpret_cast<LPARAM>(receiver), found)) {
      return "error";
    }
    if ((found & kLineFound) == 0) return "none";
    if (!g_copiedSeen) return "error";
    char colour[8];
    std::snprintf(colour, sizeof colour, "%06lx", static_cast<unsigned long>(found & 0xFFFFFF));
    return std::string(colour) + " " + Hex(g_copied);
  }
  if (command == "progress") {
    HWND bar = Control(kFlatProgressBar1);
    std::ostringstream out;
    for (const WPARAM value : {kProgressMin, kProgressMax, kProgressPosition, kProgressFillWidth}) {
      LRESULT result = 0;
      if (!Ask(bar, kMsgProgressValue, value, 0, result)) return "error";
      out << static_cast<int>(result) << (value == kProgressFillWidth ? "" : " ");
    }
    return out.str();
  }
  if (command == "icon") {
    std::string path;
    std::getline(in >> std::ws, path);
    return IconSizes(path);
  }
  if (command == "version") {
    std::string path;
    std::getline(in >> std::ws, path);
    return VersionStrings(path);
  }
  if (command == "start") {
    std::string commandLine;
    std::getline(in >> std::ws, commandLine);
    std::wstring wide(commandLine.begin(), commandLine.end());
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    if (!CreateProcessW(nullptr, wide.data(), nullptr, nullptr, FALSE, DETACHED_PROCESS, nullptr,
                        nullptr, &startup, &started)) {
      return "error " + std::to_string(GetLastError());
    }
    CloseHandle(started.hThread);
    CloseHandle(started.hProcess);
    return "ok";
  }
  if (command == "capture") {
    std::string path;
    std::getline(in >> std::ws, path);
    return Capture(path) ? "ok" : "error";
  }
  return "unknown command";
}

}  // namespace

int main() {
  WNDCLASSW receiverClass{};
  receiverClass.lpfnWndProc = ReceiverProc;
  receiverClass.hInstance = GetModuleHandleW(nullptr);
  receiverClass.lpszClassName = L"VornakWindowDriver";
  RegisterClassW(&receiverClass);
  // A message-only window: where the log view sends the lines asked for.
  HWND receiver = CreateWindowW(L"VornakWindowDriver", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                receiverClass.hInstance, nullptr);
  std::string line;
  while (std::getline(std::cin, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line == "quit") break;
    std::cout << Run(line, receiver) << std::endl;
  }
  DestroyWindow(receiver);
  return 0;
}
