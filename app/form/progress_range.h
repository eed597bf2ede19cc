// The gradient progress bar's values and rules, without drawing: minimum, maximum, position and
// step, the values it refuses, and how wide its filled part is. A face's bar widget keeps one of
// these and paints from it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>

namespace vornak::form {

class TProgressRange {
 public:
  int Min() const { return FMin; }
  int Max() const { return FMax; }
  int Position() const { return FPosition; }
  int Step() const { return FStep; }

  // Each setter returns false and keeps the old value when the new one is refused: a maximum
  // below the minimum, a minimum above the maximum, a position below the minimum.
  bool SetMax(int max) {
    if (max < FMin) return false;
    FMax = max;
    return true;
  }
  bool SetMin(int min) {
    if (min > FMax) return false;
    FMin = min;
    return true;
  }
  bool SetPosition(int position) {
    if (position < FMin) return false;
    FPosition = position;
    return true;
  }
  void SetStep(int step) { FStep = step; }
  // Adds the step to the position without stopping at the maximum (the bar just stays full);
  // refused, like SetPosition, when it would take the position below the minimum. Computed wide
  // and held within int, so that endless stepping cannot overflow.
  bool StepIt() {
    const std::int64_t next =
        std::clamp<std::int64_t>(std::int64_t{FPosition} + FStep, std::numeric_limits<int>::min(),
                                 std::numeric_limits<int>::max());
    return SetPosition(static_cast<int>(next));
  }

  // Pixels of `innerWidth` (the bar's width inside its border) that the filled part covers: all
  // of them at the maximum and beyond, none at or below the minimum and none whenever the
  // maximum equals the minimum.
  int FillWidth(int innerWidth) const { return FillWidthFor(innerWidth, FMin, FMax, FPosition); }
  static int FillWidthFor(int innerWidth, int min, int max, int position) {
    if (innerWidth <= 0 || max <= min || position <= min) return 0;
    if (position >= max) return innerWidth;
    const std::int64_t done = std::int64_t{position} - min;
    const std::int64_t range = std::int64_t{max} - min;
    return static_cast<int>(std::int64_t{innerWidth} * done / range);
  }

 private:
  int FMin = 0;
  int FMax = 100;
  int FPosition = 0;
  int FStep = 1;
};

}  // namespace vornak::form
