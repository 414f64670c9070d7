/*
 * Loads the whole file into memory and decodes it with libpng's simplified API into 8-bit RGBA,
 * taking the bit depth and colour type straight from the IHDR bytes.
 */
#include "png_reading.h"

#include <png.h>

#include <fstream>
#include <iterator>

namespace zentrovia::testing {

std::optional<PngFile> ReadPng(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
  // Signature (8), IHDR length and type (8), width, height, bit depth, colour type.
  if (bytes.size() < 26) return std::nullopt;

  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return std::nullopt;
  PngFile png;
  png.width = image.width;
  png.height = image.height;
  // IHDR must come first after the 8-byte signature, so its bit depth and colour type sit at these
  // fixed offsets.
  png.bitDepth = bytes[24];
  png.colorType = bytes[25];
  image.format = PNG_FORMAT_RGBA;
  png.rgba.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, png.rgba.data(), 0, nullptr)) {
    png_image_free(&image);
    return std::nullopt;
  }
  return png;
}

}  // namespace zentrovia::testing
