/*
 * Draws a picture band by band into a BandSink. DrawInBands prepares what every band shares once:
 * StartDraw, the pixel grid, the kernel values and one scratch buffer. Then, from the top, it
 * takes each band's surface from the sink, runs the engine on those rows and adds up the
 * statistics. It reports each band done before acquiring the next.
 */
#include "offscreen/band_frame.h"

#include <algorithm>

#include "system/large_buffer.h"

namespace zentrovia {

uint32_t BandRowsFor(uint32_t width, uint32_t height, uint32_t bands, uint64_t bandBytes) {
  // bySize is the rows that fit in bandBytes at 4 bytes a pixel, and byCount is the rows that give
  // `bands` bands. E.g. 1000x1000, 16 bands, 4 MiB: bySize 1048, byCount 63, rows 63, which the
  // last line rounds down to 56.
  const uint64_t bySize = std::max<uint64_t>(1, bandBytes / (uint64_t{4} * std::max(width, 1u)));
  const uint64_t byCount = (uint64_t{height} + bands - 1) / std::max(bands, 1u);
  const uint64_t rows = std::max<uint64_t>(1, std::min(bySize, byCount));
  // A single band, or a band of fewer than kBandRowStep rows, is left unrounded.
  if (rows >= height || rows < kBandRowStep) return static_cast<uint32_t>(rows);
  return static_cast<uint32_t>(rows / kBandRowStep * kBandRowStep);
}

DrawStats DrawInBands(FractalKind kind, uint32_t width, uint32_t height, uint32_t bandRows,
                      BatchEngine engine, BandSink& sink) {
  return DrawInBands(kind, width, height, bandRows, engine, sink, 0, height);
}

DrawStats DrawInBands(FractalKind kind, uint32_t width, uint32_t height, uint32_t bandRows,
                      BatchEngine engine, BandSink& sink, uint32_t fromRow, uint32_t toRow) {
  DrawStats stats;
  const uint32_t mxc = kColorCount;
  StartDraw(kind, mxc);
  if (width == 0 || height == 0) return stats;
  // Zero becomes one row, and more than the height becomes one band.
  bandRows = std::clamp<uint32_t>(bandRows, 1, height);

  const DrawGrid grid = MakeDrawGrid(kind, width, height, width, height);
  // Nothing changes the values during a draw without a window.
  const KernelValues values = KernelValueReader().Read(kind, mxc);

  // The engines' index buffer; an engine that writes the pixels straight into
  // the surface may never touch it, so its pages are not even brought in.
  const LargeBuffer scratch(uint64_t{width} * bandRows * sizeof(uint32_t));

  toRow = std::min(toRow, height);
  for (uint32_t first = fromRow; first < toRow;) {
    const uint32_t rows = std::min(bandRows, toRow - first);
    const PixelSurface surface = sink.AcquireBand(first, rows);
    BatchJob job;
    job.kind = kind;
    job.firstColumn = 0;
    job.columns = width;
    job.firstRow = first;
    job.rows = rows;
    job.values = values;
    job.dx = grid.dx;
    job.dy = grid.dy;
    job.cx = grid.columnX.empty() ? nullptr : grid.columnX.data();
    // Offset so that the engine's row 0 is the band's first row, reading the picture's own
    // ordinates.
    job.rowTable = grid.rowY.empty() ? nullptr : grid.rowY.data() + first;
    job.surface = &surface;
    stats.steps = AddSteps(stats.steps, engine(job, reinterpret_cast<uint32_t*>(scratch.data())));
    stats.pixels += uint64_t{width} * rows;
    sink.BandDone(first, rows);
    first += rows;
  }
  return stats;
}

}  // namespace zentrovia
