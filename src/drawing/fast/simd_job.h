// The batch engine's job as its threads share it: the pixels to compute,
// where their colours go, the lanes handed between threads, and the rules
// that turn a pixel's step count into its colour index. Filled by the engine
// (fast_engine.cpp), computed by the vector code (vector/dispatch.cpp).
#pragma once

#include <atomic>
#include <cfenv>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "reference/kernels.h"

namespace zentrovia {
namespace fast {

// Pixels in progress one thread can hold (vectors times lanes, and a vector's
// rows not yet started), on any target; vector_steps-inl.h checks it against
// its vector and lane counts.
inline constexpr std::size_t kPoolPerThread = 16 * 8;

// A thread's range of work items, first .. end-1, in one word: its owner
// claims items with an add to `first`, another thread takes items over by
// lowering `end` with a compare-and-swap. Item numbers stay below 2^31
// (fast_engine.cpp gives the vector code no larger job), so that the
// owner's adds past the end never reach the end's half of the word.
struct alignas(64) ItemRange {
  std::atomic<uint64_t> range{0};
  static uint64_t Of(uint64_t first, uint64_t end) { return end << 32 | first; }
  static uint64_t First(uint64_t range) { return range & 0xFFFFFFFFu; }
  static uint64_t End(uint64_t range) { return range >> 32; }
};

// The engine's clocks, all counts of steps:
// - a thread's step (`now` of its ThreadLanes): the steps its lanes have taken
//   since the job began; every lane of the thread steps together;
// - a lane's start (`start`): the thread's step when its point began, so
//   that the point's own step count is now - start;
// - the kept iterate's step (`keptAt`, cycle search): the thread's step
//   when the lane kept the iterate it compares with;
// - a pooled lane (PooledLane) carries the last two as counts back from the
//   thread's step (`taken`, `keptAge`), so that another thread takes it up
//   on its own clock.
// A lane's search state (kept iterate, its step, the window) travels with
// its point, through Repack and ShareOut alike. The search compares at the
// thread steps that are multiples of kCheckEvery, and a searching thread
// refills lanes and leaves its step loop for Repack or ShareOut only there,
// so every start, and every thread's clock when lanes change threads, is on
// that grid: a point is compared at the multiples of kCheckEvery of its own
// count, and keeps new iterates at the multiples of kKeepEvery of its own
// count, wherever and whenever it is computed.

// A pixel in progress handed from one thread to another: its values (the
// iterate, and for the Mandelbrot kernel c), its steps so far, its index,
// and its cycle search: the kept iterate's bits, how many steps ago it was
// kept, and the window after which the next one is kept.
struct PooledLane {
  double z[4];
  int64_t taken;
  int64_t id;
  int64_t keptX, keptY, keptAge, window;
};

// Everything the threads of one job share. Filled by the calling thread
// before the workers start; read-only afterwards except the two counters.
struct Job {
  FractalKind kind = FractalKind::Mandelbrot;
  uint32_t columns = 0;
  uint32_t rows = 0;
  // Pixel (c, h) of the job is word c * columnStep + h * rowStep of the
  // output: of `indices` (rowStep 1), or, when `picture` is set, of the
  // mapped picture, which receives the colour word 0xFF000000 + index.
  uint32_t* indices = nullptr;
  uint8_t* picture = nullptr;
  int64_t columnStep = 0;
  int64_t rowStep = 1;
  const double* rowStart = nullptr;     // per row: cy, or the start y
  const double* columnStart = nullptr;  // per job column: cx, or the start x
  // A point that has not escaped stops after exactly `limit` steps: because
  // the bound test failed (boundStops) or at the step cap.
  uint32_t limit = 0;
  bool boundStops = false;
  const uint32_t* sumIndex = nullptr;  // Mandelbrot colour after n steps, n <= limit
  uint32_t adder = 0;                  // Mandelbrot without table: index (n * adder) % mxc
  uint32_t mxc = 0;
  uint32_t escapeIndex = 0;  // Julia and dragon
  double p = 0.0;
  double q = 0.0;
  // The orbit-cycle shortcut (orbit_cycle.h): whether the lanes search for
  // repeating orbits, and where a point that repeats ends: after cycleEnd
  // steps (the bound's, which may lie beyond a step cap), with the Mandelbrot
  // colour cycleIndex there.
  bool searchCycles = false;
  // Where the step cap ends points before their bound (cycleEnd > limit):
  // a point that reaches the cap without escaping is probed for
  // kRepeatProbeSteps more steps (capped_rule.h). Off with the search.
  bool probeAtCap = false;
  uint64_t cycleEnd = 0;
  uint32_t cycleIndex = 0;
  uint32_t rowsPerItem = 0;
  uint32_t itemsPerClaim = 1;  // items a thread takes at once
  uint32_t itemsPerColumn = 0;
  uint64_t items = 0;
  std::fenv_t fenv{};  // the caller's floating-point environment, for the workers
  // Item k holds rows (k / columns) * rowsPerItem ... of column k % columns:
  // a band of rows across the columns, then the next band. Thread t starts
  // with the range items * t / threads up to items * (t + 1) / threads
  // (next[t]) and takes its items in order, itemsPerClaim at a time; once
  // its range is empty it takes over the back half of another's. Each
  // thread counts on a cache line of its own, and mostly writes picture
  // lines of its own.
  unsigned threads = 1;
  ItemRange* next = nullptr;
  // Long orbits: once every item is taken, the threads pool their pixels in
  // progress and share them out again evenly, so that none is left with most
  // of the long ones. `pool` has room for all of them.
  PooledLane* pool = nullptr;
  alignas(64) std::atomic<bool> allTaken{false};
  alignas(64) std::atomic<uint32_t> pooled{0};
  alignas(64) std::atomic<uint32_t> arrived{0};
  // On a cache line of its own: the threads write it, and must not disturb
  // each other's reading of the fields above.
  alignas(64) std::atomic<uint64_t> steps{0};
  std::atomic<uint64_t> cyclePoints{0};   // points ended by the shortcut
  std::atomic<uint64_t> stepsSkipped{0};  // steps the shortcut saved them
  char pad[64 - 3 * sizeof(std::atomic<uint64_t>)];

