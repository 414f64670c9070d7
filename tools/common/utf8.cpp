/*
 * Converts between UTF-8 and UTF-16, strictly in one direction and leniently in the other.
 * Utf8SequenceAt checks one sequence at a time, and Utf8ToUtf16 walks its input with it and gives
 * up at the first invalid byte. Utf16ToUtf8 never fails; it replaces an unpaired surrogate with
 * U+FFFD.
 */
#include "common/utf8.h"

namespace zentrovia {

std::size_t Utf8SequenceAt(std::string_view text, std::size_t k, char32_t* codePoint) {
  // Smallest code point of a sequence of each length; anything below is overlong.
  static constexpr char32_t kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
  const auto lead = static_cast<unsigned char>(text[k]);
  std::size_t length;
  char32_t cp;
  if (lead < 0x80) {
    length = 1;
    cp = lead;
  } else if (lead >= 0xC2 && lead <= 0xDF) {  // C0 and C1 can only start overlong forms
    length = 2;
    cp = lead & 0x1Fu;
  } else if ((lead & 0xF0u) == 0xE0u) {
    length = 3;
    cp = lead & 0x0Fu;
  } else if (lead >= 0xF0 && lead <= 0xF4) {  // F5 and up start values above U+10FFFF
    length = 4;
    cp = lead & 0x07u;
  } else {
    return 0;  // a continuation byte, C0, C1 or F5..FF
  }
  // k is below text.size(), so this subtraction cannot wrap; a sequence cut off by the end of the
  // text gives 0.
  if (text.size() - k < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[k + i]);
    if ((next & 0xC0u) != 0x80u) return 0;
    // Each continuation byte adds six bits: for E2 82 AC, cp goes 0x2, then 0x82, then 0x20AC.
    cp = cp << 6 | (next & 0x3Fu);
  }
  // E0 80 80 passes the byte checks but gives 0, which is below 0x800, so it is refused as
  // overlong.
  if (cp < kMinimum[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  if (codePoint != nullptr) *codePoint = cp;
  return length;
}

std::optional<std::u16string> Utf8ToUtf16(std::string_view text) {
  std::u16string out;
  // Each UTF-8 byte yields at most one UTF-16 unit, so the output never grows past this reserve.
  out.reserve(text.size());
  for (std::size_t k = 0; k < text.size();) {
    char32_t cp = 0;
    const std::size_t length = Utf8SequenceAt(text, k, &cp);
    if (length == 0) return std::nullopt;
    if (cp >= 0x10000) {
      // U+1F600 leaves 0xF600 here, which splits into 0xD800 + 0x3D and 0xDC00 + 0x200.
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
    k += length;
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t k = 0; k < text.size(); ++k) {
    char32_t cp = text[k];
    // A high surrogate counts as a pair only with a low one right after it; the ++k below then
    // consumes both units.
    if (cp >= 0xD800 && cp <= 0xDBFF && k + 1 < text.size() && text[k + 1] >= 0xDC00 &&
        text[k + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[k + 1] - 0xDC00);
      ++k;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | cp >> 6));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | cp >> 12));
      out.push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | cp >> 18));
      out.push_back(static_cast<char>(0x80 | (cp >> 12 & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

}  // namespace zentrovia
