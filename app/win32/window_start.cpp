#include "app/win32/window_start.h"

#include <windows.h>
// After windows.h.
#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>

#include "app/form/form_texts.h"
#include "app/form/window_start.h"
#include "app/win32/form1.h"
#include "app/win32/parent_console.h"
#include "app/win32/resource_ids.h"
#include "app/win32/win_text.h"
#include "platform/text/system_language.h"

namespace vornak::win32 {
namespace {

// The ANSI code page's form of a wide path, like every other path of the program; nothing when
// the path holds a character that code page lacks.
std::optional<std::string> AnsiFromWide(const std::wstring& wide) {
  if (wide.empty()) return std::string();
  BOOL lossy = FALSE;
  const int size = static_cast<int>(wide.size());
  const int length = WideCharToMultiByte(CP_ACP, 0, wide.data(), size, nullptr, 0, nullptr, &lossy);
  if (length <= 0 || lossy) return std::nullopt;
  std::string ansi(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_ACP, 0, wide.data(), size, ansi.data(), length, nullptr, nullptr);
  return ansi;
}

// A text that is UTF-8 when it reads as UTF-8 (the program's own texts), else in the ANSI code
// page (a system error text, a path).
std::wstring WideFromEither(const std::string& text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0) > 0) {
    return WideFromUtf8(text);
  }
  return WideFromAnsi(text);
}

// One argument quoted as the C runtime splits a command line: in double quotes when it holds a
// blank or a quote, a quote as \", and backslashes before a quote (or the end) doubled.
std::wstring QuotedArgument(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
  std::wstring quoted = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted.push_back(c);
  }
  quoted.append(backslashes * 2, L'\\');
  quoted.push_back(L'"');
  return quoted;
}

// The arguments (in the ANSI code page, as the program read them) as one command line.
std::wstring CommandLineOf(const std::vector<std::string>& args) {
  std::wstring line;
  for (const std::string& arg : args) {
    if (!line.empty()) line.push_back(L' ');
    line += QuotedArgument(WideFromAnsi(arg));
  }
  return line;
}

// What the server dialog shows and what it was given.
struct TServerAsk {
  std::wstring prompt;
  std::wstring problem;
  std::wstring typed;
  std::optional<std::wstring> answer;
};

INT_PTR CALLBACK ServerDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG: {
      const auto* ask = reinterpret_cast<const TServerAsk*>(lParam);
      SetWindowLongPtrW(dialog, DWLP_USER, lParam);
      SetWindowTextW(dialog, WideFromUtf8(kWindowTitle).c_str());
      SetDlgItemTextW(dialog, VORNAK_SERVER_PROBLEM_ID, ask->problem.c_str());
      SetDlgItemTextW(dialog, VORNAK_SERVER_PROMPT_ID, ask->prompt.c_str());
      SetDlgItemTextW(dialog, VORNAK_SERVER_EDIT_ID, ask->typed.c_str());
      return TRUE;  // the keyboard goes to the first control that takes it: the address
    }
    case WM_COMMAND: {
      auto* ask = reinterpret_cast<TServerAsk*>(GetWindowLongPtrW(dialog, DWLP_USER));
      if (LOWORD(wParam) == IDOK && ask != nullptr) {
        HWND edit = GetDlgItem(dialog, VORNAK_SERVER_EDIT_ID);
        std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(edit)) + 1, L'\0');
        text.resize(static_cast<std::size_t>(
            GetWindowTextW(edit, text.data(), static_cast<int>(text.size()))));
        ask->answer = std::move(text);
        EndDialog(dialog, IDOK);
        return TRUE;
      }
      if (LOWORD(wParam) == IDCANCEL) {
        EndDialog(dialog, IDCANCEL);
        return TRUE;
      }
      break;
    }
    default:
      break;
  }
  return FALSE;
}

class TWin32StartDialogs final : public form::AStartDialogs {
 public:
  void ShowStartError(const std::string& text) override { win32::ShowStartError(text); }

  std::optional<std::string> ChooseAddonFolder(const std::string& title,
                                               const std::optional<std::string>& start) override {
    // The shell's folder browser needs COM on this thread for its newer look.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    const std::wstring caption = WideFromUtf8(title);
    const std::wstring first = start ? WideFromAnsi(*start) : std::wstring();
    BROWSEINFOW browse{};
    browse.lpszTitle = caption.c_str();
    browse.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
    browse.lpfn = [](HWND window, UINT message, LPARAM, LPARAM data) -> int {
      if (message == BFFM_INITIALIZED && data != 0) {
        SendMessageW(window, BFFM_SETSELECTIONW, TRUE, data);
      }
      return 0;
    };
    browse.lParam = first.empty() ? 0 : reinterpret_cast<LPARAM>(first.c_str());
    std::optional<std::string> chosen;
    if (PIDLIST_ABSOLUTE item = SHBrowseForFolderW(&browse)) {
      std::wstring path(MAX_PATH, L'\0');
      if (SHGetPathFromIDListW(item, path.data())) {
        path.resize(wcslen(path.c_str()));
        chosen = AnsiFromWide(path);
        if (!chosen) ShowStartError("vornakupd: the folder's name cannot be used on this system");
      }
      CoTaskMemFree(item);
    }
    if (SUCCEEDED(com)) CoUninitialize();
    return chosen;
  }

