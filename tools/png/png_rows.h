// The rows of a PNG as deflate gets them: BGRA pixels filtered into RGB or
// RGBA bytes, and the Adler-32 of those bytes. Each has a portable path and
// vector paths (SSSE3, AVX-512), chosen at run time; all give the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zentrovia {

// PNG's filter types that the writer uses.
enum class PngFilter : uint8_t { None = 0, Sub = 1, Up = 2 };

// The ways a row can be filtered and summed.
enum class RowPath : uint8_t { Portable, Ssse3, Avx512 };

// The paths this processor can take, the fastest last.
std::vector<RowPath> RowPaths();

// Filters a row and returns `adler` continued over the filtered bytes.
using RowFilter = uint32_t (*)(const uint8_t* row, const uint8_t* above, uint32_t width,
                               uint8_t* out, uint32_t adler);

// A row of BGRA pixels as the filtered bytes of a PNG row (without its filter
// type byte): RGB or RGBA, each byte less the same byte of the pixel above
// (`above`, the row above), to the left or nothing. An RGB row needs one byte
// of room after it. The Adler-32 of those bytes comes with them, summed as
// they are made (on AVX-512) or after. On `path`, or the fastest path this
// processor has.
RowFilter RowFilterFor(bool rgba, PngFilter filter, RowPath path);
RowFilter RowFilterFor(bool rgba, PngFilter filter);

// The Adler-32 of `adler`'s bytes followed by these.
uint32_t Adler32(uint32_t adler, const uint8_t* data, std::size_t bytes, RowPath path);
uint32_t Adler32(uint32_t adler, const uint8_t* data, std::size_t bytes);

}  // namespace zentrovia
