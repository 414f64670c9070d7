// The fast engine's entry points: the reference kernels' pictures computed
// with SIMD vectors on every core (fast_engine.cpp, and the vector code in
// vector/).
#pragma once

#include <cstdint>

#include "reference/kernels.h"

namespace zentrovia {

// The same pictures, bit for bit, computed with SIMD vectors (the best
// instruction set of the processor, chosen at run time) on every core;
// except that where a step cap lies below a known bound, capped points that
// repeat get their bound's colour (the rule of capped_rule.h, and the
// pictures of ComputeBatchRepeatRule).
// Calls are serialised; the worker threads are started on first use.
uint64_t ComputeBatchFast(const BatchJob& job, uint32_t* indices);

// For benchmarks and tests, not for users: the fast engine's orbit-cycle
// shortcut (on unless turned off; a job in progress keeps its setting), and
// what it did since the last call: the points it ended and the steps it
// spared them.
void SetCycleSearch(bool on);
struct CycleCounts {
  uint64_t points = 0;
  uint64_t stepsSkipped = 0;
};
CycleCounts TakeCycleCounts();

// The Highway target (HWY_AVX3, HWY_AVX2, ...) that ComputeBatchFast uses now.
int64_t FastEngineTarget();

}  // namespace zentrovia
