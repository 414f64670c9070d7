// One thread's part of a job (ThreadLanes): its lanes between runs of the step
// loop, the work item it takes pixels from, and the lane helpers the
// scheduler and the colouring share.
// Per-target code: compiled once for every instruction set, inside that
// target's namespace (the lane units of run_lanes-inl.h, and dispatch.cpp).

// Highway's guard for per-target headers: compiled again for every target.
#if defined(ZENTROVIA_LANE_SHARE_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef ZENTROVIA_LANE_SHARE_INL_H_
#undef ZENTROVIA_LANE_SHARE_INL_H_
#else
#define ZENTROVIA_LANE_SHARE_INL_H_
#endif

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "fast/engine_tuning.h"
#include "fast/simd_job.h"
#include "hwy/highway.h"
#include "fast/vector/vector_steps-inl.h"
#include "fast/vector/orbit_cycle_simd-inl.h"
#include "fast/vector/attractor_trap-inl.h"
#include "fast/vector/cap_probe-inl.h"

HWY_BEFORE_NAMESPACE();
namespace zentrovia {
namespace fast {
namespace HWY_NAMESPACE {

// One thread's part of a job: its lanes, the work item it takes pixels from,
// and its step counter. Between runs of the step loop the lane state lives
// here; within a run, in registers.
template <class Step>
struct ThreadLanes {
  static constexpr size_t R = Step::kRegs;

  ThreadLanes(Job& job, const Step& step, unsigned self) : job(job), step(step), self(self) {
    for (size_t j = 0; j < kMaxVectors; ++j) {
      for (size_t r = 0; r < R; ++r) std::fill_n(z[j][r], kMaxLanes, 0.0);
      std::fill_n(start[j], kMaxLanes, kNever);
      std::fill_n(id[j], kMaxLanes, 0);
      std::fill_n(stopAt[j], kMaxLanes, 0);
      std::fill_n(sxsyAt[j], kMaxLanes, 0.0);
      real[j] = 0;
      firstStart[j] = kNever;
    }
    for (size_t lane = 0; lane < kMaxLanes; ++lane) laneStep[lane] = static_cast<int64_t>(lane) * job.rowStep;
    hn::StoreMaskBits(D(), hn::Not(hn::FirstN(D(), 0)), finBits[0]);
    for (size_t j = 1; j < kMaxVectors; ++j) std::copy_n(finBits[0], sizeof finBits[0], finBits[j]);
  }

  Job& job;
  const Step& step;
  const unsigned self;    // this thread's number in the job
  int64_t now = 0;            // steps taken by this thread's lanes so far
  int64_t stopStep = kNever;  // no lane reaches the limit before this step
  uint64_t steps = 0;
  bool exhausted = false;  // no work item left
  // Items claimed and not yet taken up: claimNext .. claimEnd-1.
  uint64_t claimNext = 0, claimEnd = 0;

  // The current work item: rows row .. rowEnd-1 of job column `column`.
  uint32_t column = 0, row = 0, rowEnd = 0;

  // Per vector and lane. Lanes 0 .. real-1 hold pixels (finished or not); the
  // others are empty and count as finished.
  HWY_ALIGN double z[kMaxVectors][R][kMaxLanes];
  HWY_ALIGN int64_t start[kMaxVectors][kMaxLanes];   // the value of `now` when the pixel began
  HWY_ALIGN int64_t id[kMaxVectors][kMaxLanes];      // c * rows + h
  HWY_ALIGN int64_t stopAt[kMaxVectors][kMaxLanes];  // `now` when the pixel stopped
  HWY_ALIGN double sxsyAt[kMaxVectors][kMaxLanes];   // sx + sy then, if at the limit
  uint8_t finBits[kMaxVectors][8];
  size_t real[kMaxVectors];
  HWY_ALIGN int64_t laneStep[kMaxLanes];  // 0, rowStep, 2 * rowStep, ...
  // Earliest start of an unfinished lane, or earlier: a lane that escaped
  // since it was computed only makes the limit check come early.
  int64_t firstStart[kMaxVectors];
  CycleSearch search;
  // Lanes of each vector queued for the probe at the cap, not yet recorded.
  uint64_t deferred[kMaxVectors] = {};
  ProbeQueue probe;
  // Mandelbrot jobs whose repeats all count: discs that prove a point never
  // escapes. Derived from each lane's c wherever lanes are filled.
  const bool trapping = std::is_same_v<Step, MandelbrotStep> && job.searchCycles && !job.probeAtCap;
  AttractorTrap trap;

  bool NextItem() {
    if (claimNext == claimEnd && (exhausted || !Claim())) {
      exhausted = true;
      job.allTaken.store(true, std::memory_order_relaxed);
      return false;
    }
    const uint64_t item = claimNext++;
    column = static_cast<uint32_t>(item % job.columns);
    row = static_cast<uint32_t>(item / job.columns) * job.rowsPerItem;
    rowEnd = std::min(row + job.rowsPerItem, job.rows);
    return true;
  }

