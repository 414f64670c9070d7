// The engine's own detection of Highway targets (simd_targets.cpp): each
// x86 target is reported exactly when the processor and the operating
// system support every instruction set its code is compiled for (GCC's own
// run-time check is the witness), and the tests' override of the targets
// takes effect and is undone.
#include <gtest/gtest.h>

#include <cstdint>

#include "hwy/targets.h"
#include "kernels.h"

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

}  // namespace
}  // namespace zentrovia::testing
