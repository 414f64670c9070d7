// The three kernels: known pixels, whole-picture counts, the colour rules and
// the step cap.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>

#include "fast/fast_engine.h"
#include "reference/kernels.h"
#include "reference/painter.h"
#include "test_support.h"

namespace zentrovia::testing {
namespace {

// Builds one picture per fractal kind (500×608, 600×789 and 600×600) and a painter over all three;
// the painter is declared last because members are built in declaration order, so the pictures and
// pump it is handed already exist when it is constructed.
struct Canvas {
  std::vector<std::string> log;
  TestPicture image1{500, 608, "Image1", nullptr};
  TestPicture image2{600, 789, "Image2", nullptr};
  TestPicture image3{600, 600, "Image3", nullptr};
  ScriptedPump pump;
  FractalPainter painter{{&image1, &image2, &image3}, pump};

  // Maps Mandelbrot to image1 and Julia to image2; every other kind, Dragon here, falls to image3,
  // so whole-picture counts are 304000, 473400 and 360000 pixels respectively.
  TestPicture& Of(FractalKind k) {
    return k == FractalKind::Mandelbrot ? image1 : k == FractalKind::Julia ? image2 : image3;
  }
};

using Field = FieldText;

// One expected 32-bit pixel word at a given column and row after a draw whose preset texts are
// altered by fields; what becomes the test name.
struct PixelCase {
  const char* what;
  FractalKind kind;
  std::vector<Field> fields;  // changes to the preset texts
  uint32_t column, row;
  uint32_t color;
};

// Joins the shared draw fixture with gtest's value parameter so each PixelCase runs as its own
// test.
class KernelPixels : public DrawParamsTest, public ::testing::WithParamInterface<PixelCase> {};

constexpr auto M = FractalKind::Mandelbrot;
constexpr auto J = FractalKind::Julia;
constexpr auto D = FractalKind::Dragon;

// Blanks the five Mandelbrot texts at once; every case labelled fallback, pixel or whole picture,
// uses this set.
const std::vector<Field> kMandelbrotFallbacks{
    {"X0", u""}, {"X1", u""}, {"Y0", u""}, {"Y1", u""}, {"adderEd", u""}};

// Each case draws one fractal and checks a single pixel; the cases with the same adder but
// different values (48 and -1, or -1 and 16777215) expect identical words, so they pin down adders
// that the kernels treat alike.
INSTANTIATE_TEST_SUITE_P(
    Known, KernelPixels,
    ::testing::Values(
        PixelCase{"preset 0,0", M, {}, 0, 0, 0xFF21B682},
        PixelCase{"preset 250,304", M, {}, 250, 304, 0xFF42766E},
        PixelCase{"preset 499,607", M, {}, 499, 607, 0xFF1A01D2},
        PixelCase{"preset 400,500", M, {}, 400, 500, 0xFF7ED326},
        PixelCase{"preset cap 240,200", M, {}, 240, 200, 0xFFFFE5AA},
        // Depends on the accumulated abscissa and ordinate.
        PixelCase{"preset cap 175,42", M, {}, 175, 42, 0xFFFFE5AA},
        // The lagging escape test: c outside the circle still takes two steps.
        PixelCase{"fallback 0,0", M, kMandelbrotFallbacks, 0, 0, 0xFF002240},
        PixelCase{"fallback 499,0", M, kMandelbrotFallbacks, 499, 0, 0xFF003360},
        PixelCase{"fallback 100,100", M, kMandelbrotFallbacks, 100, 100, 0xFF004480},
        PixelCase{"fallback cap 250,304", M, kMandelbrotFallbacks, 250, 304, 0xFFFFF040},
        PixelCase{"adder -21042", M, {{"adderEd", u"-21042"}}, 123, 456, 0xFFFFAECD},
        PixelCase{"julia preset 0,0", J, {}, 0, 0, 0xFFFFFFFE},
        PixelCase{"julia preset 300,394", J, {}, 300, 394, 0xFFFFFFFE},
        PixelCase{"julia preset 300,200", J, {}, 300, 200, 0xFF6358DD},
        PixelCase{"julia preset 300,600", J, {}, 300, 600, 0xFF67E839},
        PixelCase{"julia fallback 250,372", J,
                  {{"P", u""}, {"Q", u""}, {"N", u""}, {"Jaddered", u""}}, 250, 372, 0xFF6FC7C4},
        PixelCase{"julia adder 48 0,0", J, {{"Jaddered", u"48"}}, 0, 0, 0xFFAE147B},
        PixelCase{"julia adder -1 0,0", J, {{"Jaddered", u"-1"}}, 0, 0, 0xFFAE147B},
        PixelCase{"julia adder 48 300,394", J, {{"Jaddered", u"48"}}, 300, 394, 0xFF000027},
        PixelCase{"julia adder -1 300,394", J, {{"Jaddered", u"-1"}}, 300, 394, 0xFF000027},
        // Overflow to infinity on the bound path, and an escape after one step.
        PixelCase{"julia huge p 300,394", J, {{"P", u"1000000"}, {"N", u"2"}}, 300, 394, 0xFFFF8001},
        PixelCase{"julia huge p 0,0", J, {{"P", u"1000000"}, {"N", u"2"}}, 0, 0, 0xFFFFFFFE},
        PixelCase{"dragon preset 0,0", D, {}, 0, 0, 0xFFFFFFFF},
        PixelCase{"dragon preset 300,300", D, {}, 300, 300, 0xFF371D3A},
        PixelCase{"dragon preset 300,250", D, {}, 300, 250, 0xFFB6E1EC},
        PixelCase{"dragon adder -1 0,0", D, {{"Daddered", u"-1"}}, 0, 0, 0xFFCCCCCD},
        PixelCase{"dragon adder 16777215 0,0", D, {{"Daddered", u"16777215"}}, 0, 0, 0xFFCCCCCD},
        PixelCase{"dragon adder -1 300,300", D, {{"Daddered", u"-1"}}, 300, 300, 0xFF400000},
        PixelCase{"dragon adder 16777214 0,0", D, {{"Daddered", u"16777214"}}, 0, 0, 0xFF94A396}),
    [](const auto& info) {
      // gtest accepts only letters, digits and underscores in parameter names, so every other
      // character becomes '_': "preset 0,0" turns into "preset_0_0".
      std::string name = info.param.what;
      for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      return name;
    });

// A fresh Canvas per case keeps pictures and painter state from leaking between cases; on mismatch
// the actual word is printed in hex to compare with the table.
TEST_P(KernelPixels, ColorWord) {
  const PixelCase& c = GetParam();
  Canvas canvas;
  canvas.painter.RunDrawCommand(c.kind, TextsWith(c.kind, c.fields));
  EXPECT_EQ(canvas.Of(c.kind).Pixel(c.column, c.row), c.color)
      << std::hex << canvas.Of(c.kind).Pixel(c.column, c.row);
}

// Describes a whole drawn picture: how many pixels hold one colour and, when steps is set, the
// painter's total step count.
struct PictureCase {
  const char* what;
  FractalKind kind;
  std::vector<Field> fields;
  uint32_t color;            // the colour counted
  uint64_t count;            // pixels of that colour
  std::optional<uint64_t> steps;  // steps of the whole picture, where known
};

// Same pattern as KernelPixels: the shared fixture plus a PictureCase parameter.
class WholePicture : public DrawParamsTest, public ::testing::WithParamInterface<PictureCase> {};

INSTANTIATE_TEST_SUITE_P(
    Known, WholePicture,
    ::testing::Values(
        PictureCase{"mandelbrot_preset", M, {}, 0xFFFFE5AA, 1098, 46439442},
        PictureCase{"mandelbrot_fallback", M, kMandelbrotFallbacks, 0xFFFFF040, 59675, 230375003},
        PictureCase{"mandelbrot_adder_16777215", M, {{"adderEd", u"16777215"}}, 0xFF000000, 304000, 0u},
        PictureCase{"mandelbrot_adder_minus1", M, {{"adderEd", u"-1"}}, 0xFF0000FF, 304000, 304000},
        PictureCase{"julia_preset", J, {}, 0xFFFFFFFE, 405968, std::nullopt},
        PictureCase{"julia_fallback", J, {{"P", u""}, {"Q", u""}, {"N", u""}, {"Jaddered", u""}},
                    0xFFFFFFFE, 463556, std::nullopt},
        PictureCase{"julia_N0", J, {{"N", u"0"}}, 0xFF000001, 473400, 0u},
        PictureCase{"julia_adder48_no_escape", J, {{"Jaddered", u"48"}}, 0xFFFFFFFE, 0, 473400},
        PictureCase{"julia_negative_adder_no_escape", J, {{"Jaddered", u"-5"}}, 0xFFFFFFFE, 0, 473400},
        PictureCase{"dragon_preset", D, {}, 0xFFFFFFFF, 327759, std::nullopt},
        PictureCase{"dragon_fallback", D, {{"Pd", u"x"}, {"Qd", u"x"}, {"Daddered", u"x"}},
                    0xFFFFFFFF, 360000, std::nullopt}),
    [](const auto& info) { return std::string(info.param.what); });

// Counts pixels equal to the case colour over the full picture, requires every pixel's top byte to
// be 0xFF, and checks that the painter reports exactly width × height pixels;
// mandelbrot_adder_16777215 expecting 304000 therefore means every one of the 500×608 pixels is
// 0xFF000000.
TEST_P(WholePicture, CountsAndSteps) {
  const PictureCase& c = GetParam();
  Canvas canvas;
  canvas.painter.RunDrawCommand(c.kind, TextsWith(c.kind, c.fields));

  const TestPicture& pic = canvas.Of(c.kind);
  uint64_t count = 0;
  bool allOpaque = true;
  for (uint32_t y = 0; y < pic.Height(); ++y)
    for (uint32_t x = 0; x < pic.Width(); ++x) {
      // The comparison yields a bool, which adds 1 or 0 to the count.
      count += pic.Pixel(x, y) == c.color;
      // The alpha byte is the top 8 bits of the word; one non-opaque pixel turns the flag false
      // for the rest of the loop.
      allOpaque = allOpaque && (pic.Pixel(x, y) >> 24) == 0xFF;
    }
  EXPECT_EQ(count, c.count);
  EXPECT_TRUE(allOpaque);
  // Cases with std::nullopt skip the step check and test only colours and the pixel total.
  if (c.steps) {
    EXPECT_EQ(canvas.painter.stats().steps, *c.steps);
  }
  // Widening Width() to 64 bits before the multiply keeps the product from being formed in 32
  // bits.
  EXPECT_EQ(canvas.painter.stats().pixels, uint64_t{pic.Width()} * pic.Height());
}

// The Mandelbrot adder sets the step cap and the cap colour: N = ceil(16777215/adder) - 1.
TEST(MandelbrotKernel, StepCapAndCapColor) {
  // Worked example for adder 21042: 16777215 / 21042 ≈ 797.3, ceil gives 798, minus 1 gives 797
  // steps, and the cap index 16770474 is 797 × 21042; every listed case keeps index = steps ×
  // adder, down to adder 16777215 with 0 steps and index 0.
  struct Case {
    uint32_t adder, steps, index;
  };
  for (const Case& c : {Case{21042, 797, 16770474}, Case{20593, 814, 16762702},
                        Case{53266, 314, 16725524}, Case{42363, 396, 16775748},
                        Case{26904, 623, 16761192}, Case{4384, 3826, 16773184},
                        Case{1, 16777214, 16777214}, Case{8388608, 1, 8388608},
                        Case{16777214, 1, 16777214}, Case{16777215, 0, 0}}) {
    SCOPED_TRACE(c.adder);
    // Sets up kernel inputs by hand instead of through a draw, with the step cap chosen by
    // StepCapFor exactly as a draw would.
    KernelValues v;
    v.adder = c.adder;
    v.iterLimit = kColorCount;
    v.mxc = kColorCount;
    v.stepCap = StepCapFor(FractalKind::Mandelbrot, v.adder, v.iterLimit, v.mxc);
    // A point inside the set never escapes, so the kernel runs until the bound and reports the cap
    // colour.
    const PixelResult r = MandelbrotPixel(-0.1, 0.1, v);  // inside the set
    EXPECT_EQ(r.steps, c.steps);
    EXPECT_EQ(r.index, c.index);
    // BoundSteps must predict the same count the kernel actually took for that inside point.
    EXPECT_EQ(BoundSteps(FractalKind::Mandelbrot, c.adder, kColorCount, kColorCount), c.steps);
  }
}

// Out-of-range, NaN and infinite inputs all give the int64 minimum; in-range values truncate
// toward zero (-2.9 → -2, -0.0 → 0).
TEST(Truncation, NaNInfinityAndRangeGiveMinimum) {
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  struct Case {
    double v;
    int64_t t;
  };
  // 2^63 as a double is just out of range and gives the minimum, while 9223372036854774784.0, the
  // largest double below 2^63, converts exactly; -2^63 itself maps to the minimum as its own
  // truncation.
  for (const Case& c : {Case{std::nan(""), kMin}, Case{INFINITY, kMin}, Case{-INFINITY, kMin},
                        Case{9223372036854775808.0, kMin}, Case{1e300, kMin},
                        Case{-9223372036854777856.0, kMin}, Case{-9223372036854775808.0, kMin},
                        Case{9223372036854774784.0, 9223372036854774784},
                        Case{-2.9, -2}, Case{2.9, 2}, Case{-0.0, 0}}) {
    // Labels any failure with the input value, since the loop body is shared by all cases.
    SCOPED_TRACE(c.v);
    EXPECT_EQ(TruncToInt64(c.v), c.t);
  }
}

TEST(BoundPathColor, FollowsSquaredModulusAndMapsNaNToOneColor) {
  // Index 1 for a squared modulus of 0 is the colour julia_N0 expects on all 473400 pixels.
  EXPECT_EQ(BoundPathIndex(0.0, kColorCount), 1u);  // Julia with N = 0
  // These two moduli give the low 24 bits of the julia preset 300,200 and dragon preset 300,300
  // pixels in the table above.
  EXPECT_EQ(BoundPathIndex(0.38807469553439017, kColorCount), 0x6358DDu);
  EXPECT_EQ(BoundPathIndex(0.21528968779605684, kColorCount), 0x371D3Au);
  // Once per unit of squared modulus the colour runs through its whole range.
  EXPECT_EQ(BoundPathIndex(1.0, kColorCount), 1u);
  // NaN, infinity and very large moduli all land on the same index, the one the julia huge p
  // 300,394 case expects as 0xFFFF8001.
  EXPECT_EQ(BoundPathIndex(std::nan(""), kColorCount), 0xFF8001u);
  EXPECT_EQ(BoundPathIndex(INFINITY, kColorCount), 0xFF8001u);
  EXPECT_EQ(BoundPathIndex(1e12, kColorCount), 0xFF8001u);  // beyond 2^63 after scaling
}

// How many steps the bound allows a point that never escapes; the sum runs
// the same course for every pixel.
TEST(BoundSteps, ExactBoundsAndTheOnesThatAreCapped) {
  // Each case gives kind, adder and iteration limit, and the steps a never-escaping point would
  // take, or kNoStepCap when no finite bound is reached.
  struct Case {
    const char* what;
    FractalKind kind;
    uint32_t adder, iterLimit, steps;
  };
  const Case cases[] = {
      {"mandelbrot preset", M, 21042, kColorCount, 797},
      {"mandelbrot adder 1", M, 1, kColorCount, 16777214},
      {"mandelbrot adder 0", M, 0, kColorCount, kNoStepCap},
      {"mandelbrot adder 2^24", M, 16777216, kColorCount, kNoStepCap},
      {"mandelbrot adder 33554430", M, 33554430, kColorCount, kNoStepCap},
      {"mandelbrot adder 33554431", M, 33554431, kColorCount, 255},
      {"mandelbrot under a julia draw", M, 61699, 48, kNoStepCap},
      {"julia preset", J, 1, 48, 48},
      {"julia adder 3", J, 3, 48, 16},
      {"julia N 0", J, 1, 0, 0},
      {"julia negative adder", J, 0xFFFFFFFFu, 48, 1},
      {"julia adder 0", J, 0, 48, kNoStepCap},
      {"julia even adder, N -1", J, 2, 0xFFFFFFFFu, kNoStepCap},
      {"julia N 2^24-1", J, 1, 16777215, 16777215},
      {"julia N 2^24", J, 1, 16777216, kNoStepCap},
      {"julia N -1", J, 1, 0xFFFFFFFFu, kNoStepCap},
      {"dragon preset", D, 61699, kColorCount, 272},
      {"dragon adder 1", D, 1, kColorCount, 16777215},
      {"dragon adder 0", D, 0, kColorCount, kNoStepCap},
  };
  // One table drives both checks below, so the cap and the bound cannot disagree on which inputs
  // are capped.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(BoundSteps(c.kind, c.adder, c.iterLimit, kColorCount), c.steps);
    // StepCapFor returns kCappedSteps exactly for the inputs BoundSteps reports as kNoStepCap, and
    // kNoStepCap for every bounded input.
    EXPECT_EQ(StepCapFor(c.kind, c.adder, c.iterLimit, kColorCount),
              c.steps == kNoStepCap ? kCappedSteps : kNoStepCap);
  }
}

// Inputs whose bound is never reached end every pixel after kCappedSteps
// computed steps (a point that repeats counts the steps to its bound, which
// it does not take); points that escape earlier keep their exact colour.
TEST_F(DrawParamsTest, CappedInputsEndEveryPixel) {
  // Each case names inputs with no finite bound and one pixel known to stay inside, used to check
  // the capped colour.
  struct Case {
    const char* what;
    FractalKind kind;
    std::vector<Field> fields;
    uint32_t insideColumn, insideRow;  // a point that never escapes
  };
  const Case cases[] = {
      {"mandelbrot adder 0", M, {{"adderEd", u"0"}}, 240, 200},
      {"mandelbrot adder 2^24", M, {{"adderEd", u"16777216"}}, 240, 200},
      // With p = q = 0 the filled Julia set is the unit disc.
      {"julia adder 0", J, {{"P", u"0"}, {"Q", u"0"}, {"Jaddered", u"0"}}, 300, 394},
      {"julia N -1", J, {{"P", u"0"}, {"Q", u"0"}, {"N", u"-1"}}, 300, 394},
      {"julia even adder N -1", J, {{"P", u"0"}, {"Q", u"0"}, {"N", u"-1"}, {"Jaddered", u"2"}}, 300, 394},
      {"dragon adder 0", D, {{"Daddered", u"0"}}, 300, 300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // DrawParams is read back after the draw, so it is cleared first to make sure the values come
    // from this case's draw and not an earlier one.
    DrawParams = {};
    Canvas canvas;
    // Called once before the draw with its result dropped, so the stepsSkipped read afterwards
    // belongs to this draw alone.
    TakeCycleCounts();
    canvas.painter.RunDrawCommand(c.kind, TextsWith(c.kind, c.fields));
    const uint64_t skipped = TakeCycleCounts().stepsSkipped;
    const TestPicture& pic = canvas.Of(c.kind);
    // Every column is drawn, showing the draw finished even though no bound was ever reached.
    EXPECT_EQ(pic.DrawnColumns(), pic.Width());
    const uint64_t pixels = uint64_t{pic.Width()} * pic.Height();
    // Steps counted but not computed (repeating points) are subtracted first; what remains may not
    // exceed kCappedSteps per pixel.
    EXPECT_LE(canvas.painter.stats().steps - skipped, pixels * kCappedSteps);

    // The pixel's colour is that of the reference computation with the cap.
    KernelValues v;
    // Rebuilds the kernel inputs from the values the draw actually used, with the cap forced to
    // kCappedSteps.
    v.adder = DrawParams.adder;
    v.iterLimit = DrawParams.iterLimit;
    v.mxc = kColorCount;
    v.stepCap = kCappedSteps;
    v.p = DrawParams.p;
    v.q = DrawParams.q;
    v.xmin = DrawParams.xmin;
    v.ymax = DrawParams.ymax;
    const double dx = (DrawParams.xmax - DrawParams.xmin) / pic.Width();
    const double dy = (DrawParams.ymax - DrawParams.ymin) / pic.Height();
    PixelResult r{};
    if (c.kind == FractalKind::Mandelbrot) {
      // Mandelbrot coordinates are built by repeated addition and subtraction from the corner, as
      // the accumulated abscissa case shows the colour depends on this; xmin + i × dx can round
      // differently.
      double cx = DrawParams.xmin, cy = DrawParams.ymax;
      for (uint32_t i = 0; i < c.insideColumn; ++i) cx = cx + dx;
      for (uint32_t h = 0; h < c.insideRow; ++h) cy = cy - dy;
      r = MandelbrotPixel(cx, cy, v);
    } else {
      // Julia and Dragon take their start point from StartX and StartY rather than from a running
      // sum.
      const double x = StartX(v, c.insideColumn, dx), y = StartY(v, c.insideRow, dy);
      r = c.kind == FractalKind::Julia ? JuliaPixel(x, y, v) : DragonPixel(x, y, v);
    }
    // Reaching exactly kCappedSteps confirms the chosen pixel never escapes under these inputs.
    EXPECT_EQ(r.steps, kCappedSteps);
    // The picture word is the opaque alpha byte plus the kernel's 24-bit index.
    EXPECT_EQ(pic.Pixel(c.insideColumn, c.insideRow), 0xFF000000u + r.index);
    if (c.kind != FractalKind::Mandelbrot) {
      // Capped points are coloured as points that reached their bound.
      EXPECT_NE(pic.Pixel(c.insideColumn, c.insideRow) & 0xFFFFFF, 0xFFFFFEu);
    }
  }
}

}  // namespace
}  // namespace zentrovia::testing
