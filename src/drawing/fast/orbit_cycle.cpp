#include "fast/orbit_cycle.h"

#include <atomic>

#include "fast/engine_tuning.h"
#include "fast/fast_engine.h"
#include "reference/capped_rule.h"
#include "reference/sum_course.h"

namespace zentrovia {
namespace fast {
namespace {

std::atomic<bool> searchOn{true};
std::atomic<uint64_t> cyclePoints{0};
std::atomic<uint64_t> stepsSkipped{0};

}  // namespace

void PrepareCycleSearch(Job& job, const KernelValues& v) {
  const bool on = searchOn.load(std::memory_order_relaxed);
  job.searchCycles = on && job.limit >= kSearchFrom;
  // A point that never escapes stops at the bound, also where the job is
  // capped before it: if the bound's step count is known (no step wraps or
  // reduces the sum), a repeating point ends there; otherwise at the cap.
  uint64_t end = job.limit;
  if (!job.boundStops) {
    const uint64_t bound = BoundBeyondCap(job.kind, v);
    if (bound > job.limit) end = bound;
  }
  job.probeAtCap = on && end > job.limit;
  job.cycleEnd = end;
  job.cycleIndex = 0;
  if (job.kind == FractalKind::Mandelbrot) {
    // Without reduction the sum after `end` steps is end * adder, below mxc.
    job.cycleIndex = end == job.limit ? FinalIndex(job, job.limit, 0.0)
                                      : static_cast<uint32_t>((end * v.adder) % v.mxc);
  }
}

CycleEnd EndOfCycle(const Job& job, double x, double y, uint64_t taken, uint64_t period) {
  CycleEnd e;
  e.moreSteps = job.cycleEnd - taken;
  if (job.kind == FractalKind::Mandelbrot) {
    e.index = job.cycleIndex;
    e.skipped = e.moreSteps;
    return e;
  }
  // The last step starts from iterate cycleEnd - 1, which is the one
  // (cycleEnd - 1 - taken) mod period steps on from the current one. The
  // steps are the kernels' own, in their order.
  const uint64_t on = (job.cycleEnd - 1 - taken) % period;
  double sx = 0.0, sy = 0.0;
  for (uint64_t k = 0; k < on; ++k) {
    if (job.kind == FractalKind::Julia) {
      SquareStep(x, y, sx, sy, job.p, job.q);
    } else {
      DragonStep(x, y, sx, sy, job.p, job.q);
    }
  }
  sx = x * x;
  sy = y * y;
  // Every member of the cycle passed the escape test, so the bound test
  // stops the point, at the bound or at the cap alike.
  e.index = job.mxc == kColorCount ? BoundPathIndexFor<kColorCount>(sx + sy)
                                   : BoundPathIndex(sx + sy, job.mxc);
  e.skipped = e.moreSteps - on;
  return e;
}

void CountCycles(uint64_t points, uint64_t skipped) {
  if (points == 0) return;
  cyclePoints.fetch_add(points, std::memory_order_relaxed);
  stepsSkipped.fetch_add(skipped, std::memory_order_relaxed);
}

}  // namespace fast

void SetCycleSearch(bool on) { fast::searchOn.store(on, std::memory_order_relaxed); }

CycleCounts TakeCycleCounts() {
  return {fast::cyclePoints.exchange(0, std::memory_order_relaxed),
          fast::stepsSkipped.exchange(0, std::memory_order_relaxed)};
}

}  // namespace zentrovia
