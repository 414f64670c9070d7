#include "png/png_layout.h"

#include <isa-l/crc.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "png/png_bytes.h"

namespace zentrovia {
namespace {

// A chunk's CRC: the CRC-32 of gzip and zlib, by ISA-L (carry-less
// multiplication, ten times zlib's speed here).
uint32_t Crc(const uint8_t* data, std::size_t bytes) { return crc32_gzip_refl(0, data, bytes); }

void AppendChunk(std::vector<uint8_t>& out, const char type[4], const uint8_t* data,
                 std::size_t bytes) {
  if (bytes > kMaxPngChunk) throw std::length_error("more data than a PNG chunk holds");
  const std::size_t at = out.size();
  out.resize(at + kPieceHead + bytes + kPieceTail);
  if (bytes != 0) std::memcpy(out.data() + at + kPieceHead, data, bytes);
  std::memcpy(out.data() + at + 4, type, 4);
  StoreBigEndian32(out.data() + at, static_cast<uint32_t>(bytes));
  StoreBigEndian32(out.data() + at + kPieceHead + bytes,
                   Crc(out.data() + at + 4, 4 + bytes));
}

void AppendChunk(std::vector<uint8_t>& out, const char type[4], const std::string& data) {
  AppendChunk(out, type, reinterpret_cast<const uint8_t*>(data.data()), data.size());
}

}  // namespace

std::vector<uint8_t> PngPrefix(const PngPicture& picture) {
  std::vector<uint8_t> out(std::begin(kPngSignature), std::end(kPngSignature));
  uint8_t ihdr[13];
  StoreBigEndian32(ihdr, picture.width);
  StoreBigEndian32(ihdr + 4, picture.height);
  ihdr[8] = 8;                           // bits per sample
  ihdr[9] = picture.rgba ? 6 : 2;         // RGBA or RGB
  ihdr[10] = ihdr[11] = ihdr[12] = 0;    // deflate, adaptive filtering, no interlace
  AppendChunk(out, "IHDR", ihdr, sizeof ihdr);
  std::string software = "Software";
  software += '\0';
  software += picture.software;
  AppendChunk(out, "tEXt", software);
  for (const PngText& text : picture.texts) {
    // Keyword, NUL, not compressed (0, 0), no language tag, no translated keyword.
    std::string data = text.keyword;
    data.append("\0\0\0\0\0", 5);
    data += text.text;
    AppendChunk(out, "iTXt", data);
  }
  // The zlib header: deflate with a 32 KiB window, no dictionary; the level
  // field is only informative.
  const uint8_t zlibHeader[2] = {0x78, 0x01};
  AppendChunk(out, "IDAT", zlibHeader, sizeof zlibHeader);
  return out;
}

std::vector<uint8_t> PngSuffix(uint32_t adler) {
  std::vector<uint8_t> out;
  uint8_t trailer[4];
  StoreBigEndian32(trailer, adler);
  AppendChunk(out, "IDAT", trailer, sizeof trailer);
  AppendChunk(out, "IEND", nullptr, 0);
  return out;
}

std::size_t FramePiece(uint8_t* chunk, std::span<std::span<const uint8_t>> parts) {
  std::size_t dataBytes = 0;
  for (const std::span<const uint8_t> part : parts) dataBytes += part.size();
  if (dataBytes > kMaxPngChunk) throw std::length_error("more data than a PNG chunk holds");
  StoreBigEndian32(chunk, static_cast<uint32_t>(dataBytes));
  std::memcpy(chunk + 4, "IDAT", 4);
  uint32_t crc = Crc(chunk + 4, 4);
  for (const std::span<const uint8_t> part : parts)
    crc = crc32_gzip_refl(crc, part.data(), part.size());
  if (parts.empty()) {
    StoreBigEndian32(chunk + kPieceHead, crc);
    return kPieceHead + kPieceTail;
  }
  // The CRC in the room after the last part, which it joins; the head joins
  // the first.
  std::span<const uint8_t>& last = parts.back();
  StoreBigEndian32(chunk + (last.data() - chunk) + last.size(), crc);
  last = {last.data(), last.size() + kPieceTail};
  parts.front() = {chunk, parts.front().size() + kPieceHead};
  return kPieceHead + dataBytes + kPieceTail;
}

uint32_t CombineAdler(uint32_t first, uint32_t second, uint64_t secondBytes) {
  // Only the length modulo 65521 matters, which fits any z_off_t.
  return static_cast<uint32_t>(
      adler32_combine(first, second, static_cast<z_off_t>(secondBytes % 65521)));
}

}  // namespace zentrovia
