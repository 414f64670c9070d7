#include "png/run_deflate.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <stdexcept>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define ZENTROVIA_X86 1
#endif

namespace zentrovia {
namespace {

constexpr std::size_t kBlockSymbols = RunDeflater::kBlockSymbols;

constexpr int kLitLenCodes = 286;
constexpr int kEndOfBlock = 256;
constexpr int kMaxBits = 15;
// The literal and length codes are kept to 12 bits, so that three symbols
// (a match's at most 18 bits with its extra bits and distance) are written
// at a time.
constexpr int kMaxLitLenBits = 12;
constexpr int kMaxCodeLengthBits = 7;
constexpr std::size_t kMaxStored = 65535;
// Codes are written this many symbols at a time, between checks that the
// block is still smaller than its bytes stored (at most 18 bits each).
constexpr std::size_t kSegmentSymbols = 4096;
constexpr std::size_t kSegmentBytes = kSegmentSymbols * 18 / 8 + 8;
// A block's head at most: 3 + 14 bits, 19 lengths of 3 bits and 288 code
// length symbols of at most 7 + 7 bits.
constexpr std::size_t kMaxHeadBytes = (3 + 14 + 19 * 3 + 288 * 14) / 8 + 1;
// A symbol in a block: a literal byte, or kMatch + length for a run.
constexpr uint16_t kMatch = 256;

// Lengths 3 to 258: the length code (0 to 28 for symbols 257 to 285), its
// extra bits and their value.
struct LengthCode {
  uint8_t code = 0;
  uint8_t extraBits = 0;
  uint8_t extra = 0;
};
constexpr std::array<LengthCode, 259> MakeLengthCodes() {
  constexpr uint16_t base[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                 31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
  constexpr uint8_t extra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
  std::array<LengthCode, 259> table{};
  for (int c = 0; c < 29; ++c) {
    const int end = c == 28 ? 259 : base[c + 1];
    for (int len = base[c]; len < end && len <= 258; ++len)
      table[len] = {static_cast<uint8_t>(c), extra[c], static_cast<uint8_t>(len - base[c])};
  }
  return table;
}
constexpr std::array<LengthCode, 259> kLengthCodes = MakeLengthCodes();

// The order in which the code length code's lengths are sent.
constexpr uint8_t kCodeLengthOrder[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                          11, 4,  12, 3, 13, 2, 14, 1, 15};

inline uint64_t Load64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

// How many of the first `max` bytes equal `value`.
std::size_t RunLength(const uint8_t* data, uint8_t value, std::size_t max) {
  const uint64_t pattern = 0x0101010101010101ull * value;
  std::size_t k = 0;
  for (; k + 32 <= max; k += 32) {
    const uint64_t a = Load64(data + k) ^ pattern, b = Load64(data + k + 8) ^ pattern;
    const uint64_t c = Load64(data + k + 16) ^ pattern, d = Load64(data + k + 24) ^ pattern;
    if ((a | b | c | d) != 0) break;
  }
  for (; k + 8 <= max; k += 8) {
    const uint64_t x = Load64(data + k) ^ pattern;
    if (x != 0) return k + static_cast<std::size_t>(__builtin_ctzll(x)) / 8;
  }
  while (k < max && data[k] == value) ++k;
  return k;
}

// Literals from `at` on, stored from symbols[n] on, up to where a run can
// start (true) or the block is full or fewer than 8 bytes are left (false);
// data[at - 1] is the piece's. Eight bytes looked at and stored at a time,
// up to six of them taken (never beyond the block's last symbol): bit 7 of each byte of `equal` tells whether it
// equals the byte before, three in a row start a run.
inline bool ScanLiterals(const uint8_t* data, std::size_t bytes, std::size_t& at, uint16_t* symbols,
                         std::size_t& n) {
  std::size_t i = at, count = n;
  bool found = false;
  while (i + 8 <= bytes && count < kBlockSymbols) {
    const uint64_t x = Load64(data + i) ^ Load64(data + i - 1);
    const uint64_t equal = ~(((x & 0x7F7F7F7F7F7F7F7Full) + 0x7F7F7F7F7F7F7F7Full) | x) &
                           0x8080808080808080ull;
    const std::size_t take = std::min<std::size_t>(6, kBlockSymbols - count);
    const uint64_t starts = equal & (equal >> 8) & (equal >> 16) & ((uint64_t{1} << (8 * take)) - 1);
    for (std::size_t k = 0; k < 8; ++k) symbols[count + k] = data[i + k];
    if (starts != 0) {
      const std::size_t literals = static_cast<std::size_t>(__builtin_ctzll(starts)) / 8;
      count += literals;
      i += literals;
      found = true;
      break;
    }
    count += take;
    i += take;
  }
  at = i;
  n = count;
  return found;
}

#ifdef ZENTROVIA_X86
#define ZENTROVIA_AVX512 __attribute__((target("avx512f,avx512bw")))
// GCC 12's AVX-512 intrinsics start from an undefined vector, which its
// uninitialised-value warning takes for a fault (GCC bug 105593).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

// ScanLiterals 64 bytes at a time (up to 62 of them taken), then as it does.
ZENTROVIA_AVX512 bool ScanLiteralsAvx512(const uint8_t* data, std::size_t bytes, std::size_t& at,
                                         uint16_t* symbols, std::size_t& n) {
  std::size_t i = at, count = n;
  while (i + 64 <= bytes && count < kBlockSymbols) {
    const __m512i bytes64 = _mm512_loadu_si512(data + i);
    const uint64_t equal = _mm512_cmpeq_epi8_mask(bytes64, _mm512_loadu_si512(data + i - 1));
    const std::size_t take = std::min<std::size_t>(62, kBlockSymbols - count);
    const uint64_t starts = equal & (equal >> 1) & (equal >> 2) & ((uint64_t{1} << take) - 1);
    _mm512_storeu_si512(symbols + count, _mm512_cvtepu8_epi16(_mm512_castsi512_si256(bytes64)));
    _mm512_storeu_si512(symbols + count + 32,
                        _mm512_cvtepu8_epi16(_mm512_extracti64x4_epi64(bytes64, 1)));
    if (starts != 0) {
      const std::size_t literals = static_cast<std::size_t>(__builtin_ctzll(starts));
      at = i + literals;
      n = count + literals;
      return true;
    }
    count += take;
    i += take;
  }
  at = i;
  n = count;
  return ScanLiterals(data, bytes, at, symbols, n);
}

// RunLength 64 bytes at a time.
ZENTROVIA_AVX512 std::size_t RunLengthAvx512(const uint8_t* data, uint8_t value, std::size_t max) {
  const __m512i pattern = _mm512_set1_epi8(static_cast<char>(value));
  std::size_t k = 0;
  for (; k + 64 <= max; k += 64) {
    const uint64_t differ = _mm512_cmpneq_epi8_mask(_mm512_loadu_si512(data + k), pattern);
    if (differ != 0) return k + static_cast<std::size_t>(__builtin_ctzll(differ));
  }
  return k + RunLength(data + k, value, max - k);
}
#pragma GCC diagnostic pop
#endif

// Huffman code lengths of at most `maxBits` for these frequencies (at least
// two codes get a length, so that every code is complete).
void CodeLengths(const uint32_t* freq, int count, int maxBits, uint8_t* lengths) {
  // Symbols by frequency, then by symbol: frequency and symbol in one key.
  std::array<uint64_t, kLitLenCodes> keys;
  std::array<uint32_t, kLitLenCodes> order;
  std::array<uint32_t, kLitLenCodes> a{};  // n >= 2 below, which GCC cannot see
  int present = 0;
  for (int s = 0; s < count; ++s) present += freq[s] != 0;
  int fill = std::max(0, 2 - present);  // the first unused symbols, as if used once
  int n = 0;
  for (int s = 0; s < count; ++s) {
    lengths[s] = 0;
    uint32_t f = freq[s];
    if (f == 0 && fill > 0) {
      f = 1;
      --fill;
    }
    if (f != 0) keys[n++] = uint64_t{f} << 16 | static_cast<uint64_t>(s);
  }
  // Sorted by frequency in passes of 6 bits, lowest first; each pass keeps
  // the order of equal digits, so equal frequencies stay in symbol order.
  // (A comparison sort mispredicts a branch at about every other step on
  // these keys, and every block makes its codes afresh.)
  uint64_t highest = 0;
  for (int k = 0; k < n; ++k) highest |= keys[k];
  std::array<uint64_t, kLitLenCodes> sorted;
  uint64_t* from = keys.data();
  uint64_t* to = sorted.data();
  for (int shift = 16; (highest >> shift) != 0; shift += 6) {
    uint32_t start[65] = {};
    for (int k = 0; k < n; ++k) ++start[((from[k] >> shift) & 63) + 1];
    for (int d = 1; d <= 64; ++d) start[d] += start[d - 1];
    for (int k = 0; k < n; ++k) to[start[(from[k] >> shift) & 63]++] = from[k];
    std::swap(from, to);
  }
  for (int k = 0; k < n; ++k) {
    order[k] = static_cast<uint32_t>(from[k] & 0xFFFF);
    a[k] = static_cast<uint32_t>(from[k] >> 16);
  }

  // Minimum-redundancy lengths in place (Moffat and Katajainen), on weights
  // in increasing order: a[k] becomes the length of order[k].
  a[0] += a[1];
  int root = 0, leaf = 2;
  for (int next = 1; next < n - 1; ++next) {
    if (leaf >= n || a[root] < a[leaf]) {
      a[next] = a[root];
      a[root++] = static_cast<uint32_t>(next);
    } else {
      a[next] = a[leaf++];
    }
    if (leaf >= n || (root < next && a[root] < a[leaf])) {
      a[next] += a[root];
      a[root++] = static_cast<uint32_t>(next);
    } else {
      a[next] += a[leaf++];
    }
  }
  a[n - 2] = 0;
  for (int next = n - 3; next >= 0; --next) a[next] = a[a[next]] + 1;
  int avail = 1, used = 0, depth = 0;
  root = n - 2;
  int next = n - 1;
  while (avail > 0) {
    while (root >= 0 && static_cast<int>(a[root]) == depth) {
      ++used;
      --root;
    }
    while (avail > used) {
      a[next--] = static_cast<uint32_t>(depth);
      --avail;
    }
    avail = 2 * used;
    ++depth;
    used = 0;
  }

  // Lengths beyond maxBits: shorten them, then lengthen shorter codes until
  // the code is complete again.
  std::array<uint32_t, 32> perLength{};
  for (int k = 0; k < n; ++k) ++perLength[std::min<uint32_t>(a[k], static_cast<uint32_t>(maxBits))];
  uint32_t total = 0;
  for (int len = 1; len <= maxBits; ++len) total += perLength[len] << (maxBits - len);
  while (total != (1u << maxBits)) {
    --perLength[maxBits];
    for (int len = maxBits - 1; len > 0; --len) {
      if (perLength[len] != 0) {
        --perLength[len];
        perLength[len + 1] += 2;
        break;
      }
    }
    --total;
  }
  // The most frequent symbols (last in order) get the shortest codes.
  int k = n - 1;
  for (int len = 1; len <= maxBits; ++len)
    for (uint32_t c = perLength[len]; c > 0; --c) lengths[order[k--]] = static_cast<uint8_t>(len);
}

constexpr std::array<uint8_t, 256> MakeReversedBytes() {
  std::array<uint8_t, 256> table{};
  for (int v = 0; v < 256; ++v) {
    int r = 0;
    for (int b = 0; b < 8; ++b) r |= ((v >> b) & 1) << (7 - b);
    table[v] = static_cast<uint8_t>(r);
  }
  return table;
}
constexpr std::array<uint8_t, 256> kReversedBytes = MakeReversedBytes();

// Canonical codes for these lengths, bit-reversed as deflate sends them.
void Codes(const uint8_t* lengths, int count, uint16_t* codes) {
  uint32_t perLength[kMaxBits + 1] = {};
  for (int s = 0; s < count; ++s) ++perLength[lengths[s]];
  perLength[0] = 0;
  uint32_t next[kMaxBits + 2] = {};
  uint32_t code = 0;
  for (int len = 1; len <= kMaxBits; ++len) {
    code = (code + perLength[len - 1]) << 1;
    next[len] = code;
  }
  for (int s = 0; s < count; ++s) {
    const int len = lengths[s];
    if (len == 0) {
      codes[s] = 0;
      continue;
    }
    const uint32_t c = next[len]++;
    codes[s] = static_cast<uint16_t>(kReversedBytes[c & 0xFF] << 8 | kReversedBytes[c >> 8]) >> (16 - len);
  }
}

// The block's symbols from `code` (each symbol's bits in the low 24 bits,
// their count above), three at a time: after a write fewer than 8 bits
// wait, so three more (54 bits) fit. Returns how many it wrote; the rest
// (fewer than three) are left to the caller.
__attribute__((always_inline)) inline std::size_t EncodeSymbols(const uint32_t* code,
                                                                const uint16_t* symbols,
                                                                std::size_t count, uint8_t*& out,
                                                                uint64_t& bits, int& bitCount) {
  std::size_t k = 0;
  uint64_t pending = bits;
  int pendingCount = bitCount;
  uint8_t* at = out;
  for (; k + 3 <= count; k += 3) {
    const uint32_t a = code[symbols[k]], b = code[symbols[k + 1]], c = code[symbols[k + 2]];
    const int afterA = pendingCount + static_cast<int>(a >> 24);
    const int afterB = afterA + static_cast<int>(b >> 24);
    pending |= uint64_t{a & 0xFFFFFF} << pendingCount | uint64_t{b & 0xFFFFFF} << afterA |
               uint64_t{c & 0xFFFFFF} << afterB;
    pendingCount = afterB + static_cast<int>(c >> 24);
    std::memcpy(at, &pending, 8);
    at += pendingCount >> 3;
    pending >>= pendingCount & ~7;
    pendingCount &= 7;
  }
  bits = pending;
  bitCount = pendingCount;
  out = at;
  return k;
}

using EncodeFn = std::size_t (*)(const uint32_t*, const uint16_t*, std::size_t, uint8_t*&, uint64_t&,
                                 int&);
std::size_t EncodeSymbolsPlain(const uint32_t* code, const uint16_t* symbols, std::size_t count,
                               uint8_t*& out, uint64_t& bits, int& bitCount) {
  return EncodeSymbols(code, symbols, count, out, bits, bitCount);
}
#ifdef ZENTROVIA_X86
// The same with BMI2's shifts by a register, one micro-op each.
__attribute__((target("bmi2"))) std::size_t EncodeSymbolsBmi2(const uint32_t* code,
                                                              const uint16_t* symbols,
                                                              std::size_t count, uint8_t*& out,
                                                              uint64_t& bits, int& bitCount) {
  return EncodeSymbols(code, symbols, count, out, bits, bitCount);
}
#else
constexpr EncodeFn EncodeSymbolsBmi2 = EncodeSymbolsPlain;
#endif

}  // namespace

inline void RunDeflater::Put(uint64_t value, int count) {
  bits_ |= value << bitCount_;
  bitCount_ += count;
  std::memcpy(out_, &bits_, 8);
  out_ += bitCount_ >> 3;
  bits_ >>= bitCount_ & ~7;
  bitCount_ &= 7;
}

void RunDeflater::Align() {
  if (bitCount_ > 0) Put(0, 8 - bitCount_);
}

void RunDeflater::Room(std::size_t bytes) const {
  if (static_cast<std::size_t>(end_ - out_) < bytes + 8) throw std::length_error("deflate room");
}

std::size_t RunDeflater::Bound(std::size_t raw, std::size_t calls) {
  // Every block is at most its bytes stored, 6 bytes more each 64 KiB; a
  // block ends after kBlockSymbols symbols (at least as many bytes) or at the
  // end of an Add. Then the sync flush and room for the last 8-byte store,
  // and for coding a block until it turns out larger than stored: its head
  // and a segment of symbols.
  return raw + (raw / kMaxStored + raw / kBlockSymbols + 2 * calls + 2) * 6 + 16 + kMaxHeadBytes +
         kSegmentBytes;
}

void RunDeflater::Begin(uint8_t* out, std::size_t room) {
  begin_ = out;
  out_ = out;
  end_ = out + room;
  bits_ = 0;
  bitCount_ = 0;
  hasPrev_ = false;
  symbolCount_ = 0;
  matchCounts_.fill(0);
}

RunDeflater::RunDeflater() : RunDeflater(RowPaths().back()) {}

RunDeflater::RunDeflater(RowPath path) {
#ifdef ZENTROVIA_X86
  __builtin_cpu_init();
  avx512_ = path == RowPath::Avx512 && __builtin_cpu_supports("avx512f") &&
            __builtin_cpu_supports("avx512bw");
  bmi2_ = path != RowPath::Portable && __builtin_cpu_supports("bmi2");
#else
  (void)path;
#endif
}

void RunDeflater::Add(const uint8_t* data, std::size_t bytes) {
#ifdef ZENTROVIA_X86
  const auto runLength = avx512_ ? RunLengthAvx512 : RunLength;
#else
  const auto runLength = RunLength;
#endif
  std::size_t i = 0, blockStart = 0;
  uint16_t* const symbols = symbols_.data();
  std::size_t count = symbolCount_;
  const auto endBlockIfFull = [&] {
    if (count < kBlockSymbols) return;
    symbolCount_ = count;
    Block(data + blockStart, i - blockStart);
    count = 0;
    blockStart = i;
  };
  // A run of the byte before: matches of 258 while they fill it, then the rest.
  const auto run = [&](std::size_t length) {
    while (length >= 3) {
      const std::size_t len = std::min<std::size_t>(length, 258);
      symbols[count++] = static_cast<uint16_t>(kMatch + len);
      ++matchCounts_[len];
      i += len;
      length -= len;
      endBlockIfFull();
    }
  };
  // One byte at a time: where the byte before is the last Add's, and near
  // the end.
  const auto step = [&] {
    const uint8_t c = data[i];
    const uint8_t prev = i > 0 ? data[i - 1] : prev_;
    if (c == prev && (i > 0 || hasPrev_)) {
      const std::size_t length = runLength(data + i, c, bytes - i);
      if (length >= 3) return run(length);
    }
    symbols[count++] = c;
    ++i;
    endBlockIfFull();
  };
  if (bytes > 0) step();
  while (i + 8 <= bytes) {
#ifdef ZENTROVIA_X86
    const bool found = avx512_ ? ScanLiteralsAvx512(data, bytes, i, symbols, count)
                               : ScanLiterals(data, bytes, i, symbols, count);
#else
    const bool found = ScanLiterals(data, bytes, i, symbols, count);
#endif
    if (found) run(runLength(data + i, data[i - 1], bytes - i));
    else endBlockIfFull();
  }
  while (i < bytes) step();
  symbolCount_ = count;
  if (count > 0) Block(data + blockStart, i - blockStart);
  if (bytes > 0) {
    prev_ = data[bytes - 1];
    hasPrev_ = true;
  }
}

std::size_t RunDeflater::End() {
  Room(8);
  Put(0, 3);  // a stored block, not the last
  Align();
  Put(0xFFFF0000u, 32);
  return static_cast<std::size_t>(out_ - begin_);
}

void RunDeflater::Stored(const uint8_t* raw, std::size_t rawBytes) {
  do {
    const std::size_t n = std::min(rawBytes, kMaxStored);
    Room(n + 6);
    Put(0, 3);
    Align();
    Put(static_cast<uint64_t>(n) | static_cast<uint64_t>(n ^ 0xFFFF) << 16, 32);
    std::memcpy(out_, raw, n);
    out_ += n;
    raw += n;
    rawBytes -= n;
  } while (rawBytes > 0);
}

void RunDeflater::Block(const uint8_t* raw, std::size_t rawBytes) {
  // The literals: all counted in a small block, else a sample of them
  // (matches land in the table too, and are not used), scaled and with every
  // byte counted at least once, so that each literal the sample missed still
  // has a code. The matches were counted as they were found.
  uint32_t counts[kMatch + 259] = {};
  uint32_t freq[kLitLenCodes] = {};
  if (symbolCount_ < kSampledFrom) {
    for (std::size_t k = 0; k < symbolCount_; ++k) ++counts[symbols_[k]];
    for (int c = 0; c < 256; ++c) freq[c] = counts[c];
  } else {
    for (std::size_t k = 0; k < symbolCount_; k += kSampleStride) ++counts[symbols_[k]];
    for (int c = 0; c < 256; ++c) freq[c] = counts[c] * static_cast<uint32_t>(kSampleStride) + 1;
  }
  freq[kEndOfBlock] = 1;
  uint32_t matches = 0;
  for (int len = 3; len <= 258; ++len) {
    freq[257 + kLengthCodes[len].code] += matchCounts_[len];
    matches += matchCounts_[len];
  }
  uint8_t litLen[kLitLenCodes];
  CodeLengths(freq, kLitLenCodes, kMaxLitLenBits, litLen);
  // Two distance codes of one bit, the first for distance 1: a complete code.
  int litCount = kLitLenCodes;
  while (litCount > 257 && litLen[litCount - 1] == 0) --litCount;
  uint8_t all[kLitLenCodes + 2];
  std::memcpy(all, litLen, static_cast<std::size_t>(litCount));
  all[litCount] = 1;
  all[litCount + 1] = 1;
  const int allCount = litCount + 2;

  // The lengths as code length symbols: 16 repeats the last length 3 to 6
  // times, 17 and 18 give 3 to 10 and 11 to 138 zeros.
  uint8_t clSym[kLitLenCodes + 2];
  uint8_t clExtra[kLitLenCodes + 2];
  int clCount = 0;
  uint32_t clFreq[19] = {};
  for (int k = 0; k < allCount;) {
    const uint8_t len = all[k];
    int run = 1;
    while (k + run < allCount && all[k + run] == len) ++run;
    if (len == 0) {
      int left = run;
      while (left >= 11) {
        const int r = std::min(left, 138);
        clSym[clCount] = 18, clExtra[clCount++] = static_cast<uint8_t>(r - 11), ++clFreq[18];
        left -= r;
      }
      if (left >= 3) {
        clSym[clCount] = 17, clExtra[clCount++] = static_cast<uint8_t>(left - 3), ++clFreq[17];
        left = 0;
      }
      for (; left > 0; --left) clSym[clCount] = 0, clExtra[clCount++] = 0, ++clFreq[0];
    } else {
      clSym[clCount] = len, clExtra[clCount++] = 0, ++clFreq[len];
      int left = run - 1;
      while (left >= 3) {
        const int r = std::min(left, 6);
        clSym[clCount] = 16, clExtra[clCount++] = static_cast<uint8_t>(r - 3), ++clFreq[16];
        left -= r;
      }
      for (; left > 0; --left) clSym[clCount] = len, clExtra[clCount++] = 0, ++clFreq[len];
    }
    k += run;
  }
  uint8_t clLen[19];
  CodeLengths(clFreq, 19, kMaxCodeLengthBits, clLen);
  int clOrderCount = 19;
  while (clOrderCount > 4 && clLen[kCodeLengthOrder[clOrderCount - 1]] == 0) --clOrderCount;

  // The block's size each way, in bits (with coded literals as counted).
  uint64_t dynamicBits = 3 + 5 + 5 + 4 + 3 * static_cast<uint64_t>(clOrderCount);
  for (int k = 0; k < clCount; ++k) {
    const uint8_t sym = clSym[k];
    dynamicBits += clLen[sym] + (sym == 16 ? 2 : sym == 17 ? 3 : sym == 18 ? 7 : 0);
  }
  for (int sym = 0; sym < litCount; ++sym) dynamicBits += uint64_t{freq[sym]} * litLen[sym];
  for (int c = 0; c < 29; ++c) {
    static constexpr uint8_t kExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                           2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
    dynamicBits += uint64_t{freq[257 + c]} * kExtra[c];
  }
  dynamicBits += matches;  // the distance code
  const uint64_t storedBits =
      (3 + 7 + 32) * ((rawBytes + kMaxStored - 1) / kMaxStored) + 8 * uint64_t{rawBytes};

  if (storedBits < dynamicBits) {
    Stored(raw, rawBytes);
  } else {
    // Where sampled literals misjudged it and the codes come out larger than
    // the bytes stored, the block is taken back and stored: checked after
    // every segment, so that coding never runs beyond the room (Bound).
    uint8_t* const start = out_;
    const uint64_t startBits = bits_;
    const int startCount = bitCount_;
    const auto larger = [&] {
      return static_cast<uint64_t>(out_ - start) * 8 + static_cast<uint64_t>(bitCount_) -
                 static_cast<uint64_t>(startCount) >
             storedBits;
    };
    Room(kMaxHeadBytes);
    Put(2 << 1, 3);  // dynamic codes, not the last block
    Put(static_cast<uint64_t>(litCount - 257), 5);
    Put(1, 5);  // two distance codes
    Put(static_cast<uint64_t>(clOrderCount - 4), 4);
    for (int k = 0; k < clOrderCount; ++k) Put(clLen[kCodeLengthOrder[k]], 3);
    uint16_t clCodes[19];
    Codes(clLen, 19, clCodes);
    for (int k = 0; k < clCount; ++k) {
      const uint8_t sym = clSym[k];
      Put(clCodes[sym], clLen[sym]);
      if (sym >= 16) Put(clExtra[k], sym == 16 ? 2 : sym == 17 ? 3 : 7);
    }

    // Each symbol's bits at once: code, extra bits, distance code 0 (one bit, 0).
    uint16_t litCodes[kLitLenCodes];
    Codes(litLen, kLitLenCodes, litCodes);
    // The code in the low 24 bits, its length above (at most 18 bits).
    std::array<uint32_t, kMatch + 259> code;
    for (int sym = 0; sym < 256; ++sym) code[sym] = litCodes[sym] | uint32_t{litLen[sym]} << 24;
    for (int len = 3; len <= 258; ++len) {
      const LengthCode& lc = kLengthCodes[len];
      const int sym = 257 + lc.code;
      code[kMatch + len] = (litCodes[sym] | uint32_t{lc.extra} << litLen[sym]) |
                           uint32_t(litLen[sym] + lc.extraBits + 1) << 24;
    }
    const EncodeFn encode = bmi2_ ? EncodeSymbolsBmi2 : EncodeSymbolsPlain;
    bool stored = larger();
    for (std::size_t k = 0; k < symbolCount_ && !stored;) {
      Room(kSegmentBytes);
      const std::size_t n = std::min(kSegmentSymbols, symbolCount_ - k);
      const uint16_t* const segment = symbols_.data() + k;
      // The encoder leaves up to two symbols.
      for (std::size_t at = encode(code.data(), segment, n, out_, bits_, bitCount_); at < n; ++at)
        Put(code[segment[at]] & 0xFFFFFF, static_cast<int>(code[segment[at]] >> 24));
      k += n;
      stored = larger();
    }
    if (!stored) {
      Put(litCodes[kEndOfBlock], litLen[kEndOfBlock]);
      stored = larger();
    }
    if (stored) {
      out_ = start;
      bits_ = startBits;
      bitCount_ = startCount;
      Stored(raw, rawBytes);
    }
  }
  symbolCount_ = 0;
  matchCounts_.fill(0);
}

}  // namespace zentrovia
