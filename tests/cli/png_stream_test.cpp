// The PNG band writer: pictures fed band by band decode with libpng to the
// same pixels, whatever the filter, colour type, band height and thread
// count, and to the same bytes at any thread count; the file is the layout's
// prefix, pieces and suffix; pictures follow one another, the next drawn
// while the one before is written, all written on one thread; write failures
// are reported; its memory is bounded at any thread count; its threads leave
// the signals to the main thread.
#include "png/png_stream.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cinttypes>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <mutex>
#include <random>
#include <set>
#include <span>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "offscreen/band_frame.h"
#include "png/png_bytes.h"
#include "png/png_layout.h"
#include "png_reading.h"
#include "system/worker_pool.h"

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

// Feeds the picture to the writer in bands of `bandRows`, as one picture.
void FeedPicture(PngBandWriter& writer, PngOutput& output, const std::vector<uint8_t>& bgra,
                 uint32_t width, uint32_t height, uint32_t bandRows,
                 std::span<const PngText> texts = {}, const char* software = "zentrovia-render test") {
  writer.BeginPicture(output, software, texts);
  for (uint32_t first = 0; first < height; first += bandRows) {
    const uint32_t rows = std::min(bandRows, height - first);
    const PixelSurface surface = writer.AcquireBand(first, rows);
    for (uint32_t r = 0; r < rows; ++r)
      std::memcpy(surface.bits + r * surface.bytesPerLine,
                  bgra.data() + (std::size_t{first} + r) * width * 4, std::size_t{width} * 4);
    writer.BandDone(first, rows);
  }
  writer.EndPicture();
}

// Writes the picture to `path` through a writer of its own.
void WritePng(const std::string& path, const std::vector<uint8_t>& bgra, uint32_t width,
              uint32_t height, uint32_t bandRows, bool rgba, PngSettings settings, unsigned threads,
              std::span<const PngText> texts = {}) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  {
    PngFileOutput output(file);
    PngBandWriter writer(width, height, bandRows, rgba, settings, threads);
    FeedPicture(writer, output, bgra, width, height, bandRows, texts);
    writer.Finish();
  }
  ASSERT_EQ(std::fclose(file), 0);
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
    PngSettings::Deflate deflate = PngSettings::Deflate::Runs;
  };
  using F = PngSettings::Filter;
  constexpr auto kIgzip = PngSettings::Deflate::Igzip;
  const Case cases[] = {
      {1, 1, 1, false, F::Up, 1},
      {1, 1, 1, false, F::Up, 1, kIgzip},
      {37, 23, 5, false, F::Up, 3},    // last band shorter
      {37, 23, 22, true, F::Up, 2},    // last band one row
      {64, 40, 1, false, F::Sub, 2},   // one-row bands
      {64, 40, 1, false, F::Sub, 2, kIgzip},
      {64, 40, 40, true, F::Sub, 1},   // one band
      {300, 200, 17, false, F::None, 4},
      {300, 200, 17, true, F::Up, 4},
      {300, 200, 17, true, F::Up, 4, kIgzip},
  };
  const std::string path = ::testing::TempDir() + "png_stream_test.png";
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " bands of " +
                 std::to_string(c.bandRows) + (c.rgba ? " RGBA" : " RGB") + " filter " +
                 std::to_string(static_cast<int>(c.filter)) + ", " + std::to_string(c.threads) +
                 " threads" + (c.deflate == kIgzip ? ", igzip" : ""));
    const std::vector<uint8_t> bgra = MakePixels(c.width, c.height, c.width * 7 + c.height);
    PngSettings settings;
    settings.filter = c.filter;
    settings.deflate = c.deflate;
    WritePng(path, bgra, c.width, c.height, c.bandRows, c.rgba, settings, c.threads);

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
      PngFileOutput output(file);
      PngBandWriter writer(side, side, 64, false);
      FeedPicture(writer, output, bgra, side, side, 64);
      writer.Finish();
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

std::string PathName(RowPath path) {
  switch (path) {
    case RowPath::Portable: return "portable";
    case RowPath::Ssse3: return "SSSE3";
    case RowPath::Avx512: return "AVX-512";
  }
  return "?";
}

