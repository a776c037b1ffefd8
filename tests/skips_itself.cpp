#include <gtest/gtest.h>

// One case that skips itself, run with the unit tests' own main: the run must fail, since a case
// that did not run did not pass.
TEST(Proof, SkipsItself) { GTEST_SKIP() << "this case skips itself"; }
