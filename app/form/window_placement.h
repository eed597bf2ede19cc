// Where the window opens: at its designed place, moved as little as needed to lie wholly inside
// the screen's available area (the screen less its panels and task bars). A scaled screen can be
// smaller, in the window's units, than the place assumes: 226,240 with 562 x 302 runs off a
// 1024 x 768 screen at 1.5 times. A window larger than the area keeps its top-left corner inside,
// so that its title bar and its controls' start stay reachable.
#pragma once

#include <algorithm>

namespace vornak::form {

struct TRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool operator==(const TRect&) const = default;
};

// The window's designed place (its frame's top-left corner), in unscaled pixels.
inline constexpr int kDesignedLeft = 226;
inline constexpr int kDesignedTop = 240;

// `frame` (the window with its border and title bar) moved into `area`.
constexpr TRect PlaceInside(TRect frame, const TRect& area) {
  frame.x = std::max(area.x, std::min(frame.x, area.x + area.width - frame.width));
  frame.y = std::max(area.y, std::min(frame.y, area.y + area.height - frame.height));
  return frame;
}

}  // namespace vornak::form
