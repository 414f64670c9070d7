// Properties of the recipe reader on any bytes: it never crashes, leaks or
// reads out of bounds (the sanitizers see to that), and what it accepts is a
// complete recipe that writes out and reads back the same. A violated
// property prints what and aborts, so fuzzers report it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zentrovia::fuzz {

// Reads `data` as a PNG file, again with every chunk's CRC made right (so
// that mutations reach past the CRC checks into the chunks and the recipe),
// and as recipe text.
void CheckPngRecipe(const uint8_t* data, std::size_t size);

}  // namespace zentrovia::fuzz
