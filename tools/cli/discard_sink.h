// A band sink that keeps no picture: every band is drawn into the same
// buffer, of `bandRows` rows, which holds the last band drawn.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "offscreen/band_frame.h"
#include "system/large_buffer.h"

namespace zentrovia {

class DiscardSink : public BandSink {
 public:
  DiscardSink(uint32_t width, uint32_t bandRows)
      : width_(width), pixels_(uint64_t{width} * bandRows * 4) {}
  PixelSurface AcquireBand(uint32_t, uint32_t rows) override {
    PixelSurface surface;
    surface.bits = pixels_.data();
    surface.bytesPerLine = std::ptrdiff_t{width_} * 4;
    surface.width = width_;
    surface.height = rows;
    return surface;
  }
  void BandDone(uint32_t, uint32_t) override {}
  // The first row of the last band drawn, as BGRA bytes.
  std::span<const uint8_t> FirstRow() const { return {pixels_.data(), std::size_t{width_} * 4}; }

 private:
  uint32_t width_;
  LargeBuffer pixels_;
};

}  // namespace zentrovia
