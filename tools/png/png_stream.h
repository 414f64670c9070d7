// Writes pictures drawn in bands as PNG files while they are being drawn:
// each band is filtered and deflated (png/run_deflate.h, or ISA-L's igzip)
// as a piece of one zlib stream (pieces end with a sync flush, their Adler-32
// checksums are combined), and one writing thread writes the pieces in order
// as IDAT chunks (png/png_layout.h), so that every write, and every failure
// or SIGPIPE of one, happens on that thread alone. Pictures of one size follow
// one another through the same writer: a picture is compressed and written
// while the next one is drawn.
//
// The drawing threads compress: a band's rows are deflated in units of a
// few hundred kilobytes, each on its own into a room of its own, where the
// band's piece is then written from, by the worker pool's threads while they
// would otherwise wait for each other (the pool's idle work), and by all of
// them at once when the drawing side needs a band's memory that is still to
// be compressed. No thread of the writer competes with the drawing for the
// cores.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <exception>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "offscreen/band_frame.h"
#include "png/png_layout.h"
#include "png/png_rows.h"
#include "system/large_buffer.h"

namespace zentrovia {

// How rows are filtered and deflated. The defaults are the fastest settings
// measured on this program's pictures (docs/performance.md).
struct PngSettings {
  using Filter = PngFilter;
  // Runs: RunDeflater, matches of runs only and Huffman codes per block;
  // Igzip: ISA-L's deflate at `level`.
  enum class Deflate : uint8_t { Runs, Igzip };
  Deflate deflate = Deflate::Runs;
  int level = 1;  // igzip's level, 0 to 3
  Filter filter = Filter::Up;
};

// A failure to write a picture, with the whole message (which names the
// picture's output). The drawing side gets it when it asks for its next band
// or ends a picture.
struct PngWriteError {
  std::string message;
};

// Where a picture's bytes go. Called on the writer's writing thread only,
// one picture after another: each picture's bytes, then its Close.
class PngOutput {
 public:
  virtual ~PngOutput() = default;
  // Throw PngWriteError (or any other exception, which the drawing side gets
  // as it is).
  virtual void Write(const uint8_t* data, std::size_t bytes) = 0;
  // After the picture's last byte: makes it whole where it is to be found.
  virtual void Close() = 0;
  // A band's piece: its whole IDAT chunk (length, type, data, CRC) as the
  // parts it lies in, in order, with the Adler-32 and the count of the
  // filtered bytes it holds. Written as it is, unless the output keeps the
  // pieces apart (the parts of a poster).
  virtual void Piece(std::span<const std::span<const uint8_t>> chunk, uint32_t adler,
                     uint64_t rawBytes) {
    (void)adler;
    (void)rawBytes;
    for (const std::span<const uint8_t> part : chunk) Write(part.data(), part.size());
  }
  // The message for a picture that cannot be made: `why` in its context.
  virtual std::string FailureMessage(std::string_view why) const { return std::string(why); }
};

// A PngOutput to a stdio stream: Close flushes it.
class PngFileOutput : public PngOutput {
 public:
  explicit PngFileOutput(std::FILE* file) : file_(file) {}
  void Write(const uint8_t* data, std::size_t bytes) override;
  void Close() override;

 private:
  std::FILE* file_;
};

// The memory the writer's bands and compressors take at most, whatever the
// thread count (unless three bands alone take more): half of the 512 MiB a
// render of the widest picture stays within, the rest left to the drawing.
inline constexpr uint64_t kPngPipelineBudget = uint64_t{256} << 20;

// How a writer with `threads` compressing threads wanted holds bands of
// `bandRows` rows of `width` pixels: each compressing thread can work on a
// band while one is drawn and one waits to be written, as many as the
// budget allows, and never fewer than one thread and three bands. For bands
// that fit a PNG chunk.
struct PngPipeline {
  std::size_t slots = 0;
  unsigned threads = 0;
  uint64_t slotBytes = 0;      // a band's pixels and its compressed chunk
  uint64_t threadBytes = 0;    // a compressor's rows and deflate state
  uint64_t Bytes() const { return slots * slotBytes + threads * threadBytes; }
};
PngPipeline PlanPngPipeline(unsigned threads, uint32_t width, uint32_t bandRows, bool rgba);

class PngBandWriter : public BandSink {
 public:
  // A writer for pictures of width x height, drawn in bands of at most
  // `bandRows` rows; `rgba` chooses 8-bit RGBA over 8-bit RGB. It compresses
  // on the worker pool's first `threads` threads (0: all of them). Throws
  // std::length_error when a band of `bandRows` rows could compress to more
  // than a PNG chunk holds, and std::system_error when its writing thread
  // cannot be started.
  PngBandWriter(uint32_t width, uint32_t height, uint32_t bandRows, bool rgba,
                PngSettings settings = {}, unsigned threads = 0);
  PngBandWriter(const PngBandWriter&) = delete;
  PngBandWriter& operator=(const PngBandWriter&) = delete;
  // Stops at once: pictures not yet written stay unwritten and unclosed.
  ~PngBandWriter() override;

  // Starts a picture whose bands follow, to be written to `output` (which
  // must live until Finish or the destructor) with this software name and
  // these texts. The previous picture must have ended. Throws PngWriteError
  // (or what an output threw) when writing has failed.
  void BeginPicture(PngOutput& output, std::string_view software,
                    std::span<const PngText> texts = {});

