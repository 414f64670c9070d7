// Frame sequences: file name patterns, and the frames' texts between the
// start and the target.
#include "sequence/sequence.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "cli/options.h"
#include "reference/text_convert.h"

namespace zentrovia {
namespace {

// Each accepted pattern is checked twice: against the hand-written name, and against snprintf
// given the same pattern and frame. Format must therefore agree with printf for every pattern it
// accepts. In "%05d", 42 is padded to "00042", but 1234567 is wider than five and is written
// whole. "%%" is a literal percent sign, and "%0d" has width zero, so 3 stays "3".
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
    // The pattern comes from the fixed table, and every name it yields fits in the 64-byte buffer;
    // the longest, "zoom-1234567.png", has 16 characters.
    std::snprintf(expected, sizeof expected, c.pattern, c.frame);  // the literal patterns above
    EXPECT_EQ(FramePattern(c.pattern).Format(c.frame), expected);
  }
  struct Bad {
    const char* pattern;
    const char* reason;
  };
  // Reasons are matched as substrings of the message, so only these fragments must appear,
  // wherever the message puts them.
  const char* const lone = "it ends in a lone % (write %% for a percent sign)";
  const char* const notAllowed = "is not allowed: only %d, %i or %u";
  // "%%d" has no conversion, because "%%" is a literal percent followed by a plain d. "%0" and
  // "%05" stop before a conversion letter, and count as not allowed rather than as a lone percent.
  // "%065d" passes the limit of 64 by one, while the 11-digit width is checked against the same
  // limit.
  const Bad bads[] = {
      {"", "no %d for the frame number"}, {"zoom.png", "no %d for the frame number"},
      {"%%d", "no %d for the frame number"}, {"%", lone}, {"a%", lone}, {"f%d%", lone},
      {"f%d.png%", lone}, {"%%%", lone}, {"%s", notAllowed}, {"%n", notAllowed},
      {"%x", notAllowed}, {"%ld", notAllowed}, {"%lld", notAllowed}, {"%hd", notAllowed},
      {"%5.2d", notAllowed}, {"%-5d", notAllowed}, {"%+d", notAllowed}, {"% d", notAllowed},
      {"%#d", notAllowed}, {"%*d", notAllowed}, {"%1$d", notAllowed}, {"%c%d", notAllowed},
      {"%d%s", notAllowed}, {"%0", notAllowed}, {"%05", notAllowed},
      {"%d%d", "more than one conversion"}, {"%d%i", "more than one conversion"},
      {"%065d", "width above 64"}, {"%99999999999d", "width above 64"},
  };
  // An accepted pattern records a failure and the loop goes on, so one run reports every bad
  // pattern. An exception other than UsageError escapes and fails the test.
  for (const Bad& bad : bads) {
    SCOPED_TRACE(bad.pattern);
    try {
      // Building a temporary is enough, because the pattern is checked as the object is
      // constructed.
      FramePattern{bad.pattern};
      ADD_FAILURE() << "accepted";
    } catch (const UsageError& e) {
      EXPECT_NE(e.message.find(bad.reason), std::string::npos) << e.message;
    }
  }
  // The part named is the one at fault.
  try {
    // "%05d" is valid, so the message must quote the second conversion's prefix up to the
    // precision dot, "%5.", as the part at fault.
    FramePattern{"f%05d-%5.2d"};
  } catch (const UsageError& e) {
    EXPECT_NE(e.message.find("'%5.' is not allowed"), std::string::npos) << e.message;
  }
}

// One double per text, in the same order. Each value starts as NaN before RealFromText is given
// it.
std::vector<double> Values(const std::vector<std::u16string>& texts) {
  std::vector<double> values;
  for (const std::u16string& text : texts) {
    double value = std::nan("");
    RealFromText(text, value);
    values.push_back(value);
  }
  return values;
}

// A frame count of 7 gives frames 0 to 6, so t = k/6. Texts(0) writes every start value in full:
// "0.1" becomes its 17-significant-digit form, and "0x30" is read as 48. The fourth field has no
// target, so its text "01" is kept exactly as given.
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
  // At k = 3, t is 0.5. The values are compared exactly, so the plan's arithmetic must produce
  // this very double.
  EXPECT_EQ(middle[0], 0.5 * 0.1 + 0.5 * -0.3);
  EXPECT_EQ(middle[1], 0.5 * 0.06533 + 0.5 * 0.7);
  // Here the third field is an integer: (3·48 + 3·300) / 6 = 1044 / 6 = 174 exactly.
  EXPECT_EQ(plan.Texts(3)[2], u"174");
  EXPECT_EQ(plan.Texts(3)[3], u"01");  // not named: its text stays
}

