/*
 * Derives the band height from the picture's size, and the rows that each part covers as a run of
 * whole bands.
 */
#include "parts/part_grid.h"

#include <algorithm>

#include "offscreen/band_frame.h"

namespace zentrovia {

uint32_t PngBandRows(Size size) {
  return BandRowsFor(size.width, size.height, kPipelinedBands, kPipelinedBandBytes);
}

PartRows PartRowsOf(uint32_t height, uint32_t bandRows, uint32_t part, uint32_t parts) {
  const uint64_t bands = (uint64_t{height} + bandRows - 1) / bandRows;
  // Ten bands in 3 parts give bands 0–2, 3–5 and 6–9; with 2 bands in 3 parts, part 0 gets none.
  const uint64_t first = bands * part / parts;
  const uint64_t end = bands * (uint64_t{part} + 1) / parts;
  // Clamped because the last band may be shorter than bandRows.
  const uint64_t firstRow = std::min<uint64_t>(first * bandRows, height);
  const uint64_t endRow = std::min<uint64_t>(end * bandRows, height);
  return {static_cast<uint32_t>(firstRow), static_cast<uint32_t>(endRow - firstRow)};
}

}  // namespace zentrovia
