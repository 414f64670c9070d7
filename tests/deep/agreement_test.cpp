// The perturbation engine against the plain MPFR iteration of every pixel's
// own orbit, on a table of views from 10^-5 to 10^-1000 wide.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "deep/deep_picture.h"
#include "deep_support.h"

namespace zentrovia::deep {
namespace {

struct ViewCase {
  const char* name;
  const char* centreX;
  const char* centreY;
  int widthExponent;  // the view is 10^-widthExponent wide
  uint32_t width, height;
  uint32_t adder;
};

// The pixels where the plain iteration gives the same steps at the working
// precision and 64 bits beyond it are certain; the engine must agree on
// 99.9 % of them.
void ExpectAgreement(const ViewCase& c) {
  const DeepView view =
      MakeView(ViewAround(c.centreX, c.centreY, c.widthExponent, c.width, c.height), c.width,
               c.height);
  const DeepPicture engine(view, c.adder, DeepMethod::kPerturbation);
  const DeepPicture plain(view, c.adder, DeepMethod::kPlain, 0);
  const DeepPicture finer(view, c.adder, DeepMethod::kPlain, 64);
  uint64_t certain = 0, agreeing = 0, steps = 0;
  for (uint32_t i = 0; i < c.width; ++i) {
    for (uint32_t h = 0; h < c.height; ++h) {
      const uint64_t a = plain.Steps(i, h);
      if (a != finer.Steps(i, h)) continue;
      ++certain;
      steps += a;
      if (engine.Steps(i, h) == a) ++agreeing;
    }
  }
  const uint64_t pixels = uint64_t{c.width} * c.height;
  std::printf("%-34s %5u x %-4u adder %-6u certain %5llu of %5llu  agree %6.2f %%  mean steps %llu\n",
              c.name, c.width, c.height, c.adder, static_cast<unsigned long long>(certain),
              static_cast<unsigned long long>(pixels), 100.0 * agreeing / certain,
              static_cast<unsigned long long>(steps / certain));
  EXPECT_GE(certain * 10, pixels * 9) << c.name << ": too few certain pixels to measure";
  EXPECT_GE(agreeing * 1000, certain * 999) << c.name;
}

class Agreement : public ::testing::TestWithParam<ViewCase> {};

TEST_P(Agreement, WithThePlainIteration) { ExpectAgreement(GetParam()); }

INSTANTIATE_TEST_SUITE_P(
    Views, Agreement,
    ::testing::Values(
        ViewCase{"misiurewicz_i_1e-5", "0", "1", 5, 41, 31, 100},
        ViewCase{"misiurewicz_i_1e-30", "0", "1", 30, 31, 23, 7},
        ViewCase{"misiurewicz_minus2_1e-40", "-2", "0", 40, 31, 23, 4384},
        ViewCase{"centre_escapes_early_1e-20", "0.4", "0.3", 20, 31, 23, 100},
        ViewCase{"centre_inside_1e-20", "-0.1", "0.1", 20, 23, 17, 4384},
        // The reference escapes after a few dozen steps; pixels of the
        // cardioid and the bulb run to their bound by rebasing.
        ViewCase{"reference_escapes_first_0.2", "-0.75", "0.05", 1, 31, 23, 4384},
        ViewCase{"misiurewicz_i_1e-300", "0", "1", 300, 21, 15, 21042},
        ViewCase{"misiurewicz_i_1e-1000", "0", "1", 1000, 15, 11, 4384}),
    [](const ::testing::TestParamInfo<ViewCase>& info) {
      std::string name = info.param.name;
      for (char& ch : name)
        if (ch == '-' || ch == '.') ch = '_';
      return name;
    });

}  // namespace
}  // namespace zentrovia::deep
