#include "platform/process/console_output.h"

#include <unistd.h>

namespace vornak {

TConsoleOutput::TConsoleOutput(std::FILE* stream) : FTerminal(isatty(fileno(stream)) != 0) {}

TConsoleOutput::~TConsoleOutput() = default;

}  // namespace vornak
