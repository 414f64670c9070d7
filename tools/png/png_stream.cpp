#include "png/png_stream.h"

#include <isa-l/igzip_lib.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

#include "png/run_deflate.h"
#include "system/helper_thread.h"
#include "system/worker_pool.h"

namespace zentrovia {
namespace {

constexpr std::size_t kChunkFrame = kPieceHead + kPieceTail;

// Filtered rows are handed to deflate in batches of about this size.
constexpr std::size_t kBatchBytes = std::size_t{256} << 10;

std::size_t BatchRows(std::size_t rowBytes) { return std::max<std::size_t>(1, kBatchBytes / rowBytes); }

// The units of a band of `rows` rows, each of BatchRows rows but the last.
uint64_t Units(uint64_t rows, uint64_t rowBytes) {
  const uint64_t batchRows = BatchRows(rowBytes);
  return (rows + batchRows - 1) / batchRows;
}

// A unit's rows deflated on their own: more than the worst case of either
// deflate (stored blocks, 5 bytes per 65535) with its sync flush.
uint64_t UnitRoom(uint64_t rows, uint64_t rowBytes) {
  const uint64_t raw = rows * rowBytes;
  return std::max<uint64_t>(compressBound(raw) + 1024, RunDeflater::Bound(raw, 1));
}

// Room for a band of `rows` filtered rows as one IDAT chunk: each unit's
// room, where it is deflated and then written from, then the final block and
// the CRC after the last unit's, and the chunk's head.
uint64_t ChunkRoom(uint64_t rows, uint64_t rowBytes) {
  return Units(rows, rowBytes) * UnitRoom(std::min<uint64_t>(rows, BatchRows(rowBytes)), rowBytes) +
         2 + kChunkFrame;
}

// The bits 1 (last block), 01 (fixed codes), 0000000 (end of block), padded.
constexpr uint8_t kFinalEmptyBlock[] = {0x03, 0x00};

// igzip's work buffer for a level (none at level 0).
std::size_t LevelBufferBytes(int level) {
  switch (level) {
    case 1: return ISAL_DEF_LVL1_DEFAULT;
    case 2: return ISAL_DEF_LVL2_DEFAULT;
    case 3: return ISAL_DEF_LVL3_DEFAULT;
    default: return 0;
  }
}

}  // namespace

void PngFileOutput::Write(const uint8_t* data, std::size_t bytes) {
  if (bytes == 0 || std::fwrite(data, 1, bytes, file_) == bytes) return;
  throw PngWriteError{std::strerror(errno != 0 ? errno : EIO)};
}

void PngFileOutput::Close() {
  if (std::fflush(file_) != 0 || std::ferror(file_))
    throw PngWriteError{std::strerror(errno != 0 ? errno : EIO)};
}

// A compressing thread's deflate state and rows.
struct PngBandWriter::Compressor {
  RunDeflater runs;
  isal_zstream stream;
  uint8_t* levelBuffer = nullptr;
  std::size_t levelBufferBytes = 0;
  uint8_t* rows = nullptr;  // a batch of filtered rows and a byte of room
};

PngPipeline PlanPngPipeline(unsigned threads, uint32_t width, uint32_t bandRows, bool rgba) {
  const uint64_t rowBytes = 1 + uint64_t{width} * (rgba ? 4 : 3);
  PngPipeline plan;
  plan.slotBytes = uint64_t{width} * bandRows * 4 + ChunkRoom(bandRows, rowBytes) +
                   uint64_t{width} * 4;  // and the row above the band
  plan.threadBytes = BatchRows(rowBytes) * rowBytes + 1 + uint64_t{width} * 4 + sizeof(isal_zstream) + sizeof(RunDeflater) +
                     LevelBufferBytes(ISAL_DEF_MAX_LEVEL);
  // Slots s and threads s - 2 within the budget.
  const uint64_t fit =
      (kPngPipelineBudget + 2 * plan.threadBytes) / (plan.slotBytes + plan.threadBytes);
  const uint64_t wanted = uint64_t{std::max(threads, 1u)} + 2;
  plan.slots = static_cast<std::size_t>(std::clamp<uint64_t>(fit, 3, wanted));
  plan.threads = static_cast<unsigned>(plan.slots - 2);
  return plan;
}

PngBandWriter::PngBandWriter(uint32_t width, uint32_t height, uint32_t bandRows, bool rgba,
                             PngSettings settings, unsigned threads)
    : width_(width),
      height_(height),
      bandRows_(std::clamp<uint32_t>(bandRows, 1, std::max(height, 1u))),
      rgba_(rgba),
      settings_(settings),
      rowBytes_(1 + std::size_t{width} * (rgba ? 4 : 3)) {
  // Each band is one IDAT chunk, deflated into one buffer: its worst case
  // must fit a chunk, which also keeps every length given to igzip within its
  // 32 bits. (A row alone is checked first, so that the product cannot
  // overflow.)
  if (rowBytes_ > kMaxPngChunk || ChunkRoom(bandRows_, rowBytes_) - kChunkFrame > kMaxPngChunk) {
    throw std::length_error("bands of " + std::to_string(bandRows_) + " rows of " +
                            std::to_string(width) + " pixels do not fit a PNG chunk");
  }
  settings_.level = std::clamp(settings_.level, ISAL_DEF_MIN_LEVEL, ISAL_DEF_MAX_LEVEL);
  fast::WorkerPool& pool = fast::WorkerPool::Instance();
  threads = threads == 0 ? pool.Threads() : std::min(threads, pool.Threads());
  const PngPipeline plan = PlanPngPipeline(threads, width, bandRows_, rgba);
  batchRows_ = BatchRows(rowBytes_);
  unitRoom_ = UnitRoom(std::min<std::size_t>(bandRows_, batchRows_), rowBytes_);

  // One block of huge pages for the pixels, rows and compressors, and one of
  // small pages for the chunks.
  constexpr std::size_t kAlign = 64;
  const auto aligned = [](uint64_t bytes) { return (bytes + kAlign - 1) / kAlign * kAlign; };
  const uint64_t pixelBytes = aligned(uint64_t{width} * bandRows_ * 4);
  const uint64_t rowBytesBgra = aligned(uint64_t{width} * 4);
  const bool igzip = settings_.deflate == PngSettings::Deflate::Igzip;
  const uint64_t levelBytes = igzip ? aligned(LevelBufferBytes(settings_.level)) : 0;
  const uint64_t batchBytes = aligned(BatchRows(rowBytes_) * rowBytes_ + 1);
  const uint64_t compressorBytes = aligned(sizeof(Compressor)) + levelBytes + batchBytes;
  chunkRoom_ = ChunkRoom(bandRows_, rowBytes_);
  const uint64_t total = plan.slots * (pixelBytes + rowBytesBgra) +
                         2 * rowBytesBgra + plan.threads * compressorBytes;
  memory_ = LargeBuffer(total);
  // Each unit is deflated into its own room in the chunk and writes only its
  // start: the pages of the rest are never brought in.
  chunkMemory_ = LargeBuffer(plan.slots * aligned(chunkRoom_), LargeBuffer::Pages::Small);
  uint8_t* at = memory_.data();
  const auto take = [&](uint64_t bytes) { return std::exchange(at, at + bytes); };
  slots_.resize(plan.slots);
  for (std::size_t k = plan.slots; k-- > 0;) free_.push_back(k);  // slot 0 first
  freeSlots_ = free_.size();
  for (Slot& slot : slots_) {
    slot.unit.resize(Units(bandRows_, rowBytes_));
    slot.parts.reserve(slot.unit.size());
  }
  for (Slot& slot : slots_) slot.pixels = take(pixelBytes);
  for (Slot& slot : slots_) slot.priorRow = take(rowBytesBgra);
  carry_ = take(rowBytesBgra);
  zeros_ = take(rowBytesBgra);  // fresh memory reads as zeros
  for (unsigned k = 0; k < plan.threads; ++k) {
    CompressorMemory& place = compressorMemory_.emplace_back();
    place.at = take(aligned(sizeof(Compressor)));
    place.levelBufferBytes = igzip ? LevelBufferBytes(settings_.level) : 0;
    place.levelBuffer = place.levelBufferBytes ? take(levelBytes) : nullptr;
    place.rows = take(batchBytes);
  }
  at = chunkMemory_.data();
  for (Slot& slot : slots_) slot.chunk = take(aligned(chunkRoom_));

  threads_.push_back(StartHelperThread([this] { WriteLoop(); }));
  pool.SetIdleWork(IdleCompress, this);
}

PngBandWriter::~PngBandWriter() { StopThreads(); }

void PngBandWriter::StopThreads() {
  fast::WorkerPool::Instance().ClearIdleWork(this);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  toWrite_.notify_all();
  for (std::thread& t : threads_) t.join();
  threads_.clear();
}

void PngBandWriter::ThrowIfFailed() {
  if (failed_) std::rethrow_exception(failure_);
}

void PngBandWriter::BeginPicture(PngOutput& output, std::string_view software,
                                 std::span<const PngText> texts) {
  Job job;
  job.output = &output;
  job.prefix = PngPrefix({width_, height_, rgba_, software, texts});
  hasCarry_ = false;  // the first row is filtered against zeros
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ThrowIfFailed();
    jobs_.push_back(std::move(job));
  }
  toWrite_.notify_one();
}

