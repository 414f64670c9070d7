// The engine's own Highway run-time functions (simd_targets.cpp): each x86
// target is reported exactly when the processor and the operating system
// support every instruction set its code is compiled for (GCC's own run-time
// check is the witness), the tests' override and the disabling of targets
// take effect and are undone, and the aligned allocation keeps what its
// header promises, and lanes print as their types.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fast/fast_engine.h"
#include "hwy/aligned_allocator.h"
#include "hwy/print.h"
#include "hwy/targets.h"
#include "reference/kernels.h"

namespace zentrovia::testing {
namespace {

int64_t Best(int64_t targets) {
  targets &= HWY_TARGETS;
  return targets & -targets;  // the lowest bit is the best target
}

TEST(SimdTargets, ReportsTheCompiledBaselineAndPlainCode) {
  const int64_t supported = hwy::SupportedTargets();
  EXPECT_EQ(supported & HWY_STATIC_TARGET, HWY_STATIC_TARGET);
  EXPECT_NE(supported & HWY_EMU128, 0);
  EXPECT_NE(supported & HWY_SCALAR, 0);
}

#if HWY_ARCH_X86
TEST(SimdTargets, ReportsExactlyTheTargetsTheProcessorRuns) {
  // The instruction sets that each target's code is compiled for, by GCC's
  // names; every target needs those of the one before it as well.
  __builtin_cpu_init();
  const bool ssse3 = __builtin_cpu_supports("sse3") && __builtin_cpu_supports("ssse3");
  const bool sse4 = ssse3 && __builtin_cpu_supports("sse4.1") && __builtin_cpu_supports("sse4.2") &&
                    __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("aes");
  const bool avx2 = sse4 && __builtin_cpu_supports("avx") && __builtin_cpu_supports("avx2") &&
                    __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2") &&
                    __builtin_cpu_supports("fma") && __builtin_cpu_supports("f16c") &&
                    __builtin_cpu_supports("lzcnt");
  const bool avx3 = avx2 && __builtin_cpu_supports("avx512f") &&
                    __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512dq") &&
                    __builtin_cpu_supports("avx512bw");
  const struct {
    int64_t target;
    bool runs;
  } cases[] = {{HWY_SSSE3, ssse3}, {HWY_SSE4, sse4}, {HWY_AVX2, avx2}, {HWY_AVX3, avx3}};
  const int64_t supported = hwy::SupportedTargets();
  for (const auto& c : cases) {
    SCOPED_TRACE(hwy::TargetName(c.target));
    EXPECT_EQ((supported & c.target) != 0, c.runs);
  }
  EXPECT_EQ(supported & HWY_AVX3_DL, 0) << "never reported: not compiled";
}
#endif

TEST(SimdTargets, TheTestOverrideTakesEffectAndIsUndone) {
  const int64_t detected = hwy::SupportedTargets();
  const int64_t best = Best(detected);
  ASSERT_NE(best, 0);
  EXPECT_EQ(FastEngineTarget(), best);
  const int64_t plain = Best(HWY_EMU128 | HWY_SCALAR);
  hwy::SetSupportedTargetsForTest(plain);
  EXPECT_EQ(hwy::SupportedTargets(), plain);
  EXPECT_EQ(FastEngineTarget(), plain);
  hwy::SetSupportedTargetsForTest(0);
  EXPECT_EQ(hwy::SupportedTargets(), detected);
  EXPECT_EQ(FastEngineTarget(), best);
}

TEST(SimdTargets, DisabledTargetsAreLeftOutUntilEnabledAgain) {
  const int64_t detected = hwy::SupportedTargets();
  const int64_t best = Best(detected);
  ASSERT_NE(best, 0);
  hwy::DisableTargets(best);
  EXPECT_EQ(hwy::SupportedTargets(), detected & ~best);
  EXPECT_EQ(FastEngineTarget(), Best(detected & ~best));
  // Disabling everything leaves the compiled baseline.
  hwy::DisableTargets(~int64_t{0});
  EXPECT_EQ(hwy::SupportedTargets(), HWY_STATIC_TARGET);
  hwy::DisableTargets(0);
  EXPECT_EQ(hwy::SupportedTargets(), detected);
  EXPECT_EQ(FastEngineTarget(), best);
}

// Counts the calls of a custom allocator and checks that the memory it
// handed out is what comes back.
struct CountingAllocator {
  int allocations = 0;
  int frees = 0;
  std::vector<void*> live;
  static void* Alloc(void* opaque, size_t bytes) {
    auto* self = static_cast<CountingAllocator*>(opaque);
    ++self->allocations;
    // An odd address: the alignment must not depend on the allocator's.
    auto* p = static_cast<char*>(std::malloc(bytes + 1)) + 1;
    self->live.push_back(p);
    return p;
  }
  static void Free(void* opaque, void* memory) {
    auto* self = static_cast<CountingAllocator*>(opaque);
    ++self->frees;
    EXPECT_EQ(std::erase(self->live, memory), 1u) << "freed memory it did not allocate";
    std::free(static_cast<char*>(memory) - 1);
  }
};

TEST(SimdTargets, AlignedAllocationsAreAlignedAndFreedWhereTheyCameFrom) {
  for (const size_t bytes : {size_t{0}, size_t{1}, size_t{63}, size_t{4096}}) {
    SCOPED_TRACE(bytes);
    void* p = hwy::AllocateAlignedBytes(bytes, nullptr, nullptr);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % HWY_ALIGNMENT, 0u);
    hwy::FreeAlignedBytes(p, nullptr, nullptr);

    CountingAllocator counter;
    p = hwy::AllocateAlignedBytes(bytes, CountingAllocator::Alloc, &counter);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % HWY_ALIGNMENT, 0u);
    hwy::FreeAlignedBytes(p, CountingAllocator::Free, &counter);
    EXPECT_EQ(counter.allocations, 1);
    EXPECT_EQ(counter.frees, 1);
  }
  hwy::FreeAlignedBytes(nullptr, nullptr, nullptr);  // no effect
  EXPECT_EQ(hwy::AllocateAlignedBytes(~size_t{0} - 8, nullptr, nullptr), nullptr);
}