// v = ((N - 1 - k)·a + k·b) / (N - 1) rounded half away from zero: the same
// rule forwards and backwards, so a reversed morph is the mirror image.
TEST(FramePlan, IntegersRoundHalfAwayFromZeroExactly) {
  // Only the third field is named in each target; the first two keep "1" and "2" in every frame.
  const PageSpec& dragon = PageOf(FractalKind::Dragon);
  struct Case {
    std::u16string from, to;
    std::vector<std::u16string> expected;
  };
  // With 0 to 10 over 5 frames, k = 1 gives (3·0 + 1·10) / 4 = 2.5, which rounds to 3. At the
  // int64 extremes over 3 frames, k = 1 gives (-2^63 + 2^63 - 1) / 2 = -0.5, which rounds to -1.
  // With two frames, as in the last case, there is no frame in between.
  const Case cases[] = {
      {u"0", u"10", {u"0", u"3", u"5", u"8", u"10"}},        // 2.5 -> 3, 7.5 -> 8
      {u"0", u"-10", {u"0", u"-3", u"-5", u"-8", u"-10"}},   // -2.5 -> -3
      {u"-3", u"0", {u"-3", u"-2", u"0"}},                   // -1.5 -> -2
      {u"1", u"0", {u"1", u"1", u"0"}},                      // 0.5 -> 1
      {u"-1", u"2", {u"-1", u"1", u"2"}},                    // 0.5 -> 1
      {u"-5", u"-2", {u"-5", u"-4", u"-3", u"-2"}},
      {u"7", u"7", {u"7", u"7", u"7"}},
      {u"-9223372036854775808", u"9223372036854775807",
       {u"-9223372036854775808", u"-1", u"9223372036854775807"}},  // -0.5 -> -1; 65 bits
      {u"9223372036854775807", u"9223372036854775807",
       {u"9223372036854775807", u"9223372036854775807", u"9223372036854775807",
        u"9223372036854775807"}},
      {u"$10", u"zz", {u"16", u"4384"}},  // hexadecimal; a fallback target
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.from.begin(), c.from.end()) + " to " +
                 std::string(c.to.begin(), c.to.end()));
    // The frame count is the length of the expected list, so its last entry is what the target
    // converts to.
    const auto frames = static_cast<uint32_t>(c.expected.size());
    const FramePlan forward(dragon, {u"1", u"2", c.from}, {std::nullopt, std::nullopt, c.to}, frames);
    // The backward plan starts from the forward plan's last text, not from c.to. A fallback target
    // such as "zz" must start from the value it converted to.
    const FramePlan backward(dragon, {u"1", u"2", c.expected.back()},
                             {std::nullopt, std::nullopt, c.from}, frames);
    for (uint32_t k = 0; k < frames; ++k) {
      EXPECT_EQ(forward.Texts(k)[2], c.expected[k]) << k;
      EXPECT_EQ(forward.Texts(k)[0], u"1");
      // Reversing swaps a with b and k with N - 1 - k, which leaves the unrounded value unchanged.
      // Rounding half away from zero then gives the same text in both directions.
      EXPECT_EQ(backward.Texts(frames - 1 - k)[2], c.expected[k]) << k;
    }
  }
}

// Played backwards, a morph of real fields is the morph the other way, text
// for text.
TEST(FramePlan, RealMorphBackwardsIsTheMirror) {
  // There are 601 frames, so t = k/600. The backward plan swaps start and target for the two
  // reals, and its texts must match the forward plan's exactly, not just closely.
  const PageSpec& julia = PageOf(FractalKind::Julia);
  const FramePlan forward(julia, {u"0.1", u"-0.37", u"300", u"1"},
                          {u"-0.3", u"0.7", std::nullopt, std::nullopt}, 601);
  const FramePlan backward(julia, {u"-0.3", u"0.7", u"300", u"1"},
                           {u"0.1", u"-0.37", std::nullopt, std::nullopt}, 601);
  // ASSERT stops at the first frame that differs, instead of reporting up to 601 of them.
  for (uint32_t k = 0; k < 601; ++k) ASSERT_EQ(backward.Texts(600 - k), forward.Texts(k)) << k;
}

