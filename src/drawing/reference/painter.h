// The progressive raster frame and the three draws. A FractalPainter belongs
// to one window (or renderer): it knows the three pictures and the event pump,
// and holds the window's mxx, mxy and mxc.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "fast/fast_engine.h"
#include "reference/draw_commands.h"
#include "reference/draw_params.h"
#include "reference/kernels.h"
#include "reference/toolkit.h"

namespace zentrovia {

// Adds step counts without wrapping: a total that would pass 2^64 - 1
// stays there (a repeating pixel may count up to 2^32 - 1 steps, so long
// runs of capped frames get near it).
inline uint64_t AddSteps(uint64_t total, uint64_t more) {
  const uint64_t sum = total + more;
  return sum < total ? UINT64_MAX : sum;
}

// Counters over every draw of one painter, for statistics and tests.
struct DrawStats {
  uint64_t steps = 0;   // iteration steps of all computed pixels (AddSteps)
  uint64_t pixels = 0;  // pixels computed and written
  uint64_t maps = 0;    // successful mappings
  uint64_t pumps = 0;   // calls of the event pump
};

// The set-up every draw starts with: clears the stop request and stores the
// page's own viewport (Julia, dragon) and bound (Mandelbrot, dragon: mxc).
void StartDraw(FractalKind kind, uint32_t mxc);

// Where a draw's pixels lie: the pixel steps of a width x height picture of
// the viewport in DrawParams, and for the Mandelbrot set the abscissa of each
// column and the ordinate of each row, built by repeated addition from xmin
// and repeated subtraction from ymax. Every draw of a picture, in the window
// or in bands, takes them from here, so that the pictures agree bit for bit.
struct DrawGrid {
  double dx = 0.0;
  double dy = 0.0;
  std::vector<double> columnX;  // Mandelbrot: columns 0 .. columns-1
  std::vector<double> rowY;     // Mandelbrot: rows 0 .. rows-1
};
DrawGrid MakeDrawGrid(FractalKind kind, uint32_t width, uint32_t height, uint32_t columns,
                      uint32_t rows);

// The values the kernels read, from DrawParams as it is now (a draw reads
// them again after every pump). The step cap is computed again only when
// its inputs change.
class KernelValueReader {
 public:
  KernelValues Read(FractalKind kind, uint32_t mxc);

 private:
  bool valid_ = false;
  FractalKind kind_ = FractalKind::Mandelbrot;
  uint32_t adder_ = 0, iterLimit_ = 0, mxc_ = 0, cap_ = 0;
};

class FractalPainter {
 public:
  // pictures[k] is the picture of FractalKind k.
  FractalPainter(std::array<Picture*, kFractalKinds> pictures, EventPump& pump);

  // A page's draw command: stores the page's field texts (one per field, in
  // reading order) in DrawParams, with fallbacks, then draws the page.
  void RunDrawCommand(FractalKind kind, std::span<const std::u16string_view> texts);

  // The kernels. Each returns when its draw has ended: finished, stopped by
  // the stop request, or ended by a failed mapping.
  void DrawMandelbrot() { Draw(FractalKind::Mandelbrot); }
  void DrawJulia() { Draw(FractalKind::Julia); }
  void DrawDragon() { Draw(FractalKind::Dragon); }
  void Draw(FractalKind kind);

  uint32_t BitmapWidth(FractalKind kind) const;
  uint32_t BitmapHeight(FractalKind kind) const;
  uint32_t ColorCount(FractalKind kind) const;

  // Column count, row count and colour count of the draw in progress (or of
  // the last one); every draw sets them at its start.
  uint32_t mxx() const { return mxx_; }
  uint32_t mxy() const { return mxy_; }
  uint32_t mxc() const { return mxc_; }

  // The engine that computes a batch's pixels: the optimised one unless set
  // (ComputeBatchScalar is the reference).
  void SetBatchEngine(BatchEngine engine) { engine_ = engine; }

  const DrawStats& stats() const { return stats_; }

 private:
  Picture* PictureOf(FractalKind kind) const;

  std::array<Picture*, kFractalKinds> pictures_;
  EventPump& pump_;
  BatchEngine engine_ = ComputeBatchFast;
  uint32_t mxx_ = 0;
  uint32_t mxy_ = 0;
  uint32_t mxc_ = 0;
  DrawStats stats_;
};

}  // namespace zentrovia