// The row filter's vector and portable paths against the filters written
// out byte by byte, and their sums against zlib's Adler-32, for widths around
// the vectors' four and sixteen pixels.
TEST(PngBandWriter, RowFiltersAreThePngFilters) {
  std::mt19937 random(7);
  // The widest row has more vectors than one reduction of the sums takes,
  // all of bytes 0xFF (against zeros), the largest sums.
  for (const uint32_t width :
       {1u, 2u, 3u, 4u, 5u, 7u, 8u, 9u, 15u, 16u, 17u, 31u, 33u, 1001u, 70001u}) {
    std::vector<uint8_t> row(std::size_t{width} * 4, 0xFF), above(row.size(), 0);
    if (width < 65536) {
      for (uint8_t& b : row) b = static_cast<uint8_t>(random());
      for (uint8_t& b : above) b = static_cast<uint8_t>(random());
    }
    for (const bool rgba : {false, true}) {
      for (const auto filter : {PngSettings::Filter::None, PngSettings::Filter::Sub, PngSettings::Filter::Up}) {
        SCOPED_TRACE(std::to_string(width) + " pixels, " + (rgba ? "RGBA" : "RGB") + ", filter " +
                     std::to_string(static_cast<int>(filter)));
        const std::size_t channels = rgba ? 4 : 3;
        std::vector<uint8_t> expected(width * channels);
        for (std::size_t x = 0; x < width; ++x) {
          for (std::size_t c = 0; c < channels; ++c) {
            const std::size_t at = x * 4 + (c < 3 ? 2 - c : 3);  // R, G, B, A of B, G, R, A
            const uint8_t reference = filter == PngSettings::Filter::Up ? above[at]
                                      : filter == PngSettings::Filter::Sub && x > 0 ? row[at - 4]
                                                                                    : 0;
            expected[x * channels + c] = static_cast<uint8_t>(row[at] - reference);
          }
        }
        // The sums start near the modulus, where a missed reduction shows.
        const uint32_t start = 0xFFF0FFF0u;
        const uLong expectedAdler =
            adler32(start, expected.data(), static_cast<uInt>(expected.size()));
        for (const RowPath path : RowPaths()) {
          // The byte of room after the row is the row's only.
          std::vector<uint8_t> out(expected.size() + 64, 0xA5);
          const uint32_t adler =
              RowFilterFor(rgba, filter, path)(row.data(), above.data(), width, out.data(), start);
          EXPECT_TRUE(std::equal(expected.begin(), expected.end(), out.begin())) << PathName(path);
          EXPECT_EQ(adler, expectedAdler) << PathName(path);
          EXPECT_TRUE(std::all_of(out.begin() + expected.size() + 1, out.end(),
                                  [](uint8_t b) { return b == 0xA5; }))
              << PathName(path) << " wrote beyond the row";
        }
      }
    }
  }
}

// Adler-32 on every path against zlib's: lengths around the vector's 64
// bytes, starting sums near the modulus, and a megabyte of 0xFF bytes, the
// largest sums between two reductions.
TEST(PngBandWriter, Adler32IsZlibs) {
  std::mt19937 random(3);
  std::vector<uint8_t> data(std::size_t{1} << 20);
  for (uint8_t& b : data) b = static_cast<uint8_t>(random());
  const std::vector<uint8_t> ones(std::size_t{1} << 20, 0xFF);
  struct Case {
    const std::vector<uint8_t>* bytes;
    std::size_t length;
    uint32_t start;
  };
  const std::vector<Case> cases = {
      {&data, 0, 1},          {&data, 1, 1},          {&data, 63, 1},
      {&data, 64, 0xFFF0FFF0}, {&data, 65, 1},         {&data, 127, 0x1234ABCD},
      {&data, 5552, 1},       {&data, 262144, 0xFFF0FFF0}, {&data, 262208 + 17, 1},
      {&data, data.size(), 0x00010001}, {&ones, ones.size(), 0xFFF0FFF0}, {&ones, 262144 * 3 + 5, 1},
  };
  for (const Case& c : cases) {
    const uLong expected = adler32(c.start, c.bytes->data(), static_cast<uInt>(c.length));
    for (const RowPath path : RowPaths()) {
      SCOPED_TRACE(PathName(path) + ", " + std::to_string(c.length) + " bytes" +
                   (c.bytes == &ones ? " of 0xFF" : ""));
      EXPECT_EQ(Adler32(c.start, c.bytes->data(), c.length, path), expected);
    }
  }
}