  // Whether items this thread has claimed, or that its range still holds,
  // are still to be started. (Another thread may find every range empty
  // and say so just before this one takes over the last items.)
  bool HoldsItems() const {
    if (claimNext != claimEnd) return true;
    const uint64_t range = job.next[self].range.load(std::memory_order_relaxed);
    return ItemRange::First(range) < ItemRange::End(range);
  }

  // Claims the next job.itemsPerClaim items of its own range; when that is
  // empty, takes over the back half of what is left of another thread's
  // range as its own. One atomic add per claim: a locked add waits for the
  // pixel stores before it, so claiming item by item would stall the thread
  // at every vector's worth of rows. A thread only ever adds to its own
  // range's counter, so threads do not take turns on one cache line even at
  // the end of a job, when the fast ones help the slow ones.
  bool Claim() {
    for (;;) {
      const uint64_t range = job.next[self].range.fetch_add(job.itemsPerClaim, std::memory_order_relaxed);
      const uint64_t first = ItemRange::First(range), end = ItemRange::End(range);
      if (first < end) {
        claimNext = first;
        claimEnd = std::min(end, first + job.itemsPerClaim);
        return true;
      }
      if (!TakeOver()) return false;
    }
  }

  // Moves the back half of the first other range with items left (the
  // last item, where only one is left) to this thread's range.
  bool TakeOver() {
    for (unsigned k = 1; k < job.threads; ++k) {
      std::atomic<uint64_t>& other = job.next[(self + k) % job.threads].range;
      uint64_t range = other.load(std::memory_order_relaxed);
      for (;;) {
        const uint64_t first = ItemRange::First(range), end = ItemRange::End(range);
        if (first >= end) break;
        const uint64_t middle = first + (end - first) / 2;
        if (other.compare_exchange_weak(range, ItemRange::Of(first, middle), std::memory_order_relaxed)) {
          job.next[self].range.store(ItemRange::Of(middle, end), std::memory_order_relaxed);
          return true;
        }
      }
    }
    return false;
  }

  // Colours the finished pixels of vector j (finished: bit set in `fin`).
  void Record(size_t j, uint64_t fin) {
    fin &= (uint64_t{1} << real[j]) - 1;
    while (fin != 0) {
      const int lane = __builtin_ctzll(fin);
      fin &= fin - 1;
      const uint32_t n = static_cast<uint32_t>(stopAt[j][lane] - start[j][lane]);
      steps += n;
      if ((deferred[j] >> lane) & 1) continue;  // the probe writes its colour
      const bool ended = (search.ended[j] >> lane) & 1;
      job.Put(id[j][lane], ended ? search.index[j][lane] : FinalIndex(job, n, sxsyAt[j][lane]));
    }
    search.ended[j] = 0;  // every lane it ended has finished
    deferred[j] = 0;
  }

  // The ids of consecutive rows of a column from `first` on.
  VI Consecutive(int64_t first) const {
    const DI di;
    return hn::Add(hn::Set(di, first), hn::Load(di, laneStep));
  }

  void UpdateStopStep(size_t vectors) {
    int64_t first = kNever;
    for (size_t j = 0; j < vectors; ++j) first = std::min(first, firstStart[j]);
    stopStep = first == kNever ? kNever : first + job.limit;
  }
};

// Moves the lanes where `keep` is set to the front, in order. Highway's own
// Compress builds a 2 KiB table on the stack at every call on AVX-512; the
// instruction itself is cheap.
template <class VT, class MT>
HWY_INLINE VT KeepFront(VT v, MT keep) {
#if HWY_TARGET == HWY_AVX3 || HWY_TARGET == HWY_AVX3_DL
  if constexpr (std::is_same_v<VT, V>) {
    return VT{_mm512_maskz_compress_pd(keep.raw, v.raw)};
  } else {
    return VT{_mm512_maskz_compress_epi64(keep.raw, v.raw)};
  }
#else
  return hn::Compress(v, keep);
#endif
}

inline uint64_t Bits(const D d, M m) {
  uint8_t bits[8] = {};
  hn::StoreMaskBits(d, m, bits);
  uint64_t v = 0;
  for (size_t k = 0; k < 8; ++k) v |= uint64_t{bits[k]} << (8 * k);
  return v;
}

// The earliest start among the lanes of `starts` that have not finished.
HWY_INLINE int64_t FirstStart(VI starts, M fin) {
  const DI di;
  const VI open = hn::IfThenElse(hn::RebindMask(di, fin), hn::Set(di, kNever), starts);
  return hn::GetLane(hn::MinOfLanes(di, open));
}


// NOLINTNEXTLINE(google-readability-namespace-comments)
}  // namespace HWY_NAMESPACE
}  // namespace fast
}  // namespace zentrovia
HWY_AFTER_NAMESPACE();

#endif  // ZENTROVIA_LANE_SHARE_INL_H_
