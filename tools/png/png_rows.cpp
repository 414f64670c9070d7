#include "png/png_rows.h"

#include <isa-l/igzip_lib.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define ZENTROVIA_X86 1
#endif

namespace zentrovia {
namespace {

using Filter = PngFilter;

// Four byte-wise differences a - b (modulo 256) at once.
inline uint32_t ByteDifferences(uint32_t a, uint32_t b) {
  constexpr uint32_t kHigh = 0x80808080u;
  return ((a | kHigh) - (b & ~kHigh)) ^ ((a ^ ~b) & kHigh);
}

// Pixels from..to-1 of a row of BGRA pixels as filtered RGB or RGBA bytes:
// each byte less the same byte of the pixel above (Up), of the pixel to the
// left (Sub) or of nothing (None), the pixels before the row's first being
// zeros. Taken as differences of whole pixels, before the channels are
// reordered. RGB rows need one byte of room after them.
template <bool kRgba, Filter kFilter>
void FilterPixels(const uint8_t* row, const uint8_t* above, uint32_t from, uint32_t to,
                  uint8_t* out) {
  if constexpr (std::endian::native == std::endian::little) {
    uint32_t left = 0;
    if (from > 0) std::memcpy(&left, row + std::size_t{from - 1} * 4, 4);
    for (uint32_t x = from; x < to; ++x) {
      uint32_t pixel;
      std::memcpy(&pixel, row + std::size_t{x} * 4, 4);
      uint32_t reference = 0;
      if constexpr (kFilter == Filter::Up) std::memcpy(&reference, above + std::size_t{x} * 4, 4);
      if constexpr (kFilter == Filter::Sub) reference = left;
      left = pixel;
      const uint32_t bgra = ByteDifferences(pixel, reference);  // bytes B, G, R, A
      if constexpr (kRgba) {
        const uint32_t rgba = (bgra & 0xFF00FF00u) | (bgra & 0xFFu) << 16 | (bgra >> 16 & 0xFFu);
        std::memcpy(out + std::size_t{x} * 4, &rgba, 4);
      } else {
        // Bytes R, G, B and a zero, which the next pixel overwrites.
        const uint32_t rgb = __builtin_bswap32(bgra) >> 8;
        std::memcpy(out + std::size_t{x} * 3, &rgb, 4);
      }
    }
  } else {
    constexpr int kChannels = kRgba ? 4 : 3;
    constexpr int kFrom[4] = {2, 1, 0, 3};  // R, G, B, A in BGRA
    for (uint32_t x = from; x < to; ++x) {
      for (int c = 0; c < kChannels; ++c) {
        const std::size_t at = std::size_t{x} * 4 + kFrom[c];
        uint8_t reference = 0;
        if constexpr (kFilter == Filter::Up) reference = above[at];
        if constexpr (kFilter == Filter::Sub) reference = x > 0 ? row[at - 4] : 0;
        out[std::size_t{x} * kChannels + c] = static_cast<uint8_t>(row[at] - reference);
      }
    }
  }
}

template <bool kRgba, Filter kFilter>
uint32_t FilterRow(const uint8_t* row, const uint8_t* above, uint32_t width, uint8_t* out,
                   uint32_t adler) {
  FilterPixels<kRgba, kFilter>(row, above, 0, width, out);
  return isal_adler32(adler, out, std::size_t{width} * (kRgba ? 4 : 3));
}

// Byte k of `pixels` BGRA pixels' filtered bytes: byte Order()[k] of the
// pixels (unused bytes from byte 0).
template <bool kRgba, std::size_t kBytes>
constexpr std::array<uint8_t, kBytes> Order() {
  std::array<uint8_t, kBytes> order{};
  constexpr std::size_t kChannels = kRgba ? 4 : 3;
  for (std::size_t k = 0; k < kBytes / 4 * kChannels; ++k) {
    const std::size_t c = k % kChannels;
    order[k] = static_cast<uint8_t>(k / kChannels * 4 + (c < 3 ? 2 - c : 3));
  }
  return order;
}

#ifdef ZENTROVIA_X86
// Four pixels at a time with SSSE3's byte shuffle.
template <bool kRgba, Filter kFilter>
__attribute__((target("ssse3"))) uint32_t FilterRowSsse3(const uint8_t* row, const uint8_t* above,
                                                         uint32_t width, uint8_t* out,
                                                         uint32_t adler) {
  static constexpr std::array<uint8_t, 16> kOrder = Order<kRgba, 16>();
  const __m128i order = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kOrder.data()));
  constexpr std::size_t kChannels = kRgba ? 4 : 3;
  // Sub takes the pixel before each: the first one is done on its own.
  const uint32_t start = kFilter == Filter::Sub ? std::min<uint32_t>(width, 1) : 0;
  FilterPixels<kRgba, kFilter>(row, above, 0, start, out);
  uint32_t x = start;
  for (; x + 4 <= width; x += 4) {
    const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + std::size_t{x} * 4));
    __m128i reference = _mm_setzero_si128();
    if constexpr (kFilter == Filter::Up)
      reference = _mm_loadu_si128(reinterpret_cast<const __m128i*>(above + std::size_t{x} * 4));
    if constexpr (kFilter == Filter::Sub)
      reference = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + std::size_t{x} * 4 - 4));
    const __m128i filtered = _mm_shuffle_epi8(_mm_sub_epi8(pixels, reference), order);
    std::memcpy(out + std::size_t{x} * kChannels, &filtered, 4 * kChannels);
  }
  FilterPixels<kRgba, kFilter>(row, above, x, width, out);
  return isal_adler32(adler, out, std::size_t{width} * kChannels);
}

