// Presses Ctrl+C for a console program, for the console-pass test under Wine (a key typed into
// Wine's terminal does not reach a console program there):
//
//   ctrl_c_runner.exe [--until-end] OUTPUT WATCHED NEEDLE PROGRAM [ARGUMENT...]
//
// Starts PROGRAM on this console with its standard output and error going to the file OUTPUT,
// waits (at most 60 s) until the file WATCHED contains NEEDLE, sends CTRL_C_EVENT to the console
// and returns the program's exit status once it has ended (at most 120 s later). 90: NEEDLE never
// came; 91: the program did not end; 92: it could not be started. With --until-end, WATCHED is
// looked at every millisecond and, once NEEDLE is there, Ctrl+C is sent again and again until
// the program has ended (for its last moments); a program that ended with NEEDLE written before
// the first Ctrl+C went out gives its own status too.
#include <windows.h>

#include <string>

namespace {

// Keeps this process running when the event reaches it too. A handler, not SetConsoleCtrlHandler
// (nullptr, TRUE), whose ignoring would be inherited by the program.
BOOL WINAPI IgnoreCtrlC(DWORD) {
  return TRUE;
}

std::string Quoted(const std::string& argument) {
  if (!argument.empty() && argument.find_first_of(" \t\"") == std::string::npos) return argument;
  std::string out = "\"";
  for (const char c : argument) {
    if (c == '"') out += '\\';
    out += c;
  }
  return out + "\"";
}

bool FileContains(const std::string& path, const std::string& needle) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  std::string bytes;
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) bytes.append(buffer, got);
  CloseHandle(file);
  return bytes.find(needle) != std::string::npos;
}

}  // namespace

int main(int argc, char** argv) {
  int first = 1;
  const bool untilEnd = argc > 1 && std::string(argv[1]) == "--until-end";
  if (untilEnd) ++first;
  if (argc < first + 4) return 2;
  const std::string output = argv[first];
  const std::string watched = argv[first + 1];
  const std::string needle = argv[first + 2];
  std::string commandLine;
  for (int i = first + 3; i < argc; ++i) {
    if (!commandLine.empty()) commandLine += ' ';
    commandLine += Quoted(argv[i]);
  }

  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE out = CreateFileA(output.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (out == INVALID_HANDLE_VALUE) return 92;
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = out;
  startup.hStdError = out;
  PROCESS_INFORMATION process{};
  if (!CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                      &startup, &process)) {
    return 92;
  }
  CloseHandle(out);
  CloseHandle(process.hThread);
  SetConsoleCtrlHandler(IgnoreCtrlC, TRUE);

  // Polled: the file is written by another process, so there is nothing to be woken by.
  const DWORD poll = untilEnd ? 1 : 50;
  const ULONGLONG deadline = GetTickCount64() + 60000;
  bool ended = false;
  while (!FileContains(watched, needle)) {
    if (GetTickCount64() > deadline) {
      TerminateProcess(process.hProcess, 1);
      return 90;
    }
    if (WaitForSingleObject(process.hProcess, poll) == WAIT_OBJECT_0) {
      ended = true;
      if (untilEnd && FileContains(watched, needle)) break;
      return 90;
    }
  }
  if (untilEnd) {
    const ULONGLONG until = GetTickCount64() + 120000;
    while (!ended && GetTickCount64() < until) {
      GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
      ended = WaitForSingleObject(process.hProcess, 1) == WAIT_OBJECT_0;
    }
  } else {
    GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
  }
  if (WaitForSingleObject(process.hProcess, 120000) != WAIT_OBJECT_0) {
    TerminateProcess(process.hProcess, 1);
    return 91;
  }
  DWORD status = 0;
  GetExitCodeProcess(process.hProcess, &status);
  CloseHandle(process.hProcess);
  return static_cast<int>(status);
}
