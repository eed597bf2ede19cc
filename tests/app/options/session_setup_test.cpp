// The setup a session starts from: the bandwidth cap from --limit-rate, else the add-on folder's
// settings file, else none; the server and the site the link label shows.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "app/options.h"
#include "app/server_setup.h"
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
    // This build names no server of its own: without one the setup is refused (ENoServer).
    options.server = "http://127.0.0.1:1/POI_files/";
    options.limitRate = c.option;
    EXPECT_EQ(MakeSessionSetup(options).limitRate, c.expected) << c.name;
  }
}

TEST(MakeSessionSetup, TheServerFromTheOptionElseTheSettingsFileElseNone) {
  test::TScratchDir dir;
  TOptions options;
  options.dir = dir.path();
  // The built-in server of this build is the placeholder: none.
  EXPECT_THROW(MakeSessionSetup(options), ENoServer);
  test::WriteBytes(dir / "vornakupd.ini", "[CONFIG]\nSERVER=http://maps.example:8080/POI_files\n");
  TSessionSetup setup = MakeSessionSetup(options);
  EXPECT_EQ(setup.serverBase, "http://maps.example:8080/POI_files/");
  // The placeholder site: the link shows the server's.
  EXPECT_EQ(setup.siteUrl, "http://maps.example:8080/");
  options.server = "https://other.example/x/";
  setup = MakeSessionSetup(options);
  EXPECT_EQ(setup.serverBase, "https://other.example/x/");
  EXPECT_EQ(setup.siteUrl, "https://other.example/");
}

TEST(RequestsInFlight, TheClientsDepthUnlessTheVariableSaysOtherwise) {
  const struct {
    unsigned connections;
    const char* variable;
    std::size_t expected;
  } kCases[] = {
      {6, nullptr, http::THttpCli::kPipelineDepth},
      {6, "1", 1},
      {8, "16", 16},
      {2, "4", 4},
      {6, "0", http::THttpCli::kPipelineDepth},
      {6, "17", http::THttpCli::kPipelineDepth},
      {6, "", http::THttpCli::kPipelineDepth},
      {6, "4x", http::THttpCli::kPipelineDepth},
      {6, "-1", http::THttpCli::kPipelineDepth},
      {1, nullptr, 1},
      {1, "10", 1},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(RequestsInFlight(c.connections, c.variable), c.expected)
        << c.connections << " connections, " << (c.variable ? c.variable : "unset");
  }
}

}  // namespace
}  // namespace vornak