// The bytes depend on the picture alone: the same file at any thread count,
// which pngcheck accepts.
TEST(PngBandWriter, SameBytesAtAnyThreadCount) {
  const std::string path = ::testing::TempDir() + "png_stream_threads.png";
  for (const auto& [rgba, deflate] : {std::pair{false, PngSettings::Deflate::Runs},
                                     std::pair{true, PngSettings::Deflate::Runs},
                                     std::pair{false, PngSettings::Deflate::Igzip}}) {
    SCOPED_TRACE(std::string(rgba ? "RGBA" : "RGB") +
                 (deflate == PngSettings::Deflate::Igzip ? ", igzip" : ""));
    const std::vector<uint8_t> bgra = MakePixels(500, 301, 11);
    std::string first;
    PngSettings settings;
    settings.deflate = deflate;
    for (const unsigned threads : {1u, 2u, 7u}) {
      SCOPED_TRACE(std::to_string(threads) + " threads");
      WritePng(path, bgra, 500, 301, 13, rgba, settings, threads);
      const std::string bytes = ReadBytes(path);
      if (first.empty()) first = bytes;
      EXPECT_TRUE(bytes == first);
      EXPECT_EQ(std::system(("pngcheck -q " + path + " >/dev/null").c_str()), 0);
    }
    const auto png = testing::ReadPng(path);
    ASSERT_TRUE(png.has_value());
    EXPECT_EQ(png->height, 301u);
  }
  std::remove(path.c_str());
}

// The chunks of a file from offset `at` on: type and data.
std::vector<std::pair<std::string, std::string>> Chunks(const std::string& png, std::size_t at) {
  std::vector<std::pair<std::string, std::string>> chunks;
  while (at + 12 <= png.size()) {
    const uint32_t length = LoadBigEndian32(reinterpret_cast<const uint8_t*>(png.data() + at));
    chunks.emplace_back(png.substr(at + 4, 4), png.substr(at + 8, length));
    at += 12 + std::size_t{length};
  }
  return chunks;
}

// Raw-inflates one piece on its own: its rows.
std::string InflatePiece(const std::string& deflated) {
  z_stream stream{};
  EXPECT_EQ(inflateInit2(&stream, -15), Z_OK);
  std::string rows(1 << 22, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(deflated.data()));
  stream.avail_in = static_cast<uInt>(deflated.size());
  stream.next_out = reinterpret_cast<Bytef*>(rows.data());
  stream.avail_out = static_cast<uInt>(rows.size());
  const int status = inflate(&stream, Z_SYNC_FLUSH);
  EXPECT_TRUE(status == Z_OK || status == Z_STREAM_END) << status;
  EXPECT_EQ(stream.avail_in, 0u);
  rows.resize(stream.total_out);
  inflateEnd(&stream);
  return rows;
}

