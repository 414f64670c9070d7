/*
 * Inflates each IDAT piece of a part as its bytes stream past. It checks that the piece yields
 * exactly its band's rows with filter bytes 0 to 4, and that it stops on a byte-aligned deflate
 * block boundary, unless it is the picture's last band, which must end the stream. Begin, Feed and
 * End bracket one piece, and one raw inflate stream is reset for each. End records the piece's
 * Adler-32 of its inflated bytes for ReadPartFile to match against the piece table.
 */
#include "parts/piece_check.h"

#include <algorithm>

#include "png/png_rows.h"

namespace zentrovia {
namespace {

// Inflated this much at a time.
constexpr std::size_t kOutBytes = std::size_t{256} << 10;

// zlib's data_type after inflate with Z_BLOCK: the bits left unused in the
// last byte, 64 within the last block, 128 at a block's end.
constexpr int kLastBlock = 64;
constexpr int kBlockEnd = 128;

}  // namespace

PieceCheck::PieceCheck(const PartHeader& header)
    : header_(header),
      rowBytes_(1 + uint64_t{header.width} * (header.rgba ? 4 : 3)),
      pieces_(static_cast<uint32_t>((uint64_t{header.rows} + header.bandRows - 1) / header.bandRows)),
      out_(kOutBytes) {
  // A window of 15 bits with no zlib header or trailer: a piece holds only deflate blocks.
  if (inflateInit2(&stream_, -15) != Z_OK) throw PartError{"out of memory"};
}

PieceCheck::~PieceCheck() { inflateEnd(&stream_); }

void PieceCheck::Begin() {
  piece_ = static_cast<uint32_t>(adlers_.size());
  // A piece beyond the expected count is not inflated; ReadPartFile refuses the count afterwards.
  checked_ = piece_ < pieces_;
  fault_.clear();
  ended_ = false;
  produced_ = 0;
  nextRow_ = 0;
  adler_ = 1;
  if (!checked_) return;
  const uint32_t row = header_.firstRow + piece_ * header_.bandRows;
  const uint32_t rows = std::min(header_.bandRows, header_.height - row);
  expected_ = rows * rowBytes_;
  // Only the picture's last band may, and must, hold the final deflate block.
  last_ = row + rows == header_.height;
  inflateReset(&stream_);
}

void PieceCheck::Feed(const uint8_t* data, std::size_t bytes) {
  if (!checked_ || !fault_.empty() || bytes == 0) return;
  if (ended_) {
    fault_ = "goes on after the end of the picture's data";
    return;
  }
  stream_.next_in = const_cast<uint8_t*>(data);
  stream_.avail_in = static_cast<uInt>(bytes);  // at most the reader's block
  // Block by block, so that a piece's end can be seen to be a block's end.
  for (;;) {
    // Stops once the input is used up and the inflater rests at the end of a block that is not the
    // final one; otherwise inflate runs again to drain any pending output.
    if (stream_.avail_in == 0 && (stream_.data_type & (kBlockEnd | kLastBlock)) == kBlockEnd) return;
    stream_.next_out = out_.data();
    stream_.avail_out = static_cast<uInt>(out_.size());
    const int status = inflate(&stream_, Z_BLOCK);
    // Output is checked before the status, so bytes from a call that also ended the stream are
    // counted.
    Rows(out_.size() - stream_.avail_out);
    if (!fault_.empty()) return;
    if (status == Z_STREAM_END) {
      ended_ = true;
      if (stream_.avail_in != 0) fault_ = "goes on after the end of the picture's data";
      return;
    }
    if (status == Z_BUF_ERROR) return;  // all taken in, nothing more to give out
    if (status != Z_OK) {
      fault_ = std::string("does not inflate: ") + (stream_.msg != nullptr ? stream_.msg : "error");
      return;
    }
  }
}

void PieceCheck::Rows(std::size_t produced) {
  // produced_ never exceeds expected_, so this subtraction cannot wrap.
  if (produced > expected_ - produced_) {
    fault_ = "inflates to more than the " + std::to_string(expected_) + " bytes of its rows";
    return;
  }
  // nextRow_ is the offset within the piece of the next row's filter byte and persists across
  // calls, so a row split between outputs is still found. At 301 bytes a row the filter bytes sit
  // at 0, 301, 602 and so on.
  for (; nextRow_ < produced_ + produced; nextRow_ += rowBytes_) {
    const uint8_t filter = out_[nextRow_ - produced_];
    if (filter > 4) {
      fault_ = "has a row of filter type " + std::to_string(filter);
      return;
    }
  }
  adler_ = Adler32(adler_, out_.data(), produced);
  produced_ += produced;
}

void PieceCheck::End() {
  if (!checked_) return;
  if (fault_.empty()) {
    if (ended_ && !last_) {
      fault_ = "ends the picture's data before its last band";
    } else if (!ended_ && last_) {
      fault_ = "does not end the picture's data";
    } else if (!ended_ && stream_.data_type != kBlockEnd) {
      fault_ = "does not end where a deflate block ends, on a byte boundary";
    } else if (produced_ != expected_) {
      fault_ = "inflates to " + std::to_string(produced_) + " bytes, not the " +
               std::to_string(expected_) + " of its rows";
    }
  }
  if (!fault_.empty()) throw PartError{"damaged: piece " + std::to_string(piece_) + " " + fault_};
  adlers_.push_back(adler_);
}

}  // namespace zentrovia
