/*
 * Builds test PNGs in memory with the renderer's band writer on one thread, splits a file into
 * chunks, and rejoins chunks behind the signature with freshly computed CRCs, so tests can edit
 * chunks and still get valid files.
 */
#include "recipe_png_files.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "png/png_bytes.h"

namespace zentrovia::testing {
namespace {

void PutBigEndian(std::string& out, uint32_t value) {
  uint8_t bytes[4];
  StoreBigEndian32(bytes, value);
  out.append(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

uint32_t BigEndian(const std::string& bytes, std::size_t at) {
  return LoadBigEndian32(reinterpret_cast<const uint8_t*>(bytes.data() + at));
}

}  // namespace

std::string MakePng(uint32_t width, uint32_t height, const std::vector<PngText>& texts,
                    uint32_t bandRows, bool rgba) {
  // Zero means one band covering every row.
  if (bandRows == 0) bandRows = height;
  char* buffer = nullptr;
  std::size_t size = 0;
  // buffer and size are only valid after fclose, so the string is copied after it.
  std::FILE* file = open_memstream(&buffer, &size);
  if (file == nullptr) throw std::runtime_error("open_memstream failed");
  {
    PngFileOutput output(file);
    PngBandWriter writer(width, height, bandRows, rgba, PngSettings{}, 1);
    writer.BeginPicture(output, "test", texts);
    for (uint32_t first = 0; first < height; first += bandRows) {
      const uint32_t rows = std::min(bandRows, height - first);
      const PixelSurface surface = writer.AcquireBand(first, rows);
      // Every byte of a pixel gets (row * 7 + column * 3) mod 256; row 1, column 2 gives 13.
      for (uint32_t row = 0; row < rows; ++row)
        for (uint32_t column = 0; column < width; ++column)
          std::memset(surface.bits + row * surface.bytesPerLine + column * 4,
                      static_cast<int>(((first + row) * 7 + column * 3) & 0xFF), 4);
      writer.BandDone(first, rows);
    }
    writer.EndPicture();
    writer.Finish();
  }
  std::fclose(file);
  std::string png(buffer, size);
  std::free(buffer);
  return png;
}

std::vector<Chunk> Chunks(const std::string& png) {
  std::vector<Chunk> chunks;
  for (std::size_t at = 8; at + 12 <= png.size();) {
    const uint32_t length = BigEndian(png, at);
    // A length past the end stops the walk, so a truncated file yields only whole chunks.
    if (length > png.size() - at - 12) break;
    chunks.push_back({png.substr(at + 4, 4), png.substr(at + 8, length)});
    at += 12 + std::size_t{length};
  }
  return chunks;
}

std::string JoinChunks(const std::vector<Chunk>& chunks) {
  // The signature goes back in here because Chunks skips it by starting at offset 8.
  std::string png(reinterpret_cast<const char*>(kPngSignature), sizeof kPngSignature);
  for (const Chunk& chunk : chunks) {
    PutBigEndian(png, static_cast<uint32_t>(chunk.data.size()));
    const std::string body = chunk.type + chunk.data;
    png += body;
    // The CRC covers the type and data, not the length field.
    PutBigEndian(png, static_cast<uint32_t>(
                          crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
  }
  return png;
}

}  // namespace zentrovia::testing
