#include "png_writer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <vector>

#include "png_reading.h"

namespace zentrovia {
namespace {

TEST(PngWriter, WritesRgbaFromBgraBytes) {
  // 3 x 2 pixels, bytes B, G, R, A; alpha passes through as it is.
  const std::vector<uint8_t> bgra = {
      0x01, 0x02, 0x03, 0xFF, 0x10, 0x20, 0x30, 0x40, 0xFF, 0x00, 0x00, 0xFF,
      0x00, 0xFF, 0x00, 0x00, 0x00, 0x00, 0xFF, 0x80, 0xAB, 0xCD, 0xEF, 0xFF,
  };
  const std::vector<uint8_t> rgba = {
      0x03, 0x02, 0x01, 0xFF, 0x30, 0x20, 0x10, 0x40, 0x00, 0x00, 0xFF, 0xFF,
      0x00, 0xFF, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x80, 0xEF, 0xCD, 0xAB, 0xFF,
  };
  const std::string path = ::testing::TempDir() + "png_writer_test.png";
  std::FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  std::string error;
  EXPECT_TRUE(WritePng(file, 3, 2, bgra.data(), error)) << error;
  ASSERT_EQ(std::fclose(file), 0);

  const auto png = testing::ReadPng(path);
  std::remove(path.c_str());
  ASSERT_TRUE(png.has_value());
  EXPECT_EQ(png->width, 3u);
  EXPECT_EQ(png->height, 2u);
  EXPECT_EQ(png->bitDepth, 8);
  EXPECT_EQ(png->colorType, 6);
  EXPECT_EQ(png->rgba, rgba);
}

// A full device fails either inside libpng's writes (large picture, more than
// the stdio buffer) or only at the final flush (tiny picture); both must fail.
TEST(PngWriter, ReportsWriteFailures) {
  std::mt19937 random(7);
  for (const uint32_t side : {1u, 300u}) {
    std::vector<uint8_t> bgra(static_cast<std::size_t>(side) * side * 4);
    for (uint8_t& byte : bgra) byte = static_cast<uint8_t>(random());
    std::FILE* file = std::fopen("/dev/full", "wb");
    ASSERT_NE(file, nullptr);
    std::string error;
    EXPECT_FALSE(WritePng(file, side, side, bgra.data(), error)) << side;
    EXPECT_FALSE(error.empty()) << side;
    std::fclose(file);
  }
}

}  // namespace
}  // namespace zentrovia
