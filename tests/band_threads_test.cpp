// Pictures drawn in bands by the fast engine against the scalar reference
// drawn whole, at the thread count that ctest gives this process
// (ZENTROVIA_TEST_THREADS): band heights that cut groups of rows and the
// long orbits at a band's end (one row, a prime, the renderer's default).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fast/fast_engine.h"
#include "offscreen/band_frame.h"
#include "reference/draw_commands.h"
#include "reference/kernels.h"
#include "system/worker_pool.h"
#include "test_support.h"

namespace zentrovia::testing {
namespace {

// Before the worker pool's first use.
const bool kThreadsSet = [] {
  if (const char* t = std::getenv("ZENTROVIA_TEST_THREADS")) SetDrawThreads(std::atoi(t));
  return true;
}();

// Bands of the picture, in order, written into one picture.
class WholeSink : public BandSink {
 public:
  WholeSink(uint32_t width, uint32_t height)
      : width_(width), height_(height), pixels_(std::size_t{width} * height, kUntouched) {}
  PixelSurface AcquireBand(uint32_t firstRow, uint32_t rows) override {
    EXPECT_EQ(firstRow, next_) << "bands must come top to bottom, each once";
    EXPECT_LE(firstRow + rows, height_);
    PixelSurface surface;
    surface.bits = reinterpret_cast<uint8_t*>(pixels_.data() + std::size_t{firstRow} * width_);
    surface.bytesPerLine = std::ptrdiff_t{width_} * 4;
    surface.width = width_;
    surface.height = rows;
    return surface;
  }
  void BandDone(uint32_t firstRow, uint32_t rows) override {
    EXPECT_EQ(firstRow, next_);
    next_ = firstRow + rows;
  }
  const std::vector<uint32_t>& pixels() const { return pixels_; }

 private:
  uint32_t width_, height_;
  uint32_t next_ = 0;
  std::vector<uint32_t> pixels_;
};

struct Drawn {
  std::vector<uint32_t> pixels;
  uint64_t steps;
};

struct Scene {
  const char* what;
  FractalKind kind;
  std::vector<FieldText> fields;
};

Drawn Draw(const Scene& s, uint32_t width, uint32_t height, uint32_t bandRows, BatchEngine engine) {
  DrawParams = {};
  StoreFields(PageOf(s.kind), TextsWith(s.kind, std::span<const FieldText>(s.fields)));
  WholeSink sink(width, height);
  const DrawStats stats = DrawInBands(s.kind, width, height, bandRows, engine, sink);
  return {sink.pixels(), stats.steps};
}

TEST(BandsAtThreadCount, GiveTheWholeScalarDraw) {
  ASSERT_TRUE(kThreadsSet);
  constexpr auto M = FractalKind::Mandelbrot;
  const std::vector<Scene> scenes = {
      // Short orbits run in groups of rows; a band end cuts a group.
      {"mandelbrot zoom, bound 797 steps", M,
       {{"X0", u"-0.85990944344892473"}, {"X1", u"-0.59739795618320768"},
        {"Y0", u"0.031444878585879549"}, {"Y1", u"0.17910759017193315"}, {"adderEd", u"21042"}}},
      {"julia preset", FractalKind::Julia, {}},
      {"dragon preset", FractalKind::Dragon, {}},
      // Long orbits with the cycle search: refilled lanes, shared out at
      // the end of every band.
      {"mandelbrot fallback view, bound 3826 steps", M,
       {{"X0", u""}, {"X1", u""}, {"Y0", u""}, {"Y1", u""}, {"adderEd", u""}}},
  };
  constexpr uint32_t kWidth = 53, kHeight = 300;
  for (const Scene& s : scenes) {
    const Drawn whole = Draw(s, kWidth, kHeight, kHeight, ComputeBatchScalar);
    for (const uint32_t bandRows : {1u, 13u, BandRowsFor(kWidth, kHeight), kHeight}) {
      SCOPED_TRACE(std::string(s.what) + ", bands of " + std::to_string(bandRows) + " rows, " +
                   std::to_string(DrawThreads()) + " threads");
      const Drawn banded = Draw(s, kWidth, kHeight, bandRows, ComputeBatchFast);
      EXPECT_EQ(banded.steps, whole.steps);
      int differences = 0;
      for (std::size_t k = 0; k < whole.pixels.size(); ++k)
        if (banded.pixels[k] != whole.pixels[k] && ++differences <= 3)
          ADD_FAILURE() << "pixel (" << k % kWidth << ", " << k / kWidth << "): "
                        << banded.pixels[k] << " instead of " << whole.pixels[k];
      EXPECT_EQ(differences, 0);
    }
  }
}

}  // namespace
}  // namespace zentrovia::testing
