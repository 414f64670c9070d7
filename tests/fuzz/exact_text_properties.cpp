#include "exact_text_properties.h"

#include <mpfr.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

#include "deep/deep_view.h"
#include "deep/exact_real.h"
#include "deep/mpfr_value.h"
#include "reference/text_convert.h"

namespace zentrovia::fuzz {
namespace {

using deep::ExactReal;
using deep::ExactTextResult;
using deep::MpfrValue;

// Texts up to this length: over the limit by enough to try a few lengths past it.
constexpr std::size_t kLongestText = deep::kMaxDeepTextLength + 64;

[[noreturn]] void Fail(const std::string& what, const std::u16string& text) {
  std::fprintf(stderr, "property violated: %s\ntext (%zu UTF-16 code units):", what.c_str(), text.size());
  for (char16_t c : text) std::fprintf(stderr, " %04X", static_cast<unsigned>(c));
  std::fprintf(stderr, "\n");
  std::abort();
}

const char* ResultName(ExactTextResult result) {
  switch (result) {
    case ExactTextResult::kConverted: return "converted";
    case ExactTextResult::kNotConverted: return "not converted";
    case ExactTextResult::kTooLong: return "too long";
    case ExactTextResult::kOutOfRange: return "out of range";
  }
  return "?";
}

// A text's parts as the grammar reads them; the digits as written.
struct Reading {
  bool accepted = false;
  bool negative = false;
  std::string integer;
  bool hasPoint = false;
  std::string fraction;
  bool hasExponent = false;
  bool exponentNegative = false;
  std::string exponent;
};

// The window's grammar for real fields, [blanks][sign][digits][.digits]
// [(e|E)[sign]digits] with a digit or point in the mantissa unless an
// exponent follows, as a table of states and character classes.
Reading ReadGrammar(const std::u16string& text) {
  enum State { kBlanks, kSign, kInteger, kPoint, kFraction, kE, kExponentSign, kExponent, kRefused };
  enum Class { kBlank, kSignCharacter, kDigit, kFullStop, kLetterE, kOther };
  static constexpr State kNext[][6] = {
      /* kBlanks */ {kBlanks, kSign, kInteger, kPoint, kE, kRefused},
      /* kSign */ {kRefused, kRefused, kInteger, kPoint, kE, kRefused},
      /* kInteger */ {kRefused, kRefused, kInteger, kPoint, kE, kRefused},
      /* kPoint */ {kRefused, kRefused, kFraction, kRefused, kE, kRefused},
      /* kFraction */ {kRefused, kRefused, kFraction, kRefused, kE, kRefused},
      /* kE */ {kRefused, kExponentSign, kExponent, kRefused, kRefused, kRefused},
      /* kExponentSign */ {kRefused, kRefused, kExponent, kRefused, kRefused, kRefused},
      /* kExponent */ {kRefused, kRefused, kExponent, kRefused, kRefused, kRefused},
      /* kRefused */ {kRefused, kRefused, kRefused, kRefused, kRefused, kRefused},
  };
  Reading r;
  State state = kBlanks;
  for (char16_t c : text) {
    const Class kind = c == u' '                ? kBlank
                       : c == u'+' || c == u'-' ? kSignCharacter
                       : c >= u'0' && c <= u'9' ? kDigit
                       : c == u'.'              ? kFullStop
                       : c == u'e' || c == u'E' ? kLetterE
                                                : kOther;
    state = kNext[state][kind];
    const char ascii = static_cast<char>(c);  // only used for the grammar's own characters
    switch (state) {
      case kSign: r.negative = c == u'-'; break;
      case kInteger: r.integer += ascii; break;
      case kPoint: r.hasPoint = true; break;
      case kFraction: r.fraction += ascii; break;
      case kE: r.hasExponent = true; break;
      case kExponentSign: r.exponentNegative = c == u'-'; break;
      case kExponent: r.exponent += ascii; break;
      default: break;
    }
    if (state == kRefused) return r;
  }
  r.accepted = state == kInteger || state == kPoint || state == kFraction || state == kExponent;
  return r;
}

// The exponent as written; beyond 10^13 in size it saturates there, which
// puts any value with a non-zero digit far out of range.
int64_t ExponentValue(const Reading& r) {
  const std::size_t first = std::min(r.exponent.find_first_not_of('0'), r.exponent.size());
  const std::string significant = r.exponent.substr(first);
  int64_t e = significant.size() > 13 ? 10'000'000'000'000 : 0;
  if (significant.size() <= 13)
    for (char c : significant) e = e * 10 + (c - '0');
  return r.exponentNegative ? -e : e;
}

// The exact value the accepted text writes, in the canonical form (no
// leading or trailing zeros in the digits, zero without sign), and whether
// it lies within 10^-kMaxDecimalMagnitude <= |value| < 10^kMaxDecimalMagnitude.
ExactReal ExpectedValue(const Reading& r, bool& inRange) {
  std::string digits = r.integer + r.fraction;
  digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size()));
  ExactReal value;
  inRange = true;
  if (digits.empty()) return value;
  // M has n digits: |value| = M * 10^(E-F) lies in [10^(n-1+E-F), 10^(n+E-F)).
  const int64_t scale = ExponentValue(r) - static_cast<int64_t>(r.fraction.size());
  const int64_t leading = static_cast<int64_t>(digits.size()) - 1 + scale;
  inRange = leading >= -deep::kMaxDecimalMagnitude && leading < deep::kMaxDecimalMagnitude;
  const std::size_t kept = digits.find_last_not_of('0') + 1;
  value.negative = r.negative;
  value.decimalExponent = scale + static_cast<int64_t>(digits.size() - kept);
  digits.resize(kept);
  value.digits = std::move(digits);
  return value;
}

