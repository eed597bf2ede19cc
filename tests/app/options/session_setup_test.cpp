// The setup a session starts from: the bandwidth cap from --limit-rate, else the add-on folder's
// settings file, else none.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "app/options.h"
#include "app/update_session.h"
#include "tests/support/scratch_files.h"

namespace vornak {
namespace {

TEST(MakeSessionSetup, TheCapFromTheOptionElseTheSettingsFileElseNone) {
  const struct {
    const char* name;
    std::optional<std::string> stored;  // the [CONFIG] section's LIMITRATE line, if any
    std::optional<std::uint64_t> option;
    std::uint64_t expected;
  } kCases[] = {
      {"neither", std::nullopt, std::nullopt, 0},
      {"the settings file", "LIMITRATE=2M", std::nullopt, 2 * 1024 * 1024},
      {"the option over the file", "LIMITRATE=2M", 500 * 1024, 500 * 1024},
      {"0 given: no cap, whatever is stored", "LIMITRATE=2M", 0, 0},
      {"a stored text that is no rate", "LIMITRATE=fast", std::nullopt, 0},
  };
  for (const auto& c : kCases) {
    test::TScratchDir dir;
    if (c.stored) test::WriteBytes(dir / "vornakupd.ini", "[CONFIG]\n" + *c.stored + "\n");
    TOptions options;
    options.dir = dir.path();
    options.limitRate = c.option;
    EXPECT_EQ(MakeSessionSetup(options).limitRate, c.expected) << c.name;
  }
}

}  // namespace
}  // namespace vornak
