// Made-up PNG files for the recipe tests: written by the renderer's own PNG
// writer, taken apart into chunks and put together again with fresh CRCs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "png/png_stream.h"

namespace zentrovia::testing {

// A width x height RGB (or RGBA) picture of a few colours with `texts` as
// iTXt chunks, its image data in one IDAT chunk per band of `bandRows` rows
// (0: one band) between the chunk of the zlib header and that of the Adler-32.
std::string MakePng(uint32_t width, uint32_t height, const std::vector<PngText>& texts,
                    uint32_t bandRows = 0, bool rgba = false);

struct Chunk {
  std::string type;  // four characters
  std::string data;
};

// The chunks after the signature; stops at anything that is not a whole chunk.
std::vector<Chunk> Chunks(const std::string& png);

// The signature and the chunks, each with its CRC.
std::string JoinChunks(const std::vector<Chunk>& chunks);

}  // namespace zentrovia::testing