#define ZENTROVIA_AVX512 __attribute__((target("avx512f,avx512bw,avx512vbmi")))
constexpr uint32_t kAdlerBase = 65521;
// Blocks of at most 64 bytes summed between two reductions: the weighted
// sums' lanes gain at most 2 · 32385 a block and stay below 2^31.
constexpr std::size_t kAdlerBlocks = 4096;
// GCC 12's AVX-512 intrinsics start from an undefined vector, which its
// uninitialised-value warning takes for a fault (GCC bug 105593).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

// Adler-32 a block of bytes at a time. Over n blocks of B bytes, with the
// sums (a, b) before them, a gains the sum of all bytes and b gains B·n·a
// plus, for every byte, its weight: B - its place in its block, plus B for
// every block after its own. The vectors keep the sums of each block's bytes
// (s1), the sums of s1 before each block (s3), and the weighted sums within
// the blocks (s2); at most kAdlerBlocks blocks between two reductions keep
// every lane from overflowing. `weights` holds each byte's B - its place
// (zero beyond the block's bytes).
ZENTROVIA_AVX512 inline void SumBlock(__m512i block, __m512i weights, __m512i& s1, __m512i& s2,
                                      __m512i& s3) {
  s3 = _mm512_add_epi64(s3, s1);
  s1 = _mm512_add_epi64(s1, _mm512_sad_epu8(block, _mm512_setzero_si512()));
  s2 = _mm512_add_epi32(
      s2, _mm512_madd_epi16(_mm512_maddubs_epi16(block, weights), _mm512_set1_epi16(1)));
}

// (a, b) after `blocks` blocks of `blockBytes` bytes summed by SumBlock.
ZENTROVIA_AVX512 inline void AddBlockSums(__m512i s1, __m512i s2, __m512i s3, uint64_t blockBytes,
                                          uint64_t blocks, uint64_t& a, uint64_t& b) {
  const uint64_t sum1 = static_cast<uint64_t>(_mm512_reduce_add_epi64(s1));
  const uint64_t sum3 = static_cast<uint64_t>(_mm512_reduce_add_epi64(s3));
  // Sixteen lanes of at most 4096 · 2 · 32385 each, added in pairs as 64 bits.
  const __m512i low = _mm512_and_si512(s2, _mm512_set1_epi64(0xFFFFFFFF));
  const uint64_t sum2 = static_cast<uint64_t>(
      _mm512_reduce_add_epi64(_mm512_add_epi64(low, _mm512_srli_epi64(s2, 32))));
  b = (b + blockBytes * blocks * a + blockBytes * sum3 + sum2) % kAdlerBase;
  a = (a + sum1) % kAdlerBase;
}

