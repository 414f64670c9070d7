// The functions of Highway's run-time library, for the headers of Highway
// 1.0.3 (the build stops on any other version: the declarations below are
// that version's): the processor's supported targets for
// HWY_DYNAMIC_DISPATCH, the chosen target, the tests' override and the
// disabling of targets (targets.h), the aligned allocation
// (aligned_allocator.h), the printing of lanes for debugging (print.h, used
// by hwy::HWY_NAMESPACE::Print) and Abort (base.h).
//
// Not defined: the benchmark timers and Measure of nanobenchmark.h, a
// measuring harness of its own (the benchmarks use Google Benchmark). Code
// that called them would fail to link, since the library is not linked.
//
// Why not the library itself: Debian's libhwy.so.1 runs a timer calibration
// in its load-time initializer (hwy::platform::TimerResolution): 3 to 5 ms
// of processor time in every process that links it, before main, whether or
// not it ever draws, where a 1200 x 1578 picture draws in about 3 ms. Debian
// ships no static libhwy.a that would leave the calibration out. Highway's headers (the
// vector code, the dispatch tables) are used as they are.
//
// The detection follows the library's: a target is supported when the
// processor has every instruction set its code is compiled for and the
// operating system saves the registers it uses. AVX3_DL and later targets
// are never reported; the kernels gain nothing from them, and they are not
// compiled.

#include <atomic>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "hwy/aligned_allocator.h"
#include "hwy/base.h"
#include "hwy/highway.h"
#include "hwy/print.h"
#include "hwy/targets.h"

static_assert(HWY_MAJOR == 1 && HWY_MINOR == 0 && HWY_PATCH == 3,
              "simd_targets.cpp defines the run-time functions of Highway 1.0.3's headers: "
              "check each declaration of the new version's headers, then change this version");

#if HWY_ARCH_X86
#include <cpuid.h>
#endif

