// The control rules the window faces share: the progress bar's refused values, its stepping and
// its filled width, and the log's 500 lines with its replace rules.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "app/form/log_lines.h"
#include "app/form/progress_range.h"

namespace vornak::form {
namespace {

// One change applied to a bar that starts at min 0, max 100, position 0, or at `start`.
struct RangeCase {
  const char* name;
  // These must themselves be values the bar accepts, as they are set through the same setters
  // before the change is made.
  int startMin, startMax, startPosition;
  enum { kMax, kMin, kPosition, kStep } change;
  int value;  // the new value (unused for kStep)
  bool accepted;
  // For a refused change these repeat the start values: a refusal must leave all three alone.
  int min, max, position;  // afterwards
};

// Limits are checked against each other and the position only against the minimum, at the moment
// it is set. So a maximum of 20 leaves position 50 where it is, and a minimum of 100 is taken
// although the position stays at 50.
const RangeCase kRangeCases[] = {
    {"maximum below the minimum is refused", 10, 100, 10, RangeCase::kMax, 9, false, 10, 100, 10},
    {"maximum equal to the minimum is taken", 10, 100, 10, RangeCase::kMax, 10, true, 10, 10, 10},
    {"maximum below the position is taken", 0, 100, 50, RangeCase::kMax, 20, true, 0, 20, 50},
    {"minimum above the maximum is refused", 0, 100, 50, RangeCase::kMin, 101, false, 0, 100, 50},
    {"minimum equal to the maximum is taken", 0, 100, 50, RangeCase::kMin, 100, true, 100, 100, 50},
    {"negative minimum is taken", 0, 100, 0, RangeCase::kMin, -5, true, -5, 100, 0},
    {"position below the minimum is refused", 10, 100, 20, RangeCase::kPosition, 9, false, 10, 100,
     20},
    {"position at the minimum is taken", 10, 100, 20, RangeCase::kPosition, 10, true, 10, 100, 10},
    {"position past the maximum is taken", 0, 100, 0, RangeCase::kPosition, 250, true, 0, 100, 250},
    {"stepping goes past the maximum", 0, 3, 3, RangeCase::kStep, 0, true, 0, 3, 4},
    {"stepping at the largest int stays there", 0, 100, std::numeric_limits<int>::max(),
     RangeCase::kStep, 0, true, 0, 100, std::numeric_limits<int>::max()},
};

TEST(ProgressRange, RefusesAndTakesValuesByItsRules) {
  for (const RangeCase& c : kRangeCases) {
    SCOPED_TRACE(c.name);
    TProgressRange range;
    // The maximum goes first because a minimum is refused above the current maximum, and the
    // position last because it is checked against the minimum. A refused start value ends the test
    // at once, so no case is judged from a wrong start.
    ASSERT_TRUE(range.SetMax(c.startMax));
    ASSERT_TRUE(range.SetMin(c.startMin));
    ASSERT_TRUE(range.SetPosition(c.startPosition));
    bool accepted = false;
    switch (c.change) {
      case RangeCase::kMax:
        accepted = range.SetMax(c.value);
        break;
      case RangeCase::kMin:
        accepted = range.SetMin(c.value);
        break;
      case RangeCase::kPosition:
        accepted = range.SetPosition(c.value);
        break;
      case RangeCase::kStep:
        // Uses the default step of 1: 3 becomes 4 past a maximum of 3, while the largest int stays
        // as it is and still counts as accepted.
        accepted = range.StepIt();
        break;
    }
    EXPECT_EQ(accepted, c.accepted);
    EXPECT_EQ(range.Min(), c.min);
    EXPECT_EQ(range.Max(), c.max);
    EXPECT_EQ(range.Position(), c.position);
  }
}

// The other tests lean on these defaults: the stepping cases never set a step, and the negative
// step test needs the minimum of 0.
TEST(ProgressRange, StartsAtZeroOfAHundredStepOne) {
  const TProgressRange range;
  EXPECT_EQ(range.Min(), 0);
  EXPECT_EQ(range.Max(), 100);
  EXPECT_EQ(range.Position(), 0);
  EXPECT_EQ(range.Step(), 1);
}

TEST(ProgressRange, NegativeStepBelowTheMinimumIsRefused) {
  TProgressRange range;
  range.SetPosition(1);
  range.SetStep(-1);
  // From 1 to 0 lands exactly on the minimum and is taken. The next step would give -1, so it is
  // refused and the position stays at 0.
  EXPECT_TRUE(range.StepIt());
  EXPECT_EQ(range.Position(), 0);
  EXPECT_FALSE(range.StepIt());
  EXPECT_EQ(range.Position(), 0);
}

struct FillCase {
  const char* name;
  int inner, min, max, position, fill;
};

// The width is inner * (position - min) / (max - min), rounded down and kept within inner: 543 *
// 50 / 100 is 271.5, so 271. An empty range gives 0 and avoids dividing by zero. In the huge range
// the differences alone exceed an int, so the sum needs a wider type.
const FillCase kFillCases[] = {
    {"empty at the minimum", 543, 0, 100, 0, 0},
    {"half way", 543, 0, 100, 50, 271},
    {"one step short of full", 543, 0, 100, 99, 537},
    {"full at the maximum", 543, 0, 100, 100, 543},
    {"full beyond the maximum", 543, 0, 100, 180, 543},
    {"empty when maximum equals minimum", 543, 7, 7, 7, 0},
    {"empty when maximum equals minimum, position beyond", 543, 7, 7, 9, 0},
    {"shifted range", 100, 10, 20, 15, 50},
    {"no room", 0, 0, 100, 50, 0},
    {"huge range does not overflow", 1000, std::numeric_limits<int>::min(),
     std::numeric_limits<int>::max(), 0, 500},
};

TEST(ProgressRange, FillWidthFollowsThePositionWithinTheRange) {
  for (const FillCase& c : kFillCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(TProgressRange::FillWidthFor(c.inner, c.min, c.max, c.position), c.fill);
  }
}

std::vector<std::string> Texts(const TLogLines<int>& lines) {
  std::vector<std::string> out;
  for (const auto& line : lines) out.push_back(line.text);
  return out;
}

TEST(LogLines, KeepsTheNewest500DroppingTheOldest) {
  TLogLines<int> lines;
  // AddLine returns whether the oldest line had to go: false for the first 500, then true for each
  // further one.
  for (int i = 0; i < 500; ++i) EXPECT_FALSE(lines.AddLine(0, std::to_string(i)));
  EXPECT_TRUE(lines.AddLine(0xFF0000, "500"));
  EXPECT_TRUE(lines.AddLine(0x0000FF, "501"));
  // Stops here if the count is wrong, since the lines below read index 499. Two lines beyond the
  // limit dropped "0" and "1", so "2" is now first.
  ASSERT_EQ(lines.Count(), 500);
  EXPECT_EQ(lines[0].text, "2");
  EXPECT_EQ(lines[499].text, "501");
  EXPECT_EQ(lines[499].colour, 0x0000FFu);
  EXPECT_EQ(lines[498].colour, 0xFF0000u);
}

struct ReplaceCase {
  const char* name;
  int index;
  int replaced;  // the index reported, -1 for none
  std::vector<std::string> after;
};

TEST(LogLines, ReplaceTakesAnIndexPastTheEndAsTheLastLine) {
  const ReplaceCase cases[] = {
      {"first", 0, 0, {"new", "b", "c"}},
      {"last", 2, 2, {"a", "b", "new"}},
      {"one past the end", 3, 2, {"a", "b", "new"}},
      {"far past the end", 1000, 2, {"a", "b", "new"}},
      {"negative does nothing", -1, -1, {"a", "b", "c"}},
  };
  for (const ReplaceCase& c : cases) {
    SCOPED_TRACE(c.name);
    TLogLines<int> lines;
    for (const char* text : {"a", "b", "c"}) lines.AddLine(0, text);
    // The result is the index really changed: 1000 on three lines reports 2, so the caller can
    // redraw the right line.
    EXPECT_EQ(lines.ReplaceLine(c.index, 0x123456, "new"), c.replaced);
    EXPECT_EQ(Texts(lines), c.after);
    // A refused replace reports -1, which must not be used as an index.
    if (c.replaced >= 0) {
      EXPECT_EQ(lines[c.replaced].colour, 0x123456u);
    }
  }
}

TEST(LogLines, ReplaceOnAnEmptyLogDoesNothing) {
  TLogLines<int> lines;
  // With no last line to fall back on, index 0 is refused like a negative one.
  EXPECT_EQ(lines.ReplaceLine(0, 0, "x"), -1);
  EXPECT_EQ(lines.Count(), 0);
}

TEST(LogLines, AChangedLineLosesWhatTheFaceCachedForIt) {
  TLogLines<int> lines;
  lines.AddLine(0, "a");
  lines[0].extra = 42;  // e.g. a measured width
  // The colour and index stay the same; replacing the line alone must set the extra value back to
  // 0, or a width measured for "a" would be used for the longer text.
  lines.ReplaceLine(0, 0, "a much longer line");
  EXPECT_EQ(lines[0].extra, 0);
}

}  // namespace
}  // namespace vornak::form
