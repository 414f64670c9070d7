// The PNG band writer: pictures fed band by band decode with libpng to the
// same pixels, whatever the filter, colour type, band height and thread
// count; write failures are reported.
#include "png_stream.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "png_reading.h"

namespace zentrovia {
namespace {

// BGRA pixels with flat runs (as the pictures have) and noise in between.
std::vector<uint8_t> MakePixels(uint32_t width, uint32_t height, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<uint8_t> bgra(std::size_t{width} * height * 4);
  for (std::size_t k = 0; k < bgra.size(); k += 4) {
    const bool run = (k / 4) % 37 < 20;
    for (int c = 0; c < 3; ++c) bgra[k + c] = run ? static_cast<uint8_t>(k / 4 / 37) : random();
    bgra[k + 3] = static_cast<uint8_t>(random() | 0x80);
  }
  return bgra;
}

// Feeds the picture to the writer in bands of `bandRows`.
void Feed(PngBandWriter& writer, const std::vector<uint8_t>& bgra, uint32_t width, uint32_t height,
          uint32_t bandRows) {
  for (uint32_t first = 0; first < height; first += bandRows) {
    const uint32_t rows = std::min(bandRows, height - first);
    const PixelSurface surface = writer.AcquireBand(first, rows);
    for (uint32_t r = 0; r < rows; ++r)
      std::memcpy(surface.bits + r * surface.bytesPerLine,
                  bgra.data() + (std::size_t{first} + r) * width * 4, std::size_t{width} * 4);
    writer.BandDone(first, rows);
  }
  writer.Finish();
}

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(PngBandWriter, DecodesToTheSamePixels) {
  struct Case {
    uint32_t width, height, bandRows;
    bool rgba;
    PngSettings::Filter filter;
    unsigned threads;
  };
  using F = PngSettings::Filter;
  const Case cases[] = {
      {1, 1, 1, false, F::Up, 1},
      {37, 23, 5, false, F::Up, 3},    // last band shorter
      {37, 23, 22, true, F::Up, 2},    // last band one row
      {64, 40, 1, false, F::Sub, 2},   // one-row bands
      {64, 40, 40, true, F::Sub, 1},   // one band
      {300, 200, 17, false, F::None, 4},
      {300, 200, 17, true, F::Up, 4},
  };
  const std::string path = ::testing::TempDir() + "png_stream_test.png";
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " bands of " +
                 std::to_string(c.bandRows) + (c.rgba ? " RGBA" : " RGB") + " filter " +
                 std::to_string(static_cast<int>(c.filter)) + ", " + std::to_string(c.threads) +
                 " threads");
    const std::vector<uint8_t> bgra = MakePixels(c.width, c.height, c.width * 7 + c.height);
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    {
      PngSettings settings;
      settings.filter = c.filter;
      PngBandWriter writer(file, c.width, c.height, c.bandRows, c.rgba, "zentrovia-render test",
                           settings, c.threads);
      Feed(writer, bgra, c.width, c.height, c.bandRows);
    }
    ASSERT_EQ(std::fclose(file), 0);

    const auto png = testing::ReadPng(path);
    ASSERT_TRUE(png.has_value());
    EXPECT_EQ(png->width, c.width);
    EXPECT_EQ(png->height, c.height);
    EXPECT_EQ(png->bitDepth, 8);
    EXPECT_EQ(png->colorType, c.rgba ? 6 : 2);
    std::vector<uint8_t> expected;
    for (std::size_t k = 0; k < bgra.size(); k += 4)
      expected.insert(expected.end(), {bgra[k + 2], bgra[k + 1], bgra[k], c.rgba ? bgra[k + 3] : uint8_t{0xFF}});
    EXPECT_EQ(png->rgba, expected);
    const std::string bytes = ReadBytes(path);
    EXPECT_NE(bytes.find(std::string("tEXtSoftware\0zentrovia-render test", 34)), std::string::npos);
  }
  std::remove(path.c_str());
}

// A full device fails at once (pictures larger than the stdio buffer) or only
// when the end is written (tiny ones); both must be reported.
TEST(PngBandWriter, ReportsWriteFailures) {
  for (const uint32_t side : {1u, 1500u}) {
    SCOPED_TRACE(side);
    std::FILE* file = std::fopen("/dev/full", "wb");
    ASSERT_NE(file, nullptr);
    setvbuf(file, nullptr, _IOFBF, 1 << 16);
    const std::vector<uint8_t> bgra = MakePixels(side, side, 5);
    bool failed = false;
    try {
      PngBandWriter writer(file, side, side, 64, false, "test");
      Feed(writer, bgra, side, side, 64);
      failed = std::fflush(file) != 0;
    } catch (const PngWriteError& e) {
      failed = true;
      EXPECT_FALSE(e.message.empty());
    }
    EXPECT_TRUE(failed);
    std::fclose(file);
  }
}

}  // namespace
}  // namespace zentrovia
