// The bytes of a PNG file this renderer writes before its first compressed
// piece and after its last one, as the band writer writes them: so that
// pieces compressed elsewhere can be framed into the same file.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "png/png_stream.h"

namespace zentrovia {

// The signature, the header, a tEXt chunk naming `software`, an iTXt chunk
// for each of `texts`, and the IDAT chunk with the zlib stream's header.
std::string JoinedPngPrefix(uint32_t width, uint32_t height, bool rgba,
                            std::string_view software, std::span<const PngText> texts);

// The IDAT chunk with the zlib stream's Adler-32, and IEND.
std::string JoinedPngSuffix(uint32_t adler);

// A chunk framed as in PNG (length, type, data, CRC), appended to `out`:
// the PNG's own chunks and those of part files.
void AppendPartChunk(std::string& out, const char type[4], std::string_view data);

}  // namespace zentrovia
