// Field values read exactly, for deep views: a decimal text is the rational
// number it writes, M x 10^(E-F), with no rounding to a double on the way.
#pragma once

#include <gmp.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zentrovia::deep {

// (-1)^negative * mantissa * 10^decimalExponent * 2^binaryExponent, exactly.
// The mantissa's decimal digits carry no leading or trailing zeros (their
// powers of ten are in the exponent); zero has no digits.
struct ExactReal {
  bool negative = false;
  std::string digits;
  int64_t decimalExponent = 0;
  int64_t binaryExponent = 0;

  bool IsZero() const { return digits.empty(); }
  bool operator==(const ExactReal&) const = default;
};

// The longest text a deep field may hold.
inline constexpr std::size_t kMaxDeepTextLength = 4096;
// A non-zero value must lie within 10^-kMaxDecimalMagnitude ..
// 10^kMaxDecimalMagnitude: far beyond any view that can be drawn, and small
// enough that its exact arithmetic stays quick.
inline constexpr int64_t kMaxDecimalMagnitude = 100'000;

enum class ExactTextResult {
  kConverted,
  kNotConverted,     // the field takes its fallback, as in the window
  kTooLong,          // longer than kMaxDeepTextLength: refused
  kOutOfRange,       // beyond 10^+-kMaxDecimalMagnitude: refused
};

// Reads `text` with the window's grammar for real fields
// ([blanks][sign][digits][.digits][(e|E)[sign]digits]), exactly.
ExactTextResult ExactRealFromText(std::u16string_view text, ExactReal& value);

// A double's exact value (finite doubles only).
ExactReal ExactRealFromDouble(double value);

// The value as an integer over a power of ten and two: value = numerator /
// (10^tenPower * 2^twoPower), both powers at least `minTen` and `minTwo` (so
// that several values can share one denominator).
void ExactScaled(const ExactReal& value, uint64_t tenPower, uint64_t twoPower, mpz_t numerator);

// The smallest powers of ten and two that make the value an integer.
uint64_t TenPowerNeeded(const ExactReal& value);
uint64_t TwoPowerNeeded(const ExactReal& value);

// floor(log2 |value|) bounds: the value's magnitude lies within
// [2^(LogTwoBelow), 2^(LogTwoAbove)); zero gives a very small number.
int64_t LogTwoAbove(const ExactReal& value);

// The text of the value's decimal digits, for messages and tests:
// "-123e-5" style, or "0"; with a binary part, "*2^b" follows.
std::string ExactRealText(const ExactReal& value);

}  // namespace zentrovia::deep
