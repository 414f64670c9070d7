// Reading PNG files back in the tests.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zentrovia::testing {

struct PngFile {
  uint32_t width = 0;
  uint32_t height = 0;
  int bitDepth = 0;   // from the IHDR chunk
  int colorType = 0;  // from the IHDR chunk; 6 is RGBA
  std::vector<uint8_t> rgba;  // the pixels as 8-bit R, G, B, A, row after row
};

// Nothing when the file is missing or not a readable PNG.
std::optional<PngFile> ReadPng(const std::string& path);

}  // namespace zentrovia::testing
