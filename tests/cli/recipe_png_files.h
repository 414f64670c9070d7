// Made-up PNG files for the recipe tests: written by the renderer's own PNG
// writer, taken apart into chunks and put together again with fresh CRCs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "png_stream.h"

namespace zentrovia::testing {

// A width x height RGB picture of a few colours with `texts` as iTXt chunks.
std::string MakePng(uint32_t width, uint32_t height, const std::vector<PngText>& texts);

struct Chunk {
  std::string type;  // four characters
  std::string data;
};

// The chunks after the signature; stops at anything that is not a whole chunk.
std::vector<Chunk> Chunks(const std::string& png);

// The signature and the chunks, each with its CRC.
std::string JoinChunks(const std::vector<Chunk>& chunks);

}  // namespace zentrovia::testing
