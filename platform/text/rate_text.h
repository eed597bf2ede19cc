// A transfer rate written as curl's --limit-rate takes it: decimal digits, then optionally one
// letter of k, m or g in either case for 1,024, 1,024² or 1,024³ bytes a second ("500K", "2m",
// "1G"; a plain number is bytes a second). Used by the command line and the settings file alike.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace vornak {

// The highest rate written: 1,024 GiB a second, far beyond any link, so that a product of
// digits and unit never wraps.
inline constexpr std::uint64_t kMaxRateText = std::uint64_t{1} << 40;

// The rate in bytes a second (0: no cap), or nothing when the text is not of that form (blanks,
// a sign, a fraction, another letter, nothing before the letter) or names more than
// kMaxRateText.
std::optional<std::uint64_t> ParseRateText(std::string_view text);

}  // namespace vornak
