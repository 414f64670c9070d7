// The PNG band writer: pictures fed band by band decode with libpng to the
// same pixels, whatever the filter, colour type, band height and thread
// count; write failures are reported; its memory is bounded at any thread
// count; its threads leave the signals to the main thread.
#include "png/png_stream.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "band_frame.h"
#include "png_reading.h"
#include "worker_pool.h"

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

// Bands of the widest picture, at any thread count, stay within the budget
// and so well within 512 MiB; a usual picture on a few threads keeps a band
// per thread and two more.
TEST(PngBandWriter, MemoryIsBoundedAtAnyThreadCount) {
  constexpr uint64_t kMiB = uint64_t{1} << 20;
  const uint32_t wide = 65535;
  for (const unsigned threads : {1u, 2u, 8u, 64u, 1024u}) {
    for (const bool rgba : {false, true}) {
      SCOPED_TRACE(std::to_string(threads) + " threads" + (rgba ? " RGBA" : " RGB"));
      const PngPipeline plan = PlanPngPipeline(threads, wide, BandRowsFor(wide, wide), rgba);
      EXPECT_LE(plan.Bytes(), kPngPipelineBudget) << plan.Bytes() / kMiB << " MiB";
      EXPECT_LT(plan.Bytes(), 512 * kMiB);
      EXPECT_GE(plan.threads, 1u);
      EXPECT_LE(plan.threads, threads);
      EXPECT_EQ(plan.slots, plan.threads + 2);
    }
  }
  const PngPipeline usual = PlanPngPipeline(2, 4000, BandRowsFor(4000, 5260), false);
  EXPECT_EQ(usual.slots, 4u);
  EXPECT_EQ(usual.threads, 2u);
}

// Every band goes out as one IDAT chunk, whose data must stay within
// 2^31 - 1 bytes and within zlib's lengths: bands that could exceed it are
// refused before anything is written, and so is a band beyond the size given.
TEST(PngBandWriter, RefusesBandsBeyondAChunk) {
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  struct Case {
    uint32_t width, height, bandRows;
    const char* message;
  };
  const Case cases[] = {
      // 11000 rows of 65535 RGB pixels are 2.16 GB.
      {65535, 20000, 11000, "bands of 11000 rows of 65535 pixels do not fit a PNG chunk"},
      // 10922 rows are 2^31 - 152916 bytes, which deflate may grow beyond 2^31 - 1.
      {65535, 20000, 10922, "bands of 10922 rows of 65535 pixels do not fit a PNG chunk"},
      // One row of 2^31 pixels is beyond zlib's uInt lengths too.
      {1u << 31, 1, 1, "bands of 1 rows of 2147483648 pixels do not fit a PNG chunk"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    try {
      PngBandWriter writer(file, c.width, c.height, c.bandRows, false, "test", {}, 1);
      ADD_FAILURE() << "accepted";
    } catch (const std::length_error& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
    EXPECT_EQ(std::ftell(file), 0);
  }

  PngBandWriter writer(file, 16, 16, 4, false, "test", {}, 1);
  EXPECT_THROW(writer.AcquireBand(0, 5), std::length_error);
  std::fclose(file);
}

// The signals each thread of this process blocks, from /proc.
std::vector<std::pair<pid_t, uint64_t>> BlockedSignalsByThread() {
  std::vector<std::pair<pid_t, uint64_t>> threads;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream status(task.path() / "status");
    for (std::string line; std::getline(status, line);) {
      uint64_t mask = 0;
      if (std::sscanf(line.c_str(), "SigBlk: %" SCNx64, &mask) == 1) {
        threads.emplace_back(std::stoi(task.path().filename().string()), mask);
        break;
      }
    }
  }
  return threads;
}

// The worker pool's and the compressor's threads start with the signals sent
// to the process blocked, so that the renderer's handlers run on the main
// thread, which blocks them while it records its temporary file. Faults and
// a closed pipe stay with the thread that causes them.
TEST(PngBandWriter, HelperThreadsLeaveSignalsToTheMainThread) {
  const auto bit = [](int signal) { return uint64_t{1} << (signal - 1); };
  fast::WorkerPool::Instance();
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  {
    PngBandWriter writer(file, 64, 64, 8, false, "test", {}, 3);
    // A thread blocks every signal until it runs its first lines (glibc's
    // pthread_create); its own mask shows once it waits for work.
    auto threads = BlockedSignalsByThread();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    const auto starting = [&](const auto& thread) { return (thread.second & bit(SIGSEGV)) != 0; };
    while (std::any_of(threads.begin(), threads.end(), starting) &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      threads = BlockedSignalsByThread();
    }
    ASSERT_GE(threads.size(), 4u);  // the main thread and the compressor's three
    for (const auto& [tid, mask] : threads) {
      SCOPED_TRACE("thread " + std::to_string(tid));
      for (const int handled :
           {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU}) {
        EXPECT_EQ((mask & bit(handled)) != 0, tid != getpid()) << strsignal(handled);
      }
      for (const int own : {SIGSEGV, SIGBUS, SIGFPE, SIGPIPE})
        EXPECT_EQ(mask & bit(own), 0u) << strsignal(own);
    }
  }
  std::fclose(file);
}

}  // namespace
}  // namespace zentrovia
