// Writes a picture drawn in bands as a PNG file while it is being drawn: each
// band is filtered and deflated on a thread of its own, as a piece of one
// zlib stream (pieces end with a sync flush, their Adler-32 checksums are
// combined), and the pieces are written in order as IDAT chunks. So the
// compression of one band runs while the next is drawn, on every core.
#pragma once

#include <zlib.h>

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "band_frame.h"
#include "large_buffer.h"

namespace zentrovia {

// How rows are filtered and deflated. The defaults are the fastest settings
// measured on this program's pictures (docs/performance.md).
struct PngSettings {
  enum class Filter : uint8_t { None = 0, Sub = 1, Up = 2 };
  int level = 1;
  int strategy = Z_RLE;
  Filter filter = Filter::Up;
};

// A failure to write the output, reported as soon as the drawing side asks
// for its next band.
struct PngWriteError {
  std::string message;
};

// A text stored in the PNG as an uncompressed iTXt chunk: a Latin-1 keyword
// of 1 to 79 characters, a UTF-8 text.
struct PngText {
  std::string keyword;
  std::string text;
};

// The most data a PNG chunk may hold.
inline constexpr uint32_t kMaxPngChunk = 0x7FFFFFFF;

// The memory the writer's bands and compressors take at most, whatever the
// thread count (unless three bands alone take more): half of the 512 MiB a
// render of the widest picture stays within, the rest left to the drawing.
inline constexpr uint64_t kPngPipelineBudget = uint64_t{256} << 20;

// How a writer with `threads` compressor threads wanted holds bands of
// `bandRows` rows of `width` pixels: each compressor thread can work on a
// band while one is drawn and one waits to be written, as many as the
// budget allows, and never fewer than one thread and three bands. For bands
// that fit a PNG chunk.
struct PngPipeline {
  std::size_t slots = 0;
  unsigned threads = 0;
  uint64_t slotBytes = 0;      // a band's pixels and its compressed chunk
  uint64_t threadBytes = 0;    // a compressor's rows and zlib state
  uint64_t Bytes() const { return slots * slotBytes + threads * threadBytes; }
};
PngPipeline PlanPngPipeline(unsigned threads, uint32_t width, uint32_t bandRows, bool rgba);

// Where a writer's compressed pieces go when they are kept apart rather than
// written as one PNG file (the parts of a poster): one call per band, in
// band order, from one thread at a time.
class PngPieceSink {
 public:
  virtual ~PngPieceSink() = default;
  // A band's piece as its whole IDAT chunk (length, type, data, CRC), with
  // the Adler-32 and the count of the filtered bytes it holds. Throws
  // PngWriteError when it cannot be kept.
  virtual void Piece(const uint8_t* chunk, std::size_t bytes, uint32_t adler, uint64_t rawBytes) = 0;
};

class PngBandWriter : public BandSink {
 public:
  // Writes the signature, the header, a tEXt chunk naming `software` and an
  // iTXt chunk for each of `texts` at once. `rgba` chooses 8-bit RGBA over
  // 8-bit RGB. `threads` 0 compresses on as many threads as the drawing
  // uses (the worker pool's). Throws std::length_error when a band of
  // `bandRows` rows could compress to more than a PNG chunk holds, and
  // std::system_error when a thread cannot be started.
  PngBandWriter(std::FILE* out, uint32_t width, uint32_t height, uint32_t bandRows, bool rgba,
                std::string_view software, PngSettings settings = {}, unsigned threads = 0,
                std::span<const PngText> texts = {});
  // Compresses the bands of rows firstRow on of a width x height picture
  // into pieces for `pieces`, the same pieces the writer above writes for
  // them, and writes nothing else: no header, no end. `rowAbove` holds the
  // BGRA pixels of row firstRow - 1 (empty when firstRow is 0).
  PngBandWriter(PngPieceSink& pieces, uint32_t width, uint32_t height, uint32_t bandRows,
                bool rgba, std::span<const uint8_t> rowAbove, PngSettings settings = {},
                unsigned threads = 0);
  PngBandWriter(const PngBandWriter&) = delete;
  PngBandWriter& operator=(const PngBandWriter&) = delete;
  ~PngBandWriter() override;

  // Throw PngWriteError when writing has failed. A band has at most the
  // `bandRows` rows given to the constructor (std::length_error otherwise).
  PixelSurface AcquireBand(uint32_t firstRow, uint32_t rows) override;
  void BandDone(uint32_t firstRow, uint32_t rows) override;

  // After the last band: waits until every piece is written, then ends the
  // stream and the file. Throws PngWriteError.
  void Finish();

 private:
  // A band in the pipeline: its pixels while it is drawn and compressed, then
  // its IDAT chunk until that is written.
  struct Slot {
    LargeBuffer pixels;
    LargeBuffer chunk;
    std::vector<uint8_t> priorRow;  // Up filter: the row above the band (BGRA)
    uint64_t band = 0;
    uint32_t firstRow = 0;
    uint32_t rows = 0;
    std::size_t chunkBytes = 0;
    uLong adler = 1;
    uint64_t rawBytes = 0;
    enum class State { Free, Drawing, Queued, Compressed } state = State::Free;
  };

  unsigned AllocateSlots(unsigned threads);
  void StartThreads(unsigned count);
  void StopThreads();
  void WorkerLoop();
  void Compress(Slot& slot, z_stream& stream, std::vector<uint8_t>& row);
  void WriteReadyPieces(std::unique_lock<std::mutex>& lock);
  void Write(const void* data, std::size_t bytes);
  void WriteChunk(const char type[4], const uint8_t* data, std::size_t bytes);
  void Fail(std::string message);

  std::FILE* out_ = nullptr;
  PngPieceSink* pieces_ = nullptr;
  uint32_t width_;
  uint32_t height_;
  uint32_t bandRows_;
  bool rgba_;
  PngSettings settings_;
  std::size_t rowBytes_;  // filter byte and pixels
  std::vector<Slot> slots_;
  std::vector<std::thread> threads_;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::size_t> queue_;  // slots to compress, in band order
  uint64_t bandsStarted_ = 0;
  uint64_t nextToWrite_ = 0;
  bool writing_ = false;
  bool stopping_ = false;
  bool failed_ = false;
  std::string error_;
  uLong adler_ = 1;  // of every piece written so far
  std::vector<uint8_t> carry_;  // the last row of the latest band done
  std::size_t current_ = 0;     // the slot being drawn
};

}  // namespace zentrovia
