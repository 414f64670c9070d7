// The colour sum's course. Every pixel's sum starts at zero and changes by
// the same rule at every step, so the step at which the bound test stops a
// point that never escapes is the same for every pixel of a draw, and can be
// found before the draw: by the scalar kernels' step cap (BoundSteps and
// StepCapFor, declared in kernels.h) and by the batch engine, which turns it
// into a step count known before a job starts (FollowSum). Both ask
// FollowBound, the one place that runs the sum's course.
#pragma once

#include <cstdint>
#include <vector>

#include "reference/kernels.h"

namespace zentrovia {

// Where the bound test stops a point that never escapes.
struct SumBound {
  // FollowBound's answers besides a step count.
  static constexpr uint64_t kNeverFails = UINT64_MAX;  // the bound test never fails
  static constexpr uint64_t kBeyond = UINT64_MAX - 1;  // not within the steps followed

  uint64_t steps = kNeverFails;
  // Found by a division: the sum after n steps is n * adder until the bound
  // test fails (no step wraps or reduces it).
  bool linear = false;
};

// The steps after which the bound test fails. Where no step wraps or reduces
// the sum, one division gives them, however many they are; otherwise the sum
// is followed step by step, as the kernels run it, for at most `within`
// steps, and a longer course gives kBeyond.
SumBound FollowBound(FractalKind kind, uint32_t adder, uint32_t iterLimit, uint32_t mxc,
                     uint32_t within);

namespace fast {

// Longest step count for which the Mandelbrot colour of every step count is
// tabulated; longer courses must be free of the reduction (index n * adder).
inline constexpr uint32_t kSumTableMax = 1u << 16;

// Where the sum stops a point that never escapes, and how to colour the step
// counts on the way.
struct SumCourse {
  uint32_t limit = 0;
  bool boundStops = false;
  bool linear = false;  // Mandelbrot: the sum after n steps is n * adder
};

// Fills `course`, and for a Mandelbrot course shorter than kSumTableMax
// steps `table` (the colour index after n steps, n <= limit). False when the
// course is too long to follow here.
bool FollowSum(FractalKind kind, const KernelValues& v, SumCourse& course,
               std::vector<uint32_t>& table);

}  // namespace fast
}  // namespace zentrovia
