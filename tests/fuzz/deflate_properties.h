// Properties of the run coder (png/run_deflate.h) on any bytes, cut into
// pieces and calls anywhere: on every path this processor has, each piece
// stays within its Bound, a piece given less room than it takes fails
// instead of writing past it (on one of the paths), the paths give the same bytes, each piece
// inflates on its own to its bytes, and the pieces joined inflate with zlib
// to the whole input, raw and wrapped as the PNG writer wraps them. A
// violated property prints what and aborts, so fuzzers report it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zentrovia::fuzz {

// The input, front to back:
//   byte 0    bits 0-4: the number of cut bytes (0 to 31); bit 5: the data
//             is spread out (the two spread bytes follow)
//   spread    a length (2 bytes, big-endian; L is it and an eighth more,
//             at most 73726) and a way: the data is a
//             pattern repeated to L bytes, each byte `(way >> 4) + 1` times
//             over, and each repeat of it `way & 15` higher than the last
//   cuts      each cut byte moves on by (bits 0-6) times L/128 bytes (at
//             least 1 byte), ending there an Add call (bit 7 clear) or the
//             piece (bit 7 set)
//   pattern   the rest: the data, or the pattern that is spread
void CheckRunDeflate(const uint8_t* data, std::size_t size);

}  // namespace zentrovia::fuzz
