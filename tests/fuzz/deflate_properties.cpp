#include "deflate_properties.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <vector>

#include "png/png_bytes.h"
#include "png/png_rows.h"
#include "png/run_deflate.h"

namespace zentrovia::fuzz {
namespace {

using Bytes = std::vector<uint8_t>;

// The PNG writer's end of the deflate stream: an empty final block of fixed
// codes.
constexpr uint8_t kFinalBlock[] = {0x03, 0x00};

[[noreturn]] void Fail(const char* what, int path = -1) {
  std::fprintf(stderr, "property violated: %s", what);
  if (path >= 0) std::fprintf(stderr, " (path %d)", path);
  std::fprintf(stderr, "\n");
  std::abort();
}

// A piece: its bytes [begin, end) of the data, given in Add calls that end
// at `calls` (the last at `end`).
struct Piece {
  std::size_t begin = 0;
  std::size_t end = 0;
  std::vector<std::size_t> calls;
};

struct Input {
  Bytes data;
  std::vector<Piece> pieces;
};

// The data and its pieces, as deflate_properties.h lays the input out.
Input Parse(const uint8_t* in, std::size_t size) {
  Input input;
  if (size == 0) {
    input.pieces.push_back({});
    input.pieces.back().calls.push_back(0);
    return input;
  }
  const uint8_t head = in[0];
  std::size_t at = 1;
  std::size_t length = 0;
  uint8_t way = 0;
  const bool spread = (head & 0x20) != 0 && size >= at + 3;
  if (spread) {
    const std::size_t value = std::size_t{in[1]} << 8 | in[2];
    length = value + value / 8;
    way = in[3];
    at = 4;
  }
  const std::size_t cutCount = std::min<std::size_t>(head & 0x1F, size - at);
  const uint8_t* cuts = in + at;
  at += cutCount;
  const uint8_t* pattern = in + at;
  const std::size_t patternBytes = size - at;
  if (!spread) {
    input.data.assign(pattern, pattern + patternBytes);
  } else if (patternBytes > 0) {
    const std::size_t repeat = (way >> 4) + 1;
    input.data.resize(length);
    for (std::size_t k = 0; k < length; ++k) {
      const std::size_t round = k / (patternBytes * repeat);
      const std::size_t index = k % (patternBytes * repeat) / repeat;
      input.data[k] = static_cast<uint8_t>(pattern[index] + round * (way & 15));
    }
  }

  const std::size_t total = input.data.size();
  const std::size_t unit = std::max<std::size_t>(1, total / 128);
  Piece piece;
  std::size_t cut = 0;
  for (std::size_t k = 0; k < cutCount; ++k) {
    cut = std::min(total, cut + (cuts[k] & 0x7F) * unit);
    piece.calls.push_back(cut);
    if ((cuts[k] & 0x80) != 0) {
      piece.end = cut;
      input.pieces.push_back(piece);
      piece = {cut, cut, {}};
    }
  }
  piece.calls.push_back(total);
  piece.end = total;
  input.pieces.push_back(piece);
  return input;
}

// Codes `piece` into a room of `room` bytes, allocated to the byte so that
// the sanitizers see a write past it; false when the coder ran out of room.
bool Code(RunDeflater& deflater, const Bytes& data, const Piece& piece, std::size_t room,
          Bytes& out) {
  const std::unique_ptr<uint8_t[]> buffer(new uint8_t[room]);
  deflater.Begin(buffer.get(), room);
  try {
    std::size_t from = piece.begin;
    for (const std::size_t to : piece.calls) {
      deflater.Add(data.data() + from, to - from);
      from = to;
    }
    const std::size_t bytes = deflater.End();
    if (bytes > room) Fail("a piece larger than its room");
    out.assign(buffer.get(), buffer.get() + bytes);
  } catch (const std::length_error&) {
    return false;
  }
  return true;
}

// `deflated` inflated (raw with windowBits -15, zlib with 15) into at most
// `limit` bytes; false when it is no whole stream or leaves input over.
bool Inflate(const Bytes& deflated, int windowBits, std::size_t limit, Bytes& out) {
  z_stream z{};
  if (inflateInit2(&z, windowBits) != Z_OK) Fail("inflateInit2");
  out.assign(limit + 1, 0);
  z.next_in = const_cast<Bytef*>(deflated.data());
  z.avail_in = static_cast<uInt>(deflated.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  const int status = inflate(&z, Z_FINISH);
  const bool whole = status == Z_STREAM_END && z.avail_in == 0;
  out.resize(z.total_out);
  inflateEnd(&z);
  return whole;
}

bool Equal(const Bytes& a, const uint8_t* b, std::size_t bytes) {
  return a.size() == bytes && std::equal(a.begin(), a.end(), b);
}

}  // namespace

void CheckRunDeflate(const uint8_t* in, std::size_t size) {
  const Input input = Parse(in, size);
  const Bytes& data = input.data;
  // Every path codes every piece within its Bound, to the same bytes.
  const std::vector<RowPath> paths = RowPaths();
  std::vector<Bytes> pieces;
  Bytes piece;
  for (std::size_t pathIndex = 0; pathIndex < paths.size(); ++pathIndex) {
    const RowPath path = paths[pathIndex];
    const int pathNumber = static_cast<int>(path);
    RunDeflater deflater(path);
    for (std::size_t k = 0; k < input.pieces.size(); ++k) {
      const Piece& p = input.pieces[k];
      const std::size_t room = RunDeflater::Bound(p.end - p.begin, p.calls.size());
      if (!Code(deflater, data, p, room, piece)) Fail("the room of Bound ran out", pathNumber);
      if (pathIndex == 0) {
        pieces.push_back(piece);
      } else if (piece != pieces[k]) {
        Fail("paths give different bytes", pathNumber);
      }
      // Less room than it takes: a failure, never a write past the room (on
      // one path per input, chosen by its size, for time).
      if (size % paths.size() == pathIndex) {
        RunDeflater fresh(path);
        Bytes tight;
        if (Code(fresh, data, p, piece.size() - 1, tight))
          Fail("a piece coded into less room than it takes", pathNumber);
      }
    }
  }

  // Each piece on its own inflates to its bytes (no match reaches before
  // it), and the pieces joined are one stream, raw and as the PNG writer
  // wraps it (the zlib header, the final block, the Adler-32 of all bytes).
  Bytes joined, inflated;
  for (std::size_t k = 0; k < input.pieces.size(); ++k) {
    const Piece& p = input.pieces[k];
    Bytes alone = pieces[k];
    alone.insert(alone.end(), std::begin(kFinalBlock), std::end(kFinalBlock));
    if (!Inflate(alone, -15, p.end - p.begin, inflated) ||
        !Equal(inflated, data.data() + p.begin, p.end - p.begin))
      Fail("a piece does not inflate to its bytes");
    joined.insert(joined.end(), pieces[k].begin(), pieces[k].end());
  }
  Bytes raw = joined;
  raw.insert(raw.end(), std::begin(kFinalBlock), std::end(kFinalBlock));
  if (!Inflate(raw, -15, data.size(), inflated) || inflated != data)
    Fail("the joined pieces do not inflate to the input");
  Bytes wrapped = {0x78, 0x01};
  wrapped.insert(wrapped.end(), raw.begin(), raw.end());
  uint8_t adler[4];
  StoreBigEndian32(adler, static_cast<uint32_t>(adler32(1, data.data(), static_cast<uInt>(data.size()))));
  wrapped.insert(wrapped.end(), adler, adler + 4);
  if (!Inflate(wrapped, 15, data.size(), inflated) || inflated != data)
    Fail("the wrapped stream does not inflate to the input");
}

}  // namespace zentrovia::fuzz
