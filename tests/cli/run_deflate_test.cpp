// The run-length deflate encoder: pieces of every kind of input (runs around
// the match lengths' limits, runs across calls and blocks, noise that is
// stored, skewed bytes whose codes must be shortened) inflate with zlib to
// their bytes, one after another as one stream, and stay within their bound;
// every path of the processor gives the same bytes.
#include "png/run_deflate.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace zentrovia {
namespace {

using Bytes = std::vector<uint8_t>;

// One piece: the input cut into calls of `call` bytes (all in one call if 0).
struct Piece {
  std::string name;
  Bytes bytes;
  std::size_t call = 0;
};

Bytes RunAfter(uint8_t before, uint8_t value, std::size_t length) {
  Bytes bytes(length + 1, value);
  bytes[0] = before;
  return bytes;
}

Bytes Noise(std::size_t length, uint32_t seed) {
  std::mt19937 random(seed);
  Bytes bytes(length);
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
  return bytes;
}

// Rows as a picture gives them: flat stretches of a few values, noise
// between, some zeros.
Bytes Rows(std::size_t length, uint32_t seed) {
  std::mt19937 random(seed);
  Bytes bytes;
  while (bytes.size() < length) {
    const std::size_t stretch = random() % 700;
    if (random() % 3 == 0) {
      bytes.insert(bytes.end(), stretch, static_cast<uint8_t>(random() % 4));
    } else {
      for (std::size_t k = 0; k < stretch; ++k) bytes.push_back(static_cast<uint8_t>(random() % 23));
    }
  }
  bytes.resize(length);
  return bytes;
}

// Byte k about twice as frequent as byte k + 1: optimal codes would be
// longer than deflate allows.
Bytes Skewed(std::size_t length) {
  Bytes bytes;
  for (int value = 0; value < 40 && bytes.size() < length; ++value) {
    const std::size_t count = std::max<std::size_t>(1, (length / 2) >> value);
    for (std::size_t k = 0; k < count; ++k) bytes.push_back(static_cast<uint8_t>(value * 5 + k % 2));
  }
  return bytes;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// Deflates each piece on its own, joins them and ends the stream with an
// empty final block, as the PNG writer does.
Bytes DeflatePieces(const std::vector<Piece>& pieces, RowPath path = RowPath::Portable) {
  RunDeflater deflater(path);
  Bytes stream;
  for (const Piece& piece : pieces) {
    const std::size_t call = piece.call == 0 ? std::max<std::size_t>(piece.bytes.size(), 1) : piece.call;
    const std::size_t calls = (piece.bytes.size() + call - 1) / call;
    Bytes out(RunDeflater::Bound(piece.bytes.size(), calls));
    deflater.Begin(out.data(), out.size());
    for (std::size_t at = 0; at < piece.bytes.size(); at += call)
      deflater.Add(piece.bytes.data() + at, std::min(call, piece.bytes.size() - at));
    const std::size_t size = deflater.End();
    EXPECT_LE(size, out.size());
    stream.insert(stream.end(), out.begin(), out.begin() + static_cast<std::ptrdiff_t>(size));
  }
  stream.push_back(0x03);
  stream.push_back(0x00);
  return stream;
}

Bytes Inflate(const Bytes& deflated, std::size_t expected) {
  z_stream z{};
  EXPECT_EQ(inflateInit2(&z, -15), Z_OK);
  Bytes out(expected + 1);
  z.next_in = const_cast<Bytef*>(deflated.data());
  z.avail_in = static_cast<uInt>(deflated.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  const int status = inflate(&z, Z_FINISH);
  EXPECT_EQ(status, Z_STREAM_END) << (z.msg ? z.msg : "");
  EXPECT_EQ(z.avail_in, 0u);
  out.resize(z.total_out);
  inflateEnd(&z);
  return out;
}

TEST(RunDeflater, PiecesInflateToTheirBytes) {
  const std::vector<Piece> cases = {
      {"empty", {}},
      {"one byte", {7}},
      {"a run at the piece's start", Bytes(1000, 0)},
      {"runs of 1 to 4", Concat({RunAfter(1, 2, 1), RunAfter(3, 4, 2), RunAfter(5, 6, 3), RunAfter(7, 8, 4)})},
      {"runs of 257 to 261", Concat({RunAfter(1, 0, 257), RunAfter(1, 0, 258), RunAfter(1, 0, 259), RunAfter(1, 0, 260),
                                     RunAfter(1, 0, 261)})},
      {"a run of 516 and 517", Concat({RunAfter(9, 9, 516), RunAfter(1, 2, 517)})},
      {"a run across calls", Concat({Noise(50, 1), Bytes(3000, 0), Noise(50, 2)}), 7},
      {"a run split after its first byte", Concat({Noise(10, 3), Bytes(20, 5)}), 11},
      {"one byte per call", Rows(3000, 4), 1},
      {"noise, stored", Noise(200000, 5)},
      {"noise in calls", Noise(70000, 6), 4096},
      {"rows over several blocks", Rows(600000, 7)},
      {"rows in calls", Rows(300000, 8), 24001},
      {"skewed bytes", Skewed(100000)},
      {"a long run, many blocks", Concat({Bytes(1, 1), Bytes(20000000, 0), Bytes(1, 2)})},
  };
  for (const Piece& piece : cases) {
    SCOPED_TRACE(piece.name);
    const Bytes deflated = DeflatePieces({piece});
    EXPECT_EQ(Inflate(deflated, piece.bytes.size()), piece.bytes);
    for (const RowPath path : RowPaths()) {
      SCOPED_TRACE("path " + std::to_string(static_cast<int>(path)));
      EXPECT_TRUE(DeflatePieces({piece}, path) == deflated);
    }
  }
  // All of them one after another, as the pieces of one stream.
  Bytes all;
  for (const Piece& piece : cases) all.insert(all.end(), piece.bytes.begin(), piece.bytes.end());
  EXPECT_TRUE(Inflate(DeflatePieces(cases, RowPaths().back()), all.size()) == all);
}

// Noise is stored rather than coded: it grows by a few bytes per 64 KiB.
TEST(RunDeflater, NoiseGrowsLittle) {
  const Bytes noise = Noise(1 << 20, 9);
  const Bytes deflated = DeflatePieces({{"noise", noise, 256 << 10}});
  EXPECT_LE(deflated.size(), noise.size() + noise.size() / 65535 * 6 + 64);
}

// Codes made from a sample of a block's literals: where the sample holds
// only a few bytes and the rest is noise, the codes come out larger than the
// bytes and the block is stored after all; where it misses bytes that
// occur, they still have codes.
TEST(RunDeflater, SampledCodesThatMisjudgeTheBlock) {
  const std::size_t stride = RunDeflater::kSampleStride;
  Bytes misleading = Noise(200000, 11);
  for (std::size_t k = 0; k < misleading.size(); k += stride)
    misleading[k] = static_cast<uint8_t>(k / stride % 16);
  // No runs, so that a symbol is a byte: the 200s lie between the sampled
  // ones in a piece's first block.
  Bytes rare(200000);
  for (std::size_t k = 0; k < rare.size(); ++k) rare[k] = static_cast<uint8_t>(k * 7 % 23);
  for (std::size_t k = 1; k < rare.size(); k += 199 * stride) rare[k] = 200;
  for (const auto& [name, bytes] : {std::pair{"a sample of a few bytes", misleading},
                                    std::pair{"bytes the sample misses", rare}}) {
    SCOPED_TRACE(name);
    for (const std::size_t call : {std::size_t{0}, std::size_t{24001}}) {
      const Bytes deflated = DeflatePieces({{name, bytes, call}});
      EXPECT_TRUE(Inflate(deflated, bytes.size()) == bytes);
      // Stored blocks: one per 64 KiB and two per call at most.
      const std::size_t calls = call == 0 ? 1 : bytes.size() / call + 1;
      EXPECT_LE(deflated.size(), bytes.size() + (bytes.size() / 65535 + 2 * calls) * 6 + 64);
    }
  }
}

// A piece given less room than it needs fails instead of writing past it.
TEST(RunDeflater, RoomIsChecked) {
  const Bytes noise = Noise(100000, 10);
  RunDeflater deflater;
  Bytes out(RunDeflater::Bound(noise.size(), 1));
  deflater.Begin(out.data(), 1000);
  EXPECT_THROW(deflater.Add(noise.data(), noise.size()), std::length_error);
}

}  // namespace
}  // namespace zentrovia
