// Pictures drawn in bands of rows against whole draws of the same size, and
// the choice of band height.
#include <gtest/gtest.h>

#include <bit>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "fast/fast_engine.h"
#include "offscreen/band_frame.h"
#include "offscreen/memory_picture.h"
#include "reference/painter.h"
#include "system/large_buffer.h"
#include "test_support.h"

namespace zentrovia::testing {
namespace {

// Copies each band into a whole picture. Every band gets a buffer of its own
// with a guard row after its last row, which must stay untouched.
class CollectingSink : public BandSink {
 public:
  CollectingSink(uint32_t width, uint32_t height)
      : width_(width), pixels_(std::size_t{width} * height, 0) {}

  PixelSurface AcquireBand(uint32_t firstRow, uint32_t rows) override {
    EXPECT_EQ(firstRow, nextRow_) << "bands must come top to bottom, each once";
    band_.assign(std::size_t{width_} * (rows + 1), kUntouched);
    PixelSurface surface;
    surface.bits = reinterpret_cast<uint8_t*>(band_.data());
    surface.bytesPerLine = std::ptrdiff_t{width_} * 4;
    surface.width = width_;
    surface.height = rows;
    return surface;
  }

  void BandDone(uint32_t firstRow, uint32_t rows) override {
    bandSizes.push_back(rows);
    for (std::size_t k = std::size_t{width_} * rows; k < band_.size(); ++k)
      ASSERT_EQ(band_[k], kUntouched) << "written below the band starting at row " << firstRow;
    std::memcpy(pixels_.data() + std::size_t{firstRow} * width_, band_.data(),
                std::size_t{width_} * rows * 4);
    nextRow_ = firstRow + rows;
  }

  uint32_t Pixel(uint32_t x, uint32_t y) const { return pixels_[std::size_t{y} * width_ + x]; }
  std::vector<uint32_t> bandSizes;

