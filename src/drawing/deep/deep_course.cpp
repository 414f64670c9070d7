#include "deep/deep_course.h"

namespace zentrovia::deep {

namespace {
constexpr uint32_t kMxc = 16777215;
constexpr uint32_t kIterLimit = 16777215;
}  // namespace

DeepCourse::DeepCourse(uint32_t adder) : adder_(adder) {
  if (adder >= 1 && adder <= kMxc) {
    // The sum is n * adder and never reaches the reduction; the bound test
    // lets a step happen while n * adder < 16777215 - adder.
    linear_ = true;
    bound_ = (kMxc + adder - 1) / adder - 1;
    return;
  }
  // The sum's own course, step by step, as the kernel runs it.
  uint32_t s = 0;
  table_.push_back(0);
  for (uint64_t n = 0;; ++n) {
    if (!(kIterLimit - adder > s)) {
      bound_ = n;
      return;
    }
    if (n == kDeepNeverBoundSteps) {
      bound_ = n;
      boundReached_ = false;
      return;
    }
    const uint32_t t = s + adder;
    s = t >= kMxc ? t - kMxc : t;
    table_.push_back(s % kMxc);
  }
}

uint32_t DeepCourse::Index(uint64_t steps) const {
  if (linear_) return static_cast<uint32_t>(steps * adder_ % kMxc);
  return table_[steps];
}

}  // namespace zentrovia::deep