void PngBandWriter::BeginPieces(PngOutput& output, std::span<const uint8_t> rowAbove) {
  Job job;
  job.output = &output;
  job.piecesOnly = true;
  hasCarry_ = !rowAbove.empty();
  if (hasCarry_) {
    if (rowAbove.size() != std::size_t{width_} * 4)
      throw std::length_error("the row above the pieces is not a row of the picture");
    std::memcpy(carry_, rowAbove.data(), rowAbove.size());
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ThrowIfFailed();
    jobs_.push_back(std::move(job));
  }
  toWrite_.notify_one();
}

PixelSurface PngBandWriter::AcquireBand(uint32_t, uint32_t rows) {
  if (rows > bandRows_) throw std::length_error("a band larger than the writer's bands");
  if (freeSlots_.load() == 0) CompressOnPool(true);
  std::unique_lock<std::mutex> lock(mutex_);
  written_.wait(lock, [&] { return failed_ || !free_.empty(); });
  ThrowIfFailed();
  // The slot freed last: its memory is the likeliest to be in the cache, and
  // slots that are never needed are never brought in.
  current_ = free_.back();
  free_.pop_back();
  freeSlots_ = free_.size();
  Slot& slot = slots_[current_];
  slot.state = Slot::State::Drawing;
  PixelSurface surface;
  surface.bits = slot.pixels;
  surface.bytesPerLine = std::ptrdiff_t{width_} * 4;
  surface.width = width_;
  surface.height = rows;
  return surface;
}

