// The optimised batch engine: several pixels per SIMD vector, with run-time
// dispatch to the best instruction set the processor has (Highway), and the
// pixels of a batch spread over every core.
//
// It gives the reference kernels' bits: every pixel does the same IEEE double
// operations in the same order (separate multiply and add, no fused
// multiply-add, no reassociation) and stops after the same tests. Only the
// bookkeeping differs:
// - The colour sum runs the same course for every pixel, so the bound test
//   becomes a step count known before the job starts: a point that has not
//   escaped stops after exactly `limit` steps (the bound or the step cap).
//   The escape test runs after every step; the step at which a lane stops is
//   recorded, so that lanes may go on computing (unused) steps after it.
// - A pixel's colour comes from its step count and, on the bound path, the
//   sx + sy of its last step, by the reference's rules.
// - Each thread keeps several vectors in flight to hide the latency of one
//   step's chain. With short orbits a vector computes a group of consecutive
//   rows and takes the next group once all have stopped (cheap per pixel);
//   with long ones, and wherever the orbit-cycle search runs (it ends lanes
//   at different steps), each stopped lane is refilled with a new pixel, and once
//   the work is all taken the threads share out their pixels in progress, so
//   that a few very long orbits keep few lanes busy for long.
// - The threads take the job's work items (pieces of columns) as they go, so
//   columns of very different cost balance out; the caller takes part. Each
//   thread starts with the items of its own band of rows.
// - A finished pixel is written straight into the mapped picture by the
//   thread that computed it, while the calling thread waits for the job.
//
// This file holds the vector code's entry: the job's work items, a thread's
// start, and the dispatch to the best target. Highway's foreach_target.h
// compiles it once per instruction set. A thread's lanes (run_lanes-inl.h)
// are compiled per fractal and instruction set in units of their own
// (mandelbrot_lanes.cpp, julia_lanes.cpp, dragon_lanes.cpp), so that the
// build compiles them in parallel, with their per-target parts:
// vector_steps-inl.h (vector types and the kernels' steps), lane_share-inl.h
// (a thread's lanes), orbit_cycle_simd-inl.h (the cycle search),
// attractor_trap-inl.h (Mandelbrot points that cannot escape),
// cap_probe-inl.h (capped points that repeat), lane_colours-inl.h
// (colouring), lane_scheduler-inl.h (refilled lanes, repack, share-out) and
// group_runs-inl.h (groups). The tuning constants are in
// fast/engine_tuning.h. The job it computes is described in fast/simd_job.h
// and filled in fast/fast_engine.cpp; the threads are the worker pool's.

#include "fast/vector/dispatch.h"

#include <algorithm>
#include <cfenv>
#include <cstddef>
#include <cstdint>

#include "fast/engine_tuning.h"
#include "fast/simd_job.h"
#include "system/worker_pool.h"

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "fast/vector/dispatch.cpp"
#include "hwy/foreach_target.h"  // IWYU pragma: keep
#include "hwy/highway.h"
#include "fast/vector/lane_scheduler-inl.h"
#include "fast/vector/run_lanes-inl.h"
#include "fast/vector/vector_steps-inl.h"

HWY_BEFORE_NAMESPACE();
namespace zentrovia {
namespace fast {
namespace HWY_NAMESPACE {

void RunThread(void* arg, unsigned thread) {
  Job& job = *static_cast<Job*>(arg);
  std::fesetenv(&job.fenv);  // a worker computes exactly as the caller would
  switch (job.kind) {
    case FractalKind::Mandelbrot: RunMandelbrotLanes(job, thread); break;
    case FractalKind::Julia: RunJuliaLanes(job, thread); break;
    case FractalKind::Dragon: RunDragonLanes(job, thread); break;
  }
}

// Computes the job on every thread of the pool with this instruction set.
void RunJob(Job* job) {
  const uint32_t lanes = static_cast<uint32_t>(hn::Lanes(D()));
  if (!UseGroups(*job)) {
    // Long orbits: items of one vector's rows, so that a thread whose lanes
    // are busy holds at most a vector's worth of rows it has not started
    // when the threads share out their lanes; claimed a few at a time.
    job->rowsPerItem = lanes;
    job->itemsPerClaim = kItemsPerClaim;
  } else {
    // Groups: items of whole vectors of rows, so that only a column's last
    // group in the job may leave lanes empty.
    job->rowsPerItem = (job->rowsPerItem + lanes - 1) / lanes * lanes;
    job->itemsPerClaim = 1;
  }
  job->itemsPerColumn = (job->rows + job->rowsPerItem - 1) / job->rowsPerItem;
  job->items = uint64_t{job->itemsPerColumn} * job->columns;
  for (unsigned t = 0; t < job->threads; ++t) {
    job->next[t].range.store(ItemRange::Of(job->items * t / job->threads, job->items * (t + 1) / job->threads),
                             std::memory_order_relaxed);
  }
  WorkerPool::Instance().Run(&RunThread, job);
}

int64_t Target() { return HWY_TARGET; }

// NOLINTNEXTLINE(google-readability-namespace-comments)
}  // namespace HWY_NAMESPACE
}  // namespace fast
}  // namespace zentrovia
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
// The build compiles the lanes once per target it lists; each target that
// Highway compiles here must be among them, and no other.
#ifdef ZENTROVIA_VECTOR_TARGETS
static_assert(HWY_TARGETS == (ZENTROVIA_VECTOR_TARGETS),
              "the build's list of vector targets (src/drawing/CMakeLists.txt) is not "
              "the list that Highway compiles");
#endif

namespace zentrovia {
namespace fast {

HWY_EXPORT(RunJob);
HWY_EXPORT(Target);

void DispatchJob(Job* job) { HWY_DYNAMIC_DISPATCH(RunJob)(job); }
int64_t DispatchedTarget() { return HWY_DYNAMIC_DISPATCH(Target)(); }

}  // namespace fast
}  // namespace zentrovia
#endif  // HWY_ONCE
