// Chunks framed as in PNG (a 4-byte big-endian data length, a 4-byte type,
// the data, a CRC-32 of type and data), as the fuzzers' property checks find
// and mend them: PNG files and part files alike, so that mutations reach
// past the CRCs into the chunks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zentrovia::fuzz {

struct ChunkAt {
  std::size_t offset = 0;  // of its length field
  uint32_t length = 0;
  std::string_view type;   // its 4 bytes, within the bytes walked
  std::size_t data() const { return offset + 8; }
  std::size_t end() const { return offset + 12 + length; }
};

// The whole chunks of `bytes` from `from` on, up to the first that the bytes
// do not hold whole.
std::vector<ChunkAt> WholeChunks(std::string_view bytes, std::size_t from);

// Sets the CRC of every whole chunk from `from` on right; whether any changed.
bool MendCrcs(std::string& bytes, std::size_t from);

// The CRC-32 of a chunk's type and data as it should be.
uint32_t ChunkCrc(std::string_view bytes, const ChunkAt& chunk);

}  // namespace zentrovia::fuzz
