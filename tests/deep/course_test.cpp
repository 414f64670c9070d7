// The colour sum's course in deep draws.
#include <gtest/gtest.h>

#include "deep/deep_course.h"

namespace zentrovia::deep {
namespace {

TEST(DeepCourse, StepsAndIndicesOfEveryKindOfAdder) {
  struct Case {
    uint32_t adder;
    uint64_t bound;
    bool reached;
    uint64_t steps;  // an index checked at this step count
    uint32_t index;
  } const cases[] = {
      {21042, 797, true, 797, 16770474},  // the preset: the cap colour
      {4384, 3826, true, 2, 8768},
      {1, 16777214, true, 16777214, 16777214},
      {16777215, 0, true, 0, 0},
      {8388608, 1, true, 1, 8388608},
      {0xFFFFFFFFu, 1, true, 1, 255},                  // "-1": every pixel 0xFF0000FF
      {0u - 21042u, 1, true, 1, 0xFFAECD},             // "-21042"
      {0, kDeepNeverBoundSteps, false, 4096, 0},       // never meets the bound
      {16777216, kDeepNeverBoundSteps, false, 4096, 4096},
  };
  for (const Case& c : cases) {
    const DeepCourse course(c.adder);
    EXPECT_EQ(course.bound(), c.bound) << c.adder;
    EXPECT_EQ(course.boundReached(), c.reached) << c.adder;
    EXPECT_EQ(course.Index(c.steps), c.index) << c.adder;
  }
}

}  // namespace
}  // namespace zentrovia::deep
