#include "reference/sum_course.h"

#include <algorithm>

namespace zentrovia {
namespace {

// The bound test on the sum s, as the kernels run it.
inline bool BoundPasses(FractalKind kind, uint32_t s, uint32_t adder, uint32_t iterLimit) {
  return kind == FractalKind::Mandelbrot ? iterLimit - adder > s : s < iterLimit;
}

// The sum after one more step: reduced below mxc for the Mandelbrot kernel,
// modulo 2^32 for the others.
inline uint32_t NextSum(FractalKind kind, uint32_t s, uint32_t adder, uint32_t mxc) {
  if (kind == FractalKind::Mandelbrot) {
    const uint32_t t = s + adder;
    return t >= mxc ? t - mxc : t;
  }
  return s + adder;
}

}  // namespace

SumBound FollowBound(FractalKind kind, uint32_t adder, uint32_t iterLimit, uint32_t mxc,
                     uint32_t within) {
  SumBound bound;
  const uint64_t add = adder;
  if (kind == FractalKind::Mandelbrot) {
    // While s < iterLimit - adder and that plus adder stays below mxc, no step
    // reduces the sum: s = n * adder.
    const uint32_t below = iterLimit - adder;
    if (uint64_t{below} + add <= mxc) {
      if (below == 0) {
        bound.steps = 0;
      } else if (adder != 0) {
        bound.steps = (below + add - 1) / add;
      }
      bound.linear = true;
      return bound;
    }
  } else {
    // s = n * adder modulo 2^32; plain while that does not wrap.
    if (iterLimit == 0) {
      bound.steps = 0;
      bound.linear = true;
      return bound;
    }
    if (adder == 0) {
      bound.linear = true;
      return bound;
    }
    const uint64_t n = (uint64_t{iterLimit} + add - 1) / add;
    if (n * add <= UINT32_MAX) {
      bound.steps = n;
      bound.linear = true;
      return bound;
    }
  }

  // Follow the sum step by step, as the kernels do.
  uint32_t s = 0;
  for (uint32_t n = 0;; ++n) {
    if (!BoundPasses(kind, s, adder, iterLimit)) {
      bound.steps = n;
      return bound;
    }
    if (n == within) {
      bound.steps = SumBound::kBeyond;
      return bound;
    }
    s = NextSum(kind, s, adder, mxc);
  }
}

uint32_t BoundSteps(FractalKind kind, uint32_t adder, uint32_t iterLimit, uint32_t mxc) {
  const uint64_t n = FollowBound(kind, adder, iterLimit, mxc, kLongestExactBound).steps;
  return n <= kLongestExactBound ? static_cast<uint32_t>(n) : kNoStepCap;
}

uint32_t StepCapFor(FractalKind kind, uint32_t adder, uint32_t iterLimit, uint32_t mxc) {
  return BoundSteps(kind, adder, iterLimit, mxc) == kNoStepCap ? kCappedSteps : kNoStepCap;
}

namespace fast {
namespace {

// Longest course of the sum that is simulated to find where it stops.
inline constexpr uint32_t kSimulatedSteps = kLongestExactBound + 1;

}  // namespace

bool FollowSum(FractalKind kind, const KernelValues& v, SumCourse& course,
               std::vector<uint32_t>& table) {
  const uint32_t cap = v.stepCap;
  // Followed up to the cap at most: a course that the cap ends is known to
  // stop there.
  const uint32_t within = std::min(cap, kSimulatedSteps);
  const SumBound bound = FollowBound(kind, v.adder, v.iterLimit, v.mxc, within);
  if (bound.steps == SumBound::kBeyond && within < cap) return false;
  course.linear = kind == FractalKind::Mandelbrot && bound.linear;
  course.boundStops = bound.steps <= cap;
  course.limit = course.boundStops ? static_cast<uint32_t>(bound.steps) : cap;
  if (course.limit == kNoStepCap) return false;  // days of work per pixel: not worth a vector path

  if (kind == FractalKind::Mandelbrot) {
    if (course.limit < kSumTableMax) {
      // Colour index after n steps, by the reference's own sum rule.
      table.resize(course.limit + 1);
      uint32_t s = 0;
      for (uint32_t n = 0;; ++n) {
        table[n] = s < v.mxc ? s : s % v.mxc;
        if (n == course.limit) break;
        s = NextSum(kind, s, v.adder, v.mxc);
      }
    } else if (!course.linear) {
      return false;
    }
  }
  return true;
}

}  // namespace fast
}  // namespace zentrovia