namespace hwy {
namespace {

#if HWY_ARCH_X86

bool Bit(uint32_t word, int bit) { return ((word >> bit) & 1u) != 0; }

// The register state enabled by the operating system (XCR0).
uint64_t EnabledState() {
  uint32_t low = 0, high = 0;
  __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
  return (uint64_t{high} << 32) | low;
}

int64_t DetectTargets() {
  int64_t targets = HWY_SCALAR | HWY_EMU128;  // plain C++: always there
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (__get_cpuid(1, &a, &b, &c, &d) == 0) return targets;
  const uint32_t ecx1 = c, edx1 = d;
  uint32_t ebx7 = 0;
  if (__get_cpuid_count(7, 0, &a, &b, &c, &d) != 0) ebx7 = b;
  uint32_t ecx81 = 0;
  if (__get_cpuid(0x80000001u, &a, &b, &c, &d) != 0) ecx81 = c;

  // The instruction sets of each target's code (Highway's groups, as its
  // compile flags for the target name them), each adding to the one before.
  const bool ssse3 = Bit(edx1, 25) && Bit(edx1, 26)     // SSE, SSE2
                     && Bit(ecx1, 0) && Bit(ecx1, 9);   // SSE3, SSSE3
  const bool sse4 = ssse3 && Bit(ecx1, 19) && Bit(ecx1, 20)  // SSE4.1, SSE4.2
                    && Bit(ecx1, 1) && Bit(ecx1, 25);        // PCLMUL, AES
  const bool avx2 = sse4 && Bit(ecx1, 28) && Bit(ebx7, 5)  // AVX, AVX2
                    && Bit(ebx7, 3) && Bit(ebx7, 8)        // BMI, BMI2
                    && Bit(ecx1, 12) && Bit(ecx1, 29)      // FMA, F16C
                    && Bit(ecx81, 5);                      // LZCNT
  const bool avx3 = avx2 && Bit(ebx7, 16) && Bit(ebx7, 17)  // AVX512F, AVX512DQ
                    && Bit(ebx7, 30) && Bit(ebx7, 31);      // AVX512BW, AVX512VL

  // The registers must be saved by the operating system: XMM for every
  // target; YMM too for AVX2; the opmask and the upper ZMM halves and
  // registers too for AVX3. Without XSAVE enabled (OSXSAVE) only XMM is.
  uint64_t state = 0x2;
  if (Bit(ecx1, 27)) state = EnabledState();
  const bool xmm = (state & 0x2) != 0;
  const bool ymm = xmm && (state & 0x4) != 0;
  const bool zmm = ymm && (state & 0xE0) == 0xE0;

  if (ssse3 && xmm) targets |= HWY_SSSE3;
  if (sse4 && xmm) targets |= HWY_SSE4;
  if (avx2 && ymm) targets |= HWY_AVX2;
  if (avx3 && zmm) targets |= HWY_AVX3;
  return targets;
}

#else

int64_t DetectTargets() { return HWY_STATIC_TARGET; }

#endif

// Detected once: the processor does not change while the program runs.
int64_t DetectedTargets() {
  static const int64_t targets = DetectTargets();
  return targets;
}

// The tests' override; 0: none.
std::atomic<int64_t> targetsForTest{0};
// Targets that DisableTargets took away.
std::atomic<int64_t> disabledTargets{0};

}  // namespace

int64_t SupportedTargets() {
  int64_t targets = targetsForTest.load(std::memory_order_relaxed);
  if (targets == 0) targets = DetectedTargets();
  targets &= ~disabledTargets.load(std::memory_order_relaxed);
  return targets == 0 ? HWY_STATIC_TARGET : targets;
}

void DisableTargets(int64_t disabled_targets) {
  disabledTargets.store(disabled_targets, std::memory_order_relaxed);
  // The next dispatched call chooses again (from SupportedTargets).
  GetChosenTarget().DeInit();
}

void SetSupportedTargetsForTest(int64_t targets) {
  targetsForTest.store(targets, std::memory_order_relaxed);
  GetChosenTarget().DeInit();
}

ChosenTarget& GetChosenTarget() {
  static ChosenTarget chosen;
  return chosen;
}

namespace {

// Alignment of every allocation: HWY_ALIGNMENT, or the longest vector of the
// architecture where vectors can be longer.
constexpr size_t kAlignment = HWY_ARCH_X86 ? HWY_ALIGNMENT : 256;
static_assert(HWY_ARCH_X86 == 0 || HWY_MAX_BYTES <= kAlignment);

// Stored just before each aligned block: where the memory came from and the
// size asked for (which the array deleter needs).
struct AllocationHeader {
  void* allocated;
  size_t payload;
};
static_assert(kAlignment % alignof(AllocationHeader) == 0 &&
              sizeof(AllocationHeader) <= kAlignment);

AllocationHeader* HeaderOf(const void* aligned) {
  return reinterpret_cast<AllocationHeader*>(reinterpret_cast<uintptr_t>(aligned) -
                                             sizeof(AllocationHeader));
}

}  // namespace

void* AllocateAlignedBytes(size_t payload_size, AllocPtr alloc_ptr, void* opaque_ptr) {
  constexpr size_t kExtra = sizeof(AllocationHeader) + kAlignment - 1;
  if (payload_size > std::numeric_limits<size_t>::max() - kExtra) return nullptr;
  const size_t total = payload_size + kExtra;
  void* allocated = alloc_ptr ? alloc_ptr(opaque_ptr, total) : std::malloc(total);
  if (allocated == nullptr) return nullptr;
  const uintptr_t start = reinterpret_cast<uintptr_t>(allocated) + sizeof(AllocationHeader);
  void* aligned = reinterpret_cast<void*>((start + kAlignment - 1) & ~uintptr_t{kAlignment - 1});
  *HeaderOf(aligned) = AllocationHeader{allocated, payload_size};
  return aligned;
}

void FreeAlignedBytes(const void* aligned_pointer, FreePtr free_ptr, void* opaque_ptr) {
  if (aligned_pointer == nullptr) return;
  void* allocated = HeaderOf(aligned_pointer)->allocated;
  if (free_ptr) {
    free_ptr(opaque_ptr, allocated);
  } else {
    std::free(allocated);
  }
}

void AlignedDeleter::DeleteAlignedArray(void* aligned_pointer, FreePtr free_ptr,
                                        void* opaque_ptr, ArrayDeleter deleter) {
  if (aligned_pointer == nullptr) return;
  if (deleter) deleter(aligned_pointer, HeaderOf(aligned_pointer)->payload);
  FreeAlignedBytes(aligned_pointer, free_ptr, opaque_ptr);
}

namespace detail {
namespace {

// An integer lane as unsigned bits and as a signed value.
template <typename Unsigned, typename Signed>
void ReadLane(const void* ptr, uint64_t& bits, int64_t& value) {
  Unsigned lane;
  std::memcpy(&lane, ptr, sizeof lane);
  bits = lane;
  value = static_cast<Signed>(lane);
}

}  // namespace

// "f64", "i32", "u8", with "x4" for 4 lanes.
void TypeName(const TypeInfo& info, size_t N, char* string100) {
  const char kind = info.is_float ? 'f' : (info.is_signed ? 'i' : 'u');
  const int bits = static_cast<int>(info.sizeof_t * 8);
  if (N <= 1) {
    std::snprintf(string100, 100, "%c%d", kind, bits);
  } else {
    std::snprintf(string100, 100, "%c%dx%zu", kind, bits, N);
  }
}

void ToString(const TypeInfo& info, const void* ptr, char* string100) {
  if (info.is_float) {
    if (info.sizeof_t == 4) {
      float value;
      std::memcpy(&value, ptr, 4);
      std::snprintf(string100, 100, "%.9g", static_cast<double>(value));
      return;
    }
    if (info.sizeof_t == 8) {
      double value;
      std::memcpy(&value, ptr, 8);
      std::snprintf(string100, 100, "%.17g", value);
      return;
    }
    // Half and bfloat16 lanes: their bits.
    uint16_t bits;
    std::memcpy(&bits, ptr, 2);
    std::snprintf(string100, 100, "0x%04X", static_cast<unsigned>(bits));
    return;
  }
  uint64_t bits = 0;
  int64_t value = 0;
  switch (info.sizeof_t) {
    case 1: ReadLane<uint8_t, int8_t>(ptr, bits, value); break;
    case 2: ReadLane<uint16_t, int16_t>(ptr, bits, value); break;
    case 4: ReadLane<uint32_t, int32_t>(ptr, bits, value); break;
    default: ReadLane<uint64_t, int64_t>(ptr, bits, value); break;
  }
  if (info.is_signed) {
    std::snprintf(string100, 100, "%lld", static_cast<long long>(value));
  } else {
    std::snprintf(string100, 100, "%llu", static_cast<unsigned long long>(bits));
  }
}

// "caption f64x4 [0+4]: 1, 2, 3, 4": up to max_lanes lanes from about
// lane_u on, to stderr.
void PrintArray(const TypeInfo& info, const char* caption, const void* array_void, size_t N,
                size_t lane_u, size_t max_lanes) {
  const auto* bytes = static_cast<const uint8_t*>(array_void);
  size_t begin = lane_u >= max_lanes / 2 ? lane_u - max_lanes / 2 : 0;
  size_t end = begin + max_lanes < N ? begin + max_lanes : N;
  if (end - begin < max_lanes) begin = end > max_lanes ? end - max_lanes : 0;
  char text[100];
  TypeName(info, N, text);
  std::fprintf(stderr, "%s %s [%zu+%zu]:", caption ? caption : "", text, begin, end - begin);
  for (size_t i = begin; i < end; ++i) {
    ToString(info, bytes + i * info.sizeof_t, text);
    std::fprintf(stderr, i == begin ? " %s" : ", %s", text);
  }
  std::fputc('\n', stderr);
}

}  // namespace detail

// Highway's checks call it (only debug builds have them).
void Abort(const char* file, int line, const char* format, ...) {
  std::fprintf(stderr, "Abort at %s:%d: ", file, line);
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  std::fputc('\n', stderr);
  std::abort();
}

}  // namespace hwy
