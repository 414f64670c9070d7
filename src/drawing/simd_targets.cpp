// The few functions of Highway's run-time library that the program uses:
// the processor's supported targets for HWY_DYNAMIC_DISPATCH, the chosen
// target, and the tests' override of the supported targets.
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
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "hwy/base.h"
#include "hwy/targets.h"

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

}  // namespace

int64_t SupportedTargets() {
  int64_t targets = targetsForTest.load(std::memory_order_relaxed);
  if (targets == 0) targets = DetectedTargets();
  return targets == 0 ? HWY_STATIC_TARGET : targets;
}

void SetSupportedTargetsForTest(int64_t targets) {
  targetsForTest.store(targets, std::memory_order_relaxed);
  // The next dispatched call chooses again (from SupportedTargets).
  GetChosenTarget().DeInit();
}

ChosenTarget& GetChosenTarget() {
  static ChosenTarget chosen;
  return chosen;
}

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
