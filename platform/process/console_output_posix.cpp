/*
 * Detects a terminal with isatty and leaves escapes and line end at the class's defaults.
 */
#include "platform/process/console_output.h"

#include <sys/ioctl.h>
#include <unistd.h>

namespace vornak {

TConsoleOutput::TConsoleOutput(std::FILE* stream)
    : FStream(stream), FTerminal(isatty(fileno(stream)) != 0) {}

TConsoleOutput::~TConsoleOutput() = default;

int TConsoleOutput::Columns() const {
  if (!FTerminal) return 0;
  winsize size{};
  // Asked on each call, so a resize shows.
  if (ioctl(fileno(FStream), TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

}  // namespace vornak
