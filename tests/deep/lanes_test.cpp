// The vector lanes against the scalar perturbation, pixel for pixel, on
// every instruction set the processor and the build offer.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "deep/deep_picture.h"
#include "deep/vector/perturb_lanes.h"
#include "deep_support.h"
#include "hwy/targets.h"

namespace zentrovia::deep {
namespace {

struct LaneCase {
  const char* centreX;
  const char* centreY;
  int widthExponent;
  uint32_t width, height, adder;
};

TEST(DeepLanes, EveryTargetGivesTheScalarPixels) {
  const LaneCase cases[] = {
      {"0", "1", 5, 37, 29, 100},          // short orbits, many refills
      {"-0.75", "0.05", 1, 23, 19, 4384},  // rebasing at the reference's end
      {"-2", "0", 40, 31, 23, 4384},       // orbits along the escape radius
      {"-0.1", "0.1", 20, 9, 7, 4384},     // every pixel to its bound
      {"0", "1", 30, 17, 13, 16777215},    // no step at all
  };
  const std::vector<int64_t> targets = hwy::SupportedAndGeneratedTargets();
  ASSERT_FALSE(targets.empty());
  for (const LaneCase& c : cases) {
    SCOPED_TRACE(c.centreX);
    const DeepView view = MakeView(ViewAround(c.centreX, c.centreY, c.widthExponent, c.width,
                                              c.height), c.width, c.height);
    const DeepPicture picture(view, c.adder, DeepMethod::kPerturbation);
    ASSERT_FALSE(picture.wideDifferences());
    std::vector<uint32_t> expected(uint64_t{c.width} * c.height);
    uint64_t expectedSteps = 0;
    for (uint32_t h = 0; h < c.height; ++h) {
      for (uint32_t i = 0; i < c.width; ++i) {
        const uint64_t steps = picture.Steps(i, h);
        expectedSteps += steps;
        expected[uint64_t{h} * c.width + i] = 0xFF000000u + picture.Index(steps);
      }
    }
    for (int64_t target : targets) {
      SCOPED_TRACE(hwy::TargetName(target));
      hwy::SetSupportedTargetsForTest(target);
      ASSERT_EQ(PerturbTarget(), target);
      // Rows in two bands, the second starting inside the picture.
      std::vector<uint32_t> pixels(expected.size(), 0);
      uint64_t steps = 0;
      const uint32_t split = c.height / 2;
      for (const auto& [first, rows] : {std::pair{0u, split}, std::pair{split, c.height - split}}) {
        const PixelSurface surface{reinterpret_cast<uint8_t*>(pixels.data() + uint64_t{first} * c.width),
                                   static_cast<std::ptrdiff_t>(c.width) * 4, c.width, rows};
        steps += picture.DrawRows(surface, first, rows);
      }
      EXPECT_EQ(pixels, expected);
      EXPECT_EQ(steps, expectedSteps);
    }
    hwy::SetSupportedTargetsForTest(0);
  }
}

}  // namespace
}  // namespace zentrovia::deep
