// What the drawing code needs from a window toolkit: pictures whose pixels can
// be mapped for writing, and an event pump. The window and the command-line
// renderer each provide their own.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zentrovia {

// The mapped pixels of one picture: 32-bit pixels stored as the bytes blue,
// green, red, alpha.
struct PixelSurface {
  uint8_t* bits = nullptr;
  std::ptrdiff_t bytesPerLine = 0;
  uint32_t width = 0;
  uint32_t height = 0;

  // Writes the colour word 0xAARRGGBB at (column, row). Checks no bounds.
  void SetPixel(uint32_t column, uint32_t row, uint32_t color) const {
    uint8_t* px = bits + static_cast<std::ptrdiff_t>(row) * bytesPerLine +
                  static_cast<std::ptrdiff_t>(column) * 4;
    px[0] = static_cast<uint8_t>(color);
    px[1] = static_cast<uint8_t>(color >> 8);
    px[2] = static_cast<uint8_t>(color >> 16);
    px[3] = static_cast<uint8_t>(color >> 24);
  }
};

class Picture {
 public:
  virtual ~Picture() = default;
  virtual uint32_t Width() const = 0;
  virtual uint32_t Height() const = 0;
  // Maps the pixels for writing. The surface holds the picture's current
  // pixels; pixels not written keep their value. False when mapping fails.
  virtual bool Map(PixelSurface& surface) = 0;
  // Ends the mapping and publishes the pixels; does nothing when not mapped.
  virtual void Unmap() = 0;
};

class EventPump {
 public:
  virtual ~EventPump() = default;
  // Dispatches every pending event and returns without waiting for more.
  virtual void ProcessMessages() = 0;
};

}  // namespace zentrovia
