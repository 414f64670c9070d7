// The Mandelbrot colour sum's course in a deep draw, where the renderer's
// bound and modulus are both 16777215: the step at which the bound test
// stops a point that does not escape, and the colour index after any number
// of steps. The course is the one the other engines follow (FollowSum).
#pragma once

#include <cstdint>
#include <vector>

#include "reference/kernels.h"

namespace zentrovia::deep {

// Where the sum never meets the bound (adder 0, 16777216 .. 33554430), a
// point that has not escaped after this many steps ends there and keeps the
// sum it reached: the double engines' step cap.
inline constexpr uint64_t kDeepNeverBoundSteps = kCappedSteps;

class DeepCourse {
 public:
  explicit DeepCourse(uint32_t adder);
  // Steps after which a point that does not escape stops.
  uint64_t bound() const { return bound_; }
  // Whether the sum meets the bound there (false: the rule above ends it).
  bool boundReached() const { return boundReached_; }
  // Colour index after `steps` steps (steps <= bound()).
  uint32_t Index(uint64_t steps) const;

 private:
  uint32_t adder_;
  uint64_t bound_ = 0;
  bool boundReached_ = true;
  std::vector<uint32_t> table_;  // the index after each step count; empty:
                                 // n * adder (a long course that never reduces)
};

}  // namespace zentrovia::deep