// The viewport zooms geometrically, its centre drifting onto the target's.
TEST(FramePlan, MandelbrotViewZoomsWithAConstantRatio) {
  // The first four fields are the view's X0, X1, Y0 and Y1. The fifth has no target and must keep
  // "21042" in every frame.
  const PageSpec& mandelbrot = PageOf(FractalKind::Mandelbrot);
  const std::vector<std::u16string> start = {u"-2", u"1", u"-1.2", u"1.2", u"21042"};
  const double x0 = -0.745464, x1 = -0.745388, y0 = 0.112967, y1 = 0.113030;
  const uint32_t frames = 41;
  const FramePlan plan(mandelbrot, start,
                       {u"-0.745464", u"-0.745388", u"0.112967", u"0.113030", std::nullopt}, frames);
  const double w0 = 3, h0 = 2.4, w1 = x1 - x0, h1 = y1 - y0;
  const double c1x = (x0 + x1) / 2, c1y = (y0 + y1) / 2;
  // These are the offsets of the target's centre from the start centre, measured in start widths
  // and heights.
  const double u0 = (c1x - -0.5) / w0, v0 = (c1y - 0) / h0;  // the target's centre on the first screen
  std::vector<double> previous;
  for (uint32_t k = 0; k < frames; ++k) {
    SCOPED_TRACE(k);
    const std::vector<double> v = Values(plan.Texts(k));
    EXPECT_EQ(plan.Texts(k)[4], u"21042");
    const double w = v[1] - v[0], h = v[3] - v[2];
    const double t = k / 40.0;
    // Width is geometric in t: at frame k it is w0·(w1/w0)^(k/40). The tolerance is relative to
    // the current width, so it shrinks as the view does.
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
  // Both end frames are compared exactly, so the first and last frames give back the start and
  // target numbers themselves.
  EXPECT_EQ(Values(plan.Texts(0)), (std::vector<double>{-2, 1, -1.2, 1.2, 21042}));
  EXPECT_EQ(Values(plan.Texts(frames - 1)), (std::vector<double>{x0, x1, y0, y1, 21042}));

  // Naming one side zooms the whole view; a flipped view zooms too.
  const FramePlan one(mandelbrot, start, {std::nullopt, u"-1", std::nullopt, std::nullopt, std::nullopt}, 3);
  EXPECT_EQ(Values(one.Texts(2)), (std::vector<double>{-2, -1, -1.2, 1.2, 21042}));
  // Both the start and the target have X1 < X0 and Y1 < Y0. The middle frame must keep both axes
  // flipped.
  const FramePlan flipped(mandelbrot, {u"1", u"-2", u"1.2", u"-1.2", u"1"},
                          {u"0.5", u"0", u"0.5", u"0", std::nullopt}, 3);
  const std::vector<double> mid = Values(flipped.Texts(1));
  EXPECT_LT(mid[1], mid[0]);
  EXPECT_LT(mid[3], mid[2]);
}

// A zoom out is the zoom in between the same views played backwards: the
// same texts in the reverse order, each view inside the wider one.
TEST(FramePlan, ZoomOutIsTheZoomInBackwards) {
  const PageSpec& mandelbrot = PageOf(FractalKind::Mandelbrot);
  using To = std::vector<std::optional<std::u16string>>;
  struct Views {
    const char* what;
    std::vector<std::u16string> wide, narrow;
  };
  const Views cases[] = {
      {"the README's zoom",
       {u"-2.1", u"1.1", u"-0.9", u"0.9", u"21042"},
       {u"-0.7454265", u"-0.7454255", u"0.11299821875", u"0.11299878125", u"21042"}},
      {"flipped views", {u"1", u"-2", u"1.2", u"-1.2", u"7"}, {u"0.5", u"0", u"0.5", u"0", u"7"}},
      {"a target outside the start", {u"-2", u"1", u"-1.2", u"1.2", u"7"},
       {u"3", u"3.5", u"-4", u"-3", u"7"}},
  };
  for (const Views& views : cases) {
    SCOPED_TRACE(views.what);
    const uint32_t frames = 600;
    // The target names the four sides of the view and leaves the fifth field unnamed.
    const auto target = [](const std::vector<std::u16string>& v) {
      return To{v[0], v[1], v[2], v[3], std::nullopt};
    };
    // For each pair, "in" goes from the wide view to the narrow one and "out" goes back. Over 600
    // frames, out's frame k must equal in's frame 599 - k.
    const FramePlan in(mandelbrot, views.wide, target(views.narrow), frames);
    const FramePlan out(mandelbrot, views.narrow, target(views.wide), frames);
    const std::vector<double> wide = Values(in.Texts(0));
    const std::vector<double> narrow = Values(in.Texts(frames - 1));
    // Starting at 0 lets frame 0 pass. After that, every frame of the zoom out must be strictly
    // wider than the one before.
    double previousWidth = 0;
    for (uint32_t k = 0; k < frames; ++k) {
      SCOPED_TRACE(k);
      const std::vector<std::u16string> texts = out.Texts(k);
      ASSERT_EQ(texts, in.Texts(frames - 1 - k));
      const std::vector<double> v = Values(texts);
      const double width = std::fabs(v[1] - v[0]);
      EXPECT_GT(width, previousWidth);
      previousWidth = width;
      // Between the two views: never off to one side of both.
      for (int side = 0; side < 4; ++side) {
        // Sides 0 and 1 lie on axis 0 (X) and sides 2 and 3 on axis 1 (Y). The bounds are the
        // lowest and highest coordinate on that axis over both views, with 1e-12 of slack.
        const int axis = side / 2;
        const double lo = std::min({wide[2 * axis], wide[2 * axis + 1], narrow[2 * axis],
                                    narrow[2 * axis + 1]});
        const double hi = std::max({wide[2 * axis], wide[2 * axis + 1], narrow[2 * axis],
                                    narrow[2 * axis + 1]});
        EXPECT_GE(v[side], lo - 1e-12);
        EXPECT_LE(v[side], hi + 1e-12);
      }
    }
    EXPECT_EQ(out.Texts(0), in.Texts(frames - 1));
    EXPECT_EQ(Values(out.Texts(frames - 1)), wide);
  }

  // Each axis decides on its own (wider along X, narrower along Y), and a
  // pan between views of one size is the mirror of the pan back.
  const std::vector<std::u16string> a = {u"-2", u"1", u"-1.2", u"1.2", u"1"};
  // b is wider than a along X (30 against 3) but narrower along Y (0.2 against 2.4). c has a's
  // size, 3 by 2.4, shifted, so going from a to c is a pure pan.
  const std::vector<std::u16string> b = {u"-10", u"20", u"-0.1", u"0.1", u"1"};
  const std::vector<std::u16string> c = {u"0.5", u"3.5", u"-0.7", u"1.7", u"1"};
  for (const auto& [from, to] : {std::pair{a, b}, std::pair{a, c}}) {
    const FramePlan forward(mandelbrot, from, {to[0], to[1], to[2], to[3], std::nullopt}, 9);
    const FramePlan backward(mandelbrot, to, {from[0], from[1], from[2], from[3], std::nullopt}, 9);
    for (uint32_t k = 0; k < 9; ++k) EXPECT_EQ(backward.Texts(8 - k), forward.Texts(k)) << k;
  }
}

TEST(FramePlan, RefusesWhatCannotBeInterpolated) {
  const PageSpec& mandelbrot = PageOf(FractalKind::Mandelbrot);
  const std::vector<std::u16string> start = {u"-2", u"1", u"-1.2", u"1.2", u"1"};
  using To = std::vector<std::optional<std::u16string>>;
  const auto none = std::nullopt;
  // The centre of this start along X is about -1.745e308, and the target's is about 1.745e308.
  // Their distance, about 3.49e308, is more than a double can hold, although both widths are
  // finite.
  const std::vector<std::u16string> farLeft = {u"-1.79e308", u"-1.7e308", u"-1", u"1", u"1"};
  struct Case {
    std::vector<std::u16string> from;
    To to;
    const char* reason;
  };
  // Case 1 makes X0 = X1. Case 3 goes from a start width of 3 to a target width of 1 - 2 = -1.
  // "1e400" overflows a double. A width of 1e308 - (-1e308) = 2e308 is beyond the largest double.
  const Case cases[] = {
      {start, {u"1", u"1", none, none, none}, "X1 - X0 of the target view is zero"},
      {start, {none, none, u"5", u"5", none}, "Y1 - Y0 of the target view is zero"},
      {start, {u"2", u"1", none, none, none},
       "X1 - X0 is positive in the start view and negative in the target view"},
      {start, {u"1e400", none, none, none, none}, "X0 is not finite"},
      {start, {u"-1e308", u"1e308", none, none, none},
       "X1 - X0 of the target view is beyond the largest double"},
      {{u"-1e308", u"1e308", u"0", u"1", u"1"}, {u"0", none, none, none, none},
       "X1 - X0 of the start view is beyond the largest double"},
      {farLeft, {u"1.7e308", u"1.79e308", none, none, none},
       "centres along X0 and X1 are further apart than the largest double"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    try {
      // Ten frames are always valid, so each throw here comes from the views alone.
      FramePlan(mandelbrot, c.from, c.to, 10);
      ADD_FAILURE() << "accepted";
    } catch (const UsageError& e) {
      EXPECT_NE(e.message.find(c.reason), std::string::npos) << e.message;
    }
  }
  // Five nullopts name no field. The two calls show that a plan needs at least 2 frames and at
  // most kMaxFrames.
  const To unnamed(5);
  EXPECT_THROW(FramePlan(mandelbrot, start, unnamed, 1), UsageError);
  EXPECT_THROW(FramePlan(mandelbrot, start, unnamed, kMaxFrames + 1), UsageError);
  // Julia's first field moves from a start of 1e308 to a target that overflows, so the target is
  // refused.
  EXPECT_THROW(FramePlan(PageOf(FractalKind::Julia), {u"1e308", u"0", u"1", u"1"},
                         {u"-1e400", std::nullopt, std::nullopt, std::nullopt}, 10),
               UsageError);
  // A start text that never moves may be anything, as in the window.
  EXPECT_NO_THROW(FramePlan(PageOf(FractalKind::Julia), {u"1e400", u"0", u"1", u"1"},
                            {std::nullopt, u"1", std::nullopt, std::nullopt}, 10));
}

// Views near the ends of the double range: widths that are finite zoom,
// even by a factor no double holds, and the frames stay finite.
TEST(FramePlan, ZoomsBetweenViewsOfAnyFiniteSize) {
  // Both sides of the huge view are 2e300. The tiny view is 4e-300 wide and 2e-300 high. The zoom
  // factor, 2e-600, is below the smallest double.
  const PageSpec& mandelbrot = PageOf(FractalKind::Mandelbrot);
  const std::vector<std::u16string> huge = {u"-1e300", u"1e300", u"-1e300", u"1e300", u"1"};
  const std::vector<std::u16string> tiny = {u"-1e-300", u"3e-300", u"2e-300", u"4e-300", u"1"};
  const uint32_t frames = 11;
  const FramePlan in(mandelbrot, huge, {tiny[0], tiny[1], tiny[2], tiny[3], std::nullopt}, frames);
  const FramePlan out(mandelbrot, tiny, {huge[0], huge[1], huge[2], huge[3], std::nullopt}, frames);
  for (uint32_t k = 0; k < frames; ++k) {
    SCOPED_TRACE(k);
    ASSERT_EQ(out.Texts(frames - 1 - k), in.Texts(k));
    const std::vector<double> v = Values(in.Texts(k));
    const double w = v[1] - v[0], h = v[3] - v[2];
    // w(t) = w0·(w1/w0)^t, through logarithms: 2e300·(2e-600)^t.
    const double t = k / 10.0;
    // Logarithms of about ±690 are compared with an absolute slack of 1e-12, so the width is
    // checked to a relative precision near 1e-12.
    EXPECT_NEAR(std::log(w), std::log(2e300) + t * (std::log(4e-300) - std::log(2e300)), 1e-12);
    EXPECT_NEAR(std::log(h), std::log(2e300) + t * (std::log(2e-300) - std::log(2e300)), 1e-12);
    // The tiny view's X centre is (-1e-300 + 3e-300) / 2 = 1e-300, and the huge view's is 0. In
    // current widths, the target centre's offset falls linearly from 1e-300 / 2e300 to zero.
    EXPECT_NEAR(((1e-300) - (v[0] + v[1]) / 2) / w, (1 - t) * 1e-300 / 2e300, 1e-15);
  }
}

// ZoomLog is checked over x from 1e-300 to 1e300, multiplying by 1.37 each step. ZoomExp is
// checked over [-700, 700) in steps of 0.731. Both are compared with the library functions, to
// within 4e-16 relative, scaled by max(1, |log x|) or max(1, |x|).
TEST(ZoomFunctions, CloseToTheLibraryOnes) {
  for (double x = 1e-300; x < 1e300; x *= 1.37) {
    EXPECT_NEAR(ZoomLog(x), std::log(x), 4e-16 * std::max(1.0, std::fabs(std::log(x)))) << x;
  }
  for (double x = -700; x < 700; x += 0.731) {
    EXPECT_NEAR(ZoomExp(x), std::exp(x), 4e-16 * std::exp(x) * std::max(1.0, std::fabs(x))) << x;
  }
  // At these two points the result must be exact, just as the library's exp(0) and log(1) are.
  EXPECT_EQ(ZoomExp(0), 1.0);
  EXPECT_EQ(ZoomLog(1), 0.0);
}

}  // namespace
}  // namespace zentrovia
