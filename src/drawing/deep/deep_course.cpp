#include "deep/deep_course.h"

#include <cstdlib>

#include "reference/draw_params.h"
#include "reference/sum_course.h"

namespace zentrovia::deep {

DeepCourse::DeepCourse(uint32_t adder) : adder_(adder) {
  KernelValues values;
  values.adder = adder;
  values.iterLimit = kColorCount;
  values.mxc = kColorCount;
  values.stepCap = StepCapFor(FractalKind::Mandelbrot, adder, kColorCount, kColorCount);
  fast::SumCourse course;
  // Every course of these values is one FollowSum can follow: the bound
  // lies within kLongestExactBound steps or the step cap ends it.
  if (!fast::FollowSum(FractalKind::Mandelbrot, values, course, table_)) std::abort();
  bound_ = course.limit;
  boundReached_ = course.boundStops;
}

uint32_t DeepCourse::Index(uint64_t steps) const {
  if (table_.empty()) return static_cast<uint32_t>(steps * adder_ % kColorCount);
  return table_[steps];
}

}  // namespace zentrovia::deep
