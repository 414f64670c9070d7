// The layout of the PNG files this program writes, byte for byte, apart from
// the deflate data: a prefix (signature, IHDR, a tEXt chunk naming the
// software, an iTXt chunk per text, the zlib header in an IDAT chunk of its
// own), then one IDAT chunk per piece (a band's rows, deflated on their own
// and ended with a sync flush, the last one with the final block), then a
// suffix (the Adler-32 of every piece's rows in an IDAT chunk of its own,
// IEND). Pieces deflated on different threads or machines join into one file
// equal to one written in one go.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zentrovia {

// The most data a PNG chunk may hold.
inline constexpr uint32_t kMaxPngChunk = 0x7FFFFFFF;

// A text stored in the PNG as an uncompressed iTXt chunk: a Latin-1 keyword
// of 1 to 79 characters, a UTF-8 text.
struct PngText {
  std::string keyword;
  std::string text;
};

// What the prefix holds: the picture's size and colour type (8-bit RGBA or
// 8-bit RGB), the software's name and the texts.
struct PngPicture {
  uint32_t width = 0;
  uint32_t height = 0;
  bool rgba = false;
  std::string_view software;
  std::span<const PngText> texts;
};

// Everything before the first piece. Throws std::length_error for a text
// beyond a chunk.
std::vector<uint8_t> PngPrefix(const PngPicture& picture);

// Everything after the last piece, given the Adler-32 of the rows of all
// pieces in order (CombineAdler).
std::vector<uint8_t> PngSuffix(uint32_t adler);

// A piece as an IDAT chunk, its deflate data in parts that lie apart within
// the chunk's memory, in the order written: the first at chunk + kPieceHead
// (kPieceHead bytes of room before it for the length and type), kPieceTail
// bytes of room after the last for the CRC. FramePiece writes both; `parts`
// become the chunk's bytes in order (the head joins the first, the CRC the
// last). Returns the chunk's size. At most kMaxPngChunk bytes of data.
inline constexpr std::size_t kPieceHead = 8;
inline constexpr std::size_t kPieceTail = 4;
std::size_t FramePiece(uint8_t* chunk, std::span<std::span<const uint8_t>> parts);

// The Adler-32 of the bytes of `first`'s and then `second`'s rows, the
// latter `secondBytes` long. The Adler-32 of no bytes is 1.
uint32_t CombineAdler(uint32_t first, uint32_t second, uint64_t secondBytes);

}  // namespace zentrovia
