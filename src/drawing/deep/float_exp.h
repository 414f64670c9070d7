// A double with an exponent of its own, for the differences of deep views
// narrower than a double's range: value = mantissa * 2^exponent, the
// mantissa in [0.5, 1) in magnitude, or zero. Every operation is a sequence
// of exact IEEE double operations and one rounding, so its results are the
// same bits on every machine.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

namespace zentrovia::deep {

struct FloatExp {
  double mantissa = 0.0;
  int64_t exponent = 0;
};

// frexp's result, read from the bits where the mantissa is a normal double
// (always, but for zero, in the operations below).
inline FloatExp Normalized(double mantissa, int64_t exponent) {
  if (mantissa == 0.0) return {};
  constexpr uint64_t kExponentBits = uint64_t{0x7FF} << 52;
  const auto bits = std::bit_cast<uint64_t>(mantissa);
  const auto biased = static_cast<int64_t>((bits & kExponentBits) >> 52);
  if (biased == 0 || biased == 0x7FF) {
    int shift = 0;
    const double m = std::frexp(mantissa, &shift);  // exact
    return {m, exponent + shift};
  }
  return {std::bit_cast<double>((bits & ~kExponentBits) | (uint64_t{1022} << 52)),
          exponent + biased - 1022};
}

// 2^-gap for a gap of 0 to 60, exactly.
inline double PowerOfTwoBelow(int64_t gap) {
  return std::bit_cast<double>(static_cast<uint64_t>(1023 - gap) << 52);
}

inline FloatExp FromDouble(double value) { return Normalized(value, 0); }

// Rounded to a double: zero below the subnormals, infinite above the range.
inline double ToDouble(FloatExp x) {
  if (x.mantissa == 0.0) return 0.0;
  if (x.exponent < -1100) return x.mantissa * 0.0;  // a signed zero
  if (x.exponent > 1100) return x.mantissa * HUGE_VAL;
  return std::ldexp(x.mantissa, static_cast<int>(x.exponent));
}

inline FloatExp operator*(FloatExp a, FloatExp b) {
  // The product of two mantissas lies in [0.25, 1): exact exponents, one
  // rounding.
  return Normalized(a.mantissa * b.mantissa, a.exponent + b.exponent);
}

inline FloatExp operator+(FloatExp a, FloatExp b) {
  if (a.mantissa == 0.0) return b;
  if (b.mantissa == 0.0) return a;
  if (a.exponent < b.exponent) {
    const FloatExp t = a;
    a = b;
    b = t;
  }
  const int64_t gap = a.exponent - b.exponent;
  // Beyond 60 binary places the smaller is below half an ulp of the larger
  // and the sum rounds to the larger, as an exact addition would.
  if (gap > 60) return a;
  // A mantissa scaled down by at most 60 places stays normal: exact.
  return Normalized(a.mantissa + b.mantissa * PowerOfTwoBelow(gap), a.exponent);
}

inline FloatExp operator-(FloatExp a) { return {-a.mantissa, a.exponent}; }
inline FloatExp operator-(FloatExp a, FloatExp b) { return a + -b; }

inline FloatExp Twice(FloatExp a) {
  return a.mantissa == 0.0 ? a : FloatExp{a.mantissa, a.exponent + 1};
}

// |a| < |b|.
inline bool MagnitudeLess(FloatExp a, FloatExp b) {
  if (b.mantissa == 0.0) return false;
  if (a.mantissa == 0.0) return true;
  if (a.exponent != b.exponent) return a.exponent < b.exponent;
  return std::fabs(a.mantissa) < std::fabs(b.mantissa);
}

}  // namespace zentrovia::deep
