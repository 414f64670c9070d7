/*
 * Holds the pixels in a byte vector, four bytes each, with the colour word's low byte first. Map
 * hands out the whole buffer as one surface with a stride of width*4 and sets the flag that Unmap
 * clears.
 */
#include "offscreen/memory_picture.h"

namespace zentrovia {

MemoryPicture::MemoryPicture(uint32_t width, uint32_t height, uint32_t fill)
    : width_(width), height_(height), bytes_(static_cast<std::size_t>(width) * height * 4) {
  for (std::size_t k = 0; k < bytes_.size(); k += 4) {
    bytes_[k] = static_cast<uint8_t>(fill);
    bytes_[k + 1] = static_cast<uint8_t>(fill >> 8);
    bytes_[k + 2] = static_cast<uint8_t>(fill >> 16);
    bytes_[k + 3] = static_cast<uint8_t>(fill >> 24);
  }
}

bool MemoryPicture::Map(PixelSurface& surface) {
  surface.bits = bytes_.data();
  surface.bytesPerLine = static_cast<std::ptrdiff_t>(width_) * 4;
  surface.width = width_;
  surface.height = height_;
  mapped_ = true;
  return true;
}

uint32_t MemoryPicture::Pixel(uint32_t column, uint32_t row) const {
  // E.g. width 10, row 2, column 3: offset (2*10+3)*4 = 92.
  const uint8_t* px = bytes_.data() + (static_cast<std::size_t>(row) * width_ + column) * 4;
  return static_cast<uint32_t>(px[0]) | static_cast<uint32_t>(px[1]) << 8 |
         static_cast<uint32_t>(px[2]) << 16 | static_cast<uint32_t>(px[3]) << 24;
}

}  // namespace zentrovia
