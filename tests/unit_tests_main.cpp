#include <gtest/gtest.h>

// A run passes by its exit status alone, under wine too, where tests/wine.sh gives the program's
// status or its own failure's. So the status is 0 only when at least one case was chosen, and
// every case chosen ran and passed: GoogleTest's own main also gives 0 when a filter matches no
// case, and when a case skips itself.
int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    const int failed = RUN_ALL_TESTS();
    if (GTEST_FLAG_GET(list_tests)) {
        return failed;
    }
    const testing::UnitTest& run = *testing::UnitTest::GetInstance();
    const bool all_passed =
        run.test_to_run_count() > 0 && run.successful_test_count() == run.test_to_run_count();
    return failed == 0 && all_passed ? 0 : 1;
}
