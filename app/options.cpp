/*
 * Turns argument strings into a filled TOptions plus a list of faults, and holds the usage and
 * version texts. ReadCommandLine walks the arguments once and hands each value to a small parser;
 * a parser's EUsageError is caught inside the loop and recorded, so one bad argument does not stop
 * the reading of later ones. ParseOptions is the strict form on top, turning the first fault back
 * into an exception. A field is assigned only after its parser returns, so a repeated option keeps
 * its last good value.
 */
#include "app/options.h"

#include <cmath>
#include <cstdlib>
#include <string_view>

#include "app/settings.h"
#include "platform/text/ascii.h"
#include "platform/text/rate_text.h"

namespace vornak {
namespace {

std::chrono::milliseconds ParseSeconds(const std::string& text) {
  // Seconds, whole or with a fraction ("0.5"), at least one millisecond, at most a day.
  char* end = nullptr;
  // strtod stops at the first character it cannot use, so comparing `end` with the text's end
  // refuses "30s". The isfinite test is needed for "nan", which compares false against both range
  // limits and would otherwise pass.
  const double seconds = std::strtod(text.c_str(), &end);
  if (text.empty() || end != text.c_str() + text.size() || !std::isfinite(seconds) ||
      seconds < 0.001 || seconds > 86400.0) {
    throw EUsageError("--timeout needs a number of seconds between 0.001 and 86400, not \"" + text +
                      "\"");
  }
  // Rounds to the nearest millisecond: "1.2346" gives 1235. The lower limit of 0.001 means the
  // result is at least 1, so a zero limit cannot come out.
  return std::chrono::milliseconds(static_cast<long long>(std::llround(seconds * 1000.0)));
}

// The match is exact and case-sensitive: "Always" is refused.
TColorMode ParseColor(const std::string& text) {
  if (text == "auto") return TColorMode::Auto;
  if (text == "always") return TColorMode::Always;
  if (text == "never") return TColorMode::Never;
  throw EUsageError("--color must be auto, always or never, not \"" + text + "\"");
}

unsigned ParseConnections(const std::string& text) {
  // At most two digits reach stoul, so it cannot throw an exception of its own, which the
  // EUsageError handler in ReadCommandLine would let through. "08" reads as 8, "016" is refused
  // for its length, and anything that is not digits becomes 0 and fails the range test below.
  const bool digits = !text.empty() && text.size() <= 2 &&
                      text.find_first_not_of("0123456789") == std::string::npos;
  const unsigned value = digits ? static_cast<unsigned>(std::stoul(text)) : 0;
  if (value < 1 || value > kMaxConnections) {
    throw EUsageError("--connections needs a number from 1 to " + std::to_string(kMaxConnections) +
                      ", not \"" + text + "\"");
  }
  return value;
}

std::uint64_t ParseLimitRate(const std::string& text) {
  // The condition tests whether a rate was read, not its value, so a rate of 0 is returned like
  // any other.
  if (const std::optional<std::uint64_t> rate = ParseRateText(text)) return *rate;
  throw EUsageError(
      "--limit-rate needs a number of bytes a second, optionally followed by K, M or G, not \"" +
      text + "\"");
}

// Catches "--dir=" and an empty separate argument, which count as values in ReadCommandLine but
// would leave the option set to nothing useful.
std::string NonEmpty(const std::string& name, const std::string& value) {
  if (value.empty()) throw EUsageError(name + " needs a value");
  return value;
}

}  // namespace

TCommandLine ReadCommandLine(const std::vector<std::string>& args) {
  TCommandLine line;
  TOptions& options = line.options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // The upper-case copy serves the slash switches only. Option names are compared as typed, so
    // "--HELP" is an unknown option.
    const std::string upper = AsciiUpper(arg);
    if (upper == "/AUTO") {
      options.autoUpdate = true;
    } else if (upper == "/FETISH") {
      options.fetish = true;
    } else if (upper == "/AUTORUN") {
      options.autoRun = true;
    } else if (arg.size() > 2 && arg.compare(0, 2, "--") == 0) {
      // Only the first "=" separates name from value, so a server address may contain more of
      // them. Without one, `equals` is npos and substr takes the whole argument as the name. A
      // bare "--" does not get this far and does not end the options.
      const std::size_t equals = arg.find('=');
      const std::string name = arg.substr(0, equals);
      const bool hasValue = equals != std::string::npos;
      // "--name value" is accepted as well as "--name=value" for the options that take one.
      auto value = [&]() -> std::string {
        if (hasValue) return arg.substr(equals + 1);
        if (i + 1 >= args.size()) throw EUsageError(name + " needs a value");
        // Moving `i` forward keeps the loop from reading the value again as an argument. The next
        // argument is taken whatever it looks like: "--dir --console" sets the folder to
        // "--console". Each branch may therefore call value() only once.
        return args[++i];
      };
      // Called before the flag is set, so a refused "--console=1" leaves it false. "--console=" is
      // refused too, since the "=" alone counts as a value.
      auto noValue = [&] {
        if (hasValue) throw EUsageError(name + " takes no value");
      };
      try {
        if (name == "--console") {
          noValue();
          options.console = true;
        } else if (name == "--help") {
          noValue();
          options.help = true;
        } else if (name == "--version") {
          noValue();
          options.version = true;
        } else if (name == "--elevated") {
          noValue();
          options.elevated = true;
        } else if (name == "--choose-dir") {
          noValue();
          options.chooseDir = true;
        } else if (name == "--dir") {
          options.dir = NonEmpty(name, value());
        } else if (name == "--server") {
          options.server = NonEmpty(name, value());
        } else if (name == "--timeout") {
          options.stallLimit = ParseSeconds(value());
        } else if (name == "--color") {
          options.color = ParseColor(value());
        } else if (name == "--connections") {
          options.connections = ParseConnections(value());
        } else if (name == "--limit-rate") {
          options.limitRate = ParseLimitRate(value());
        } else {
          // value() is not called here, so in "--other /AUTO" the second argument is still read as
          // a switch.
          line.faults.push_back({true, "unknown option " + name + " (see --help)"});
        }
      } catch (const EUsageError& error) {
        // A separate bad value has already been stepped over: "--timeout abc --help" records one
        // fault and still sets `help`.
        line.faults.push_back({false, error.what()});
      }
    }
    // Anything else is ignored.
  }
  return line;
}

