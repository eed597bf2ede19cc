// The colour of a log line, as the pass chooses it and every face shows it.
#pragma once

#include <cstdint>

namespace vornak {

// A log line's text colour, 0xRRGGBB, on the log's white background.
using TColor = std::uint32_t;
inline constexpr TColor clNoticeGreen = 0x77FF00;
inline constexpr TColor clOlive = 0x777700;
inline constexpr TColor clBlue = 0x0000FF;
inline constexpr TColor clRed = 0xFF0000;
inline constexpr TColor clBlack = 0x000000;

}  // namespace vornak
