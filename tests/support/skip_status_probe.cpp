// A GoogleTest program for checking what our main reports (built as gtest_skip_status):
// check_skip_status.cmake runs it with filters that pick a passing, a skipped and a failing test.
#include <gtest/gtest.h>

TEST(Probe, Passes) {
  EXPECT_EQ(1 + 1, 2);
}

TEST(Probe, Skips) {
  GTEST_SKIP() << "skipped on purpose";
}

TEST(Probe, Fails) {
  EXPECT_EQ(1 + 1, 3) << "fails on purpose";
}