void PngBandWriter::BandDone(uint32_t firstRow, uint32_t rows) {
  Slot& slot = slots_[current_];
  slot.firstRow = firstRow;
  slot.rows = rows;
  if (settings_.filter == PngSettings::Filter::Up) {
    // The next band's first row is filtered against this band's last one.
    const std::size_t rowBytes = std::size_t{width_} * 4;
    slot.hasPriorRow = hasCarry_;
    if (hasCarry_) std::memcpy(slot.priorRow, carry_, rowBytes);
    std::memcpy(carry_, slot.pixels + std::size_t{rows - 1} * rowBytes, rowBytes);
    hasCarry_ = true;
  }
  slot.units = static_cast<uint32_t>(Units(rows, rowBytes_));
  slot.unitsClaimed = 0;
  slot.unitsDone = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ++bandsStarted_;
    slot.state = Slot::State::Queued;
    queue_.push_back(current_);
    unitsWaiting_ += slot.units;
    Job job;
    job.kind = Job::Kind::Piece;
    job.slot = current_;
    jobs_.push_back(std::move(job));
  }
  // The writer is woken once the piece is compressed.
}

void PngBandWriter::EndPicture() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    jobs_.emplace_back().kind = Job::Kind::End;
  }
  toWrite_.notify_one();
}

void PngBandWriter::Finish() {
  CompressOnPool(false);
  std::unique_lock<std::mutex> lock(mutex_);
  written_.wait(lock, [&] { return failed_ || (jobs_.empty() && !writing_); });
  ThrowIfFailed();
}

uint64_t PngBandWriter::PicturesDone() {
  std::lock_guard<std::mutex> lock(mutex_);
  return picturesDone_;
}

bool PngBandWriter::IdleCompress(void* writer, unsigned thread) {
  return static_cast<PngBandWriter*>(writer)->CompressOne(thread);
}

