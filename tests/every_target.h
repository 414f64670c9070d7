// Runs a check once on every instruction set that both the processor and the
// fast engine's build offer, with the engine dispatched to it; afterwards the
// engine chooses its target freely again.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "fast/fast_engine.h"
#include "hwy/targets.h"
#include "reference/kernels.h"

namespace zentrovia::testing {

template <class Check>
void ForEachTarget(Check check) {
  const std::vector<int64_t> targets = hwy::SupportedAndGeneratedTargets();
  ASSERT_FALSE(targets.empty());
  for (int64_t target : targets) {
    SCOPED_TRACE(hwy::TargetName(target));
    hwy::SetSupportedTargetsForTest(target);
    EXPECT_EQ(FastEngineTarget(), target) << "engine not dispatched to this target";
    check();
  }
  hwy::SetSupportedTargetsForTest(0);
}

}  // namespace zentrovia::testing