TEST(SimdTargets, AlignedArraysDestroyEveryElement) {
  static int destroyed = 0;
  struct Counted {
    ~Counted() { ++destroyed; }
    double value = 1.0;
  };
  CountingAllocator counter;
  {
    auto array = hwy::MakeUniqueAlignedArrayWithAlloc<Counted>(
        5, CountingAllocator::Alloc, CountingAllocator::Free, &counter);
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(array[4].value, 1.0);
  }
  EXPECT_EQ(destroyed, 5);
  EXPECT_EQ(counter.frees, 1);
  {
    auto one = hwy::MakeUniqueAligned<Counted>();
  }
  EXPECT_EQ(destroyed, 6);
}

TEST(SimdTargets, LanesPrintAsTheirTypes) {
  using hwy::detail::MakeTypeInfo;
  char text[100];
  hwy::detail::TypeName(MakeTypeInfo<double>(), 4, text);
  EXPECT_STREQ(text, "f64x4");
  hwy::detail::TypeName(MakeTypeInfo<int8_t>(), 1, text);
  EXPECT_STREQ(text, "i8");
  const int16_t minus = -2;
  hwy::detail::ToString(MakeTypeInfo<int16_t>(), &minus, text);
  EXPECT_STREQ(text, "-2");
  const uint32_t big = 4000000000u;
  hwy::detail::ToString(MakeTypeInfo<uint32_t>(), &big, text);
  EXPECT_STREQ(text, "4000000000");
  const double third = 1.0 / 3.0;
  hwy::detail::ToString(MakeTypeInfo<double>(), &third, text);
  EXPECT_STREQ(text, "0.33333333333333331");  // every bit shows

  const int32_t lanes[] = {1, -2, 3, 4, 5, 6, 7, 8, 9, 10};
  ::testing::internal::CaptureStderr();
  hwy::detail::PrintArray(MakeTypeInfo<int32_t>(), "v", lanes, 10, 8, 4);
  hwy::PrintArray(lanes, 3);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "v i32x10 [6+4]: 7, 8, 9, 10\n i32x3 [0+3]: 1, -2, 3\n");
}

}  // namespace
}  // namespace zentrovia::testing
