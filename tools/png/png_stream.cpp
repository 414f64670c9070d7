#include "png/png_stream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>

#include "helper_thread.h"
#include "png/png_bytes.h"
#include "worker_pool.h"

namespace zentrovia {
namespace {

constexpr std::size_t kChunkFrame = 12;  // length, type, CRC

// Room for a band of `raw` filtered bytes as one IDAT chunk: the worst case
// of deflate, its sync flush and the chunk frame.
uint64_t ChunkRoom(uint64_t raw) { return compressBound(raw) + 64 + kChunkFrame; }

// Deflate's state at the settings used here, by zlib's own formula
// (1 << (windowBits + 2)) + (1 << (memLevel + 9)).
constexpr uint64_t kDeflateBytes = (uint64_t{1} << (15 + 2)) + (uint64_t{1} << (8 + 9));

// Turns a row of BGRA pixels into RGB or RGBA bytes.
void ConvertRow(const uint8_t* bgra, uint32_t width, bool rgba, uint8_t* out) {
  if (rgba) {
    for (uint32_t x = 0; x < width; ++x, bgra += 4, out += 4) {
      out[0] = bgra[2];
      out[1] = bgra[1];
      out[2] = bgra[0];
      out[3] = bgra[3];
    }
  } else {
    for (uint32_t x = 0; x < width; ++x, bgra += 4, out += 3) {
      out[0] = bgra[2];
      out[1] = bgra[1];
      out[2] = bgra[0];
    }
  }
}

}  // namespace

PngPipeline PlanPngPipeline(unsigned threads, uint32_t width, uint32_t bandRows, bool rgba) {
  const uint64_t rowBytes = 1 + uint64_t{width} * (rgba ? 4 : 3);
  PngPipeline plan;
  plan.slotBytes = uint64_t{width} * bandRows * 4 + ChunkRoom(uint64_t{bandRows} * rowBytes) +
                   uint64_t{width} * 4;  // and the row above the band
  plan.threadBytes = 3 * rowBytes + kDeflateBytes;
  // Slots s and threads s - 2 within the budget.
  const uint64_t fit =
      (kPngPipelineBudget + 2 * plan.threadBytes) / (plan.slotBytes + plan.threadBytes);
  const uint64_t wanted = uint64_t{std::max(threads, 1u)} + 2;
  plan.slots = static_cast<std::size_t>(std::clamp<uint64_t>(fit, 3, wanted));
  plan.threads = static_cast<unsigned>(plan.slots - 2);
  return plan;
}

PngBandWriter::PngBandWriter(std::FILE* out, uint32_t width, uint32_t height, uint32_t bandRows,
                             bool rgba, std::string_view software, PngSettings settings,
                             unsigned threads, std::span<const PngText> texts)
    : out_(out),
      width_(width),
      height_(height),
      bandRows_(std::clamp<uint32_t>(bandRows, 1, std::max(height, 1u))),
      rgba_(rgba),
      settings_(settings),
      rowBytes_(1 + std::size_t{width} * (rgba ? 4 : 3)) {
  // Each band is one IDAT chunk, deflated into one buffer: its worst case
  // must fit a chunk, which also keeps every length given to zlib within its
  // uInt. (A row alone is checked first, so that the product cannot overflow.)
  const uint64_t raw = uint64_t{bandRows_} * rowBytes_;
  if (rowBytes_ > kMaxPngChunk || ChunkRoom(raw) - kChunkFrame > kMaxPngChunk) {
    throw std::length_error("bands of " + std::to_string(bandRows_) + " rows of " +
                            std::to_string(width) + " pixels do not fit a PNG chunk");
  }
  const unsigned compressors = AllocateSlots(threads);

  Write(kPngSignature, sizeof kPngSignature);
  uint8_t header[13];
  StoreBigEndian32(header, width);
  StoreBigEndian32(header + 4, height);
  header[8] = 8;                // bits per sample
  header[9] = rgba ? 6 : 2;     // RGBA or RGB
  header[10] = header[11] = header[12] = 0;  // deflate, adaptive filtering, no interlace
  WriteChunk("IHDR", header, sizeof header);
  std::string text = "Software";
  text += '\0';
  text += software;
  WriteChunk("tEXt", reinterpret_cast<const uint8_t*>(text.data()), text.size());
  for (const PngText& extra : texts) {
    // Keyword, NUL, not compressed (0, 0), no language tag, no translated keyword.
    std::string data = extra.keyword;
    data.append("\0\0\0\0\0", 5);
    data += extra.text;
    WriteChunk("iTXt", reinterpret_cast<const uint8_t*>(data.data()), data.size());
  }
  // The zlib header: deflate with a 32 KiB window, no dictionary; the level
  // field is only informative.
  const uint8_t zlibHeader[2] = {0x78, 0x01};
  WriteChunk("IDAT", zlibHeader, sizeof zlibHeader);
  if (failed_) throw PngWriteError{error_};
  StartThreads(compressors);
}

PngBandWriter::PngBandWriter(PngPieceSink& pieces, uint32_t width, uint32_t height,
                             uint32_t bandRows, bool rgba, std::span<const uint8_t> rowAbove,
                             PngSettings settings, unsigned threads)
    : pieces_(&pieces),
      width_(width),
      height_(height),
      bandRows_(std::clamp<uint32_t>(bandRows, 1, std::max(height, 1u))),
      rgba_(rgba),
      settings_(settings),
      rowBytes_(1 + std::size_t{width} * (rgba ? 4 : 3)) {
  const uint64_t raw = uint64_t{bandRows_} * rowBytes_;
  if (rowBytes_ > kMaxPngChunk || ChunkRoom(raw) - kChunkFrame > kMaxPngChunk) {
    throw std::length_error("bands of " + std::to_string(bandRows_) + " rows of " +
                            std::to_string(width) + " pixels do not fit a PNG chunk");
  }
  if (settings_.filter == PngSettings::Filter::Up) carry_.assign(rowAbove.begin(), rowAbove.end());
  StartThreads(AllocateSlots(threads));
}

// The slots of the pipeline; returns the number of compressor threads.
unsigned PngBandWriter::AllocateSlots(unsigned threads) {
  if (threads == 0) threads = fast::WorkerPool::Instance().Threads();
  const PngPipeline plan = PlanPngPipeline(threads, width_, bandRows_, rgba_);
  slots_.resize(plan.slots);
  for (Slot& slot : slots_) {
    slot.pixels = LargeBuffer(uint64_t{width_} * bandRows_ * 4);
    slot.chunk = LargeBuffer(ChunkRoom(uint64_t{bandRows_} * rowBytes_));
  }
  return plan.threads;
}

void PngBandWriter::StartThreads(unsigned count) {
  threads_.reserve(count);
  try {
    for (unsigned k = 0; k < count; ++k)
      threads_.push_back(StartHelperThread([this] { WorkerLoop(); }));
  } catch (...) {
    StopThreads();
    throw;
  }
}

PngBandWriter::~PngBandWriter() { StopThreads(); }

void PngBandWriter::StopThreads() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  for (std::thread& t : threads_) t.join();
  threads_.clear();
}

