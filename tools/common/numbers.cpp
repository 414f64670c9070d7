/*
 * Reads plain decimal numbers and WxH picture sizes: ParseSizeText splits the text at its first
 * 'x' and checks each side with ParseDecimal against kMaxSide, then refuses a side of zero.
 */
#include "common/numbers.h"

namespace zentrovia {

std::optional<uint32_t> ParseDecimal(std::string_view text, uint32_t max) {
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    // The limit is checked after each digit, so with max 65535 the text "70000" fails at its fifth
    // digit, while "00012" reads as 12.
    value = value * 10 + static_cast<uint64_t>(c - '0');
    if (value > max) return std::nullopt;  // also keeps long digit strings from overflowing
  }
  return static_cast<uint32_t>(value);
}

std::optional<Size> ParseSizeText(std::string_view text) {
  const std::size_t x = text.find('x');
  if (x == std::string_view::npos) return std::nullopt;
  const std::optional<uint32_t> width = ParseDecimal(text.substr(0, x), kMaxSide);
  const std::optional<uint32_t> height = ParseDecimal(text.substr(x + 1), kMaxSide);
  if (!width || !height || *width == 0 || *height == 0) return std::nullopt;
  return Size{*width, *height};
}

}  // namespace zentrovia
