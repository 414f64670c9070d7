// A thread's part of a job for one fractal: its lanes run in groups (short
// orbits) or with refilled lanes, shared out at the end (long ones). Each
// fractal's RunLanes is compiled in a unit of its own per instruction set
// (mandelbrot_lanes.cpp, julia_lanes.cpp, dragon_lanes.cpp), so that the
// units build in parallel; dispatch.cpp calls them.
// Per-target code: compiled once for every instruction set, inside that
// target's namespace.

// Highway's guard for per-target headers: compiled again for every target.
#if defined(ZENTROVIA_RUN_LANES_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef ZENTROVIA_RUN_LANES_INL_H_
#undef ZENTROVIA_RUN_LANES_INL_H_
#else
#define ZENTROVIA_RUN_LANES_INL_H_
#endif

#include <algorithm>
#include <cstddef>

#include "fast/engine_tuning.h"
#include "fast/simd_job.h"
#include "hwy/highway.h"
#include "fast/vector/group_runs-inl.h"
#include "fast/vector/lane_scheduler-inl.h"
#include "fast/vector/vector_steps-inl.h"

HWY_BEFORE_NAMESPACE();
namespace zentrovia {
namespace fast {
namespace HWY_NAMESPACE {

template <class Step>
void RunLanes(Job& job, unsigned thread) {
  const Step step(job);
  ThreadLanes<Step> sh(job, step, thread);
  if (UseGroups(job)) {
    // Short orbits are checked after every step, long ones every fourth.
    if (job.limit < kBlockLimit) {
      RunGroups<Step, Step::kVectors, 2>(sh);
    } else {
      RunGroups<Step, Step::kVectors, 4>(sh);
    }
    Finish(sh);
    return;
  }
  // Refilling a vector costs about as much as a few steps: it waits until
  // half of its lanes have stopped.
  const size_t refillAt = std::max<size_t>(1, hn::Lanes(D()) / 2);
  Run<Step, Step::kVectors, false>(sh, refillAt);
  size_t vectors = Repack(sh, Step::kVectors);
  if (job.threads > 1) vectors = ShareOut(sh, vectors);
  for (; vectors != 0; vectors = Repack(sh, vectors)) Drain<Step, Step::kVectors + 1>(sh, vectors, refillAt);
  Finish(sh);
}

// RunLanes of each fractal, each defined in its own unit.
void RunMandelbrotLanes(Job& job, unsigned thread);
void RunJuliaLanes(Job& job, unsigned thread);
void RunDragonLanes(Job& job, unsigned thread);

// NOLINTNEXTLINE(google-readability-namespace-comments)
}  // namespace HWY_NAMESPACE
}  // namespace fast
}  // namespace zentrovia
HWY_AFTER_NAMESPACE();

#endif  // ZENTROVIA_RUN_LANES_INL_H_
