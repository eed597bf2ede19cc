// The program's command line: the three switches of the updater ("/AUTO", "/FETISH",
// "/AUTORUN", any letter case, anywhere) and our "--" options. Parsed before anything else
// exists, so "--help" and "--console" never need a display.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace vornak {

enum class TColorMode { Auto, Always, Never };

struct TOptions {
  bool autoUpdate = false;                      // "/AUTO"
  bool fetish = false;                          // "/FETISH"
  bool autoRun = false;                         // "/AUTORUN"
  bool console = false;                         // --console
  bool help = false;                            // --help
  bool version = false;                         // --version
  std::optional<std::string> dir;               // --dir=PATH
  std::optional<std::string> server;            // --server=URL
  std::chrono::milliseconds stallLimit{30000};  // --timeout=SECONDS
  TColorMode color = TColorMode::Auto;          // --color=
  std::optional<unsigned> connections;          // --connections=N
  std::optional<std::uint64_t> limitRate;       // --limit-rate=RATE, bytes a second (0: none)
  bool chooseDir = false;                       // --choose-dir: the window asks for the folder
  // --elevated: this start is the one as administrator that the window asked for, which does
  // not ask again when the folder still cannot be written.
  bool elevated = false;
};

// A malformed "--" option; what() is the one-line message for standard error.
class EUsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One argument that is not taken: a "--" option this program does not have, or a bad value of
// one of ours. `message` is the one line that says so.
struct TArgumentFault {
  bool unknown = false;  // not ours (the window ignores it); false: a bad value of one of ours
  std::string message;
};

// The command line read without refusing anything: the options, and every argument that was
// not taken, in the order given.
struct TCommandLine {
  TOptions options;
  std::vector<TArgumentFault> faults;
};

// Reads the arguments after the program name. Arguments that are neither a switch nor a "--"
// option are ignored, as the updater always did; a "--" option that is not ours and a bad value
// of one of ours are faults, which the console refuses and a window face sorts (app/form/
// window_start.h).
TCommandLine ReadCommandLine(const std::vector<std::string>& args);

// ReadCommandLine for the console: throws EUsageError with the first fault's message.
TOptions ParseOptions(const std::vector<std::string>& args);

// The arguments after the program name as main() receives them (none when the system passes not
// even the name).
std::vector<std::string> ProgramArguments(int argc, char** argv);

std::string UsageText();

// "vornakupd " and the project's version, one line: what --version prints.
std::string VersionText();

}  // namespace vornak
