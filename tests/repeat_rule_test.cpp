// Capped points that repeat: the fast engine's pictures against the plain
// rule (capped_rule.h), on every instruction set the processor offers, at
// the thread count that ctest gives this process (ZENTROVIA_TEST_THREADS):
// window draws, a dragon draw resumed under the Julia page's bound and
// adder, and draws in bands of several heights. Inputs whose orbits settle
// slowly, so that whether a repeat counts must not depend on when the
// engine looks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "every_target.h"
#include "fast/fast_engine.h"
#include "hwy/targets.h"
#include "offscreen/band_frame.h"
#include "offscreen/memory_picture.h"
#include "reference/capped_rule.h"
#include "reference/kernels.h"
#include "reference/painter.h"
#include "system/worker_pool.h"
#include "test_support.h"

namespace zentrovia::testing {
namespace {

// Before the worker pool's first use.
const bool kThreadsSet = [] {
  if (const char* t = std::getenv("ZENTROVIA_TEST_THREADS")) SetDrawThreads(std::atoi(t));
  return true;
}();

constexpr auto kM = FractalKind::Mandelbrot;
constexpr auto kJ = FractalKind::Julia;
constexpr auto kD = FractalKind::Dragon;

struct Scene {
  const char* what;
  FractalKind kind;
  std::vector<FieldText> fields;
  // When set, this page's draw runs in the first pump of the draw above,
  // which then resumes under the values it left.
  bool nested = false;
  FractalKind nestedKind = kJ;
  std::vector<FieldText> nestedFields;
};

struct Drawn {
  std::vector<uint32_t> pixels;
  uint64_t steps = 0;
};

Drawn DrawScene(const Scene& s, BatchEngine engine) {
  DrawParams = {};
  MemoryPicture pictures[] = {{120, 100}, {200, 150}, {150, 150}};
  ScriptedPump pump;
  FractalPainter painter({&pictures[0], &pictures[1], &pictures[2]}, pump);
  painter.SetBatchEngine(engine);
  const auto texts = TextsWith(s.kind, std::span<const FieldText>(s.fields));
  const auto nestedTexts = TextsWith(s.nestedKind, std::span<const FieldText>(s.nestedFields));
  if (s.nested) pump.At(1, [&] { painter.RunDrawCommand(s.nestedKind, nestedTexts); });
  painter.RunDrawCommand(s.kind, texts);
  Drawn d{{}, painter.stats().steps};
  const MemoryPicture& pic = pictures[static_cast<int>(s.kind)];
  for (uint32_t y = 0; y < pic.Height(); ++y)
    for (uint32_t x = 0; x < pic.Width(); ++x) d.pixels.push_back(pic.Pixel(x, y));
  return d;
}

void ExpectSamePixels(const Drawn& fast, const Drawn& rule, uint32_t width) {
  EXPECT_EQ(fast.steps, rule.steps);
  ASSERT_EQ(fast.pixels.size(), rule.pixels.size());
  int differ = 0;
  for (std::size_t k = 0; k < fast.pixels.size(); ++k) {
    if (fast.pixels[k] != rule.pixels[k] && ++differ <= 3)
      ADD_FAILURE() << "pixel (" << k % width << ", " << k / width << "): 0x" << std::hex
                    << fast.pixels[k] << " instead of 0x" << rule.pixels[k];
  }
  EXPECT_EQ(differ, 0);
}

const std::vector<Scene>& Scenes() {
  static const std::vector<Scene> scenes = {
      {"julia -0.758 + 0.01i, N -1 (period 2, settling after 2000 steps)", kJ,
       {{"P", u"-0.758"}, {"Q", u"0.01"}, {"N", u"-1"}}, false, kJ, {}},
      {"julia -0.758 + 0.01i, N -2, adder 3", kJ,
       {{"P", u"-0.758"}, {"Q", u"0.01"}, {"N", u"-2"}, {"Jaddered", u"3"}}, false, kJ, {}},
      {"julia -0.758 + 0.01i, N 4294967295, adder 17", kJ,
       {{"P", u"-0.758"}, {"Q", u"0.01"}, {"N", u"4294967295"}, {"Jaddered", u"17"}}, false, kJ,
       {}},
      {"julia c = -1.752, N -100 (period 3)", kJ, {{"P", u"-1.752"}, {"Q", u"0"}, {"N", u"-100"}},
       false, kJ, {}},
      {"mandelbrot interior, adder 20000000", kM,
       {{"X0", u"-1.3"}, {"X1", u"-0.7"}, {"Y0", u"-0.25"}, {"Y1", u"0.25"},
        {"adderEd", u"20000000"}},
       false, kJ, {}},
      {"dragon resumed under julia N -1, adder 5", kD, {}, true, kJ,
       {{"P", u"-0.758"}, {"Q", u"0.01"}, {"N", u"-1"}, {"Jaddered", u"5"}}},
  };
  return scenes;
}

TEST(RepeatRule, WindowDrawsGiveThePlainRulesPictures) {
  ASSERT_TRUE(kThreadsSet);
  std::vector<Drawn> rule;
  for (const Scene& s : Scenes()) rule.push_back(DrawScene(s, ComputeBatchRepeatRule));
  ForEachTarget([&] {
    for (std::size_t k = 0; k < Scenes().size(); ++k) {
      SCOPED_TRACE(Scenes()[k].what);
      const uint32_t width = Scenes()[k].kind == kM ? 120 : Scenes()[k].kind == kJ ? 200 : 150;
      ExpectSamePixels(DrawScene(Scenes()[k], ComputeBatchFast), rule[k], width);
    }
  });
}

// Bands of the picture, in order, copied into one picture.
class WholeSink : public BandSink {
 public:
  WholeSink(uint32_t width, uint32_t height) : width_(width), pixels_(std::size_t{width} * height) {}
  PixelSurface AcquireBand(uint32_t firstRow, uint32_t rows) override {
    PixelSurface surface;
    surface.bits = reinterpret_cast<uint8_t*>(pixels_.data() + std::size_t{firstRow} * width_);
    surface.bytesPerLine = std::ptrdiff_t{width_} * 4;
    surface.width = width_;
    surface.height = rows;
    return surface;
  }
  void BandDone(uint32_t, uint32_t) override {}
  Drawn Take(uint64_t steps) const { return {pixels_, steps}; }

 private:
  uint32_t width_;
  std::vector<uint32_t> pixels_;
};

TEST(RepeatRule, BandsOfEveryHeightGiveThePlainRulesPicture) {
  ASSERT_TRUE(kThreadsSet);
  constexpr uint32_t kWidth = 200, kHeight = 150;
  const Scene& s = Scenes()[0];
  const auto texts = TextsWith(s.kind, std::span<const FieldText>(s.fields));
  const auto draw = [&](BatchEngine engine, uint32_t bandRows) {
    DrawParams = {};
    StoreFields(PageOf(s.kind), texts);
    WholeSink sink(kWidth, kHeight);
    const DrawStats stats = DrawInBands(s.kind, kWidth, kHeight, bandRows, engine, sink);
    return sink.Take(stats.steps);
  };
  const Drawn rule = draw(ComputeBatchRepeatRule, kHeight);
  ForEachTarget([&] {
    for (const uint32_t bandRows : {1u, 7u, 16u, 61u, kHeight}) {
      SCOPED_TRACE("bands of " + std::to_string(bandRows) + " rows");
      ExpectSamePixels(draw(ComputeBatchFast, bandRows), rule, kWidth);
    }
  });
}

}  // namespace
}  // namespace zentrovia::testing