// Adler-32 sixty-four bytes at a time.
ZENTROVIA_AVX512 uint32_t Adler32Avx512(uint32_t adler, const uint8_t* data, std::size_t bytes) {
  uint64_t a = adler & 0xFFFF;
  uint64_t b = adler >> 16;
  alignas(64) static constexpr std::array<int8_t, 64> kWeights = [] {
    std::array<int8_t, 64> w{};
    for (int i = 0; i < 64; ++i) w[i] = static_cast<int8_t>(64 - i);
    return w;
  }();
  const __m512i weights = _mm512_load_si512(kWeights.data());
  const __m512i zero = _mm512_setzero_si512();
  while (bytes >= 64) {
    const std::size_t blocks = std::min(bytes / 64, kAdlerBlocks);
    __m512i s1 = zero, s2 = zero, s3 = zero;
    for (std::size_t k = 0; k < blocks; ++k, data += 64)
      SumBlock(_mm512_loadu_si512(data), weights, s1, s2, s3);
    bytes -= blocks * 64;
    AddBlockSums(s1, s2, s3, 64, blocks, a, b);
  }
  for (; bytes > 0; --bytes, ++data) {
    a += *data;
    b += a;
  }
  return static_cast<uint32_t>((b % kAdlerBase) << 16 | (a % kAdlerBase));
}

// Sixteen pixels at a time with AVX-512's byte permutation across the vector;
// the RGB bytes of 16 pixels are 48, stored under a mask. The Adler-32 of the
// filtered bytes is summed from the same vectors, in blocks of 48 or 64
// bytes.
template <bool kRgba, Filter kFilter>
ZENTROVIA_AVX512 uint32_t FilterRowAvx512(const uint8_t* row, const uint8_t* above, uint32_t width,
                                          uint8_t* out, uint32_t adler) {
  alignas(64) static constexpr std::array<uint8_t, 64> kOrder = Order<kRgba, 64>();
  constexpr std::size_t kChannels = kRgba ? 4 : 3;
  constexpr uint64_t kBlockBytes = 16 * kChannels;
  constexpr __mmask64 kStored = kRgba ? ~__mmask64{0} : (__mmask64{1} << 48) - 1;
  alignas(64) static constexpr std::array<int8_t, 64> kWeights = [] {
    std::array<int8_t, 64> w{};
    for (std::size_t i = 0; i < kBlockBytes; ++i) w[i] = static_cast<int8_t>(kBlockBytes - i);
    return w;
  }();
  const __m512i order = _mm512_load_si512(kOrder.data());
  const __m512i weights = _mm512_load_si512(kWeights.data());
  const __m512i zero = _mm512_setzero_si512();
  const uint32_t start = kFilter == Filter::Sub ? std::min<uint32_t>(width, 1) : 0;
  FilterPixels<kRgba, kFilter>(row, above, 0, start, out);
  uint64_t a = adler & 0xFFFF;
  uint64_t b = adler >> 16;
  for (std::size_t k = 0; k < start * kChannels; ++k) {
    a += out[k];
    b += a;
  }
  uint32_t x = start;
  while (x + 16 <= width) {
    // At most kAdlerBlocks blocks between two reductions, as in Adler32Avx512.
    const uint32_t blocks = std::min<uint32_t>((width - x) / 16, kAdlerBlocks);
    __m512i s1 = zero, s2 = zero, s3 = zero;
    for (const uint32_t end = x + blocks * 16; x < end; x += 16) {
      const uint8_t* const at = row + std::size_t{x} * 4;
      const __m512i pixels = _mm512_loadu_si512(at);
      __m512i reference = zero;
      if constexpr (kFilter == Filter::Up)
        reference = _mm512_loadu_si512(above + std::size_t{x} * 4);
      if constexpr (kFilter == Filter::Sub) reference = _mm512_loadu_si512(at - 4);
      // Bytes beyond the 48 of RGB come out zero, and weigh nothing.
      const __m512i filtered =
          _mm512_maskz_permutexvar_epi8(kStored, order, _mm512_sub_epi8(pixels, reference));
      _mm512_mask_storeu_epi8(out + std::size_t{x} * kChannels, kStored, filtered);
      SumBlock(filtered, weights, s1, s2, s3);
    }
    AddBlockSums(s1, s2, s3, kBlockBytes, blocks, a, b);
  }
  FilterPixels<kRgba, kFilter>(row, above, x, width, out);
  for (std::size_t k = std::size_t{x} * kChannels; k < std::size_t{width} * kChannels; ++k) {
    a += out[k];
    b += a;
  }
  return static_cast<uint32_t>((b % kAdlerBase) << 16 | (a % kAdlerBase));
}
#pragma GCC diagnostic pop
#endif

