// The perturbation engine against the plain MPFR iteration of every pixel's
// own orbit, on a table of views from 10^-5 to 10^-1000 wide: around
// Misiurewicz points and on the edges of deep minibrots found by Newton's
// method, and around centres that escape early or never.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "deep/deep_picture.h"
#include "deep/plain_deep.h"
#include "deep_support.h"
#include "newton.h"

namespace zentrovia::deep {
namespace {

// Where a view's centre lies.
struct Centre {
  enum Kind { kPoint, kMisiurewicz, kMinibrot } kind;
  const char* x;  // kPoint: the point; otherwise the Misiurewicz point's guess
  const char* y;
  int preperiod = 0, period = 0;  // of the Misiurewicz point
  // kMinibrot: the nucleus is found from the Misiurewicz point plus (dx,
  // dy), whose orbit comes closest to 0 at step `nucleusPeriod`, and the
  // centre is the nucleus plus its minibrot's size times `at` (a point of
  // the whole set's picture: 0.25 its cusp, -1 its period-2 bulb).
  const char* dx = nullptr;
  const char* dy = nullptr;
  int nucleusPeriod = 0;
  double atX = 0.0, atY = 0.0;
};

constexpr Centre Point(const char* x, const char* y) { return {Centre::kPoint, x, y}; }

constexpr Centre Misiurewicz(int preperiod, int period, const char* x, const char* y) {
  return {Centre::kMisiurewicz, x, y, preperiod, period};
}

constexpr Centre OnMinibrot(Centre misiurewicz, const char* dx, const char* dy, int nucleusPeriod,
                            double atX, double atY) {
  Centre centre = misiurewicz;
  centre.kind = Centre::kMinibrot;
  centre.dx = dx;
  centre.dy = dy;
  centre.nucleusPeriod = nucleusPeriod;
  centre.atX = atX;
  centre.atY = atY;
  return centre;
}

// The cardioid's edge at angle 1 of the whole set's picture,
// e^i/2 - e^2i/4: a minibrot's view there is part inside, part outside.
constexpr double kEdgeX = 0.37420, kEdgeY = 0.19344;

// What a view must show besides the agreement, of its certain pixels.
enum class Shape {
  kAny,
  kInsideAndOutside,       // 10 % or more reach the bound, and 10 % escape
  kReferenceEscapesFirst,  // a fifth run twice as long as the reference
};

struct ViewCase {
  const char* name;
  Centre centre;
  const char* width;  // the view's width, a decimal text
  uint32_t columns, rows;
  uint32_t adder;
  // The plain iteration stops after this many steps (0: at the engine's
  // bound); pixels that reach it at either precision are left out.
  uint64_t plainCap = 0;
  Shape shape = Shape::kAny;
};

// The view's centre, at the precision `centre` has.
void FindCentre(const Centre& c, MpfrComplex& centre) {
  const mpfr_prec_t precision = centre.precision();
  SetText(centre, c.x, c.y);
  if (c.kind == Centre::kPoint) return;
  ASSERT_TRUE(FindMisiurewicz(c.preperiod, c.period, centre));
  if (c.kind == Centre::kMisiurewicz) return;
  MpfrComplex nucleus(precision), size(precision), offset(precision);
  SetText(offset, c.dx, c.dy);
  Add(centre, offset, 1, nucleus);
  ASSERT_EQ(ClosestApproach(nucleus, 4 * c.nucleusPeriod), c.nucleusPeriod);
  ASSERT_TRUE(FindNucleus(c.nucleusPeriod, nucleus));
  MinibrotSize(nucleus, c.nucleusPeriod, size);
  mpfr_set_d(offset.re.get(), c.atX, MPFR_RNDN);
  mpfr_set_d(offset.im.get(), c.atY, MPFR_RNDN);
  Multiply(size, offset, offset);
  Add(nucleus, offset, 1, centre);
}

// Every pixel's steps by the plain iteration at the working precision plus
// `extraBits`, at most `bound` of them.
std::vector<uint64_t> PlainPixels(const DeepView& view, uint64_t bound, mpfr_prec_t extraBits) {
  const GridAxis columns(view.x0, view.x1, view.width);
  const GridAxis rows(view.y1, view.y0, view.height);
  const mpfr_prec_t precision = WorkingPrecision(view) + extraBits;
  MpfrValue cx(precision), cy(precision);
  std::vector<uint64_t> steps(size_t{view.width} * view.height);
  for (uint32_t i = 0; i < view.width; ++i) {
    columns.Point(i, cx.get());
    for (uint32_t h = 0; h < view.height; ++h) {
      rows.Point(h, cy.get());
      steps[size_t{i} * view.height + h] = PlainSteps(cx.get(), cy.get(), bound, precision);
    }
  }
  return steps;
}

// The pixels where the plain iteration gives the same steps at the working
// precision and 64 bits beyond it are certain; the engine must agree on
// 99.9 % of them.
void ExpectAgreement(const ViewCase& c) {
  MpfrValue width(64);
  mpfr_set_str(width.get(), c.width, 10, MPFR_RNDN);
  MpfrComplex centre(std::max<long>(-mpfr_get_exp(width.get()), 0) + 128);
  FindCentre(c.centre, centre);
  if (::testing::Test::HasFatalFailure()) return;
  const DeepView view =
      MakeView(ViewAround(centre.re.get(), centre.im.get(), width.get(), c.columns, c.rows),
               c.columns, c.rows);
  const DeepPicture engine(view, c.adder, DeepMethod::kPerturbation);
  const uint64_t bound = DeepCourse(c.adder).bound();

  std::vector<uint64_t> plain, finer;
  if (c.plainCap == 0) {
    const DeepPicture plainPicture(view, c.adder, DeepMethod::kPlain, 0);
    const DeepPicture finerPicture(view, c.adder, DeepMethod::kPlain, 64);
    for (uint32_t i = 0; i < c.columns; ++i) {
      for (uint32_t h = 0; h < c.rows; ++h) {
        plain.push_back(plainPicture.Steps(i, h));
        finer.push_back(finerPicture.Steps(i, h));
      }
    }
  } else {
    plain = PlainPixels(view, c.plainCap, 0);
    finer = PlainPixels(view, c.plainCap, 64);
  }

  const uint64_t referenceSteps = engine.orbit().points.size() - 1;
  uint64_t measured = 0, certain = 0, agreeing = 0, steps = 0, inside = 0, pastReference = 0;
  for (uint32_t i = 0; i < c.columns; ++i) {
    for (uint32_t h = 0; h < c.rows; ++h) {
      const uint64_t a = plain[size_t{i} * c.rows + h];
      if (c.plainCap != 0 && (a == c.plainCap || finer[size_t{i} * c.rows + h] == c.plainCap))
        continue;
      ++measured;
      if (a != finer[size_t{i} * c.rows + h]) continue;
      ++certain;
      steps += a;
      if (a == bound) ++inside;
      if (a > 2 * referenceSteps) ++pastReference;
      if (engine.Steps(i, h) == a) ++agreeing;
    }
  }
  const uint64_t pixels = uint64_t{c.columns} * c.rows;
  std::printf(
      "%-32s %-7s %3u x %-3u adder %-5u certain %4llu of %4llu  agree %6.2f %%  mean steps %5llu"
      "  inside %4llu  reference %llu\n",
      c.name, c.width, c.columns, c.rows, c.adder, static_cast<unsigned long long>(certain),
      static_cast<unsigned long long>(measured), certain ? 100.0 * agreeing / certain : 0.0,
      static_cast<unsigned long long>(certain ? steps / certain : 0),
      static_cast<unsigned long long>(inside), static_cast<unsigned long long>(referenceSteps));
  EXPECT_GE(measured * 2, pixels) << c.name << ": most pixels run past the plain side's cap";
  EXPECT_GE(certain * 10, measured * 9) << c.name << ": too few certain pixels to measure";
  EXPECT_GE(agreeing * 1000, certain * 999) << c.name;
  if (c.shape == Shape::kInsideAndOutside) {
    EXPECT_GE(inside * 10, certain) << c.name << ": too little of the minibrot in view";
    EXPECT_GE((certain - inside) * 10, certain) << c.name << ": too little outside";
  }
  if (c.shape == Shape::kReferenceEscapesFirst) {
    EXPECT_LT(referenceSteps, bound) << c.name << ": the reference does not escape";
    EXPECT_GE(pastReference * 5, certain) << c.name << ": few pixels outlast the reference";
  }
}

// A failing case is named by its name alone.
void PrintTo(const ViewCase& c, std::ostream* out) { *out << c.name; }

class Agreement : public ::testing::TestWithParam<ViewCase> {};

TEST_P(Agreement, WithThePlainIteration) { ExpectAgreement(GetParam()); }

// The landmarks' guesses: Newton's method takes them to the points.
constexpr Centre kI = Point("0", "1");
constexpr Centre kMinusTwo = Point("-2", "0");
constexpr Centre kTip = Misiurewicz(3, 1, "-0.228", "1.115");       // a filament's end
constexpr Centre kJunction = Misiurewicz(4, 1, "-0.101", "0.956");  // three branches meet
constexpr Centre kTwig = Misiurewicz(4, 2, "-0.152", "1.103");
constexpr Centre kCluster = Misiurewicz(5, 3, "0.165", "0.630");
constexpr Centre kSeahorse = Misiurewicz(24, 1, "-0.7757", "0.1365");  // a double spiral

INSTANTIATE_TEST_SUITE_P(
    Views, Agreement,
    ::testing::Values(
        ViewCase{"misiurewicz_i_1e-5", kI, "1e-5", 41, 31, 100},
        ViewCase{"misiurewicz_i_1e-30", kI, "1e-30", 31, 23, 7},
        ViewCase{"misiurewicz_minus2_1e-40", kMinusTwo, "1e-40", 31, 23, 4384},
        ViewCase{"junction_1e-10", kJunction, "1e-10", 33, 25, 100},
        ViewCase{"seahorse_spiral_1e-20", kSeahorse, "1e-20", 25, 19, 4384},
        ViewCase{"cluster_1e-50", kCluster, "1e-50", 17, 27, 7},
        ViewCase{"twig_1e-100", kTwig, "1e-100", 27, 15, 21042},
        ViewCase{"tip_1e-300", kTip, "1e-300", 21, 15, 21042},
        // Pixel steps of 5e-332, below a double's normal range.
        ViewCase{"tip_1e-330", kTip, "1e-330", 19, 13, 21042},
        // Every pixel here outlasts the preset's bound of 797 steps.
        ViewCase{"misiurewicz_i_1e-300", kI, "1e-300", 21, 15, 21042},
        ViewCase{"misiurewicz_i_1e-1000", kI, "1e-1000", 15, 11, 4384},
        // The minibrots of period 116 (size 4e-30) by the junction and 155
        // (size 8e-151) by the tip, their cardioids' edge across the view.
        ViewCase{"minibrot_116_edge_1e-30",
                 OnMinibrot(kJunction, "0", "1e-15", 116, kEdgeX, kEdgeY), "1e-30", 25, 19, 4384, 0,
                 Shape::kInsideAndOutside},
        ViewCase{"minibrot_155_edge_2e-151", OnMinibrot(kTip, "-1e-75", "0", 155, kEdgeX, kEdgeY),
                 "2e-151", 19, 13, 4384, 0, Shape::kInsideAndOutside},
        ViewCase{"centre_escapes_early_1e-20", Point("0.4", "0.3"), "1e-20", 31, 23, 100},
        ViewCase{"centre_inside_1e-20", Point("-0.1", "0.1"), "1e-20", 23, 17, 4384},
        // The reference escapes after a few dozen steps; pixels of the
        // cardioid and the bulb run to their bound by rebasing.
        ViewCase{"reference_escapes_first_0.2", Point("-0.75", "0.05"), "0.2", 31, 23, 4384, 0,
                 Shape::kReferenceEscapesFirst},
        // Half a size from the cusp of the minibrot of period 116: the
        // reference escapes after ten of its periods, the minibrot's pixels
        // run to the bound by rebasing. With adder 1 they would run
        // 16,777,214 steps: the plain side stops at 20,000 and leaves them
        // out.
        ViewCase{"minibrot_116_beside_1e-29", OnMinibrot(kJunction, "0", "1e-15", 116, 0.5, 0.0),
                 "1e-29", 23, 17, 4384, 0, Shape::kReferenceEscapesFirst},
        ViewCase{"minibrot_116_beside_1e-29_capped",
                 OnMinibrot(kJunction, "0", "1e-15", 116, 0.5, 0.0), "1e-29", 23, 17, 1, 20000}),
    [](const ::testing::TestParamInfo<ViewCase>& info) {
      std::string name = info.param.name;
      for (char& ch : name)
        if (ch == '-' || ch == '.') ch = '_';
      return name;
    });

}  // namespace
}  // namespace zentrovia::deep