// The accepted text as plain decimal for mpfr_strtofr: no blanks, no "+",
// and a "0" where the mantissa has no digit ("." or "e5").
std::string MpfrText(const Reading& r) {
  std::string s = r.negative ? "-" : "";
  s += r.integer.empty() && r.fraction.empty() ? "0" : r.integer;
  if (r.hasPoint) s += "." + r.fraction;
  if (r.hasExponent) s += (r.exponentNegative ? "e-" : "e") + r.exponent;
  return s;
}

// RoundedValue against mpfr_strtofr at `precision` bits, to the bit (zero's
// sign aside: deep values keep none).
void CheckRounding(const ExactReal& value, const std::string& decimal, mpfr_prec_t precision,
                   const std::u16string& text) {
  MpfrValue ours(precision), theirs(precision);
  deep::RoundedValue(value, ours.get());
  char* end = nullptr;
  mpfr_strtofr(theirs.get(), decimal.c_str(), &end, 10, MPFR_RNDN);
  if (end != decimal.c_str() + decimal.size()) Fail("mpfr_strtofr stopped inside " + decimal, text);
  if (!mpfr_equal_p(ours.get(), theirs.get()))
    Fail("RoundedValue differs from mpfr_strtofr at " + std::to_string(precision) + " bits", text);
}

// The window's double, finite and non-zero, is the exact value rounded once:
// to 53 bits for a normal double, and for a subnormal one to the bits from
// its leading one down to 2^-1074. `wide` is the value rounded to many more
// bits, which gives its binary exponent (rounding may carry it up to the
// next power of two only where every shorter rounding gives that power too).
void CheckWindowDouble(const ExactReal& value, double window, mpfr_srcptr wide, const std::u16string& text) {
  constexpr long kLeastSubnormalExponent = DBL_MIN_EXP - DBL_MANT_DIG;  // 2^-1074
  const long exponent = mpfr_get_exp(wide);  // |value| in [2^(exponent-1), 2^exponent)
  mpfr_prec_t bits = DBL_MANT_DIG;
  if (exponent < DBL_MIN_EXP) bits = exponent - kLeastSubnormalExponent;
  if (bits < 1) {
    // Below 2^-1074: only the least subnormal rounds to non-zero.
    if (std::fabs(window) != std::numeric_limits<double>::denorm_min())
      Fail("the window's double is more than the least subnormal", text);
    return;
  }
  MpfrValue rounded(bits);
  deep::RoundedValue(value, rounded.get());
  if (mpfr_cmp_d(rounded.get(), window) != 0)
    Fail("the window's double is not the exact value rounded to " + std::to_string(bits) + " bits", text);
}

// Deep values lie within 10^+-100000, about 2^+-332200, and the exact
// numerators and denominators on the way within 2^+-350000: MPFR's default
// exponent range (+-2^30 - 1) holds them all, so both sides are compared
// under the defaults the renderer runs with.
void CheckExponentRange() {
  static const bool wide = mpfr_get_emax() > (1L << 20) && mpfr_get_emin() < -(1L << 20);
  if (!wide) Fail("MPFR's exponent range is too narrow for deep values", u"");
}

}  // namespace

