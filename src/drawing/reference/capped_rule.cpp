#include "reference/capped_rule.h"

#include <bit>

#include "reference/kernel_steps.h"
#include "reference/sum_course.h"

namespace zentrovia {
namespace {

PixelResult ReferencePixel(FractalKind kind, double a, double b, const KernelValues& v) {
  switch (kind) {
    case FractalKind::Mandelbrot: return MandelbrotPixel(a, b, v);
    case FractalKind::Julia: return JuliaPixel(a, b, v);
    case FractalKind::Dragon: return DragonPixel(a, b, v);
  }
  return {0, 0};
}

// One step of the kernel, c = (cx, cy) for the Mandelbrot and Julia kernels.
void Step(FractalKind kind, double& x, double& y, double& sx, double& sy, double cx, double cy) {
  if (kind == FractalKind::Dragon) {
    DragonStep(x, y, sx, sy, cx, cy);
  } else {
    SquareStep(x, y, sx, sy, cx, cy);
  }
}

bool SameBits(double a, double b) { return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b); }

}  // namespace

uint64_t BoundBeyondCap(FractalKind kind, const KernelValues& v) {
  if (v.stepCap == kNoStepCap) return 0;
  const SumBound bound = FollowBound(kind, v.adder, v.iterLimit, v.mxc, 0);
  if (bound.linear && bound.steps > v.stepCap && bound.steps <= UINT32_MAX) return bound.steps;
  return 0;
}

PixelResult RepeatRulePixel(FractalKind kind, double a, double b, const KernelValues& v) {
  const PixelResult capped = ReferencePixel(kind, a, b, v);
  const uint64_t bound = BoundBeyondCap(kind, v);
  if (bound == 0 || capped.steps != v.stepCap) return capped;

  // The point's iterate at the cap, and the squares of the one before it.
  const bool mandelbrot = kind == FractalKind::Mandelbrot;
  double x = mandelbrot ? 0.0 : a, y = mandelbrot ? 0.0 : b;
  const double cx = mandelbrot ? a : v.p, cy = mandelbrot ? b : v.q;
  double sx = 0.0, sy = 0.0;
  for (uint32_t n = 0; n < v.stepCap; ++n) Step(kind, x, y, sx, sy, cx, cy);
  if (!(4.0 > sx + sy)) return capped;  // it escaped at the cap

  // Does it come back?
  double px = x, py = y;
  uint32_t period = 0;
  for (uint32_t k = 1; k <= kRepeatProbeSteps && period == 0; ++k) {
    Step(kind, px, py, sx, sy, cx, cy);
    if (!(4.0 > sx + sy)) return capped;
    if (SameBits(px, x) && SameBits(py, y)) period = k;
  }
  if (period == 0) return capped;

  // It repeats for ever: the bound stops it.
  if (mandelbrot) {
    // The sum after `bound` steps, without wrapping: bound * adder.
    return {static_cast<uint32_t>((bound * v.adder) % v.mxc), static_cast<uint32_t>(bound)};
  }
  // The last step starts from iterate bound - 1, on the cycle.
  const uint64_t on = (bound - 1 - v.stepCap) % period;
  for (uint64_t k = 0; k < on; ++k) Step(kind, x, y, sx, sy, cx, cy);
  return {BoundPathIndex((x * x) + (y * y), v.mxc), static_cast<uint32_t>(bound)};
}

uint64_t ComputeBatchRepeatRule(const BatchJob& job, uint32_t* indices) {
  uint64_t steps = 0;
  const KernelValues& v = job.values;
  for (uint32_t c = 0; c < job.columns; ++c) {
    uint32_t* out = indices + static_cast<std::size_t>(c) * job.rows;
    const uint32_t column = job.firstColumn + c;
    for (uint32_t h = 0; h < job.rows; ++h) {
      const PixelResult r =
          job.kind == FractalKind::Mandelbrot
              ? RepeatRulePixel(job.kind, job.cx[c], job.rowTable[h], v)
              : RepeatRulePixel(job.kind, StartX(v, column, job.dx),
                                StartY(v, job.firstRow + h, job.dy), v);
      out[h] = r.index;
      steps += r.steps;
    }
  }
  if (job.surface != nullptr) WriteColourWords(job, indices, 0, job.rows);
  return steps;
}

}  // namespace zentrovia
