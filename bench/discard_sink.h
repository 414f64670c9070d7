// A band sink for the benchmarks: the bands of a renderer-style draw are
// drawn into one reused buffer and dropped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "offscreen/band_frame.h"

namespace zentrovia {

// Discards the bands of a renderer-style draw, reusing one buffer.
class DiscardSink : public BandSink {
 public:
  PixelSurface AcquireBand(uint32_t, uint32_t rows) override {
    buffer_.resize(std::size_t{width} * rows * 4);
    PixelSurface surface;
    surface.bits = buffer_.data();
    surface.bytesPerLine = static_cast<std::ptrdiff_t>(width) * 4;
    surface.width = width;
    surface.height = rows;
    return surface;
  }
  void BandDone(uint32_t, uint32_t) override {}
  uint32_t width = 0;

 private:
  std::vector<uint8_t> buffer_;
};

}  // namespace zentrovia