  // Starts the bands of a picture from a row on, whose pieces alone go to
  // `output` (through Piece): the same pieces a whole picture has for these
  // bands, without the PNG's beginning and end. `rowAbove` holds the BGRA
  // pixels of the row above the first band (empty at the picture's top).
  // EndPicture ends it; throws as BeginPicture.
  void BeginPieces(PngOutput& output, std::span<const uint8_t> rowAbove);

  // A band has at most the `bandRows` rows given to the constructor
  // (std::length_error otherwise). AcquireBand throws as BeginPicture; when
  // every band's memory is taken, it compresses on the worker pool until one
  // is written. Neither may be called while the pool runs.
  PixelSurface AcquireBand(uint32_t firstRow, uint32_t rows) override;
  void BandDone(uint32_t firstRow, uint32_t rows) override;

  // After the picture's last band. Returns at once: the picture is ended
  // and closed on the writing thread once its pieces are written.
  void EndPicture();

  // Compresses what is left on the worker pool and waits until every
  // picture begun is written and closed. Throws as BeginPicture.
  void Finish();

  // How many pictures, in the order begun, the writing thread is done with
  // (closed, or passed over after a failure): their outputs may go.
  uint64_t PicturesDone();

 private:
  // A unit of a band's compression: its rows deflated on their own into a
  // room of their own in the band's chunk, from where it is written.
  struct Unit {
    std::size_t bytes = 0;
    uint32_t adler = 1;
    std::string error;  // why it could not be compressed
  };
  // A band in the pipeline: its pixels while it is drawn and compressed, then
  // its IDAT chunk until that is written.
  struct Slot {
    uint8_t* pixels = nullptr;
    uint8_t* chunk = nullptr;  // where its units are compressed, each in its room
    uint8_t* priorRow = nullptr;  // Up filter: the row above the band (BGRA)
    bool hasPriorRow = false;     // else the band is the picture's first
    uint32_t firstRow = 0;
    uint32_t rows = 0;
    // Its IDAT chunk, once compressed: the units' data where they were
    // compressed, with the chunk's head and CRC.
    std::vector<std::span<const uint8_t>> parts;
    uint32_t adler = 1;
    uint64_t rawBytes = 0;
    std::string error;  // why it could not be compressed
    enum class State { Free, Drawing, Queued, Compressed } state = State::Free;
    uint32_t units = 0;         // of its compression
    uint32_t unitsClaimed = 0;  // by a thread
    uint32_t unitsDone = 0;
    std::vector<Unit> unit;
  };
  // What the writing thread does next, in order.
  struct Job {
    enum class Kind { Begin, Piece, End } kind = Kind::Begin;
    std::size_t slot = 0;      // a piece's
    PngOutput* output = nullptr;
    std::vector<uint8_t> prefix;  // Begin's
    bool piecesOnly = false;      // Begin's: no prefix, and no suffix at the End
  };
  struct Compressor;
  // Where a compressing thread makes its Compressor on first use, and its
  // buffers.
  struct CompressorMemory {
    uint8_t* at = nullptr;
    uint8_t* levelBuffer = nullptr;
    std::size_t levelBufferBytes = 0;
    uint8_t* rows = nullptr;
    Compressor* made = nullptr;
  };
  std::size_t chunkRoom_;  // a slot's chunk
  std::size_t batchRows_;  // rows per unit
  std::size_t unitRoom_;   // a unit's deflate data at most

  void StopThreads();
  void WriteLoop();
  // Compresses one unit on the pool's thread `thread`; false when there is
  // none to compress or the thread does not compress.
  bool CompressOne(unsigned thread);
  static bool IdleCompress(void* writer, unsigned thread);
  // Compresses on every thread of the pool, while units wait and, with
  // untilFree, no slot is free.
  void CompressOnPool(bool untilFree);
  void CompressUnit(Slot& slot, uint32_t unit, Compressor& compressor);
  // The band's units framed as its IDAT chunk, in place.
  void FrameUnits(Slot& slot);
  void ThrowIfFailed();

  uint32_t width_;
  uint32_t height_;
  uint32_t bandRows_;
  bool rgba_;
  PngSettings settings_;
  std::size_t rowBytes_;  // filter byte and pixels
  std::vector<Slot> slots_;
  // The slots' pixels and rows and the compressors' buffers, in one block of
  // huge pages (a fresh small page costs a page fault each); the chunks in
  // small pages, of which each unit's room is touched only where written.
  LargeBuffer memory_;
  LargeBuffer chunkMemory_;
  std::vector<CompressorMemory> compressorMemory_;
  uint8_t* zeros_ = nullptr;  // the BGRA row above a picture
  std::vector<std::thread> threads_;  // the writing thread

  std::mutex mutex_;
  // Each waits for its own: the writing thread for its next job to be
  // ready, the drawing side for a free slot or every job written. A wake
  // that finds nothing to do costs two context switches.
  std::condition_variable toWrite_;
  std::condition_variable written_;
  std::deque<std::size_t> queue_;  // slots with units to claim, in band order
  // Read without the lock, to pass over the lock when there is nothing to do.
  std::atomic<uint64_t> unitsWaiting_{0};
  std::atomic<std::size_t> freeSlots_{0};
  std::deque<Job> jobs_;           // for the writing thread
  uint64_t bandsStarted_ = 0;
  uint64_t picturesDone_ = 0;
  bool writing_ = false;  // the writing thread is doing a job
  bool stopping_ = false;
  bool failed_ = false;
  std::exception_ptr failure_;
  uint8_t* carry_ = nullptr;  // the last row of the latest band done
  bool hasCarry_ = false;
  std::size_t current_ = 0;     // the slot being drawn
  std::vector<std::size_t> free_;  // free slots, the one freed last at the back
};

}  // namespace zentrovia
