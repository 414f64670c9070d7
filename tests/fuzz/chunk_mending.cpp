/*
 * Finds PNG-style chunks and sets their stored CRCs to match their type and data. WholeChunks only
 * lists chunks that lie wholly inside the bytes, ChunkCrc computes the CRC, and MendCrcs uses both
 * to write any mismatch back big-endian.
 */
#include "chunk_mending.h"

#include <zlib.h>

#include "png/png_bytes.h"

namespace zentrovia::fuzz {
namespace {

const uint8_t* Bytes(std::string_view bytes) { return reinterpret_cast<const uint8_t*>(bytes.data()); }

}  // namespace

std::vector<ChunkAt> WholeChunks(std::string_view bytes, std::size_t from) {
  std::vector<ChunkAt> chunks;
  for (std::size_t at = from; at + 12 <= bytes.size();) {
    const uint32_t length = LoadBigEndian32(Bytes(bytes) + at);
    // Checking against the bytes left, not at + 12 + length, cannot overflow; e.g. 20 bytes from 0
    // leave 8 data bytes, so a length of 9 ends the walk.
    if (length > bytes.size() - at - 12) break;
    chunks.push_back({at, length, bytes.substr(at + 4, 4)});
    at += 12 + std::size_t{length};
  }
  return chunks;
}

uint32_t ChunkCrc(std::string_view bytes, const ChunkAt& chunk) {
  // The CRC starts from seed 0 and runs from the type field over 4 + length bytes.
  return static_cast<uint32_t>(crc32(0, Bytes(bytes) + chunk.offset + 4, 4 + chunk.length));
}

bool MendCrcs(std::string& bytes, std::size_t from) {
  bool changed = false;
  for (const ChunkAt& chunk : WholeChunks(bytes, from)) {
    const uint32_t crc = ChunkCrc(bytes, chunk);
    uint8_t* stored = reinterpret_cast<uint8_t*>(bytes.data()) + chunk.end() - 4;
    if (LoadBigEndian32(stored) != crc) {
      StoreBigEndian32(stored, crc);
      changed = true;
    }
  }
  return changed;
}

}  // namespace zentrovia::fuzz
