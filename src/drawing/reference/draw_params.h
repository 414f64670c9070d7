// The drawing parameters shared by the three pages, and the small shared types.
#pragma once

#include <cstdint>

namespace zentrovia {

// The one record of drawing parameters. The draw commands fill it from the
// field texts, the kernels read it while drawing, and a double-click on a
// picture sets the stop request. Zero at program start; nothing resets it.
struct DrawParamsRecord {
  double xmax;
  double ymax;
  double xmin;
  double ymin;
  double p;
  double q;
  uint32_t adder;      // added to the colour sum at every step, modulo 2^32
  uint32_t iterLimit;  // bound of the colour sum
  bool abortDraw;      // stop request for every running draw
};
static_assert(sizeof(bool) == 1, "abortDraw is one byte");

extern DrawParamsRecord DrawParams;

// Selects the picture a draw fills: Image1, Image2, Image3.
enum class FractalKind : uint32_t { Mandelbrot = 0, Julia = 1, Dragon = 2 };
inline constexpr uint32_t kFractalKinds = 3;

// A draw releases its pixels, pumps events and maps again after every
// ColumnBatch columns.
inline constexpr uint32_t ColumnBatch = 40;

// Number of colours of every picture; the colour index stays below 2^24.
inline constexpr uint32_t kColorCount = 16777215;

}  // namespace zentrovia