  int64_t Id(uint32_t column, uint32_t row) const {
    return static_cast<int64_t>(column) * columnStep + static_cast<int64_t>(row) * rowStep;
  }

  // Writes the colour of pixel `id`.
  void Put(int64_t id, uint32_t index) const {
    if (picture != nullptr) {
      const uint32_t word = 0xFF000000u + index;  // bytes blue, green, red, alpha
      std::memcpy(picture + id * 4, &word, sizeof word);
    } else {
      indices[id] = index;
    }
  }
};

// BoundPathIndex for a colour count known when compiling, so that the
// divisions become multiplications; the same function otherwise.
template <uint32_t kMxc>
inline uint32_t BoundPathIndexFor(double sxsy) {
  return BoundPathIndex(sxsy, kMxc);
}

// The colour index of a pixel that stopped after n steps, with sxsy the
// sx + sy of its last step (read only for a point that stopped at the limit).
inline uint32_t FinalIndex(const Job& job, uint32_t n, double sxsy) {
  if (job.kind == FractalKind::Mandelbrot) {
    return job.sumIndex != nullptr ? job.sumIndex[n] : (n * job.adder) % job.mxc;
  }
  if (n < job.limit) return job.escapeIndex;  // only the escape test stops a point early
  // At the limit the bound test comes first; at a step cap the escape test does.
  if (job.boundStops || 4.0 > sxsy) {
    return job.mxc == kColorCount ? BoundPathIndexFor<kColorCount>(sxsy)
                                  : BoundPathIndex(sxsy, job.mxc);
  }
  return job.escapeIndex;
}

}  // namespace fast
}  // namespace zentrovia