 private:
  uint32_t width_;
  uint32_t nextRow_ = 0;
  std::vector<uint32_t> band_;  // colour words, on a little-endian host the surface's bytes
  std::vector<uint32_t> pixels_;
};

struct BandCase {
  FractalKind kind;
  uint32_t width, height, bandRows;
  std::vector<FieldText> fields;  // changed from the presets
};

class BandFrame : public DrawParamsTest {};

TEST_F(BandFrame, BandsGiveTheWholeDrawsPixels) {
  constexpr auto M = FractalKind::Mandelbrot;
  constexpr auto J = FractalKind::Julia;
  constexpr auto D = FractalKind::Dragon;
  const std::vector<BandCase> cases = {
      {M, 45, 37, 1, {}},                           // every band one row
      {M, 45, 37, 37, {}},                          // one band
      {M, 45, 37, 10, {}},                          // last band shorter
      {M, 83, 29, 28, {{"adderEd", u"$FFF"}}},      // last band a single row
      {M, 50, 40, 7, {{"X0", u""}, {"Y1", u"x"}}},  // fallback view edges
      {J, 61, 50, 7, {}},
      {J, 61, 50, 49, {{"N", u"300"}, {"P", u"-0.8"}}},
      {J, 1, 1, 1, {}},
      {D, 50, 41, 40, {}},
      {D, 97, 13, 4, {{"Daddered", u"$1000"}}},
  };
  if (std::endian::native != std::endian::little) GTEST_SKIP() << "the sink reads words";
  for (const BandCase& c : cases) {
    for (const BatchEngine engine : {ComputeBatchScalar, ComputeBatchFast}) {
      SCOPED_TRACE("page " + std::string(PageOf(c.kind).name) + ", " + std::to_string(c.width) +
                   "x" + std::to_string(c.height) + " in bands of " + std::to_string(c.bandRows) +
                   (engine == ComputeBatchScalar ? ", scalar" : ", fast"));
      const auto texts = TextsWith(c.kind, std::span<const FieldText>(c.fields));

      DrawParams = {};
      MemoryPicture pictures[] = {{1, 1}, {1, 1}, {1, 1}};
      pictures[static_cast<uint32_t>(c.kind)] = MemoryPicture(c.width, c.height);
      IdlePump pump;
      FractalPainter painter({&pictures[0], &pictures[1], &pictures[2]}, pump);
      painter.SetBatchEngine(ComputeBatchScalar);
      painter.RunDrawCommand(c.kind, texts);
      const DrawParamsRecord afterWhole = DrawParams;

      DrawParams = {};
      StoreFields(PageOf(c.kind), texts);
      CollectingSink sink(c.width, c.height);
      const DrawStats stats = DrawInBands(c.kind, c.width, c.height, c.bandRows, engine, sink);
      EXPECT_EQ(std::memcmp(&afterWhole, &DrawParams, offsetof(DrawParamsRecord, abortDraw)), 0);
      EXPECT_FALSE(DrawParams.abortDraw);
      EXPECT_EQ(stats.pixels, uint64_t{c.width} * c.height);
      EXPECT_EQ(stats.steps, painter.stats().steps);

      uint32_t rows = 0;
      for (uint32_t r : sink.bandSizes) {
        EXPECT_LE(r, c.bandRows);
        rows += r;
      }
      EXPECT_EQ(rows, c.height);
      const MemoryPicture& whole = pictures[static_cast<uint32_t>(c.kind)];
      int differences = 0;
      for (uint32_t y = 0; y < c.height; ++y)
        for (uint32_t x = 0; x < c.width; ++x)
          if (sink.Pixel(x, y) != whole.Pixel(x, y) && ++differences <= 3)
            ADD_FAILURE() << "pixel (" << x << ", " << y << ")";
      EXPECT_EQ(differences, 0);
    }
  }
}

// Step totals stop at 2^64 - 1 instead of wrapping: an engine that reports
// a third of that per batch fills them after three batches, in a window draw
// and in bands alike.
uint64_t ThirdOfAllSteps(const BatchJob&, uint32_t*) { return UINT64_MAX / 3 + 1; }

TEST(StepTotals, SaturateInsteadOfWrapping) {
  DrawParams = {};
  MemoryPicture pictures[] = {{200, 5}, {1, 1}, {1, 1}};
  IdlePump pump;
  FractalPainter painter({&pictures[0], &pictures[1], &pictures[2]}, pump);
  painter.SetBatchEngine(ThirdOfAllSteps);
  painter.RunDrawCommand(FractalKind::Mandelbrot, PresetTexts(FractalKind::Mandelbrot));
  EXPECT_EQ(painter.stats().steps, UINT64_MAX);

  DrawParams = {};
  StoreFields(PageOf(FractalKind::Mandelbrot), PresetTexts(FractalKind::Mandelbrot));
  CollectingSink sink(40, 8);
  EXPECT_EQ(DrawInBands(FractalKind::Mandelbrot, 40, 8, 2, ThirdOfAllSteps, sink).steps,
            UINT64_MAX);
  EXPECT_EQ(AddSteps(UINT64_MAX - 1, 1), UINT64_MAX);
  EXPECT_EQ(AddSteps(5, 7), 12u);
}

TEST(BandRows, BandsStayNearTheirSizeSplitTallPicturesAndHoldWholeVectors) {
  struct Case {
    uint32_t width, height, bands, rows;
    uint64_t bandBytes = kBandBytes;
  };
  for (const Case& c : std::vector<Case>{
           {1, 1, 16, 1},
           {65535, 65535, 16, 16},    // 4 MiB of pixels a band
           {65535, 65535, 1, 16},
           {65535, 1, 16, 1},
           {1, 65535, 16, 4096},      // tall and thin: split in 16
           {1, 65535, 1, 65535},
           {4000, 5260, 16, 256},     // whole vectors of rows: 262 rounded down
           {1200, 1578, 16, 96},
           {1200, 1578, 1, 872},
           {1920, 1080, 16, 64},      // 17 bands
           {40000, 1000, 16, 24},     // 26 rows of 4 MiB, rounded down
           {64, 64, 16, 4},           // bands below a vector's rows stay as they are
           {600, 15, 16, 1},
           // The written bands' smaller size.
           {65535, 65535, 16, 8, kPipelinedBandBytes},  // 12 rows of 3 MiB, rounded down
           {8000, 8000, 16, 96, kPipelinedBandBytes},
           {6000, 6000, 16, 128, kPipelinedBandBytes},
           {1920, 1080, 16, 64, kPipelinedBandBytes},  // the count decides
       }) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " in " +
                 std::to_string(c.bands));
    EXPECT_EQ(BandRowsFor(c.width, c.height, c.bands, c.bandBytes), c.rows);
  }
}

TEST(LargeBuffer, GivesWritableAlignedMemoryAndMoves) {
  for (const std::size_t bytes : {std::size_t{1}, std::size_t{5000}, std::size_t{3} << 20}) {
    LargeBuffer buffer(bytes);
    ASSERT_NE(buffer.data(), nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(buffer.data()) % 64, 0u);
    EXPECT_EQ(buffer.size(), bytes);
    EXPECT_EQ(buffer.data()[bytes - 1], 0);  // fresh pages read as zero
    std::memset(buffer.data(), 0x5A, bytes);
    LargeBuffer moved(std::move(buffer));
    EXPECT_EQ(buffer.data(), nullptr);
    EXPECT_EQ(moved.data()[bytes - 1], 0x5A);
  }
  EXPECT_THROW(LargeBuffer(~std::size_t{0} - 100), std::bad_alloc);
}

}  // namespace
}  // namespace zentrovia::testing