std::u16string ExactTextFromBytes(const uint8_t* data, std::size_t size) {
  static constexpr char16_t kCommon[] = u"0123456789.eE+- ";
  // Controls, separators of other locales, digits and signs of other
  // scripts, a lone surrogate, and units whose low byte is one of the
  // grammar's characters.
  static constexpr char16_t kRare[] = {u'\t', 0,      u'a',   u',',   0x00A0, 0x0660, 0xFF10, 0x2212,
                                       0xD835, 0x0130, 0x0139, 0x012E, 0x0165, 0x0145, 0x012D, 0x0120};
  std::u16string text;
  if (size == 0) return text;
  if (data[0] % 8 == 7) {
    for (std::size_t k = 1; k + 1 < size && text.size() < kLongestText; k += 2)
      text.push_back(static_cast<char16_t>(data[k] | data[k + 1] << 8));
    return text;
  }
  for (std::size_t k = 1; k < size && text.size() < kLongestText; ++k) {
    const uint8_t b = data[k];
    if (b < 0xE0) {
      text.push_back(kCommon[b % 16]);
    } else if (b < 0xF0) {
      text.push_back(kRare[b - 0xE0]);
    } else {
      // The last unit again, 1 to 4096 times.
      const std::size_t count = ((b & 0x0Fu) << 8 | (k + 1 < size ? data[++k] : 0u)) + 1;
      const char16_t last = text.empty() ? u'0' : text.back();
      text.append(std::min(count, kLongestText - text.size()), last);
    }
  }
  return text;
}

void CheckExactRealFromText(const std::u16string& text) {
  CheckExponentRange();
  ExactReal value;
  value.negative = true;
  value.digits = "7";
  value.decimalExponent = 3;
  value.binaryExponent = -2;
  const ExactReal untouched = value;
  const ExactTextResult result = deep::ExactRealFromText(text, value);
  if (result != ExactTextResult::kConverted && !(value == untouched)) Fail("value changed though not converted", text);

  const Reading reading = ReadGrammar(text);
  bool inRange = true;
  const ExactReal expectedValue = reading.accepted ? ExpectedValue(reading, inRange) : ExactReal{};
  const ExactTextResult expected = text.size() > deep::kMaxDeepTextLength ? ExactTextResult::kTooLong
                                   : !reading.accepted                    ? ExactTextResult::kNotConverted
                                   : !inRange                             ? ExactTextResult::kOutOfRange
                                                                          : ExactTextResult::kConverted;
  if (result != expected) Fail(std::string(ResultName(result)) + ", expected " + ResultName(expected), text);

  // The window's conversion takes the same texts, whatever their length.
  double window = 12345.0;
  if (RealFromText(text, window) != reading.accepted)
    Fail(reading.accepted ? "the window's conversion refused a grammatical text"
                          : "the window's conversion accepted outside the grammar",
         text);
  if (result != ExactTextResult::kConverted) return;

  if (!(value == expectedValue))
    Fail("read as " + deep::ExactRealText(value) + ", the digits write " + deep::ExactRealText(expectedValue), text);

  const std::string decimal = MpfrText(reading);
  for (const mpfr_prec_t precision : {1, 2, 24, 53, 64, 113}) CheckRounding(value, decimal, precision, text);
  // One precision from the input, a few bits either side of what an integer
  // M * 10^k needs exactly (n digits: about 3.322n + 2.322k bits), where the
  // rounding turns from inexact to exact.
  const int64_t needed = (static_cast<int64_t>(value.digits.size()) * 3322 +
                          std::max<int64_t>(value.decimalExponent, 0) * 2322) / 1000;
  const int64_t derived = needed + static_cast<int64_t>(text.size() % 7) - 3;
  CheckRounding(value, decimal, static_cast<mpfr_prec_t>(std::clamp<int64_t>(derived, 1, 1 << 16)), text);
  CheckRounding(value, decimal, 1000, text);

  if (std::isfinite(window) && window != 0.0) {
    MpfrValue wide(1000);
    deep::RoundedValue(value, wide.get());
    CheckWindowDouble(value, window, wide.get(), text);
  }
}

}  // namespace zentrovia::fuzz
