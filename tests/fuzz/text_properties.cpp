/*
 * Checks the two field-text conversions against models of their own: a regular expression decides
 * what must be accepted, and strtod_l, strtoll_l or strtoull_l in the "C" locale give the expected
 * value, compared bit for bit. Each check first requires that a refused text leaves the output at
 * its sentinel 12345, and texts over the length limit stop there. TextFromBytes supplies the texts
 * from fuzzer bytes.
 */
#include "text_properties.h"

#include <locale.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string_view>

#include "reference/text_convert.h"

namespace zentrovia::fuzz {
namespace {

// Longer texts are only checked for crashes: std::regex recurses per
// character, and the fields hold ten characters anyway.
constexpr std::size_t kMaxCheckedLength = 200;

[[noreturn]] void Fail(const char* what, const std::u16string& text) {
  std::fprintf(stderr, "property violated: %s\ntext (UTF-16 code units):", what);
  for (char16_t c : text) std::fprintf(stderr, " %04X", static_cast<unsigned>(c));
  std::fprintf(stderr, "\n");
  std::abort();
}

// The text as ASCII, or false when it has any other code unit (which the
// grammars never accept).
bool Ascii(const std::u16string& text, std::string& out) {
  out.clear();
  for (char16_t c : text) {
    if (c == 0 || c > 0x7F) return false;
    out.push_back(static_cast<char>(c));
  }
  return true;
}

locale_t CLocale() {
  // Created once and reused, so parsing reads '.' as the decimal point whatever locale the process
  // has set.
  static locale_t c = newlocale(LC_ALL_MASK, "C", nullptr);
  return c;
}

// The decimal exponent scale E - F of an accepted real text, saturated.
long long Scale(const std::string& s) {
  long long fraction = 0, exponent = 0;
  std::size_t i = s.find('.');
  const std::size_t e = s.find_first_of("eE");
  if (i != std::string::npos)
    for (++i; i < s.size() && i != e && s[i] >= '0' && s[i] <= '9'; ++i) ++fraction;
  if (e != std::string::npos) {
    std::size_t k = e + 1;
    const bool negative = k < s.size() && s[k] == '-';
    if (k < s.size() && (s[k] == '+' || s[k] == '-')) ++k;
    for (; k < s.size(); ++k) exponent = std::min(exponent * 10 + (s[k] - '0'), 1000000LL);
    if (negative) exponent = -exponent;
  }
  return exponent - fraction;
}

// Digits before any exponent mark: e.g. 0 for ".", "e5" or "-.e-3".
std::size_t MantissaDigits(const std::string& s) {
  std::size_t n = 0;
  for (char c : s) {
    if (c == 'e' || c == 'E') break;
    n += c >= '0' && c <= '9';
  }
  return n;
}

}  // namespace

// The first byte only picks the mode. In alphabet mode each later byte picks an entry modulo the
// alphabet's 31 entries; otherwise bytes pair up little-endian and an odd last byte is dropped,
// e.g. {0, 0x31, 0x00} gives u"1".
std::u16string TextFromBytes(const uint8_t* data, std::size_t size) {
  static constexpr char16_t kAlphabet[] = {
      u' ', u'+', u'-', u'.', u'e', u'E', u'0', u'1', u'2', u'3', u'4', u'5', u'6', u'7', u'8',
      u'9', u'x', u'X', u'$', u'a', u'F', u'f', u'g', u',', u'\t', 0x00A0, 0x0661, 0xFF11,
      0xD800, 0xDC00, 0};
  std::u16string text;
  if (size == 0) return text;
  if (data[0] & 1) {
    for (std::size_t k = 1; k < size; ++k) text.push_back(kAlphabet[data[k] % std::size(kAlphabet)]);
  } else {
    for (std::size_t k = 1; k + 1 < size; k += 2)
      text.push_back(static_cast<char16_t>(data[k] | data[k + 1] << 8));
  }
  return text;
}

void CheckRealFromText(const std::u16string& text) {
  double value = 12345.0;
  const bool accepted = RealFromText(text, value);
  // Compared bitwise, so a refusal that left even a different sign or NaN payload is caught.
  if (!accepted && std::bit_cast<uint64_t>(value) != std::bit_cast<uint64_t>(12345.0))
    Fail("value changed on failure", text);
  if (text.size() > kMaxCheckedLength) return;

  // Leading spaces only, then an optional sign and one of: an optional mantissa with a required
  // exponent, digits with an optional fraction, a fraction alone, or a lone '.'.
  static const std::regex grammar(
      R"(^ *[+-]?(?:[0-9]*(?:\.[0-9]*)?[eE][+-]?[0-9]+|[0-9]+(?:\.[0-9]*)?|[0-9]*\.[0-9]+|\.)$)");
  std::string ascii;
  const bool matches = Ascii(text, ascii) && std::regex_match(ascii, grammar);
  if (accepted != matches) Fail(accepted ? "accepted outside the grammar" : "rejected a grammatical text", text);
  if (!accepted) return;

  const long long scale = Scale(ascii);
  const std::size_t first = ascii.find_first_not_of(' ');
  const bool negative = first != std::string::npos && ascii[first] == '-';
  // At these scales no rounding is checked: the value must be infinity or zero carrying the text's
  // sign.
  if (scale >= 632) {
    if (value != (negative ? -HUGE_VAL : HUGE_VAL)) Fail("scale 632 or more is not infinite", text);
    return;
  }
  if (scale <= -632) {
    if (value != 0.0 || std::signbit(value) != negative) Fail("scale -632 or less is not zero", text);
    return;
  }
  // strtod wants a digit somewhere: the mantissa-less forms are zero.
  double expected;
  if (MantissaDigits(ascii) == 0) {
    expected = negative ? -0.0 : 0.0;
  } else {
    errno = 0;
    expected = strtod_l(ascii.c_str(), nullptr, CLocale());
  }
  // Every accepted text is correctly rounded; texts without exponent and with
  // at most 15 digits must be, whatever else.
  if (std::bit_cast<uint64_t>(value) != std::bit_cast<uint64_t>(expected))
    Fail("value is not the nearest double", text);
}

// Hex texts with a 0x, 0X, $, x or X prefix are accepted with up to 16 significant digits and read
// as a 64-bit pattern, negated modulo 2^64 after '-'; e.g. "-x1" and "$FFFFFFFFFFFFFFFF" both mean
// -1. Decimal texts are accepted only within int64's range, which strtoll_l reports through
// ERANGE.
void CheckIntFromText(const std::u16string& text) {
  int64_t value = 12345;
  const bool accepted = IntFromText(text, value);
  if (!accepted && value != 12345) Fail("value changed on failure", text);
  if (text.size() > kMaxCheckedLength) return;

  static const std::regex grammar(R"(^ *([+-]?)(?:(0[xX]|[$xX])([0-9A-Fa-f]+)|([0-9]+))$)");
  std::string ascii;
  std::smatch m;
  const bool matches = Ascii(text, ascii) && std::regex_match(ascii, m, grammar);
  bool inRange = false;
  int64_t expected = 0;
  if (matches) {
    const bool negative = m[1] == "-";
    if (m[3].matched) {
      std::string digits = m[3].str();
      // An all-zero run has no non-zero digit, so min clamps npos to the length and everything is
      // erased, leaving an empty run that stands for 0.
      digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size()));
      inRange = digits.size() <= 16;
      const unsigned long long pattern = digits.empty() ? 0 : strtoull_l(digits.c_str(), nullptr, 16, CLocale());
      expected = static_cast<int64_t>(negative ? 0 - pattern : pattern);
    } else {
      errno = 0;
      const std::string signedDigits = m[1].str() + m[4].str();
      expected = strtoll_l(signedDigits.c_str(), nullptr, 10, CLocale());
      inRange = errno != ERANGE;
    }
  }
  if (accepted != (matches && inRange))
    Fail(accepted ? "accepted outside the grammar or range" : "rejected a valid text", text);
  if (accepted && value != expected) Fail("wrong value", text);
}

}  // namespace zentrovia::fuzz