void PngBandWriter::CompressOnPool(bool untilFree) {
  struct Work {
    PngBandWriter* writer;
    bool untilFree;
  } work{this, untilFree};
  fast::WorkerPool::Instance().Run(
      [](void* arg, unsigned thread) {
        const Work& w = *static_cast<const Work*>(arg);
        while (!(w.untilFree && w.writer->freeSlots_.load() != 0) && w.writer->CompressOne(thread)) {
        }
      },
      &work);
}

bool PngBandWriter::CompressOne(unsigned thread) {
  if (thread >= compressorMemory_.size() || unitsWaiting_.load(std::memory_order_relaxed) == 0)
    return false;
  std::size_t index;
  uint32_t unit;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (queue_.empty() || stopping_) return false;
    index = queue_.front();
    Slot& slot = slots_[index];
    unit = slot.unitsClaimed++;
    if (slot.unitsClaimed == slot.units) queue_.pop_front();
    --unitsWaiting_;
  }
  CompressorMemory& place = compressorMemory_[thread];
  if (!place.made) {
    // Made on the thread that uses it, which brings its memory in; never
    // destroyed, in the writer's memory block, so it must own nothing.
    static_assert(std::is_trivially_destructible_v<Compressor>);
    Compressor& compressor = *new (place.at) Compressor;
    compressor.levelBuffer = place.levelBuffer;
    compressor.levelBufferBytes = place.levelBufferBytes;
    compressor.rows = place.rows;
    isal_deflate_init(&compressor.stream);
    place.made = &compressor;
  }
  Slot& slot = slots_[index];
  Unit& result = slot.unit[unit];
  result.bytes = 0;
  result.error.clear();
  try {
    CompressUnit(slot, unit, *place.made);
  } catch (const PngWriteError& e) {
    result.error = e.message;
  }
  bool last;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    last = ++slot.unitsDone == slot.units;
  }
  if (!last) return true;
  // The band's other units are done: this thread alone has it now.
  FrameUnits(slot);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    slot.state = Slot::State::Compressed;
  }
  toWrite_.notify_one();
  return true;
}

void PngBandWriter::CompressUnit(Slot& slot, uint32_t unit, Compressor& compressor) {
  uint8_t* const batch = compressor.rows;
  const RowFilter filterRow = RowFilterFor(rgba_, settings_.filter);
  const std::size_t bgraBytes = std::size_t{width_} * 4;
  const uint32_t first = static_cast<uint32_t>(unit * batchRows_);
  const uint32_t end = static_cast<uint32_t>(std::min<std::size_t>(slot.rows, first + batchRows_));
  const uint8_t* above = first > 0          ? slot.pixels + (first - 1) * bgraBytes
                         : slot.hasPriorRow ? slot.priorRow
                                            : zeros_;
  uint8_t* f = batch;
  uint32_t adler = 1;
  for (uint32_t r = first; r < end; ++r, f += rowBytes_) {
    const uint8_t* row = slot.pixels + r * bgraBytes;
    f[0] = static_cast<uint8_t>(settings_.filter);
    adler = filterRow(row, above, width_, f + 1, Adler32(adler, f, 1));
    above = row;
  }
  const std::size_t bytes = static_cast<std::size_t>(f - batch);
  Unit& result = slot.unit[unit];
  result.adler = adler;

  // Every unit ends on a byte boundary with the stream still open, so that
  // the next can follow; the picture's last then gets an empty final block.
  // (igzip's own end of stream has been seen to encode the same last band
  // in two ways from run to run when several threads compress.)
  uint8_t* const data = slot.chunk + kPieceHead + unit * unitRoom_;
  if (settings_.deflate != PngSettings::Deflate::Igzip) {
    try {
      compressor.runs.Begin(data, unitRoom_);
      compressor.runs.Add(batch, bytes);
      result.bytes = compressor.runs.End();
    } catch (const std::length_error&) {
      throw PngWriteError{"compression failed"};
    }
    return;
  }
  // The constructor keeps a band's chunk within kMaxPngChunk: every length
  // below fits igzip's 32 bits.
  isal_zstream& stream = compressor.stream;
  isal_deflate_reset(&stream);
  stream.level = static_cast<uint32_t>(settings_.level);
  stream.level_buf = compressor.levelBuffer;
  stream.level_buf_size = static_cast<uint32_t>(compressor.levelBufferBytes);
  stream.gzip_flag = IGZIP_DEFLATE;
  stream.end_of_stream = 0;
  stream.flush = SYNC_FLUSH;
  stream.next_out = data;
  stream.avail_out = static_cast<uint32_t>(unitRoom_);
  stream.next_in = batch;
  stream.avail_in = static_cast<uint32_t>(bytes);
  // igzip returns when it has taken every byte in or filled the room out;
  // room left means all is in and out. The room is more than the worst
  // case, so a full one is a failure.
  if (isal_deflate(&stream) != COMP_OK || stream.avail_in != 0 || stream.avail_out == 0)
    throw PngWriteError{"compression failed"};
  result.bytes = static_cast<std::size_t>(stream.next_out - data);
}

