// The arguments as main() hands them over: everything after the program's name, and nothing when
// the system passes not even the name (argc 0, which execve allows).
#include "app/options.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace vornak {
namespace {

TEST(ProgramArguments, EverythingAfterTheProgramName) {
  char name[] = "vornakupd";
  char automatic[] = "/AUTO";
  char dir[] = "--dir=/tmp/addon";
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
  EXPECT_TRUE(ParseOptions({"--version"}).Version);
  EXPECT_TRUE(ParseOptions({"/AUTO", "--version", "--console"}).Version);
  EXPECT_FALSE(ParseOptions({"--console"}).Version);
  EXPECT_THROW(ParseOptions({"--version=1"}), EUsageError);
  EXPECT_NE(UsageText().find("--version"), std::string::npos);
}

// The version is written once, in the project's CMakeLists.txt; --version shows that one.
TEST(VersionText, TheProjectsVersion) {
  std::ifstream in(std::string(VORNAK_SOURCE_DIR) + "/CMakeLists.txt");
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string marker = "project(vornakupd VERSION ";
  const std::size_t at = text.find(marker);
  ASSERT_NE(at, std::string::npos) << "no project version in CMakeLists.txt";
  const std::size_t start = at + marker.size();
  const std::string version =
      text.substr(start, text.find_first_not_of("0123456789.", start) - start);
  ASSERT_FALSE(version.empty());
  EXPECT_EQ(VersionText(), "vornakupd " + version + "\n");
}

}  // namespace
}  // namespace vornak
