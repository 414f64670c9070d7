// Frame sequences: file name patterns, and the frames' texts between the
// start and the target.
#include "sequence.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "options.h"
#include "text_convert.h"

namespace zentrovia {
namespace {

TEST(FramePattern, WritesTheNumberAsPrintfWould) {
  struct Case {
    const char* pattern;
    uint32_t frame;
    const char* name;
  };
  const Case cases[] = {
      {"zoom-%05d.png", 42, "zoom-00042.png"},
      {"zoom-%05d.png", 1234567, "zoom-1234567.png"},
      {"%d", 0, "0"},
      {"f%i.png", 17, "f17.png"},
      {"f%u.png", 999999, "f999999.png"},
      {"f%4d.png", 7, "f   7.png"},
      {"100%%-%03u-%%d.png", 5, "100%-005-%d.png"},
      {"dir%%/%0d", 3, "dir%/3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    EXPECT_EQ(FramePattern(c.pattern).Format(c.frame), c.name);
    char expected[64];
    std::snprintf(expected, sizeof expected, c.pattern, c.frame);  // the literal patterns above
    EXPECT_EQ(FramePattern(c.pattern).Format(c.frame), expected);
  }
  for (const char* bad : {"", "zoom.png", "%%d", "%s", "%n", "%x", "%ld", "%lld", "%hd", "%5.2d",
                          "%-5d", "%+d", "% d", "%#d", "%*d", "%1$d", "%d%d", "%d%i", "%", "a%",
                          "%0", "%05", "%065d", "%99999999999d", "%c%d"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(FramePattern{bad}, UsageError);
  }
}

std::vector<double> Values(const std::vector<std::u16string>& texts) {
  std::vector<double> values;
  for (const std::u16string& text : texts) {
    double value = std::nan("");
    RealFromText(text, value);
    values.push_back(value);
  }
  return values;
}

TEST(FramePlan, EndsAreTheStartAndTargetValues) {
  const PageSpec& julia = PageOf(FractalKind::Julia);
  const std::vector<std::u16string> start = {u"0.1", u"abc", u"0x30", u"01"};
  const FramePlan plan(julia, start, {u"-0.3", u"0.7", u"300", std::nullopt}, 7);
  // Q's text does not convert: it starts at its fallback value.
  EXPECT_EQ(plan.Texts(0),
            (std::vector<std::u16string>{u"0.10000000000000001", u"0.065329999999999999", u"48", u"01"}));
  EXPECT_EQ(plan.Texts(6),
            (std::vector<std::u16string>{u"-0.29999999999999999", u"0.69999999999999996", u"300", u"01"}));
  // In between, reals are linear: (1 - t)·a + t·b with t = k/6.
  const std::vector<double> middle = Values(plan.Texts(3));
  EXPECT_EQ(middle[0], 0.5 * 0.1 + 0.5 * -0.3);
  EXPECT_EQ(middle[1], 0.5 * 0.06533 + 0.5 * 0.7);
  EXPECT_EQ(plan.Texts(3)[2], u"174");
  EXPECT_EQ(plan.Texts(3)[3], u"01");  // not named: its text stays
}

TEST(FramePlan, IntegersRoundHalfAwayFromZeroExactly) {
  const PageSpec& dragon = PageOf(FractalKind::Dragon);
  struct Case {
    std::u16string from, to;
    uint32_t frames;
    std::vector<std::u16string> expected;
  };
  const Case cases[] = {
      {u"0", u"10", 5, {u"0", u"3", u"5", u"8", u"10"}},       // 2.5 -> 3, 7.5 -> 8
      {u"0", u"-10", 5, {u"0", u"-3", u"-5", u"-8", u"-10"}},  // -2.5 -> -3
      {u"7", u"7", 3, {u"7", u"7", u"7"}},
      {u"-9223372036854775808", u"9223372036854775807", 3,
       {u"-9223372036854775808", u"0", u"9223372036854775807"}},  // the difference needs 65 bits
      {u"$10", u"zz", 2, {u"16", u"4384"}},  // hexadecimal; a fallback target
  };
  for (const Case& c : cases) {
    const FramePlan plan(dragon, {u"1", u"2", c.from}, {std::nullopt, std::nullopt, c.to}, c.frames);
    for (uint32_t k = 0; k < c.frames; ++k) {
      EXPECT_EQ(plan.Texts(k)[2], c.expected[k]) << k;
      EXPECT_EQ(plan.Texts(k)[0], u"1");
    }
  }
}

// The viewport zooms geometrically, its centre drifting onto the target's.
TEST(FramePlan, MandelbrotViewZoomsWithAConstantRatio) {
  const PageSpec& mandelbrot = PageOf(FractalKind::Mandelbrot);
  const std::vector<std::u16string> start = {u"-2", u"1", u"-1.2", u"1.2", u"21042"};
  const double x0 = -0.745464, x1 = -0.745388, y0 = 0.112967, y1 = 0.113030;
  const uint32_t frames = 41;
  const FramePlan plan(mandelbrot, start,
                       {u"-0.745464", u"-0.745388", u"0.112967", u"0.113030", std::nullopt}, frames);
  const double w0 = 3, h0 = 2.4, w1 = x1 - x0, h1 = y1 - y0;
  const double c1x = (x0 + x1) / 2, c1y = (y0 + y1) / 2;
  const double u0 = (c1x - -0.5) / w0, v0 = (c1y - 0) / h0;  // the target's centre on the first screen
  std::vector<double> previous;
  for (uint32_t k = 0; k < frames; ++k) {
    SCOPED_TRACE(k);
    const std::vector<double> v = Values(plan.Texts(k));
    EXPECT_EQ(plan.Texts(k)[4], u"21042");
    const double w = v[1] - v[0], h = v[3] - v[2];
    const double t = k / 40.0;
    EXPECT_NEAR(w / w0, std::pow(w1 / w0, t), 1e-9 * w / w0);
    EXPECT_NEAR(h / h0, std::pow(h1 / h0, t), 1e-9 * h / h0);
    if (!previous.empty()) {
      // Each frame is narrower than the one before by the same factor.
      EXPECT_NEAR(w / (previous[1] - previous[0]), std::pow(w1 / w0, 1 / 40.0), 1e-9);
      EXPECT_NEAR(h / (previous[3] - previous[2]), std::pow(h1 / h0, 1 / 40.0), 1e-9);
    }
    // The target's centre, in screen widths from the screen's centre, moves
    // on a straight line at constant speed to the middle.
    EXPECT_NEAR((c1x - (v[0] + v[1]) / 2) / w, u0 * (1 - t), 1e-9);
    EXPECT_NEAR((c1y - (v[2] + v[3]) / 2) / h, v0 * (1 - t), 1e-9);
    previous = v;
  }
  EXPECT_EQ(Values(plan.Texts(0)), (std::vector<double>{-2, 1, -1.2, 1.2, 21042}));
  EXPECT_EQ(Values(plan.Texts(frames - 1)), (std::vector<double>{x0, x1, y0, y1, 21042}));

  // Naming one side zooms the whole view; a flipped view zooms too.
  const FramePlan one(mandelbrot, start, {std::nullopt, u"-1", std::nullopt, std::nullopt, std::nullopt}, 3);
  EXPECT_EQ(Values(one.Texts(2)), (std::vector<double>{-2, -1, -1.2, 1.2, 21042}));
  const FramePlan flipped(mandelbrot, {u"1", u"-2", u"1.2", u"-1.2", u"1"},
                          {u"0.5", u"0", u"0.5", u"0", std::nullopt}, 3);
  const std::vector<double> mid = Values(flipped.Texts(1));
  EXPECT_LT(mid[1], mid[0]);
  EXPECT_LT(mid[3], mid[2]);
}

TEST(FramePlan, RefusesWhatCannotBeInterpolated) {
  const PageSpec& mandelbrot = PageOf(FractalKind::Mandelbrot);
  const std::vector<std::u16string> start = {u"-2", u"1", u"-1.2", u"1.2", u"1"};
  using To = std::vector<std::optional<std::u16string>>;
  const To cases[] = {
      {u"1", u"1", std::nullopt, std::nullopt, std::nullopt},   // no width
      {u"2", u"1", std::nullopt, std::nullopt, std::nullopt},   // flipped on the way
      {u"1e400", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {u"-1e308", u"1e308", std::nullopt, std::nullopt, std::nullopt},  // width overflows
      {u"0", u"4.9e-324", std::nullopt, std::nullopt, std::nullopt},    // ratio underflows
  };
  for (const To& to : cases) EXPECT_THROW(FramePlan(mandelbrot, start, to, 10), UsageError);
  const To none(5);
  EXPECT_THROW(FramePlan(mandelbrot, start, none, 1), UsageError);
  EXPECT_THROW(FramePlan(mandelbrot, start, none, kMaxFrames + 1), UsageError);
  EXPECT_THROW(FramePlan(PageOf(FractalKind::Julia), {u"1e308", u"0", u"1", u"1"},
                         {u"-1e400", std::nullopt, std::nullopt, std::nullopt}, 10),
               UsageError);
  // A start text that never moves may be anything, as in the window.
  EXPECT_NO_THROW(FramePlan(PageOf(FractalKind::Julia), {u"1e400", u"0", u"1", u"1"},
                            {std::nullopt, u"1", std::nullopt, std::nullopt}, 10));
}

TEST(ZoomFunctions, CloseToTheLibraryOnes) {
  for (double x = 1e-300; x < 1e300; x *= 1.37) {
    EXPECT_NEAR(ZoomLog(x), std::log(x), 4e-16 * std::max(1.0, std::fabs(std::log(x)))) << x;
  }
  for (double x = -700; x < 700; x += 0.731) {
    EXPECT_NEAR(ZoomExp(x), std::exp(x), 4e-16 * std::exp(x) * std::max(1.0, std::fabs(x))) << x;
  }
  EXPECT_EQ(ZoomExp(0), 1.0);
  EXPECT_EQ(ZoomLog(1), 0.0);
}

}  // namespace
}  // namespace zentrovia
