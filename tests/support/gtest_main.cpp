// The main of every GoogleTest program: GoogleTest's own, except that a run in which a test was
// skipped (GTEST_SKIP) and none failed ends with kSkippedStatus instead of 0, which CTest takes
// for a skip (SKIP_RETURN_CODE) and shows in its summary. A test that did not run never counts
// as a pass.
#include <gtest/gtest.h>

namespace {

// The status CTest and Automake take for "skipped".
constexpr int kSkippedStatus = 77;

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const int status = RUN_ALL_TESTS();
  if (status == 0 && ::testing::UnitTest::GetInstance()->skipped_test_count() > 0) {
    return kSkippedStatus;
  }
  return status;
}
