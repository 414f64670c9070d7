/*
 * Reads field values into ExactReal without rounding and turns them into integers for GMP. Text
 * keeps its decimal digits, with leading and trailing zeros moved out. A double becomes an odd
 * integer times a power of two. TenPowerNeeded, TwoPowerNeeded and ExactScaled let several values
 * share one denominator. LogTwoAbove gives an upper exponent from the digit count alone.
 */
#include "deep/exact_real.h"

#include <bit>
#include <cmath>
#include <initializer_list>

#include "reference/text_convert.h"

namespace zentrovia::deep {

ExactTextResult ExactRealFromText(std::u16string_view text, ExactReal& value) {
  if (text.size() > kMaxDeepTextLength) return ExactTextResult::kTooLong;
  RealTextParts parts;
  if (!SplitRealText(text, parts)) return ExactTextResult::kNotConverted;
  const bool negative = parts.negative;
  const std::u16string_view integer = parts.integer, fraction = parts.fraction;
  const int64_t exponent = parts.exponent;

  // The mantissa's digits without leading zeros; trailing zeros go into the
  // exponent.
  std::string digits;
  // Leading zeros are skipped, in the integer part and in the fraction until a non-zero digit
  // comes. "0.005" keeps "5" with scale -3.
  for (std::u16string_view part : {integer, fraction})
    for (char16_t c : part)
      if (!digits.empty() || c != u'0') digits.push_back(static_cast<char>(c));
  int64_t scale = exponent - static_cast<int64_t>(fraction.size());
  // Example "-0012.3400e2": digits "123400" and scale 2-4 = -2. Dropping two trailing zeros leaves
  // "1234" at scale 0 and magnitude 4, so the value is -1234.
  while (!digits.empty() && digits.back() == '0') {
    digits.pop_back();
    ++scale;
  }
  ExactReal result;
  if (!digits.empty()) {
    // The value lies in [10^(magnitude-1), 10^magnitude).
    const int64_t magnitude = scale + static_cast<int64_t>(digits.size());
    // The test is on the value's decade. The largest allowed magnitude is kMaxDecimalMagnitude and
    // the smallest is 1 - kMaxDecimalMagnitude.
    if (magnitude > kMaxDecimalMagnitude || magnitude - 1 < -kMaxDecimalMagnitude)
      return ExactTextResult::kOutOfRange;
    result.negative = negative;
    result.digits = std::move(digits);
    result.decimalExponent = scale;
  }
  // Zero keeps no sign: -0 and 0 are the same point.
  value = std::move(result);
  return ExactTextResult::kConverted;
}

ExactReal ExactRealFromDouble(double value) {
  ExactReal result;
  // Zero, infinities and NaN all give the zero value.
  if (value == 0.0 || !std::isfinite(value)) return result;
  int exponent = 0;
  const double fraction = std::frexp(std::fabs(value), &exponent);  // in [0.5, 1)
  // 53 bits of mantissa as an integer: exact.
  auto mantissa = static_cast<uint64_t>(std::ldexp(fraction, 53));
  int64_t binary = static_cast<int64_t>(exponent) - 53;
  // fraction is at least 0.5, so the mantissa is at least 2^52 and the loop ends. Example 0.75:
  // 3*2^51 with binary -53 is stripped to mantissa 3 and binary -2.
  while ((mantissa & 1) == 0) {
    mantissa >>= 1;
    ++binary;
  }
  result.negative = value < 0;
  result.digits = std::to_string(mantissa);
  result.binaryExponent = binary;
  return result;
}

uint64_t TenPowerNeeded(const ExactReal& value) {
  return value.decimalExponent < 0 ? static_cast<uint64_t>(-value.decimalExponent) : 0;
}

uint64_t TwoPowerNeeded(const ExactReal& value) {
  return value.binaryExponent < 0 ? static_cast<uint64_t>(-value.binaryExponent) : 0;
}

void ExactScaled(const ExactReal& value, uint64_t tenPower, uint64_t twoPower, mpz_t numerator) {
  if (value.IsZero()) {
    mpz_set_ui(numerator, 0);
    return;
  }
  mpz_set_str(numerator, value.digits.c_str(), 10);
  // Powers no smaller than the value needs keep both sums at zero or above. For example, 1.25 with
  // tenPower 2 gives 125 times 10^0.
  const int64_t ten = value.decimalExponent + static_cast<int64_t>(tenPower);
  const int64_t two = value.binaryExponent + static_cast<int64_t>(twoPower);
  if (ten > 0) {
    mpz_t power;
    mpz_init(power);
    mpz_ui_pow_ui(power, 10, static_cast<unsigned long>(ten));
    mpz_mul(numerator, numerator, power);
    mpz_clear(power);
  }
  if (two > 0) mpz_mul_2exp(numerator, numerator, static_cast<mp_bitcnt_t>(two));
  if (value.negative) mpz_neg(numerator, numerator);
}

int64_t LogTwoAbove(const ExactReal& value) {
  // Zero gets a very small exponent, far from INT64_MIN.
  if (value.IsZero()) return INT64_MIN / 4;
  // |value| < 10^(digits + exponent) * 2^binary; log2(10) < 3.33.
  const int64_t decimal = static_cast<int64_t>(value.digits.size()) + value.decimalExponent;
  // The decimal count times log2(10) is rounded up for positive counts and toward zero for
  // negative ones, so the result stays an upper bound. "125e-2" gives decimal 1, bits 4 and a
  // result of 5.
  const int64_t bits = decimal >= 0 ? (decimal * 333 + 99) / 100 : -((-decimal * 332) / 100);
  return bits + value.binaryExponent + 1;
}

std::string ExactRealText(const ExactReal& value) {
  if (value.IsZero()) return "0";
  std::string text = value.negative ? "-" : "";
  text += value.digits;
  if (value.decimalExponent != 0) text.append("e").append(std::to_string(value.decimalExponent));
  if (value.binaryExponent != 0) text.append("*2^").append(std::to_string(value.binaryExponent));
  return text;
}

}  // namespace zentrovia::deep
