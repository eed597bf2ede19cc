// The main window's layout in unscaled pixels (96 dpi), the same for every face: the client area,
// the top strip (FlatPanel1) and its colour, the seven controls on the strip, the log below it
// (LogListTm1 inside FlatPanel2), and how far the counters' rows are free. A face scales these to
// its screen; it adds no place or size of its own.
#pragma once

#include <cstdint>

#include "app/form/window_placement.h"

namespace vornak::form {

inline constexpr int kClientWidth = 562;
inline constexpr int kClientHeight = 302;
inline constexpr int kTopStripHeight = 113;
inline constexpr std::uint32_t kTopStripColour = 0xFEEDE2;  // 0xRRGGBB

// On the top strip, whose top-left corner is the client area's.
inline constexpr TRect kCheckbox1Rect{16, 8, 329, 17};
inline constexpr TRect kLabel2Rect{392, 10, 123, 12};
inline constexpr TRect kDxButton1Rect{31, 34, 122, 25};
inline constexpr TRect kProUrlLabel1Rect{408, 48, 140, 13};
inline constexpr TRect kLabel1Rect{19, 74, 42, 12};
inline constexpr TRect kLabel3Rect{482, 77, 30, 12};
inline constexpr TRect kFlatProgressBar1Rect{8, 96, 545, 12};

// The log, in the client area: the rest of it below the strip, less a pixel on every side.
inline constexpr TRect kLogListTm1Rect{1, kTopStripHeight + 1, kClientWidth - 2,
                                       kClientHeight - kTopStripHeight - 2};

// The counters change for every file of a pass, so they are given room for their longest text
// once: the byte counter (Label1) up to the entry counter's column, the entry counter (Label3) up
// to the window's edge.
inline constexpr int kByteCounterRight = 470;
inline constexpr int kEntryCounterRight = kClientWidth;

}  // namespace vornak::form
