/*
 * Draws a deep picture's rows fromRow to toRow-1 band by band. Each surface comes from the sink,
 * DrawRows fills it, and BandDone returns it before the next band is acquired, while steps and
 * pixels are totalled.
 */
#include "deep/deep_bands.h"

#include <algorithm>

namespace zentrovia::deep {

DrawStats DrawDeepInBands(const DeepPicture& picture, uint32_t bandRows, BandSink& sink,
                          uint32_t fromRow, uint32_t toRow) {
  DrawStats stats;
  const uint32_t width = picture.view().width;
  const uint32_t height = picture.view().height;
  if (width == 0 || height == 0) return stats;
  // A bandRows of 0 becomes 1, so the loop advances.
  bandRows = std::clamp<uint32_t>(bandRows, 1, height);
  toRow = std::min(toRow, height);
  for (uint32_t first = fromRow; first < toRow;) {
    const uint32_t rows = std::min(bandRows, toRow - first);
    const PixelSurface surface = sink.AcquireBand(first, rows);
    stats.steps = AddSteps(stats.steps, picture.DrawRows(surface, first, rows));
    stats.pixels += uint64_t{width} * rows;
    sink.BandDone(first, rows);
    first += rows;
  }
  return stats;
}

}  // namespace zentrovia::deep
