// The arguments as main() hands them over: everything after the program's name, and nothing when
// the system passes not even the name (argc 0, which execve allows).
#include "app/options.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace vornak
