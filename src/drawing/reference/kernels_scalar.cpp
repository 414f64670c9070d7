/*
 * Computes the reference colour index and step count of single pixels for the three kernels, and
 * fills a batch of columns with them. Each pixel loop checks three things before every step: the
 * bound on the colour sum, escape on the squares of the iterate the last step started from, and
 * the step cap. ComputeBatchScalar stores indices column by column and hands them to
 * WriteColourWords when the job has a surface.
 */
#include "reference/kernels.h"

#include <algorithm>

namespace zentrovia {

PixelResult MandelbrotPixel(double cx, double cy, const KernelValues& v) {
  double zr = 0.0, zi = 0.0, sx = 0.0, sy = 0.0;
  uint32_t s = 0;
  uint32_t n = 0;
  // The subtraction is unsigned. With iterLimit 10 and adder 3 the sum runs 0, 3, 6, 9, and the
  // loop ends after 3 steps because 7 > 9 fails.
  while (v.iterLimit - v.adder > s && 4.0 > sx + sy && n != v.stepCap) {
    SquareStep(zr, zi, sx, sy, cx, cy);
    const uint32_t t = s + v.adder;
    // One subtraction can leave s at or above mxc when adder is that large, so the final modulo
    // covers it: mxc 10 and adder 25 give s = 15 and index 5.
    s = t >= v.mxc ? t - v.mxc : t;
    ++n;
  }
  return {s % v.mxc, n};
}

PixelResult JuliaPixel(double x, double y, const KernelValues& v) {
  double sx = 0.0, sy = 0.0;
  uint32_t s = 0;
  uint32_t n = 0;
  for (;;) {
    if (!(s < v.iterLimit)) break;
    if (!(4.0 > sx + sy)) return {JuliaEscapeIndex(v.mxc), n};
    if (n == v.stepCap) break;  // a capped point counts as one that reached its bound
    SquareStep(x, y, sx, sy, v.p, v.q);
    s += v.adder;
    ++n;
  }
  // sx and sy hold the squares of the iterate the last step started from, not of the one returned.
  // With no step taken both are 0, and for a nonzero mxc the index is 1.
  return {BoundPathIndex(sx + sy, v.mxc), n};
}

PixelResult DragonPixel(double x, double y, const KernelValues& v) {
  double sx = 0.0, sy = 0.0;
  uint32_t s = 0;
  uint32_t n = 0;
  for (;;) {
    if (!(s < v.iterLimit)) break;
    if (!(4.0 > sx + sy)) return {DragonEscapeIndex(v.mxc), n};
    if (n == v.stepCap) break;  // a capped point counts as one that reached its bound
    DragonStep(x, y, sx, sy, v.p, v.q);
    s += v.adder;
    ++n;
  }
  return {BoundPathIndex(sx + sy, v.mxc), n};
}

uint64_t ComputeBatchScalar(const BatchJob& job, uint32_t* indices) {
  uint64_t steps = 0;
  const KernelValues& v = job.values;
  for (uint32_t c = 0; c < job.columns; ++c) {
    uint32_t* out = indices + static_cast<std::size_t>(c) * job.rows;
    const uint32_t column = job.firstColumn + c;
    switch (job.kind) {
      case FractalKind::Mandelbrot:
        for (uint32_t h = 0; h < job.rows; ++h) {
          const PixelResult r = MandelbrotPixel(job.cx[c], job.rowTable[h], v);
          out[h] = r.index;
          steps += r.steps;
        }
        break;
      case FractalKind::Julia: {
        // The start abscissa depends only on the column, so it is computed once per column. Rows
        // take their picture row from firstRow + h but are stored at h.
        const double x = StartX(v, column, job.dx);
        for (uint32_t h = 0; h < job.rows; ++h) {
          const PixelResult r = JuliaPixel(x, StartY(v, job.firstRow + h, job.dy), v);
          out[h] = r.index;
          steps += r.steps;
        }
        break;
      }
      case FractalKind::Dragon: {
        const double x = StartX(v, column, job.dx);
        for (uint32_t h = 0; h < job.rows; ++h) {
          const PixelResult r = DragonPixel(x, StartY(v, job.firstRow + h, job.dy), v);
          out[h] = r.index;
          steps += r.steps;
        }
        break;
      }
    }
  }
  if (job.surface != nullptr) WriteColourWords(job, indices, 0, job.rows);
  return steps;
}

void WriteColourWords(const BatchJob& job, const uint32_t* indices, uint32_t rowBegin,
                      uint32_t rowEnd) {
  // In tiles of a few rows: each column's indices of a tile are read in one
  // run, and the tile's picture lines stay in cache while it is written.
  constexpr uint32_t kTileRows = 16;
  const PixelSurface target = *job.surface;
  for (uint32_t top = rowBegin; top < rowEnd; top += kTileRows) {
    const uint32_t bottom = std::min(rowEnd, top + kTileRows);
    for (uint32_t c = 0; c < job.columns; ++c) {
      const uint32_t* column = indices + static_cast<std::size_t>(c) * job.rows;
      for (uint32_t h = top; h < bottom; ++h) {
        // With the index below 2^24, the addition only fills the low three bytes under the 0xFF
        // top byte.
        target.SetPixel(job.firstColumn + c, h, 0xFF000000u + column[h]);
      }
    }
  }
}

}  // namespace zentrovia
