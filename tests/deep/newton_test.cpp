// The landmarks the agreement test's views are centred on: Newton's method
// reaches the right points and its checks turn away the wrong ones.
#include "newton.h"

#include <gtest/gtest.h>

#include <string>

namespace zentrovia::deep {
namespace {

constexpr mpfr_prec_t kPrecision = 300;

// |a - b| in units of |scale|, as log2.
double LogTwoOfDistance(const MpfrComplex& a, const MpfrComplex& b, const MpfrComplex& scale) {
  MpfrComplex d(a.precision());
  Add(a, b, -1, d);
  return LogTwoOfModulus(d) - LogTwoOfModulus(scale);
}

// The value of c^3 + 2c^2 + 2c + 2 at c, which is z_3 + z_2 there: zero at
// both Misiurewicz points of pre-period 3 and period 1.
void CubicAt(const MpfrComplex& c, MpfrComplex& value) {
  MpfrComplex t(c.precision()), two(c.precision());
  SetText(two, "2", "0");
  Add(c, two, 1, t);      // c + 2
  Multiply(t, c, t);      // c^2 + 2c
  Add(t, two, 1, t);      // c^2 + 2c + 2
  Multiply(t, c, t);      // c^3 + 2c^2 + 2c
  Add(t, two, 1, value);  // + 2
}

TEST(Newton, MisiurewiczPoints) {
  struct Case {
    int k, p;
    const char* x;
    const char* y;
    const char* failure;  // nullptr: found
  } const cases[] = {
      {2, 1, "-1.9", "0.1", nullptr},      // -2
      {2, 2, "0.1", "0.9", nullptr},       // i
      {3, 1, "-1.5", "0", nullptr},        // the real root of the cubic
      {3, 1, "-0.228", "1.115", nullptr},  // a complex one
      {4, 1, "-0.101", "0.956", nullptr},
      {24, 1, "-0.7757", "0.1365", nullptr},
      {4, 3, "-0.1", "0.65", "pre-period"},  // Newton lands on the period-3 nucleus
      {24, 2, "-0.7757", "0.1365", "period is 1"},
      {0, 1, "0", "0", "positive"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.k) + "," + std::to_string(c.p) + " from " + c.x + " " + c.y);
    MpfrComplex point(kPrecision);
    SetText(point, c.x, c.y);
    const ::testing::AssertionResult found = FindMisiurewicz(c.k, c.p, point);
    if (c.failure) {
      EXPECT_FALSE(found);
      EXPECT_NE(std::string(found.message()).find(c.failure), std::string::npos) << found.message();
      continue;
    }
    ASSERT_TRUE(found);
    // The orbit itself, read off afresh: periodic from step k on.
    const Orbit orbit(point, c.k + 2 * c.p, kPrecision + 64);
    EXPECT_TRUE(SameToBits(orbit, c.k + 2 * c.p, c.k, kPrecision - 24));
    EXPECT_FALSE(SameToBits(orbit, c.k - 1 + c.p, c.k - 1, 64));
  }
  MpfrComplex minusTwo(kPrecision), i(kPrecision), expected(kPrecision);
  SetText(minusTwo, "-1.9", "0.1");
  SetText(i, "0.1", "0.9");
  ASSERT_TRUE(FindMisiurewicz(2, 1, minusTwo));
  ASSERT_TRUE(FindMisiurewicz(2, 2, i));
  SetText(expected, "-2", "0");
  EXPECT_LT(LogTwoOfDistance(minusTwo, expected, expected), -(kPrecision - 8));
  SetText(expected, "0", "1");
  EXPECT_LT(LogTwoOfDistance(i, expected, expected), -(kPrecision - 8));
  for (const char* x : {"-1.5", "-0.228"}) {
    MpfrComplex point(kPrecision), value(kPrecision);
    SetText(point, x, x[1] == '1' ? "0" : "1.115");
    ASSERT_TRUE(FindMisiurewicz(3, 1, point));
    CubicAt(point, value);
    EXPECT_LT(LogTwoOfModulus(value), -(kPrecision - 8)) << x;
  }
}

TEST(Newton, NucleiAndMinibrots) {
  // The real minibrot of period 3: nucleus a root of c^3 + 2c^2 + c + 1,
  // cusp at -7/4, its period-2 bulb around the nucleus of period 6 there.
  MpfrComplex nucleus(kPrecision), size(kPrecision), at(kPrecision), expected(kPrecision);
  SetText(nucleus, "-1.76", "0.01");
  ASSERT_EQ(ClosestApproach(nucleus, 5), 3);  // inside, multiples of 3 come closer
  ASSERT_TRUE(FindNucleus(3, nucleus));
  SetText(expected, "-1.7548776662466927600495088963585286918946", "0");
  EXPECT_LT(LogTwoOfDistance(nucleus, expected, expected), -130);
  MinibrotSize(nucleus, 3, size);
  SetText(at, "0.25", "0");
  Multiply(size, at, at);
  Add(nucleus, at, 1, at);
  SetText(expected, "-1.75", "0");
  EXPECT_LT(LogTwoOfDistance(at, expected, size), -6);  // within 1/64 of its size

  // A period that divides into a smaller one is turned away.
  MpfrComplex rabbit(kPrecision);
  SetText(rabbit, "-0.12", "0.74");
  const ::testing::AssertionResult six = FindNucleus(6, rabbit);
  EXPECT_FALSE(six);
  EXPECT_NE(std::string(six.message()).find("period is 3"), std::string::npos) << six.message();

  // A deep minibrot of period 116 by the junction: Newton's method from
  // where its size puts the period-2 bulb finds the nucleus of period 232
  // there, which checks the size's length and its turn.
  MpfrComplex junction(kPrecision), offset(kPrecision), deep(kPrecision), deepSize(kPrecision),
      bulb(kPrecision);
  SetText(junction, "-0.101", "0.956");
  ASSERT_TRUE(FindMisiurewicz(4, 1, junction));
  SetText(offset, "0", "1e-15");
  Add(junction, offset, 1, deep);
  ASSERT_EQ(ClosestApproach(deep, 500), 116);
  ASSERT_TRUE(FindNucleus(116, deep));
  MinibrotSize(deep, 116, deepSize);
  MpfrComplex estimate(kPrecision);
  Add(deep, deepSize, -1, estimate);
  Add(deep, deepSize, -1, bulb);
  ASSERT_TRUE(FindNucleus(232, bulb));
  EXPECT_LT(LogTwoOfDistance(bulb, estimate, deepSize), -20);  // deep, the copy is near exact
}

}  // namespace
}  // namespace zentrovia::deep