template <template <bool, Filter> class Pick>
RowFilter Choose(bool rgba, Filter filter) {
  switch (filter) {
    case Filter::None: return rgba ? Pick<true, Filter::None>::kRow : Pick<false, Filter::None>::kRow;
    case Filter::Sub: return rgba ? Pick<true, Filter::Sub>::kRow : Pick<false, Filter::Sub>::kRow;
    case Filter::Up: break;
  }
  return rgba ? Pick<true, Filter::Up>::kRow : Pick<false, Filter::Up>::kRow;
}

template <bool kRgba, Filter kFilter>
struct Portable {
  static constexpr RowFilter kRow = FilterRow<kRgba, kFilter>;
};

#ifdef ZENTROVIA_X86
template <bool kRgba, Filter kFilter>
struct Ssse3 {
  static constexpr RowFilter kRow = FilterRowSsse3<kRgba, kFilter>;
};
template <bool kRgba, Filter kFilter>
struct Avx512 {
  static constexpr RowFilter kRow = FilterRowAvx512<kRgba, kFilter>;
};
#endif

RowPath Fastest() {
  static const RowPath fastest = RowPaths().back();
  return fastest;
}

}  // namespace

std::vector<RowPath> RowPaths() {
  std::vector<RowPath> paths{RowPath::Portable};
#ifdef ZENTROVIA_X86
  __builtin_cpu_init();
  if (__builtin_cpu_supports("ssse3")) paths.push_back(RowPath::Ssse3);
  if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
      __builtin_cpu_supports("avx512vbmi"))
    paths.push_back(RowPath::Avx512);
#endif
  return paths;
}

RowFilter RowFilterFor(bool rgba, PngFilter filter, RowPath path) {
#ifdef ZENTROVIA_X86
  if (path == RowPath::Avx512) return Choose<Avx512>(rgba, filter);
  if (path == RowPath::Ssse3) return Choose<Ssse3>(rgba, filter);
#endif
  (void)path;
  return Choose<Portable>(rgba, filter);
}

RowFilter RowFilterFor(bool rgba, PngFilter filter) { return RowFilterFor(rgba, filter, Fastest()); }

uint32_t Adler32(uint32_t adler, const uint8_t* data, std::size_t bytes, RowPath path) {
#ifdef ZENTROVIA_X86
  if (path == RowPath::Avx512) return Adler32Avx512(adler, data, bytes);
#endif
  (void)path;
  // ISA-L's own (AVX2 where the processor has it); its lengths are 64 bits.
  return isal_adler32(adler, data, bytes);
}

uint32_t Adler32(uint32_t adler, const uint8_t* data, std::size_t bytes) {
  return Adler32(adler, data, bytes, Fastest());
}

}  // namespace zentrovia
