// Doubles with an exponent of their own: each operation is the correctly
// rounded result at the value's scale, the same as a double's wherever a
// double holds the operands and result.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>

#include "deep/float_exp.h"

namespace zentrovia::deep {
namespace {

double Random(std::mt19937_64& random) {
  // Any sign, mantissa and an exponent within +-200.
  const double mantissa = std::ldexp(static_cast<double>(random() >> 11), -53) + 0.5;
  const int exponent = static_cast<int>(random() % 401) - 200;
  return std::ldexp(random() % 2 ? mantissa : -mantissa, exponent);
}

TEST(FloatExp, OperationsAreTheDoublesWhereADoubleHoldsThem) {
  std::mt19937_64 random(7);
  for (int k = 0; k < 200000; ++k) {
    const double a = Random(random), b = k % 7 == 0 ? -a * 0.75 : Random(random);
    const auto same = [](FloatExp x, double y) {
      return std::bit_cast<uint64_t>(ToDouble(x)) == std::bit_cast<uint64_t>(y);
    };
    ASSERT_TRUE(same(FromDouble(a) + FromDouble(b), a + b)) << a << " " << b;
    ASSERT_TRUE(same(FromDouble(a) - FromDouble(b), a - b)) << a << " " << b;
    ASSERT_TRUE(same(FromDouble(a) * FromDouble(b), a * b)) << a << " " << b;
    ASSERT_TRUE(same(Twice(FromDouble(a)), a + a));
    ASSERT_EQ(MagnitudeLess(FromDouble(a), FromDouble(b)), std::fabs(a) < std::fabs(b));
  }
}

TEST(FloatExp, KeepsValuesFarBeyondADoublesRange) {
  FloatExp tiny = FromDouble(0.75);
  tiny.exponent = -5000;
  const FloatExp square = tiny * tiny;  // 0.5625 * 2^-10000
  EXPECT_EQ(square.mantissa, 0.5625);
  EXPECT_EQ(square.exponent, -10000);
  EXPECT_EQ(ToDouble(square), 0.0);
  // A far smaller addend leaves the sum as it is; a near one counts.
  FloatExp near = tiny;
  near.exponent -= 52;
  EXPECT_EQ((tiny + square).mantissa, 0.75);
  EXPECT_EQ((tiny + near).mantissa, 0.75 + std::ldexp(0.75, -52));
  EXPECT_EQ((tiny - tiny).mantissa, 0.0);
  EXPECT_TRUE(MagnitudeLess(square, tiny));
}

}  // namespace
}  // namespace zentrovia::deep
