#include "platform/process/console_output.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

namespace vornak {
namespace {

bool IsTerminal(std::FILE* stream) {
  // _isatty would also take the NUL device for a terminal.
  HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  DWORD mode = 0;
  if (handle == INVALID_HANDLE_VALUE || !GetConsoleMode(handle, &mode)) return false;
  return (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0 ||
         SetConsoleMode(handle, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

}  // namespace

TConsoleOutput::TConsoleOutput(std::FILE* stream)
    : FStream(stream), FPreviousCodePage(GetConsoleOutputCP()) {
  if (FPreviousCodePage != 0) SetConsoleOutputCP(GetACP());
  // The log flushes each line as it is final. Without a buffer of its own the Windows C runtime
  // hands a flushed line to the system a byte at a time, a system call each (under Wine, a round
  // trip to the Wine server each); with one, the line goes in one write.
  std::setvbuf(stream, nullptr, _IOFBF, 1 << 14);
  FTerminal = IsTerminal(stream);
  // Older consoles print the sequences as text: there the log is written as plain lines.
  FCanShowEscapes = FTerminal;
  // Into a file or a pipe the lines go as they are, CR LF written by the log: in text mode the
  // C runtime asks the system for each write whether the handle is a console.
  if (!FTerminal) _setmode(_fileno(stream), _O_BINARY);
  FLineEnd = FTerminal ? "\n" : "\r\n";
}

TConsoleOutput::~TConsoleOutput() {
  if (FPreviousCodePage != 0) SetConsoleOutputCP(FPreviousCodePage);
}

int TConsoleOutput::Columns() const {
  if (!FTerminal) return 0;
  CONSOLE_SCREEN_BUFFER_INFO info{};
  HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(FStream)));
  if (!GetConsoleScreenBufferInfo(handle, &info)) return 0;
  // A line wraps at the buffer's width, which may be wider than the window.
  return info.dwSize.X;
}

}  // namespace vornak
