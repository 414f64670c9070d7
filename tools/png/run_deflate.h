// A deflate encoder for filtered PNG rows that finds only runs: a byte
// repeated after itself becomes a match at distance 1 (3 to 258 bytes),
// everything else a literal, and each block of symbols gets Huffman codes of
// its own (or is stored, when that is smaller). Up-filtered pictures are
// mostly runs of zeros between stretches that hardly repeat, where a search
// for matches at other distances finds little: on them this gives smaller
// pieces than igzip's level 1, faster.
//
// A piece is one or more Add calls and an End, which ends it on a byte
// boundary with a sync flush (an empty stored block), so that pieces
// deflated apart join into one stream. The output of a piece depends on its
// bytes and on how they were split into Add calls, nothing else.
#pragma once

#include <cstddef>
#include <cstdint>

#include "png/png_rows.h"
#include <array>

namespace zentrovia {

class RunDeflater {
 public:
  // Symbols per block: the Huffman codes follow the picture's changes, and
  // a block of literals that is stored is one stored block.
  static constexpr std::size_t kBlockSymbols = 65535;
  // A block's literal codes come from every kSampleStride-th of its symbols
  // once it has kSampledFrom symbols or more (fewer are all counted):
  // counting every symbol cost nearly as much as writing them, and the
  // sample's codes make the pictures' files less than one per cent larger.
  // Five steps through every channel of RGB and RGBA rows alike.
  static constexpr std::size_t kSampleStride = 5;
  static constexpr std::size_t kSampledFrom = 4096;

  // Looks for runs with AVX-512 on RowPath::Avx512, with 64-bit words
  // otherwise (by default on the fastest path this processor has). Every
  // path gives the same bytes.
  RunDeflater();
  explicit RunDeflater(RowPath path);

  // The room a piece of `raw` bytes given in `calls` calls of Add needs at
  // most.
  static std::size_t Bound(std::size_t raw, std::size_t calls);

  // Starts a piece written to `out`, which has `room` bytes (its Bound).
  // Add and End throw std::length_error when the room runs out.
  void Begin(uint8_t* out, std::size_t room);
  // The piece's next bytes. Matches never reach back before the piece.
  void Add(const uint8_t* data, std::size_t bytes);
  // Ends the piece with a sync flush; returns its size in bytes.
  std::size_t End();

 private:
  void Put(uint64_t value, int count);
  void Align();
  void Room(std::size_t bytes) const;
  // Writes the block's symbols, whose bytes are `raw`, and starts a new one:
  // with Huffman codes, unless they come out larger than the bytes stored.
  void Block(const uint8_t* raw, std::size_t rawBytes);
  void Stored(const uint8_t* raw, std::size_t rawBytes);

  bool avx512_ = false;
  bool bmi2_ = false;
  uint8_t* begin_ = nullptr;
  uint8_t* out_ = nullptr;
  uint8_t* end_ = nullptr;
  uint64_t bits_ = 0;  // not yet written, the first in the lowest bits
  int bitCount_ = 0;   // below 8 between symbols
  bool hasPrev_ = false;
  uint8_t prev_ = 0;
  // The block's matches by length, all counted as they are found.
  std::array<uint32_t, 259> matchCounts_{};
  // The block's symbols: a literal byte, or 256 + the length of a match at
  // distance 1 (a few more than kBlockSymbols may come at once, and up to
  // 64 are written at a time).
  std::size_t symbolCount_ = 0;
  std::array<uint16_t, kBlockSymbols + 80> symbols_;
};

}  // namespace zentrovia
