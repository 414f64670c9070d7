// Properties of the field-text conversions, checked against independent
// formulations: a regular expression for what is accepted, and the C
// library's correctly rounded strtod/strtoll in the "C" locale for values.
// A violated property prints the text and aborts, so fuzzers report it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zentrovia::fuzz {

// Turns fuzzer bytes into a text of UTF-16 code units. An odd first byte
// picks characters from a small alphabet of the conversions' own characters
// (and a few look-alikes); otherwise the bytes are UTF-16LE code units.
std::u16string TextFromBytes(const uint8_t* data, std::size_t size);

void CheckRealFromText(const std::u16string& text);
void CheckIntFromText(const std::u16string& text);

}  // namespace zentrovia::fuzz
