// Drawing a page's whole picture without a window, in bands of rows, so that
// a picture of any size needs only a band's memory at a time. The pixels are
// those of a window draw of a picture the same size, bit for bit: the same
// set-up (StartDraw), the same pixel steps and coordinates (MakeDrawGrid),
// the same kernel values (KernelValueReader) and the same kernels.
#pragma once

#include <cstdint>

#include "reference/draw_params.h"
#include "reference/kernels.h"
#include "reference/painter.h"
#include "reference/toolkit.h"

namespace zentrovia {

// Where the bands go. The frame asks for a surface to draw each band into,
// draws it, then hands it back, top band first.
class BandSink {
 public:
  virtual ~BandSink() = default;
  // Pixels for rows firstRow .. firstRow+rows-1: a surface of the picture's
  // width and at least `rows` rows, row 0 being the band's first.
  virtual PixelSurface AcquireBand(uint32_t firstRow, uint32_t rows) = 0;
  // The band just acquired is drawn.
  virtual void BandDone(uint32_t firstRow, uint32_t rows) = 0;
};

// Rows per band for a picture of this size: bands of at most about
// `bandBytes` of pixels, and at least `bands` bands where the picture has the
// rows (so that each band's output can be handled while the next one is
// drawn). Bands of kBandRowStep rows or more, in a picture of several bands,
// are a multiple of it: the batch engine computes a column's consecutive rows
// a vector (up to 8 lanes) at a time, and a band that ended inside a vector
// would leave lanes empty.
inline constexpr uint64_t kBandBytes = uint64_t{4} << 20;
// Sixteen: a thread that waits for the others where a band ends compresses
// the bands before it meanwhile, and smaller bands leave less of the
// compression for after the draw (docs/performance.md).
inline constexpr uint32_t kPipelinedBands = 16;
inline constexpr uint32_t kBandRowStep = 8;
// Bands that are written out are smaller: the writer keeps several of them
// (one drawn, others compressed or waiting), each in memory that is fresh
// and costly to bring in the first time, and a smaller band is still in the
// processor's cache when it is compressed; but each band costs the draw a
// little: 3 MiB measured best (docs/performance.md).
inline constexpr uint64_t kPipelinedBandBytes = uint64_t{3} << 20;
uint32_t BandRowsFor(uint32_t width, uint32_t height, uint32_t bands = kPipelinedBands,
                     uint64_t bandBytes = kBandBytes);

// Runs the draw of `kind` (the draw command's fields must already be stored)
// on a width x height picture, bandRows rows at a time, with `engine`.
// Returns the draw's statistics.
DrawStats DrawInBands(FractalKind kind, uint32_t width, uint32_t height, uint32_t bandRows,
                      BatchEngine engine, BandSink& sink);

// As above, rows fromRow to toRow - 1 only (clamped to the picture): the bands
// are counted from fromRow, so that a fromRow on the picture's band grid
// draws exactly the picture's bands, with the picture's pixels.
DrawStats DrawInBands(FractalKind kind, uint32_t width, uint32_t height, uint32_t bandRows,
                      BatchEngine engine, BandSink& sink, uint32_t fromRow, uint32_t toRow);

}  // namespace zentrovia
