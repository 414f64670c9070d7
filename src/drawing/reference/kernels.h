// The three fractal kernels: the colour index of one pixel, and of a batch of
// columns. The plain scalar versions here are the reference for every faster
// version; they keep the written operation order exactly.
#pragma once

#include <cstdint>

#include "reference/draw_params.h"
#include "reference/kernel_steps.h"
#include "reference/toolkit.h"

namespace zentrovia {

// A bound whose sum never stops a point within this many steps (or never at
// all) is not followed: such points end after kCappedSteps steps instead.
// Every bound that a draw with its own colour count sets ends within it.
inline constexpr uint32_t kLongestExactBound = 16777215;
inline constexpr uint32_t kCappedSteps = 4096;
inline constexpr uint32_t kNoStepCap = 0xFFFFFFFFu;
// Beyond the scalar kernels, which cap every such point: where the bound's
// step count is known, a capped point whose iterate at the cap comes back
// within this many further steps repeats for ever, and the batch engine gives
// it the colour of iterating to its bound (capped_rule.h).
inline constexpr uint32_t kRepeatProbeSteps = 1024;

// The values a kernel reads from DrawParams and the window while it computes.
// They can change only while a draw pumps events, so they are constant for a
// batch of columns.
struct KernelValues {
  uint32_t adder = 0;
  uint32_t iterLimit = 0;
  uint32_t mxc = 0;
  uint32_t stepCap = kNoStepCap;  // steps after which a point ends regardless
  double p = 0.0;
  double q = 0.0;
  double xmin = 0.0;
  double ymax = 0.0;
};

// Steps after which the bound test stops a point that never escapes: the sum
// runs the same course for every pixel. kNoStepCap when that takes more than
// kLongestExactBound steps or never happens.
uint32_t BoundSteps(FractalKind kind, uint32_t adder, uint32_t iterLimit, uint32_t mxc);

// The step cap for these values: none when the bound ends every point within
// kLongestExactBound steps, kCappedSteps otherwise.
uint32_t StepCapFor(FractalKind kind, uint32_t adder, uint32_t iterLimit, uint32_t mxc);

struct PixelResult {
  uint32_t index;  // colour index, below 2^24
  uint32_t steps;
};

PixelResult MandelbrotPixel(double cx, double cy, const KernelValues& v);
PixelResult JuliaPixel(double x, double y, const KernelValues& v);
PixelResult DragonPixel(double x, double y, const KernelValues& v);

// Start point of the Julia and dragon kernels for column i, row h.
inline double StartX(const KernelValues& v, uint32_t i, double dx) {
  return v.xmin + (static_cast<double>(i) * dx);
}
inline double StartY(const KernelValues& v, uint32_t h, double dy) {
  return v.ymax - (static_cast<double>(h) * dy);
}

// One batch of columns of a draw: everything its pixels depend on.
struct BatchJob {
  FractalKind kind = FractalKind::Mandelbrot;
  uint32_t firstColumn = 0;  // picture column of the job's first column
  uint32_t columns = 0;      // at most ColumnBatch
  uint32_t rows = 0;         // rows firstRow .. firstRow+rows-1 of each column
  // Picture row of the job's first row: a job may cover a band of rows. The
  // job's pixels are indexed and written from 0 all the same.
  uint32_t firstRow = 0;
  KernelValues values;
  double dx = 0.0;  // Julia and dragon: the draw's pixel steps
  double dy = 0.0;
  const double* cx = nullptr;        // Mandelbrot: abscissa of each job column
  const double* rowTable = nullptr;  // Mandelbrot: ordinate of each job row
  // When set, the engine writes each pixel's colour word 0xFF000000 + index
  // to (firstColumn + c, h) of this mapped picture, h counted from the job's
  // first row.
  const PixelSurface* surface = nullptr;
};

// Writes the colour words of rows rowBegin .. rowEnd-1 of a computed job
// (indices as an engine leaves them) to job.surface.
void WriteColourWords(const BatchJob& job, const uint32_t* indices, uint32_t rowBegin,
                      uint32_t rowEnd);

// Computes the colour index of every pixel of the job into
// indices[c * rows + h], or, when job.surface is set, writes the pixels'
// colour words (indices is then scratch space of that size); returns the
// number of steps taken. A job's pixels depend on nothing else, so they may
// be computed in any order.
using BatchEngine = uint64_t (*)(const BatchJob& job, uint32_t* indices);

uint64_t ComputeBatchScalar(const BatchJob& job, uint32_t* indices);

// The fast engine, which gives the same pictures, is in fast/fast_engine.h.

}  // namespace zentrovia
