// A picture held in memory, for drawing without a window.
#pragma once

#include <cstdint>
#include <vector>

#include "reference/toolkit.h"

namespace zentrovia {

class MemoryPicture : public Picture {
 public:
  // All pixels start as `fill`, a colour word 0xAARRGGBB.
  MemoryPicture(uint32_t width, uint32_t height, uint32_t fill = 0xFF000000u);

  uint32_t Width() const override { return width_; }
  uint32_t Height() const override { return height_; }
  bool Map(PixelSurface& surface) override;
  void Unmap() override { mapped_ = false; }

  bool mapped() const { return mapped_; }
  // The colour word of a pixel.
  uint32_t Pixel(uint32_t column, uint32_t row) const;
  // Bytes blue, green, red, alpha, row after row.
  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  uint32_t width_;
  uint32_t height_;
  bool mapped_ = false;
  std::vector<uint8_t> bytes_;
};

// An event pump with nothing to dispatch.
class IdlePump : public EventPump {
 public:
  void ProcessMessages() override {}
};

}  // namespace zentrovia