void PngBandWriter::FrameUnits(Slot& slot) {
  uint8_t* const data = slot.chunk + kPieceHead;
  uint32_t adler = 1;
  slot.error.clear();
  slot.parts.clear();
  for (uint32_t k = 0; k < slot.units; ++k) {
    const Unit& unit = slot.unit[k];
    if (!unit.error.empty() && slot.error.empty()) slot.error = unit.error;
    slot.parts.emplace_back(data + k * unitRoom_, unit.bytes);
    const uint64_t rows = std::min<uint64_t>(batchRows_, slot.rows - k * batchRows_);
    adler = CombineAdler(adler, unit.adler, rows * rowBytes_);
  }
  if (slot.firstRow + slot.rows == height_) {
    // A final block of fixed codes holding only its end code, after the last
    // unit's data (its room, the last in the chunk, has these two bytes and
    // the CRC's four after it).
    std::span<const uint8_t>& last = slot.parts.back();
    std::memcpy(data + (slot.units - 1) * unitRoom_ + last.size(), kFinalEmptyBlock,
                sizeof kFinalEmptyBlock);
    last = {last.data(), last.size() + sizeof kFinalEmptyBlock};
  }
  FramePiece(slot.chunk, slot.parts);
  slot.adler = adler;
  slot.rawBytes = uint64_t{slot.rows} * rowBytes_;
}

// The one thread that writes: each picture's prefix, its pieces in order as
// they are compressed, then its suffix and its Close. After a failure the
// jobs are only passed over, so that the drawing side is never left waiting.
void PngBandWriter::WriteLoop() {
  PngOutput* output = nullptr;
  uint32_t adler = 1;
  bool piecesOnly = false;
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    toWrite_.wait(lock, [&] {
      return stopping_ || (!jobs_.empty() && (jobs_.front().kind != Job::Kind::Piece ||
                                              slots_[jobs_.front().slot].state ==
                                                  Slot::State::Compressed));
    });
    if (stopping_) break;
    Job job = std::move(jobs_.front());
    jobs_.pop_front();
    writing_ = true;
    const bool skip = failed_;
    lock.unlock();
    std::exception_ptr failure;
    try {
      switch (job.kind) {
        case Job::Kind::Begin:
          output = job.output;
          adler = 1;
          piecesOnly = job.piecesOnly;
          if (!skip && !piecesOnly) output->Write(job.prefix.data(), job.prefix.size());
          break;
        case Job::Kind::Piece: {
          const Slot& slot = slots_[job.slot];
          if (skip) break;
          if (!slot.error.empty()) throw PngWriteError{output->FailureMessage(slot.error)};
          output->Piece(slot.parts, slot.adler, slot.rawBytes);
          adler = CombineAdler(adler, slot.adler, slot.rawBytes);
          break;
        }
        case Job::Kind::End:
          if (skip) break;
          if (!piecesOnly) {
            const std::vector<uint8_t> suffix = PngSuffix(adler);
            output->Write(suffix.data(), suffix.size());
          }
          output->Close();
          break;
      }
    } catch (const std::bad_alloc&) {
      failure = std::make_exception_ptr(PngWriteError{output->FailureMessage("out of memory")});
    } catch (...) {
      failure = std::current_exception();
    }
    lock.lock();
    if (failure && !failed_) {
      failed_ = true;
      failure_ = failure;
    }
    if (job.kind == Job::Kind::Piece) {
      Slot& slot = slots_[job.slot];
      slot.state = Slot::State::Free;
      free_.push_back(job.slot);
      freeSlots_ = free_.size();
    }
    if (job.kind == Job::Kind::End) ++picturesDone_;
    writing_ = false;
    written_.notify_all();
  }
}

}  // namespace zentrovia