// What a join does: the layout's prefix, each band's piece as it was deflated
// on its own (elsewhere), the suffix with the pieces' Adler-32 sums combined.
// That gives the writer's file byte for byte.
TEST(PngBandWriter, FileIsThePrefixThePiecesAndTheSuffix) {
  const std::string path = ::testing::TempDir() + "png_stream_layout.png";
  const std::vector<uint8_t> bgra = MakePixels(300, 100, 3);
  const std::vector<PngText> texts = {{"zentrovia", "recipe text"}, {"Comment", "\xc3\xa9t\xc3\xa9"}};
  WritePng(path, bgra, 300, 100, 7, false, {}, 2, texts);
  const std::string file = ReadBytes(path);

  const std::vector<uint8_t> prefix =
      PngPrefix({300, 100, false, "zentrovia-render test", texts});
  ASSERT_GE(file.size(), prefix.size());
  EXPECT_EQ(std::memcmp(prefix.data(), file.data(), prefix.size()), 0);
  // From the zlib header's IDAT chunk (14 bytes) at the prefix's end: a piece
  // per band of 7 rows, the trailer's IDAT, IEND.
  const auto chunks = Chunks(file, prefix.size() - 14);
  ASSERT_EQ(chunks.size(), 1 + 15 + 2u);
  std::string joined(prefix.begin(), prefix.end());
  uint32_t adler = 1;
  for (std::size_t k = 1; k <= 15; ++k) {
    SCOPED_TRACE("piece " + std::to_string(k));
    ASSERT_EQ(chunks[k].first, "IDAT");
    const std::string& data = chunks[k].second;
    if (k < 15) {
      EXPECT_EQ(data.substr(data.size() - 4), std::string("\0\0\xff\xff", 4));  // sync flush
    }
    const std::string rows = InflatePiece(data);
    EXPECT_EQ(rows.size(), (k < 15 ? 7u : 2u) * 901);
    adler = CombineAdler(adler, static_cast<uint32_t>(adler32(1, reinterpret_cast<const Bytef*>(rows.data()),
                                                                static_cast<uInt>(rows.size()))),
                         rows.size());
    // Framed again from its data in two parts that lie apart, as a band's
    // units do.
    const std::size_t half = data.size() / 2, gap = 100;
    std::vector<uint8_t> room(kPieceHead + data.size() + gap + kPieceTail);
    std::memcpy(room.data() + kPieceHead, data.data(), half);
    std::memcpy(room.data() + kPieceHead + half + gap, data.data() + half, data.size() - half);
    uint8_t* const first = room.data() + kPieceHead;
    std::span<const uint8_t> parts[] = {{first, half}, {first + half + gap, data.size() - half}};
    EXPECT_EQ(FramePiece(room.data(), parts), kPieceHead + data.size() + kPieceTail);
    for (const std::span<const uint8_t> part : parts) joined.append(part.begin(), part.end());
  }
  const std::vector<uint8_t> suffix = PngSuffix(adler);
  joined.append(suffix.begin(), suffix.end());
  EXPECT_TRUE(joined == file);
  std::remove(path.c_str());
}

// An output that keeps the bytes, notes the threads it is called on, and
// whose Close can be held.
class RecordingOutput : public PngOutput {
 public:
  void Write(const uint8_t* data, std::size_t bytes) override {
    Note();
    std::lock_guard<std::mutex> lock(mutex_);
    bytes_.append(reinterpret_cast<const char*>(data), bytes);
  }
  void Close() override {
    Note();
    if (hold_.valid()) hold_.get();
    closed_ = true;
  }
  void HoldCloseUntil(std::shared_future<void> release) { hold_ = std::move(release); }
  std::size_t Size() {
    std::lock_guard<std::mutex> lock(mutex_);
    return bytes_.size();
  }
  const std::string& bytes() const { return bytes_; }
  bool closed() const { return closed_; }
  std::set<std::thread::id> threads() {
    std::lock_guard<std::mutex> lock(mutex_);
    return threads_;
  }

 private:
  void Note() {
    std::lock_guard<std::mutex> lock(mutex_);
    threads_.insert(std::this_thread::get_id());
  }
  std::mutex mutex_;
  std::string bytes_;
  std::set<std::thread::id> threads_;
  std::shared_future<void> hold_;
  std::atomic<bool> closed_{false};
};

