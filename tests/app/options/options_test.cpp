// The arguments as main() hands them over: everything after the program's name, and nothing when
// the system passes not even the name (argc 0, which execve allows).
#include "app/options.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vornak {
namespace {

// Checks the way from argv to parsed options and the texts shown along it. ProgramArguments drops
// the program's name, ReadCommandLine takes what it can and lists the faults in order, and
// ParseOptions throws an EUsageError carrying the first fault's message. Tables of cases drive the
// longer tests and name the failing row. The version test reads CMakeLists.txt while it runs, so
// the source tree must still be at VORNAK_SOURCE_DIR.
TEST(ProgramArguments, EverythingAfterTheProgramName) {
  char name[] = "vornakupd";
  char automatic[] = "/AUTO";
  char dir[] = "--dir=/tmp/addon";
  // All rows share this one argv, so argc alone decides how much is read: with argc 2 the --dir
  // entry is present but must not show up.
  char* argv[] = {name, automatic, dir, nullptr};
  const struct {
    int argc;
    std::vector<std::string> expected;
  } cases[] = {
      {0, {}},
      {1, {}},
      {2, {"/AUTO"}},
      {3, {"/AUTO", "--dir=/tmp/addon"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ProgramArguments(c.argc, argv), c.expected) << "argc " << c.argc;
  }
}

TEST(ParseOptions, VersionIsAnOptionWithoutValue) {
  EXPECT_TRUE(ParseOptions({"--version"}).version);
  EXPECT_TRUE(ParseOptions({"/AUTO", "--version", "--console"}).version);
  EXPECT_FALSE(ParseOptions({"--console"}).version);
  EXPECT_THROW(ParseOptions({"--version=1"}), EUsageError);
  EXPECT_NE(UsageText().find("--version"), std::string::npos);
}

TEST(ReadCommandLine, TellsArgumentsThatAreNotOursFromBadValuesOfOurs) {
  struct TCase {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::pair<bool, std::string>> faults;  // (not ours, message), in order
  };
  // In the first row /auto passes in lower case, and a stray word, -x and a bare -- raise no
  // fault, while an unknown name after two dashes does.
  const TCase kCases[] = {
      {"all taken", {"/auto", "--timeout=5", "stray", "-x", "--"}, {}},
      {"a mistyped switch", {"--auto"}, {{true, "unknown option --auto (see --help)"}}},
      {"an option of another program, with its value",
       {"--fullscreen=1", "/AUTO"},
       {{true, "unknown option --fullscreen (see --help)"}}},
      {"a bad value",
       {"--timeout=0"},
       {{false, "--timeout needs a number of seconds between 0.001 and 86400, not \"0\""}}},
      {"a value missing at the end", {"--dir"}, {{false, "--dir needs a value"}}},
      {"a value where none is taken", {"--console=yes"}, {{false, "--console takes no value"}}},
      {"both, in the order given",
       {"--color=pink", "--nope", "--connections=99"},
       {{false, "--color must be auto, always or never, not \"pink\""},
        {true, "unknown option --nope (see --help)"},
        {false, "--connections needs a number from 1 to 16, not \"99\""}}},
  };
  for (const TCase& c : kCases) {
    const TCommandLine line = ReadCommandLine(c.args);
    std::vector<std::pair<bool, std::string>> faults;
    for (const TArgumentFault& fault : line.faults)
      faults.emplace_back(fault.unknown, fault.message);
    EXPECT_EQ(faults, c.faults) << c.name;
    // The console refuses the first of them, as it always did.
    if (c.faults.empty()) {
      EXPECT_NO_THROW(ParseOptions(c.args)) << c.name;
    } else {
      // A try block rather than EXPECT_THROW, because the message must be that of the first fault:
      // in the last row the one about --color, not those about --nope or --connections.
      try {
        ParseOptions(c.args);
        ADD_FAILURE() << c.name << ": not refused";
      } catch (const EUsageError& error) {
        EXPECT_EQ(error.what(), c.faults.front().second) << c.name;
      }
    }
  }
  // What was taken stays taken beside a fault.
  const TCommandLine mixed = ReadCommandLine({"--auto", "/AUTO", "--choose-dir", "--dir", "/x"});
  EXPECT_TRUE(mixed.options.autoUpdate);
  EXPECT_TRUE(mixed.options.chooseDir);
  EXPECT_EQ(mixed.options.dir, std::optional<std::string>("/x"));
}

TEST(ParseOptions, LimitRateTakesCurlsUnitsAndRefusesOtherTexts) {
  // An empty optional means the option was not given, which is kept apart from a given 0.
  const struct {
    std::vector<std::string> args;
    std::optional<std::uint64_t> expected;
  } kCases[] = {
      {{}, std::nullopt},
      {{"--limit-rate=0"}, 0},
      {{"--limit-rate=4096"}, 4096},
      {{"--limit-rate=500K"}, 500 * 1024},
      {{"--limit-rate", "2m"}, 2 * 1024 * 1024},
      {{"--limit-rate=1G", "--limit-rate=3k"}, 3 * 1024},  // the last one given, as curl's
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(ParseOptions(c.args).limitRate, c.expected) << testing::PrintToString(c.args);
  }
  // 1025G is well formed, so only its size can get it refused. The empty text follows an equals
  // sign, so it is a bad value and not a missing one.
  for (const char* bad : {"", "2MB", "1.5M", "-1", "K", "2T", "1025G"}) {
    try {
      ParseOptions({std::string("--limit-rate=") + bad});
      ADD_FAILURE() << '"' << bad << "\" not refused";
    } catch (const EUsageError& error) {
      EXPECT_EQ(error.what(),
                "--limit-rate needs a number of bytes a second, optionally followed by K, M or G, "
                "not \"" +
                    std::string(bad) + "\"");
    }
  }
  EXPECT_NE(UsageText().find("--limit-rate=RATE"), std::string::npos);
}

// The version is written once, in the project's CMakeLists.txt; --version shows that one.
TEST(VersionText, TheProjectsVersion) {
  std::ifstream in(std::string(VORNAK_SOURCE_DIR) + "/CMakeLists.txt");
  // The extra parentheses keep this from being read as a function declaration. A file that cannot
  // be opened gives an empty text, which the check for the marker catches.
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string marker = "project(vornakupd VERSION ";
  const std::size_t at = text.find(marker);
  // Must end the test here: npos plus the marker's length would wrap round to a small, wrong
  // offset.
  ASSERT_NE(at, std::string::npos) << "no project version in CMakeLists.txt";
  const std::size_t start = at + marker.size();
  // Takes the run of digits and dots after the marker: "1.2.3 LANGUAGES CXX)" would give 1.2.3.
  const std::string version =
      text.substr(start, text.find_first_not_of("0123456789.", start) - start);
  ASSERT_FALSE(version.empty());
  EXPECT_EQ(VersionText(), "vornakupd " + version + "\n");
}

}  // namespace
}  // namespace vornak
