// A reference point given with the picture (a film's target) instead of the
// view's centre: agreement with the plain iteration, and orbits kept from one
// picture to the next giving the bits each picture computes alone.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "deep/deep_picture.h"
#include "deep_support.h"

namespace zentrovia::deep {
namespace {

struct ReferenceCase {
  const char* name;
  const char* centreX;
  const char* centreY;
  int widthExponent;
  uint32_t width, height, adder;
  const char* referenceX;  // away from the centre, often outside the view
  const char* referenceY;
};

DeepReference ReferenceAt(const char* x, const char* y, mpfr_prec_t precision) {
  DeepReference reference;
  reference.precision = precision;
  const std::string xs(x), ys(y);
  ExactRealFromText(std::u16string(xs.begin(), xs.end()), reference.x);
  ExactRealFromText(std::u16string(ys.begin(), ys.end()), reference.y);
  return reference;
}

TEST(SharedReference, AgreesWithThePlainIteration) {
  const ReferenceCase cases[] = {
      // A film's shallow frame around its deep target, 10^-4 away.
      {"shallow_frame", "-0.1011", "0.9563", 3, 31, 23, 4384, "-0.10109636384562216",
       "0.95628651080914150"},
      // A deep frame beside its target: the reference lies outside the view.
      {"beside_target", "0.000000000000000000000000000002", "1", 30, 25, 19, 100, "0", "1"},
      // The reference escapes early while the view's pixels do not.
      {"escaping_reference", "-0.75", "0.05", 1, 23, 17, 4384, "-0.75", "0.2"},
  };
  for (const ReferenceCase& c : cases) {
    SCOPED_TRACE(c.name);
    const DeepView view = MakeView(ViewAround(c.centreX, c.centreY, c.widthExponent, c.width,
                                              c.height), c.width, c.height);
    const DeepReference reference =
        ReferenceAt(c.referenceX, c.referenceY, WorkingPrecision(view) + 32);
    const DeepPicture engine(view, c.adder, DeepMethod::kPerturbation, 0, &reference);
    const DeepPicture plain(view, c.adder, DeepMethod::kPlain, 0);
    const DeepPicture finer(view, c.adder, DeepMethod::kPlain, 64);
    uint64_t certain = 0, agreeing = 0;
    for (uint32_t i = 0; i < c.width; ++i) {
      for (uint32_t h = 0; h < c.height; ++h) {
        const uint64_t a = plain.Steps(i, h);
        if (a != finer.Steps(i, h)) continue;
        ++certain;
        if (engine.Steps(i, h) == a) ++agreeing;
      }
    }
    EXPECT_GE(certain * 10, uint64_t{c.width} * c.height * 9);
    EXPECT_GE(agreeing * 1000, certain * 999) << agreeing << " of " << certain;
  }
}

TEST(SharedReference, KeptOrbitsGiveEachPicturesOwnBits) {
  const DeepView view = MakeView(ViewAround("0.000000000000000000000000000002", "1", 30, 17, 13), 17, 13);
  const DeepReference reference = ReferenceAt("0", "1", WorkingPrecision(view) + 8);
  OrbitCache cache;
  // Bounds 3826, then 167771 (a longer orbit is computed), then 797 (the
  // kept one serves).
  const struct {
    uint32_t adder;
    bool computed;
  } order[] = {{4384, true}, {100, true}, {21042, false}, {4384, false}};
  for (const auto& step : order) {
    SCOPED_TRACE(step.adder);
    const DeepPicture alone(view, step.adder, DeepMethod::kPerturbation, 0, &reference);
    const DeepPicture kept(view, step.adder, DeepMethod::kPerturbation, 0, &reference, &cache);
    EXPECT_EQ(kept.orbitComputed(), step.computed);
    for (uint32_t i = 0; i < 17; ++i)
      for (uint32_t h = 0; h < 13; ++h) ASSERT_EQ(kept.Steps(i, h), alone.Steps(i, h)) << i << "," << h;
    std::vector<uint32_t> a(17 * 13), b(17 * 13);
    const PixelSurface sa{reinterpret_cast<uint8_t*>(a.data()), 17 * 4, 17, 13};
    const PixelSurface sb{reinterpret_cast<uint8_t*>(b.data()), 17 * 4, 17, 13};
    alone.DrawRows(sa, 0, 13);
    kept.DrawRows(sb, 0, 13);
    EXPECT_EQ(a, b);
  }
}

}  // namespace
}  // namespace zentrovia::deep
