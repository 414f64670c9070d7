#include "reference/text_convert.h"

#include <charconv>
#include <cstddef>
#include <initializer_list>
#include <limits>
#include <string>
#include <system_error>

namespace zentrovia {

namespace {

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// Value of a hexadecimal digit, or -1 for any other code unit.
int HexDigitValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  return -1;
}

size_t SkipBlanks(std::u16string_view text, size_t i) {
  while (i < text.size() && text[i] == u' ') ++i;
  return i;
}

// Decimal exponents beyond this bound saturate to it. Any text that fits in
// memory has far fewer fraction digits, so a saturated exponent still lands
// well past the +-632 limits, and exponent minus fraction count cannot
// overflow an int64_t.
constexpr int64_t kExponentCap = 1'000'000'000'000'000'000;

// Where the value of a double decides the result, exponent minus fraction
// digits is forced: at or above this it is infinite, at or below its
// negation it is zero.
constexpr int64_t kScaleLimit = 632;

// Significant digits handed to from_chars. Every midpoint between two doubles
// has fewer than 770 significant digits, so the digits past this count only
// matter as "zero or not"; a single trailing 1 stands in for them.
constexpr size_t kMaxDigits = 800;

// Magnitude of M * 10^scale, correctly rounded, where M is the digits of
// `integer` followed by those of `fraction` (ASCII digits already checked).
double DecimalToDouble(std::u16string_view integer, std::u16string_view fraction,
                       int64_t scale) {
  std::string digits;
  size_t significant = 0;  // digits from the first non-zero one on
  bool truncatedNonZero = false;
  for (std::u16string_view part : {integer, fraction}) {
    for (char16_t c : part) {
      if (significant == 0 && c == u'0') continue;
      ++significant;
      if (digits.size() < kMaxDigits) {
        digits.push_back(static_cast<char>(c));
      } else if (c != u'0') {
        truncatedNonZero = true;
      }
    }
  }
  if (significant == 0) return 0.0;

  // The value lies in [10^(magnitude-1), 10^magnitude).
  const int64_t magnitude = static_cast<int64_t>(significant) + scale;
  if (magnitude > 309) return std::numeric_limits<double>::infinity();  // >= 1e309
  if (magnitude < -324) return 0.0;  // < 1e-325, under half the least subnormal

  if (truncatedNonZero) digits.push_back('1');
  const int64_t exponent = magnitude - static_cast<int64_t>(digits.size());
  char exponentText[24];
  const auto printed =
      std::to_chars(exponentText, exponentText + sizeof exponentText, exponent);
  digits.push_back('e');
  digits.append(exponentText, printed.ptr);

  double result = 0.0;
  const auto parsed = std::from_chars(digits.data(), digits.data() + digits.size(), result);
  if (parsed.ec == std::errc::result_out_of_range) {
    // from_chars leaves the value alone when the rounded result overflows or
    // underflows to zero (subnormal results come back normally).
    return magnitude > 0 ? std::numeric_limits<double>::infinity() : 0.0;
  }
  return result;
}

}  // namespace

bool SplitRealText(std::u16string_view text, RealTextParts& parts) {
  if (text.empty()) return false;
  const size_t n = text.size();
  size_t i = SkipBlanks(text, 0);

  bool negative = false;
  if (i < n && (text[i] == u'+' || text[i] == u'-')) {
    negative = text[i] == u'-';
    ++i;
  }

  const size_t integerBegin = i;
  while (i < n && IsDigit(text[i])) ++i;
  const std::u16string_view integer = text.substr(integerBegin, i - integerBegin);

  bool hasPoint = false;
  std::u16string_view fraction;
  if (i < n && text[i] == u'.') {
    hasPoint = true;
    const size_t fractionBegin = ++i;
    while (i < n && IsDigit(text[i])) ++i;
    fraction = text.substr(fractionBegin, i - fractionBegin);
  }

  bool hasExponent = false;
  int64_t exponent = 0;
  if (i < n && (text[i] == u'e' || text[i] == u'E')) {
    hasExponent = true;
    ++i;
    bool exponentNegative = false;
    if (i < n && (text[i] == u'+' || text[i] == u'-')) {
      exponentNegative = text[i] == u'-';
      ++i;
    }
    const size_t exponentBegin = i;
    for (; i < n && IsDigit(text[i]); ++i) {
      exponent = exponent < kExponentCap / 10 ? exponent * 10 + (text[i] - u'0')
                                              : kExponentCap;
    }
    if (i == exponentBegin) return false;
    if (exponentNegative) exponent = -exponent;
  }

  if (i != n) return false;
  // Without an exponent some mantissa digit is needed; a lone full stop
  // (".", "+.", "-.") still reads as zero.
  if (!hasExponent && integer.empty() && fraction.empty() && !hasPoint) return false;
  parts = {negative, integer, fraction, exponent};
  return true;
}

bool RealFromText(std::u16string_view text, double& value) {
  RealTextParts parts;
  if (!SplitRealText(text, parts)) return false;
  const int64_t scale = parts.exponent - static_cast<int64_t>(parts.fraction.size());
  double magnitude;
  if (scale >= kScaleLimit) {
    magnitude = std::numeric_limits<double>::infinity();
  } else if (scale <= -kScaleLimit) {
    magnitude = 0.0;
  } else {
    magnitude = DecimalToDouble(parts.integer, parts.fraction, scale);
  }
  value = parts.negative ? -magnitude : magnitude;
  return true;
}

bool IntFromText(std::u16string_view text, int64_t& value) {
  if (text.empty()) return false;
  const size_t n = text.size();
  size_t i = SkipBlanks(text, 0);

  bool negative = false;
  if (i < n && (text[i] == u'+' || text[i] == u'-')) {
    negative = text[i] == u'-';
    ++i;
  }

  bool hex = false;
  if (i + 1 < n && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X')) {
    hex = true;
    i += 2;
  } else if (i < n && (text[i] == u'$' || text[i] == u'x' || text[i] == u'X')) {
    hex = true;
    ++i;
  }

  const size_t digitsBegin = i;
  uint64_t magnitude = 0;
  if (hex) {
    // Up to 16 significant digits, read as a 64-bit two's complement pattern.
    int significant = 0;
    for (; i < n; ++i) {
      const int digit = HexDigitValue(text[i]);
      if (digit < 0) break;
      if (magnitude == 0 && digit == 0) continue;  // leading zero
      if (++significant > 16) return false;
      magnitude = (magnitude << 4) | static_cast<uint64_t>(digit);
    }
  } else {
    // The negative range reaches one further than the positive one.
    const uint64_t limit =
        negative ? uint64_t{1} << 63 : static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    for (; i < n && IsDigit(text[i]); ++i) {
      const auto digit = static_cast<uint64_t>(text[i] - u'0');
      if (magnitude > (limit - digit) / 10) return false;
      magnitude = magnitude * 10 + digit;
    }
  }
  if (i == digitsBegin || i != n) return false;

  if (negative) magnitude = 0 - magnitude;  // modulo 2^64
  value = static_cast<int64_t>(magnitude);
  return true;
}

}  // namespace zentrovia
