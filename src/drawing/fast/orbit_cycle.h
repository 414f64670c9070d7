// The fast engine's orbit-cycle shortcut, its scalar half.
//
// In double arithmetic the orbit of a point that never escapes usually comes
// back to an earlier iterate bit for bit. Each step is a fixed function of
// the iterate (p, q, the point's c and the adder do not change within a
// point), so from then on the orbit runs round that cycle for ever. The
// vector code (orbit_cycle_simd-inl.h) finds such repeats per lane; the point's
// end is then computed here instead of iterated:
// - The repeat is used only once the loop test after it has passed the
//   escape test: then every member of the cycle has passed it, and the point
//   can never escape. It stops where the bound stops it: after the same
//   number of steps for every point (the sum's course).
// - The Mandelbrot colour depends on that step count alone.
// - The Julia and dragon colours depend on the iterate the last step starts
//   from: the cycle is stepped on to that iterate's place in it.
// The result is the reference kernels' own, bit for bit, where the bound
// ends every point; where a step cap ends points before a known bound, it is
// the rule of capped_rule.h (cap_probe-inl.h decides the points the search
// leaves to the cap).
#pragma once

#include <cstdint>

#include "fast/fast_engine.h"
#include "fast/simd_job.h"
#include "reference/kernels.h"

namespace zentrovia {
namespace fast {

// Sets the job's searchCycles, cycleEnd and cycleIndex. Needs the job's
// kind, limit, boundStops and colour rules filled in.
void PrepareCycleSearch(Job& job, const KernelValues& v);

// A point ended by the shortcut.
struct CycleEnd {
  uint32_t index = 0;     // its colour index
  uint64_t moreSteps = 0;  // steps the reference takes after `taken`
  uint64_t skipped = 0;    // of those, the ones not computed
};

// The end of a point that has taken `taken` steps (its loop test after them
// passed), whose iterate (x, y) then equals the one of `period` steps before.
CycleEnd EndOfCycle(const Job& job, double x, double y, uint64_t taken, uint64_t period);

// Adds a job's counts to the ones TakeCycleCounts reports.
void CountCycles(uint64_t points, uint64_t skipped);

}  // namespace fast
}  // namespace zentrovia
