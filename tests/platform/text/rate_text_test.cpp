// Rates as the command line and the settings file write them.
#include "platform/text/rate_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string_view>

namespace vornak {
namespace {

// The upper bound is inclusive and applies after the unit: 1024G equals 1099511627776 and passes,
// while 1025G and 1099511627777 are refused. The long run of nines does not fit in 64 bits, so a
// parser that let it wrap could return a plausible rate.
TEST(ParseRateText, TakesCurlsUnitsAndRefusesEverythingElse) {
  // Units step by 1024, not 1000, so 500K is 512000.
  constexpr std::uint64_t kKi = 1024;
  const struct {
    std::string_view text;
    // Empty means refused, which differs from 0, a valid rate.
    std::optional<std::uint64_t> expected;
  } kCases[] = {
      {"0", 0},
      {"0K", 0},
      {"1", 1},
      {"2048", 2048},
      {"500k", 500 * kKi},
      {"500K", 500 * kKi},
      {"2m", 2 * kKi * kKi},
      {"2M", 2 * kKi * kKi},
      {"1g", kKi * kKi * kKi},
      {"1G", kKi * kKi * kKi},
      {"007K", 7 * kKi},
      {"1024G", kMaxRateText},
      {"1099511627776", kMaxRateText},
      // Refused.
      {"", std::nullopt},
      {"K", std::nullopt},
      {"1025G", std::nullopt},
      {"1099511627777", std::nullopt},
      {"99999999999999999999999", std::nullopt},
      {"1.5M", std::nullopt},
      {"-1", std::nullopt},
      {"+1", std::nullopt},
      {" 1", std::nullopt},
      {"1 ", std::nullopt},
      {"1 K", std::nullopt},
      {"1KB", std::nullopt},
      {"1T", std::nullopt},
      {"1b", std::nullopt},
      {"0x10", std::nullopt},
      {"1KK", std::nullopt},
  };
  for (const auto& c : kCases) {
    // The quotes make an empty text or a stray space visible in a failure.
    EXPECT_EQ(ParseRateText(c.text), c.expected) << '"' << c.text << '"';
  }
}

}  // namespace
}  // namespace vornak
