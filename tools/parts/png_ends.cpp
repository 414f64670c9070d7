/*
 * Builds the bytes that frame a joined PNG around separately compressed pieces: a prefix
 * (signature, IHDR, a tEXt naming the software, an iTXt per text, then an IDAT holding only the
 * zlib header) and a suffix (an IDAT holding the stream's Adler-32, then an empty IEND), with
 * every chunk framed by AppendPartChunk.
 */
#include "parts/png_ends.h"

#include <zlib.h>

#include "png/png_bytes.h"

namespace zentrovia {

void AppendPartChunk(std::string& out, const char type[4], std::string_view data) {
  uint8_t word[4];
  StoreBigEndian32(word, static_cast<uint32_t>(data.size()));
  out.append(reinterpret_cast<const char*>(word), 4);
  // The CRC covers type and data but not the length, so it is taken from where the type starts
  // once both are appended.
  const std::size_t typeAt = out.size();
  out.append(type, 4);
  out.append(data);
  const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(out.data() + typeAt),
                          static_cast<uInt>(4 + data.size()));
  StoreBigEndian32(word, static_cast<uint32_t>(crc));
  out.append(reinterpret_cast<const char*>(word), 4);
}

std::string JoinedPngPrefix(uint32_t width, uint32_t height, bool rgba,
                            std::string_view software, std::span<const PngText> texts) {
  std::string out(reinterpret_cast<const char*>(kPngSignature), sizeof kPngSignature);
  uint8_t header[13];
  StoreBigEndian32(header, width);
  StoreBigEndian32(header + 4, height);
  header[8] = 8;             // bits per sample
  header[9] = rgba ? 6 : 2;  // RGBA or RGB
  header[10] = header[11] = header[12] = 0;
  AppendPartChunk(out, "IHDR", std::string_view(reinterpret_cast<const char*>(header), 13));
  std::string text = "Software";
  text += '\0';
  text += software;
  AppendPartChunk(out, "tEXt", text);
  for (const PngText& extra : texts) {
    std::string data = extra.keyword;
    // The keyword's NUL, compression flag and method 0, an empty language tag and an empty
    // translated keyword, each ended by a NUL.
    data.append("\0\0\0\0\0", 5);
    data += extra.text;
    AppendPartChunk(out, "iTXt", data);
  }
  AppendPartChunk(out, "IDAT", std::string_view("\x78\x01", 2));
  return out;
}

std::string JoinedPngSuffix(uint32_t adler) {
  uint8_t trailer[4];
  // The zlib trailer holds the Adler-32 big-endian, as chunk lengths are.
  StoreBigEndian32(trailer, adler);
  std::string out;
  AppendPartChunk(out, "IDAT", std::string_view(reinterpret_cast<const char*>(trailer), 4));
  AppendPartChunk(out, "IEND", {});
  return out;
}

}  // namespace zentrovia