PixelSurface PngBandWriter::AcquireBand(uint32_t, uint32_t rows) {
  if (rows > bandRows_) throw std::length_error("a band larger than the writer's bands");
  std::unique_lock<std::mutex> lock(mutex_);
  current_ = bandsStarted_ % slots_.size();
  Slot& slot = slots_[current_];
  changed_.wait(lock, [&] { return failed_ || slot.state == Slot::State::Free; });
  if (failed_) throw PngWriteError{error_};
  slot.state = Slot::State::Drawing;
  PixelSurface surface;
  surface.bits = slot.pixels.data();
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
    slot.priorRow = std::move(carry_);
    const uint8_t* last = slot.pixels.data() + std::size_t{rows - 1} * width_ * 4;
    carry_.assign(last, last + std::size_t{width_} * 4);
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    slot.band = bandsStarted_++;
    slot.state = Slot::State::Queued;
    queue_.push_back(current_);
  }
  changed_.notify_all();
}

void PngBandWriter::WorkerLoop() {
  z_stream stream{};
  const bool ready = deflateInit2(&stream, settings_.level, Z_DEFLATED, -15, 8,
                                  settings_.strategy) == Z_OK;
  std::vector<uint8_t> rows;
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
    if (queue_.empty()) break;
    const std::size_t index = queue_.front();
    queue_.pop_front();
    Slot& slot = slots_[index];
    lock.unlock();
    std::string failure;
    try {
      if (!ready) throw PngWriteError{"cannot start the compressor"};
      Compress(slot, stream, rows);
    } catch (const PngWriteError& e) {
      failure = e.message;
    } catch (const std::bad_alloc&) {
      failure = "out of memory";
    }
    lock.lock();
    if (!failure.empty() && !failed_) {
      failed_ = true;
      error_ = failure;
    }
    slot.state = Slot::State::Compressed;
    WriteReadyPieces(lock);
    changed_.notify_all();
  }
  if (ready) deflateEnd(&stream);
}

