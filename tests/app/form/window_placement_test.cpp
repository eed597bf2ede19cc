/*
 * Checks how PlaceInside fits a window frame into a usable screen area, with rectangles given as
 * left, top, width and height.
 */
#include "app/form/window_placement.h"

#include <gtest/gtest.h>

namespace vornak::form {
namespace {

TEST(WindowPlacement, TheWindowIsMovedAsLittleAsNeededIntoTheArea) {
  struct Case {
    const char* name;
    TRect frame;
    TRect area;
    TRect placed;
  };
  // At 1.5 times, 226 + 570 passes the right edge 683, so left becomes 683 - 570 = 113, and top
  // becomes 512 - 330 = 182.
  const Case kCases[] = {
      {"fits where designed", {226, 240, 570, 330}, {0, 0, 1024, 768}, {226, 240, 570, 330}},
      {"1.5 times on 1024 x 768", {226, 240, 570, 330}, {0, 0, 683, 512}, {113, 182, 570, 330}},
      {"panel at the top and left",
       {226, 240, 570, 330},
       {60, 280, 1860, 800},
       {226, 280, 570, 330}},
      {"exactly the area", {226, 240, 570, 330}, {0, 0, 570, 330}, {0, 0, 570, 330}},
      {"larger than the area: top-left kept inside",
       {226, 240, 570, 330},
       {10, 20, 533, 300},
       {10, 20, 570, 330}},
      {"second screen to the left",
       {226, 240, 570, 330},
       {-1280, 0, 1280, 1024},
       {-570, 240, 570, 330}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PlaceInside(c.frame, c.area), c.placed);
  }
}

}  // namespace
}  // namespace vornak::form
