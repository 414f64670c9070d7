// Properties of the exact reading of field texts for deep views, checked
// against independent formulations: a state table of the window's grammar,
// the value worked out from the digits as written, and MPFR's own correctly
// rounded reading of the same digits. The window's double conversion is
// checked against the exact value on the way. A violated property prints the
// text and aborts, so fuzzers report it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zentrovia::fuzz {

// Turns fuzzer bytes into a text of UTF-16 code units, at most a little over
// the longest deep text. The first byte picks the way: 7 modulo 8 reads the
// rest as UTF-16LE code units; anything else maps each byte to a unit of the
// grammar (digits, ".", "e", "E", "+", "-", " "), now and then to another
// unit (look-alikes, controls, a lone surrogate), or repeats the last unit
// up to 4096 times, so that short inputs reach the length limit.
std::u16string ExactTextFromBytes(const uint8_t* data, std::size_t size);

void CheckExactRealFromText(const std::u16string& text);

}  // namespace zentrovia::fuzz
