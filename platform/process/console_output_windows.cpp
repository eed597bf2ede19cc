#include "platform/process/console_output.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

namespace vornak {
namespace {

enum class TStreamKind {
  NoConsole,        // a file, a pipe, the NUL device: the bytes go as they are written
  Console,          // a console that obeys escape sequences (switched on here if need be)
  RefusingConsole,  // an older console that would print the sequences as text
};

TStreamKind KindOf(std::FILE* stream) {
  // _isatty would also take the NUL device for a terminal.
  HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  DWORD mode = 0;
  if (handle == INVALID_HANDLE_VALUE || !GetConsoleMode(handle, &mode)) {
    return TStreamKind::NoConsole;
  }
  if ((mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0 ||
      SetConsoleMode(handle, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0) {
    return TStreamKind::Console;
  }
  return TStreamKind::RefusingConsole;
}

}  // namespace

TConsoleOutput::TConsoleOutput(std::FILE* stream)
    : FStream(stream), FPreviousCodePage(GetConsoleOutputCP()) {
  if (FPreviousCodePage != 0) SetConsoleOutputCP(GetACP());
  // The log flushes each line as it is final. Without a buffer of its own the Windows C runtime
  // hands a flushed line to the system a byte at a time, a system call each (under Wine, a round
  // trip to the Wine server each); with one, the line goes in one write.
  std::setvbuf(stream, nullptr, _IOFBF, 1 << 14);
  const TStreamKind kind = KindOf(stream);
  FTerminal = kind == TStreamKind::Console;
  // Older consoles print the sequences as text: there the log is written as plain lines. A file
  // or a pipe takes them as bytes, for whatever reads them (a terminal of Git Bash, less -R, a
  // CI log), so --color=always writes them there.
  FCanShowEscapes = kind != TStreamKind::RefusingConsole;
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