TOptions ParseOptions(const std::vector<std::string>& args) {
  TCommandLine line = ReadCommandLine(args);
  // Later faults are dropped; a caller that wants them all uses ReadCommandLine.
  if (!line.faults.empty()) throw EUsageError(line.faults.front().message);
  // A member of a local is not moved implicitly on return, so without std::move the options would
  // be copied.
  return std::move(line.options);
}

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  // With argc 0, argv + 1 would lie beyond argv + argc and the range would be invalid.
  if (argc < 2) return {};
  return std::vector<std::string>(argv + 1, argv + argc);
}

// The limits and defaults are typed into the text, so they must be changed together with the code:
// 16 with kMaxConnections, 30 with TOptions::stallLimit, status 3 with kAlreadyRunningStatus.
std::string UsageText() {
  return "Usage: vornakupd [/AUTO] [/FETISH] [/AUTORUN] [--console] [--dir=PATH] [--choose-dir]\n"
         "                 [--server=URL] [--timeout=SECONDS] [--connections=N]\n"
         "                 [--limit-rate=RATE] [--color=auto|always|never] [--help] [--version]\n"
         "\n"
         "Keeps the VORNAK map add-on up to date: fetches the list of files from the map data\n"
         "server, checks every local file by its MD5 digest and downloads what is missing or\n"
         "changed.\n"
         "\n"
         "  /AUTO           start the update at once; close after a clean pass\n"
         "  /FETISH         never replace a locally changed \"eq2ui_mainhud_map.xml\"\n"
         "                  (stored in vornakupd.ini for later runs)\n"
         "  /AUTORUN        close after the pass; with /AUTO, start the game after a clean pass\n"
         "  --console       no window: run one pass at once and print the log\n"
         "  --choose-dir    the window first asks for the add-on folder (remembered like --dir)\n"
         "  --dir=PATH      the add-on folder to update (default: the program's own folder;\n"
         "                  installed for the whole system: the folder remembered from the\n"
         "                  last window start with --dir or the chooser); with --console it is\n"
         "                  for this run only and changes nothing remembered\n"
         "  --server=URL    the map data server's base address for this run\n"
         "                  (default: [CONFIG] SERVER in vornakupd.ini, else the built-in one)\n"
         "  --timeout=S     give up on a transfer that stalls this many seconds (default 30)\n"
         "  --connections=N fetch up to N files at once, 1 to 16 (default: [CONFIG] CONNECTIONS\n"
         "                  in vornakupd.ini, else 6); 1 fetches each file at its turn\n"
         "  --limit-rate=R  receive at most R bytes a second, all connections together; K, M\n"
         "                  or G after the number for KiB, MiB or GiB (500K, 2M); 0: no cap\n"
         "                  (default: [CONFIG] LIMITRATE in vornakupd.ini, else none)\n"
         "  --color=WHEN    colour the console log in the terminal's own colours: auto (a\n"
         "                  terminal, unless NO_COLOR is set or TERM is dumb), always or never\n"
         "  --help          show this text\n"
         "  --version       show the program's version\n"
         "\n"
         "Console exit status: 0 after a clean pass; 1 after a failed download, a failed list\n"
         "fetch, a stop (Ctrl+C) or an error; 2 for a malformed option, no add-on folder or no\n"
         "server; 3 when another updater is already running on the add-on folder; 4 when the\n"
         "add-on folder cannot be written. A second Ctrl+C ends the program at once (status\n"
         "130).\n";
}

std::string VersionText() {
  return std::string("vornakupd ") + VORNAK_VERSION + "\n";
}

}  // namespace vornak