// A picture is drawn while the one before it is still being written (here:
// its Close held); each comes out as if written alone, every byte of both
// written by one thread that is not the drawing one, and a picture counts
// as done only once closed.
TEST(PngBandWriter, NextPictureIsDrawnWhileOneIsWritten) {
  const uint32_t width = 120, height = 40, bandRows = 16;  // 3 bands, 4 slots
  const std::vector<uint8_t> first = MakePixels(width, height, 1), second = MakePixels(width, height, 2);
  RecordingOutput one, two;
  std::promise<void> release;
  one.HoldCloseUntil(release.get_future().share());
  PngBandWriter writer(width, height, bandRows, false, {}, 2);
  FeedPicture(writer, one, first, width, height, bandRows);
  FeedPicture(writer, two, second, width, height, bandRows);
  // The second picture is drawn; nothing of it is written before the first
  // is closed.
  EXPECT_FALSE(one.closed());
  EXPECT_EQ(two.Size(), 0u);
  EXPECT_EQ(writer.PicturesDone(), 0u);
  release.set_value();
  writer.Finish();
  EXPECT_TRUE(one.closed());
  EXPECT_TRUE(two.closed());
  EXPECT_EQ(writer.PicturesDone(), 2u);

  for (const auto& [output, bgra] : {std::pair{&one, &first}, std::pair{&two, &second}}) {
    RecordingOutput alone;
    PngBandWriter single(width, height, bandRows, false, {}, 1);
    FeedPicture(single, alone, *bgra, width, height, bandRows);
    single.Finish();
    EXPECT_TRUE(output->bytes() == alone.bytes());
  }
  const auto threads = one.threads();
  EXPECT_EQ(threads.size(), 1u);
  EXPECT_EQ(two.threads(), threads);
  EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);
}

// A failure of one picture's output reaches the drawing side with the
// output's own message, and the writer stops there.
TEST(PngBandWriter, OutputFailureReachesTheDrawingSide) {
  class FailingOutput : public PngOutput {
   public:
    void Write(const uint8_t*, std::size_t) override { throw PngWriteError{"disk on fire"}; }
    void Close() override { ADD_FAILURE() << "closed after a failure"; }
  } failing;
  RecordingOutput later;
  const std::vector<uint8_t> bgra = MakePixels(64, 64, 4);
  PngBandWriter writer(64, 64, 8, false, {}, 2);
  try {
    FeedPicture(writer, failing, bgra, 64, 64, 8);
    FeedPicture(writer, later, bgra, 64, 64, 8);
    writer.Finish();
    ADD_FAILURE() << "no failure";
  } catch (const PngWriteError& e) {
    EXPECT_EQ(e.message, "disk on fire");
  }
  EXPECT_EQ(later.Size(), 0u);
}

// Every band goes out as one IDAT chunk, whose data must stay within
// 2^31 - 1 bytes and within zlib's lengths: bands that could exceed it are
// refused before anything is written, and so is a band beyond the size given.
TEST(PngBandWriter, RefusesBandsBeyondAChunk) {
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
      PngBandWriter writer(c.width, c.height, c.bandRows, false, {}, 1);
      ADD_FAILURE() << "accepted";
    } catch (const std::length_error& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }

  PngBandWriter writer(16, 16, 4, false, {}, 1);
  EXPECT_THROW(writer.AcquireBand(0, 5), std::length_error);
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

// The worker pool's threads, which also compress, and the writing thread
// start with the signals sent to the process blocked, so that the renderer's
// handlers run on the main thread, which blocks them while it records its
// temporary file. Faults and a closed pipe stay with the thread that causes
// them.
TEST(PngBandWriter, HelperThreadsLeaveSignalsToTheMainThread) {
  const auto bit = [](int signal) { return uint64_t{1} << (signal - 1); };
  // The main thread, the pool's workers and the writing thread.
  const std::size_t expected = fast::WorkerPool::Instance().Threads() + 1;
  {
    PngBandWriter writer(64, 64, 8, false, {}, 3);
    // A thread blocks every signal until it runs its first lines (glibc's
    // pthread_create); its own mask shows once it waits for work.
    auto threads = BlockedSignalsByThread();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    const auto starting = [&](const auto& thread) { return (thread.second & bit(SIGSEGV)) != 0; };
    while ((threads.size() < expected || std::any_of(threads.begin(), threads.end(), starting)) &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      threads = BlockedSignalsByThread();
    }
    ASSERT_GE(threads.size(), expected);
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
}

}  // namespace
}  // namespace zentrovia
