// The progressive raster frame: batches and pumps, the stop request, mapping
// failures, nested draws and what a resumed draw takes up.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reference/kernels.h"
#include "reference/painter.h"
#include "test_support.h"

namespace zentrovia::testing {
namespace {

constexpr auto M = FractalKind::Mandelbrot;
constexpr auto J = FractalKind::Julia;
constexpr auto D = FractalKind::Dragon;

class FrameTest : public DrawParamsTest {
 protected:
  std::vector<std::string> log;
  TestPicture image1{500, 608, "1", &log};
  TestPicture image2{600, 789, "2", &log};
  TestPicture image3{600, 600, "3", &log};
  ScriptedPump pump{&log};
  FractalPainter painter{{&image1, &image2, &image3}, pump};

  void Run(FractalKind kind, std::vector<std::u16string_view> texts = {}) {
    if (texts.empty()) texts = PresetTexts(kind);
    painter.RunDrawCommand(kind, texts);
  }
};

// The expected log of an undisturbed draw of `columns` columns.
std::vector<std::string> UndisturbedLog(uint32_t columns, const std::string& name) {
  std::vector<std::string> expected{"map " + name};
  for (uint32_t k = 0; k < columns / ColumnBatch; ++k) {
    expected.push_back("unmap " + name);
    expected.push_back("pump");
    expected.push_back("map " + name);
  }
  expected.push_back("unmap " + name);
  return expected;
}

TEST(Frame, PumpsAfterEveryFortiethColumnOnly) {
  for (uint32_t width : {500u, 600u, 40u, 41u, 1u, 79u}) {
    SCOPED_TRACE(width);
    DrawParams = {};
    std::vector<std::string> log;
    TestPicture picture(width, 7, "m", &log);
    TestPicture other(1, 1, "x", nullptr);
    ScriptedPump pump(&log);
    FractalPainter painter({&picture, &other, &other}, pump);
    // At every pump the columns of the finished batches, and no more, are drawn.
    for (int k = 1; k <= 15; ++k)
      pump.At(k, [&, k] { EXPECT_EQ(picture.DrawnColumns(), std::min<uint32_t>(40u * k, width)); });
    painter.RunDrawCommand(M, PresetTexts(M));
    EXPECT_EQ(log, UndisturbedLog(width, "m"));
    EXPECT_EQ(picture.DrawnColumns(), width);
    EXPECT_FALSE(picture.mapped());
  }
}

TEST_F(FrameTest, SetsWindowFieldsAndPumpCountsForEachPicture) {
  struct Case {
    FractalKind kind;
    uint32_t width, height;
    int pumps;
  };
  for (const Case& c : {Case{M, 500, 608, 12}, Case{J, 600, 789, 15}, Case{D, 600, 600, 15}}) {
    const int before = pump.calls();
    Run(c.kind);
    EXPECT_EQ(pump.calls() - before, c.pumps);
    EXPECT_EQ(painter.mxx(), c.width);
    EXPECT_EQ(painter.mxy(), c.height);
    EXPECT_EQ(painter.mxc(), kColorCount);
  }
}

TEST_F(FrameTest, StopRequestEndsTheDrawRightAfterThePump) {
  pump.At(3, [] { DrawParams.abortDraw = true; });
  Run(M);
  EXPECT_EQ(pump.calls(), 3);
  EXPECT_EQ(image1.DrawnColumns(), 120u);
  for (uint32_t y = 0; y < 608; y += 50) EXPECT_EQ(image1.Pixel(120, y), kUntouched);
  EXPECT_EQ(log.back(), "unmap 1");
  EXPECT_FALSE(image1.mapped());
  EXPECT_TRUE(DrawParams.abortDraw) << "the end of a draw leaves the request set";
}

TEST_F(FrameTest, StopRequestMadeWhileIdleIsClearedByTheNextDraw) {
  DrawParams.abortDraw = true;
  Run(J);
  EXPECT_EQ(image2.DrawnColumns(), 600u);
  EXPECT_FALSE(DrawParams.abortDraw);
}

TEST_F(FrameTest, StopRequestInTheLastBatchDoesNotShortenTheDraw) {
  pump.At(15, [] { DrawParams.abortDraw = true; });  // after the 600th, last column
  Run(D);
  EXPECT_EQ(image3.DrawnColumns(), 600u);
}

TEST_F(FrameTest, FirstMappingFailsDrawsNothing) {
  image1.FailMapCall(1);
  DrawParams.abortDraw = true;
  Run(M);
  EXPECT_EQ(log, (std::vector<std::string>{"map-fail 1"}));
  EXPECT_EQ(image1.DrawnColumns(), 0u);
  // Everything before mapping has happened.
  EXPECT_FALSE(DrawParams.abortDraw);
  EXPECT_EQ(DrawParams.iterLimit, kColorCount);
  EXPECT_EQ(painter.mxx(), 500u);
}

TEST_F(FrameTest, MappingFailsAfterABatchKeepsTheColumnsDrawn) {
  image2.FailMapCall(3);
  Run(J);
  EXPECT_EQ(pump.calls(), 2);
  EXPECT_EQ(image2.DrawnColumns(), 80u);
  EXPECT_EQ(log.back(), "map-fail 2");
  EXPECT_FALSE(image2.mapped());
}

TEST_F(FrameTest, EmptyPictureDrawsNothing) {
  for (auto [w, h] : {std::pair{0u, 608u}, std::pair{500u, 0u}}) {
    std::vector<std::string> emptyLog;
    TestPicture empty(w, h, "e", &emptyLog);
    ScriptedPump idle;
    FractalPainter p({&empty, &empty, &empty}, idle);
    DrawParams.abortDraw = true;
    p.RunDrawCommand(M, PresetTexts(M));
    EXPECT_TRUE(emptyLog.empty());
    EXPECT_EQ(idle.calls(), 0);
    EXPECT_FALSE(DrawParams.abortDraw);
  }
}

// A nested draw of the same page redraws from the left with the new texts;
// the suspended draw then goes on with its own viewport and the new adder.
TEST_F(FrameTest, NestedDrawOfTheSamePage) {
  const auto nested = TextsWith(M, {{"X0", u""}, {"X1", u""}, {"Y0", u""}, {"Y1", u""}, {"adderEd", u"4384"}});
  pump.At(2, [&] { Run(M, nested); });
  Run(M);
  EXPECT_EQ(pump.calls(), 24);

  // References: the nested texts alone, and the first viewport with the nested adder.
  TestPicture ref1(500, 608, "r1", nullptr), ref2(500, 608, "r2", nullptr);
  ScriptedPump idle;
  FractalPainter p1({&ref1, &image2, &image3}, idle), p2({&ref2, &image2, &image3}, idle);
  p1.RunDrawCommand(M, nested);
  p2.RunDrawCommand(M, TextsWith(M, {{"adderEd", u"4384"}}));
  for (uint32_t x = 0; x < 500; ++x)
    for (uint32_t y = 0; y < 608; ++y)
      ASSERT_EQ(image1.Pixel(x, y), (x < 80 ? ref1 : ref2).Pixel(x, y)) << x << "," << y;
}

// The reference colour of a pixel of a resumed draw, from the values it takes up.
uint32_t Expected(FractalKind kind, const KernelValues& v, double dx, double dy, double cx,
                  double cy, uint32_t i, uint32_t h) {
  switch (kind) {
    case FractalKind::Mandelbrot:
      return 0xFF000000u + MandelbrotPixel(cx, cy, v).index;
    case FractalKind::Julia:
      return 0xFF000000u + JuliaPixel(StartX(v, i, dx), StartY(v, h, dy), v).index;
    default:
      return 0xFF000000u + DragonPixel(StartX(v, i, dx), StartY(v, h, dy), v).index;
  }
}

KernelValues CurrentValues(FractalKind kind) {
  KernelValues v;
  v.adder = DrawParams.adder;
  v.iterLimit = DrawParams.iterLimit;
  v.mxc = kColorCount;
  v.stepCap = StepCapFor(kind, v.adder, v.iterLimit, v.mxc);
  v.p = DrawParams.p;
  v.q = DrawParams.q;
  v.xmin = DrawParams.xmin;
  v.ymax = DrawParams.ymax;
  return v;
}

// A draw suspended under a nested draw of another page takes up that page's
// column and row count, but never leaves its own picture, and reads the
// current values that it reads afresh.
TEST_F(FrameTest, ResumedDrawUnderAnotherPageStaysInItsPicture) {
  struct Case {
    const char* what;
    FractalKind outer, inner;
    std::vector<FieldText> innerFields;
  };
  const Case cases[] = {
      {"julia under mandelbrot", J, M, {}},
      {"mandelbrot under julia", M, J, {}},
      {"mandelbrot under julia, bound never reached", M, J, {{"Jaddered", u"61699"}}},
      {"dragon under julia", D, J, {}},
      {"dragon under mandelbrot", D, M, {}},
      {"julia under dragon", J, D, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DrawParams = {};
    TestPicture pics[3] = {{500, 608, "1", nullptr}, {600, 789, "2", nullptr}, {600, 600, "3", nullptr}};
    ScriptedPump pmp;
    FractalPainter painter({&pics[0], &pics[1], &pics[2]}, pmp);
    TestPicture& own = pics[static_cast<int>(c.outer)];

    // The outer draw's own values, as its set-up fixed them.
    const std::vector<std::u16string_view> outerTexts = PresetTexts(c.outer);
    double dx = 0, dy = 0;
    KernelValues after{};
    pmp.At(1, [&] {
      dx = (DrawParams.xmax - DrawParams.xmin) / own.Width();
      dy = (DrawParams.ymax - DrawParams.ymin) / own.Height();
      painter.RunDrawCommand(c.inner, TextsWith(c.inner, c.innerFields));
      after = CurrentValues(c.outer);
    });
    painter.RunDrawCommand(c.outer, outerTexts);

    const uint32_t mxx = painter.mxx(), mxy = painter.mxy();
    ASSERT_TRUE(own.BorderIntact());
    EXPECT_EQ(own.DrawnColumns(), std::min(own.Width(), mxx));

    // Mandelbrot: its own accumulated abscissas and row ordinates.
    const double ymax0 = c.outer == M ? 0.113030 : 0, xmin0 = c.outer == M ? -0.745464 : 0;
    double cx = xmin0;
    for (uint32_t i = 0; i < own.Width(); ++i, cx = cx + dx) {
      if (i < 40) continue;  // drawn before the nested draw, with the draw's own values
      double cy = ymax0;
      for (uint32_t h = 0; h < own.Height(); ++h, cy = cy - dy) {
        const bool inside = i < mxx && h < mxy;
        const uint32_t expected =
            inside ? Expected(c.outer, after, dx, dy, cx, cy, i, h) : kUntouched;
        if (own.Pixel(i, h) != expected) {
          ADD_FAILURE() << "pixel " << i << "," << h << std::hex << " is " << own.Pixel(i, h)
                        << " expected " << expected;
          return;
        }
      }
    }
  }
}

// One stop request stops every draw in progress: the innermost after its
// batch, the suspended one right after the pump it returns to.
TEST_F(FrameTest, OneStopRequestStopsEveryNestedDraw) {
  pump.At(1, [&] { Run(J); });                             // Julia nested in Mandelbrot
  pump.At(2, [] { DrawParams.abortDraw = true; });          // a double-click in Julia's pump
  Run(M);
  EXPECT_EQ(pump.calls(), 2);
  EXPECT_EQ(image2.DrawnColumns(), 40u);
  EXPECT_EQ(image1.DrawnColumns(), 40u);
}

// A draw started later in the same pump clears the request for every draw.
TEST_F(FrameTest, LaterDrawStartCancelsTheStopRequest) {
  pump.At(1, [&] {
    DrawParams.abortDraw = true;
    Run(D);
  });
  Run(M);
  EXPECT_EQ(image3.DrawnColumns(), 600u);
  EXPECT_EQ(image1.DrawnColumns(), 500u);
}

// Draws nest again and again; each nested draw ends before the outer one goes on.
TEST_F(FrameTest, DeeplyNestedDrawsEndInOrder) {
  std::vector<int> ended;
  int depth = 0;
  std::function<void()> nest = [&] {
    if (depth >= 50) return;
    ++depth;
    const int me = depth;
    Run(me % 3 == 0 ? M : me % 3 == 1 ? J : D);
    ended.push_back(me);
  };
  for (int k = 1; k <= 60; ++k) pump.At(k, nest);
  Run(M);
  ASSERT_EQ(ended.size(), 50u);
  for (int k = 0; k < 50; ++k) EXPECT_EQ(ended[k], 50 - k);
  EXPECT_TRUE(image1.BorderIntact());
  EXPECT_TRUE(image2.BorderIntact());
  EXPECT_TRUE(image3.BorderIntact());
}

}  // namespace
}  // namespace zentrovia::testing
