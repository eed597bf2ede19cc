// A standard stream as the console front end writes its log to it: whether it is a terminal that
// takes the colour and line-rewriting sequences, and how a line ends there. On Windows the stream
// is also set up for the log's text while this object lives.
#pragma once

#include <cstdio>
#include <string_view>

namespace vornak {

class TConsoleOutput {
 public:
  // Main thread, before anything is written to `stream`. On Windows: the console shows the ANSI
  // code page (the log's texts are in it, like every file name; a console shows the OEM code
  // page unless told otherwise), the stream gets a buffer of its own, and a stream into a file or
  // a pipe is switched to binary mode, the log writing CR LF itself.
  explicit TConsoleOutput(std::FILE* stream);
  // Gives the console its own code page back.
  ~TConsoleOutput();
  TConsoleOutput(const TConsoleOutput&) = delete;
  TConsoleOutput& operator=(const TConsoleOutput&) = delete;

  // A terminal (on Windows a console window that obeys the sequences; older consoles would print
  // them as text, so there the log is written as plain lines).
  bool Terminal() const { return FTerminal; }
  // Whether escape sequences may be written to the stream: false only on Windows for a console
  // that cannot be made to obey them, which would show them as text (even with --color=always);
  // a file or a pipe takes them as they are.
  bool CanShowEscapes() const { return FCanShowEscapes; }
  // "\n", or on Windows "\r\n" into a file or a pipe.
  std::string_view LineEnd() const { return FLineEnd; }
  // The terminal's width in columns now (it may be resized while the program runs), where a
  // line wraps; 0 when the stream is no terminal or the system does not say.
  int Columns() const;

 private:
  std::FILE* FStream;
  unsigned FPreviousCodePage = 0;  // Windows: 0 when there is no console
  bool FTerminal = false;
  bool FCanShowEscapes = true;
  std::string_view FLineEnd = "\n";
};

}  // namespace vornak