  // The system's message box names its own buttons: the text says which is which.
  form::TFolderAnswer ConfirmFolder(const std::string& folder, bool korean) override {
    const std::string text =
        FolderCheckText(Utf8FromWide(WideFromAnsi(folder)), korean) +
        (korean ? "\n\n예: 이 폴더 업데이트    아니요: 폴더 선택    취소: 끝내기"
                : "\n\nYes: update this folder    No: choose another folder    Cancel: quit");
    switch (MessageBoxW(nullptr, WideFromUtf8(text).c_str(), WideFromUtf8(kWindowTitle).c_str(),
                        MB_YESNOCANCEL | MB_ICONQUESTION | MB_DEFBUTTON2)) {
      case IDYES:
        return form::TFolderAnswer::Update;
      case IDNO:
        return form::TFolderAnswer::Choose;
      default:
        return form::TFolderAnswer::Cancel;
    }
  }

  bool OfferElevation(const std::string& folder, const std::string& reason, bool korean,
                      bool asked) override {
    const std::string shown = Utf8FromWide(WideFromAnsi(folder));
    const std::string why = Utf8FromWide(WideFromEither(reason));
    const std::wstring title = WideFromUtf8(kWindowTitle);
    if (!asked) {
      MessageBoxW(nullptr, WideFromUtf8(FolderNotWritableNote(shown, why, korean)).c_str(),
                  title.c_str(), MB_OK | MB_ICONERROR);
      return false;
    }
    return MessageBoxW(nullptr, WideFromUtf8(FolderNotWritableQuestion(shown, why, korean)).c_str(),
                       title.c_str(), MB_YESNO | MB_ICONWARNING) == IDYES;
  }

  bool StartElevated(const std::vector<std::string>& args) override {
    std::wstring program(MAX_PATH, L'\0');
    for (;;) {
      const DWORD length =
          GetModuleFileNameW(nullptr, program.data(), static_cast<DWORD>(program.size()));
      if (length == 0) return false;
      if (length < program.size()) {
        program.resize(length);
        break;
      }
      program.resize(program.size() * 2);
    }
    const std::wstring parameters = CommandLineOf(args);
    SHELLEXECUTEINFOW start{};
    start.cbSize = sizeof start;
    start.fMask = SEE_MASK_NOASYNC;
    start.lpVerb = L"runas";  // the system's elevation prompt
    start.lpFile = program.c_str();
    start.lpParameters = parameters.c_str();
    start.nShow = SW_SHOWNORMAL;
    return ShellExecuteExW(&start) != FALSE;
  }

  std::optional<std::string> AskServerAddress(const std::string& prompt, const std::string& problem,
                                              const std::string& typed) override {
    TServerAsk ask{WideFromUtf8(prompt), WideFromEither(problem), WideFromAnsi(typed), {}};
    const INT_PTR result =
        DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(VORNAK_SERVER_DIALOG_ID),
                        nullptr, ServerDialogProc, reinterpret_cast<LPARAM>(&ask));
    if (result != IDOK || !ask.answer) return std::nullopt;
    // An address is plain ASCII; one the code page cannot hold is refused by the check.
    return AnsiFromWide(*ask.answer).value_or(std::string());
  }

  // A program of the window subsystem has a terminal only when it was started from one.
  void Warn(const std::string& line) override {
    if (!UseParentConsole()) return;
    std::fputs((line + "\n").c_str(), stderr);
    std::fflush(stderr);
  }
};

}  // namespace

int RunWindowStart(const std::vector<std::string>& args) {
  TWin32StartDialogs dialogs;
  const form::TWindowStart start = form::PrepareWindowStart(
      args, dialogs, RunningAddonFolderPlaces(), std::getenv("HOME"), SystemLanguageIsKorean());
  if (!start.options) return start.exitStatus;
  try {
    return RunWindow(*start.options);
  } catch (const std::exception& error) {
    // Nobody may be watching standard error: the player sees a message box.
    ShowStartError(std::string("vornakupd: ") + error.what());
    return form::kStartRefusedStatus;
  }
}

}  // namespace vornak::win32