void PngBandWriter::Compress(Slot& slot, z_stream& stream, std::vector<uint8_t>& rows) {
  const std::size_t pixelBytes = rowBytes_ - 1;
  const std::size_t bpp = rgba_ ? 4 : 3;
  // Three rows: the filtered one (with its filter byte), the current and the
  // prior row unfiltered.
  rows.resize(3 * rowBytes_);
  uint8_t* filtered = rows.data();
  uint8_t* current = filtered + rowBytes_;
  uint8_t* prior = current + rowBytes_;
  if (slot.priorRow.empty()) {
    std::fill_n(prior, pixelBytes, 0);  // above the first row: zeros
  } else {
    ConvertRow(slot.priorRow.data(), width_, rgba_, prior);
  }

  deflateReset(&stream);
  uint8_t* const chunk = slot.chunk.data();
  stream.next_out = chunk + 8;
  // The constructor keeps a band's chunk, and so a row, within kMaxPngChunk:
  // every length below fits zlib's uInt and the chunk's length field.
  stream.avail_out = static_cast<uInt>(slot.chunk.size() - kChunkFrame);
  uLong adler = adler32(0, nullptr, 0);
  const auto filter = settings_.filter;
  filtered[0] = static_cast<uint8_t>(filter);
  for (uint32_t r = 0; r < slot.rows; ++r) {
    ConvertRow(slot.pixels.data() + std::size_t{r} * width_ * 4, width_, rgba_, current);
    uint8_t* f = filtered + 1;
    switch (filter) {
      case PngSettings::Filter::None:
        std::memcpy(f, current, pixelBytes);
        break;
      case PngSettings::Filter::Sub:
        for (std::size_t k = 0; k < bpp; ++k) f[k] = current[k];
        for (std::size_t k = bpp; k < pixelBytes; ++k)
          f[k] = static_cast<uint8_t>(current[k] - current[k - bpp]);
        break;
      case PngSettings::Filter::Up:
        for (std::size_t k = 0; k < pixelBytes; ++k)
          f[k] = static_cast<uint8_t>(current[k] - prior[k]);
        break;
    }
    std::swap(current, prior);
    adler = adler32(adler, filtered, static_cast<uInt>(rowBytes_));
    stream.next_in = filtered;
    stream.avail_in = static_cast<uInt>(rowBytes_);
    while (stream.avail_in != 0) {
      if (deflate(&stream, Z_NO_FLUSH) != Z_OK || stream.avail_out == 0)
        throw PngWriteError{"compression failed"};
    }
  }
  // The last piece ends the deflate stream; the others end on a byte boundary
  // with the stream still open, so that the next piece can follow.
  const bool last = slot.firstRow + slot.rows == height_;
  const int done = deflate(&stream, last ? Z_FINISH : Z_SYNC_FLUSH);
  if (done != (last ? Z_STREAM_END : Z_OK) || stream.avail_out == 0)
    throw PngWriteError{"compression failed"};

  const std::size_t data = static_cast<std::size_t>(stream.next_out - (chunk + 8));
  StoreBigEndian32(chunk, static_cast<uint32_t>(data));
  std::memcpy(chunk + 4, "IDAT", 4);
  StoreBigEndian32(chunk + 8 + data, static_cast<uint32_t>(crc32(0, chunk + 4, static_cast<uInt>(4 + data))));
  slot.chunkBytes = data + kChunkFrame;
  slot.adler = adler;
  slot.rawBytes = uint64_t{slot.rows} * rowBytes_;
}

// Writes the compressed pieces that are next in order, one thread at a time;
// the lock is held except while writing.
void PngBandWriter::WriteReadyPieces(std::unique_lock<std::mutex>& lock) {
  if (writing_) return;
  writing_ = true;
  for (;;) {
    Slot& slot = slots_[nextToWrite_ % slots_.size()];
    if (slot.state != Slot::State::Compressed || slot.band != nextToWrite_) break;
    if (!failed_) {
      lock.unlock();
      if (pieces_) {
        try {
          pieces_->Piece(slot.chunk.data(), slot.chunkBytes, static_cast<uint32_t>(slot.adler),
                         slot.rawBytes);
        } catch (const PngWriteError& e) {
          Fail(e.message);
        }
      } else {
        Write(slot.chunk.data(), slot.chunkBytes);
      }
      lock.lock();
      adler_ = adler32_combine(adler_, slot.adler, static_cast<z_off_t>(slot.rawBytes));
    }
    slot.priorRow.clear();
    slot.state = Slot::State::Free;
    ++nextToWrite_;
    changed_.notify_all();
  }
  writing_ = false;
}

void PngBandWriter::Finish() {
  {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return failed_ || nextToWrite_ == bandsStarted_; });
    if (failed_) throw PngWriteError{error_};
  }
  if (pieces_) return;  // the pieces' keeper ends what it writes
  uint8_t trailer[4];
  StoreBigEndian32(trailer, static_cast<uint32_t>(adler_));
  WriteChunk("IDAT", trailer, sizeof trailer);
  WriteChunk("IEND", nullptr, 0);
  if (failed_) throw PngWriteError{error_};
}

void PngBandWriter::Write(const void* data, std::size_t bytes) {
  if (bytes == 0 || std::fwrite(data, 1, bytes, out_) == bytes) return;
  Fail(std::strerror(errno != 0 ? errno : EIO));
}

void PngBandWriter::WriteChunk(const char type[4], const uint8_t* data, std::size_t bytes) {
  if (bytes > kMaxPngChunk) throw std::length_error("more data than a PNG chunk holds");
  uint8_t head[8];
  StoreBigEndian32(head, static_cast<uint32_t>(bytes));
  std::memcpy(head + 4, type, 4);
  uLong crc = crc32(0, head + 4, 4);
  if (bytes != 0) crc = crc32(crc, data, static_cast<uInt>(bytes));
  uint8_t tail[4];
  StoreBigEndian32(tail, static_cast<uint32_t>(crc));
  Write(head, sizeof head);
  Write(data, bytes);
  Write(tail, sizeof tail);
}

void PngBandWriter::Fail(std::string message) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!failed_) {
    failed_ = true;
    error_ = std::move(message);
  }
  changed_.notify_all();
}

}  // namespace zentrovia
