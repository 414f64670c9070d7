// Writing a picture as a PNG file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace zentrovia {

// Writes width x height pixels, given as the bytes blue, green, red, alpha row
// after row (a MemoryPicture's layout), to `file` as an 8-bit RGBA PNG, and
// flushes it. On failure returns false with a message in `error`; what was
// written so far is then useless.
bool WritePng(std::FILE* file, uint32_t width, uint32_t height, const uint8_t* bgra,
              std::string& error);

}  // namespace zentrovia
