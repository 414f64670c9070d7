// The fast engine's orbit-cycle search, its vector half: Brent's method per
// lane, with shorter windows. Each lane keeps one earlier iterate of its
// point; every kCheckEvery steps the current iterate is compared with it bit
// for bit (the 64-bit patterns of both parts: == would take -0 for +0), and
// the kept iterate moves to the current one once the steps since it was
// kept reach the lane's window, which then becomes a quarter of the point's
// own steps. Comparing only every few steps stays exact: an orbit that
// repeats with period L also repeats with every multiple of L, and once the
// window holds a multiple of both L and the check interval the compare
// finds it. What a match means, and how the point's end is computed, is
// told in orbit_cycle.h.
//
// A lane's search state belongs to its point: it starts with the point and
// moves with the lane wherever the lane goes (Refill, Repack, ShareOut), and
// its compares and keeps fall on steps of the point's own count (multiples
// of kCheckEvery and kKeepEvery, simd_job.h), so that where and when a
// point is computed changes nothing of its search.
//
// Where a step cap ends points before their bound (Job::probeAtCap), a
// repeat counts only if its period is at most kRepeatProbeSteps: then the
// point's iterate at the cap, on the cycle, comes back within that many
// steps, and the probe at the cap would find it too. Other points are left
// to that probe, so that the colour depends on the point alone.
//
// Per-target code: compiled once for every instruction set, inside that
// target's namespace (the lane units of run_lanes-inl.h, and dispatch.cpp).

// Highway's guard for per-target headers: compiled again for every target.
#if defined(ZENTROVIA_ORBIT_CYCLE_SIMD_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef ZENTROVIA_ORBIT_CYCLE_SIMD_INL_H_
#undef ZENTROVIA_ORBIT_CYCLE_SIMD_INL_H_
#else
#define ZENTROVIA_ORBIT_CYCLE_SIMD_INL_H_
#endif

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "fast/engine_tuning.h"
#include "fast/orbit_cycle.h"
#include "fast/simd_job.h"
#include "hwy/highway.h"
#include "fast/vector/vector_steps-inl.h"

HWY_BEFORE_NAMESPACE();
namespace zentrovia {
namespace fast {
namespace HWY_NAMESPACE {

// The lanes of `lanes` where v has the bits of `kept`. On the AVX-512
// targets one masked compare, which GCC does not make of And and Eq.
HWY_INLINE M SameBits(M lanes, V v, const int64_t* kept) {
  const DI di;
  const VI bits = hn::BitCast(di, v);
#if HWY_TARGET <= HWY_AVX3
  return M{_mm512_mask_cmpeq_epi64_mask(lanes.raw, bits.raw, hn::Load(di, kept).raw)};
#else
  return hn::And(lanes, hn::RebindMask(D(), hn::Eq(bits, hn::Load(di, kept))));
#endif
}

struct CycleSearch {
  HWY_ALIGN int64_t keptX[kMaxVectors][kMaxLanes];   // bits of the kept iterate
  HWY_ALIGN int64_t keptY[kMaxVectors][kMaxLanes];
  HWY_ALIGN int64_t keptAt[kMaxVectors][kMaxLanes];  // the thread's step count then
  HWY_ALIGN int64_t window[kMaxVectors][kMaxLanes];  // steps after keptAt of the next keep
  uint32_t index[kMaxVectors][kMaxLanes];            // colour of a lane the search ended
  uint64_t ended[kMaxVectors] = {};                  // lanes the search ended, not yet recorded
  // No lane of the vector keeps a new iterate before this step (or later).
  int64_t nextDue[kMaxVectors] = {};
  uint64_t moreSteps = 0;  // steps the reference takes beyond the ended lanes' own
  uint64_t points = 0;
  uint64_t skipped = 0;

  CycleSearch() {
    for (size_t j = 0; j < kMaxVectors; ++j) {
      for (int64_t* a : LaneArrays(j)) std::fill_n(a, kMaxLanes, 0);
      std::fill_n(window[j], kMaxLanes, kFirstWindow);
    }
  }

  // The per-lane arrays that move with a lane.
  std::array<int64_t*, 4> LaneArrays(size_t j) { return {keptX[j], keptY[j], keptAt[j], window[j]}; }

  // Starts the search of the lanes of vector j in `fresh` from the iterate
  // (x, y) at step `now`.
  HWY_INLINE void Start(size_t j, M fresh, V x, V y, int64_t now) {
    const DI di;
    const auto m = hn::RebindMask(di, fresh);
    hn::Store(hn::IfThenElse(m, hn::BitCast(di, x), hn::Load(di, keptX[j])), di, keptX[j]);
    hn::Store(hn::IfThenElse(m, hn::BitCast(di, y), hn::Load(di, keptY[j])), di, keptY[j]);
    hn::Store(hn::IfThenElse(m, hn::Set(di, now), hn::Load(di, keptAt[j])), di, keptAt[j]);
    hn::Store(hn::IfThenElse(m, hn::Set(di, kFirstWindow), hn::Load(di, window[j])), di, window[j]);
    nextDue[j] = std::min(nextDue[j], now + kFirstWindow);
  }

  // Lanes of vector j in `empty` hold no point: they never keep an iterate.
  HWY_INLINE void Clear(size_t j, M empty) {
    const DI di;
    const auto m = hn::RebindMask(di, empty);
    hn::Store(hn::IfThenElse(m, hn::Set(di, kNever), hn::Load(di, keptAt[j])), di, keptAt[j]);
    hn::Store(hn::IfThenElseZero(hn::Not(m), hn::Load(di, window[j])), di, window[j]);
  }

  // After the lane arrays of vector j were written lane by lane: the step of
  // the vector's next keep.
  HWY_INLINE void Reschedule(size_t j) {
    const DI di;
    nextDue[j] = hn::GetLane(
        hn::MinOfLanes(di, hn::Add(hn::Load(di, keptAt[j]), hn::Load(di, window[j]))));
  }

  // After a step at `now`, with the escape test of the step done: compares
  // the running lanes of vector j, at iterate (zx, zy), with their kept
  // iterates and ends the ones that match. `starts` holds each lane's step
  // count when its point began. Returns the lanes still running. The
  // iterate comes by value: the step loop's registers must not have their
  // address taken.
  HWY_INLINE M Check(const Job& job, size_t j, V zx, V zy, M active, const int64_t* starts,
                     int64_t now) {
    const D d;
    const DI di;
    const VI x = hn::BitCast(di, zx);
    // The real parts first: they rarely agree unless the orbit repeats.
    const M near = hn::And(active, hn::RebindMask(d, hn::Eq(x, hn::Load(di, keptX[j]))));
    if (HWY_UNLIKELY(!hn::AllFalse(d, near))) {
      const VI y = hn::BitCast(di, zy);
      const M match = hn::And(near, hn::RebindMask(d, hn::Eq(y, hn::Load(di, keptY[j]))));
      if (!hn::AllFalse(d, match)) active = hn::AndNot(End(job, j, zx, zy, match, starts, now), active);
    }
    return active;
  }

  // Whether a compare has anything to do for vector j, at real parts x: a
  // running lane whose real part has the bits of its kept one. Inline in the
  // step loop, so that compares can come often; Check does the rest.
  HWY_INLINE bool Near(size_t j, V x, M active) const {
    return !hn::AllFalse(D(), SameBits(active, x, keptX[j]));
  }

  // Keeps the iterate (zx, zy) in the lanes of vector j whose window has
  // passed at `now` and whose points' own step counts are multiples of
  // kKeepEvery; their next window is a quarter of their points' own steps
  // so far (a multiple of kKeepEvery, at least kFirstWindow), so that a
  // kept iterate is soon on the cycle and the windows still grow past any
  // period. Called at the compares, after them, where now >= nextDue[j]:
  // a due lane off the keep grid is kept at a later compare.
  HWY_INLINE void Keep(size_t j, V zx, V zy, const int64_t* starts, int64_t now) {
    const DI di;
    const VI at = hn::Load(di, keptAt[j]);
    const VI win = hn::Load(di, window[j]);
    const VI own = hn::Sub(hn::Set(di, now), hn::Load(di, starts));
    const auto due = hn::And(hn::Lt(hn::Add(at, win), hn::Set(di, now + 1)),
                             hn::Eq(hn::And(own, hn::Set(di, kKeepEvery - 1)), hn::Zero(di)));
    hn::BlendedStore(hn::BitCast(di, zx), due, di, keptX[j]);
    hn::BlendedStore(hn::BitCast(di, zy), due, di, keptY[j]);
    const VI at2 = hn::IfThenElse(due, hn::Set(di, now), at);
    const VI quarter = hn::And(hn::ShiftRight<2>(own), hn::Set(di, ~(kKeepEvery - 1)));
    const VI win2 = hn::IfThenElse(due, hn::Max(quarter, hn::Set(di, kFirstWindow)), win);
    hn::Store(at2, di, keptAt[j]);
    hn::Store(win2, di, window[j]);
    nextDue[j] = hn::GetLane(hn::MinOfLanes(di, hn::Add(at2, win2)));
  }

  // Compares and ends as Check does, for Mandelbrot points whose repeats
  // all count (no probe at the cap): they all end at the same step with the
  // same colour, so the end is a few vector operations, inline.
  HWY_INLINE M CheckMandelbrot(const Job& job, size_t j, V zx, V zy, M active,
                               const int64_t* starts, int64_t now) {
    const D d;
    const M match = SameBits(SameBits(active, zx, keptX[j]), zy, keptY[j]);
    if (hn::AllFalse(d, match)) return active;
    return EndMandelbrot(job, j, match, active, starts, now);
  }

  // Ends the lanes `match` (some of `active`) of vector j in a Mandelbrot
  // job whose repeats all count: points known never to escape, by a repeat
  // or by attractor_trap-inl.h. Returns the lanes of `active` still running.
  HWY_INLINE M EndMandelbrot(const Job& job, size_t j, M match, M active, const int64_t* starts,
                             int64_t now) {
    const D d;
    const DI di;
    const auto matchI = hn::RebindMask(di, match);
    const uint64_t count = hn::CountTrue(d, match);
    const VI taken = hn::IfThenElseZero(matchI, hn::Sub(hn::Set(di, now), hn::Load(di, starts)));
    const uint64_t more = count * job.cycleEnd - static_cast<uint64_t>(hn::GetLane(hn::SumOfLanes(di, taken)));
    moreSteps += more;
    skipped += more;
    points += count;
    static_assert(kMaxLanes <= 8, "a vector's lanes fit one byte of mask bits");
    uint8_t bits[8] = {};
    hn::StoreMaskBits(d, match, bits);
    ended[j] |= bits[0];
    // Every lane the search ends in a Mandelbrot job gets this colour.
    std::fill_n(index[j], kMaxLanes, job.cycleIndex);
    return hn::AndNot(match, active);
  }

  // Ends the lanes of vector j in `match` whose repeat counts (all, unless
  // the job probes at its cap) and returns them: their colours wait in
  // `index` until the lanes are recorded.
  HWY_NOINLINE M End(const Job& job, size_t j, V zx, V zy, M match, const int64_t* starts,
                     int64_t now) {
    const D d;
    HWY_ALIGN double x[kMaxLanes];
    HWY_ALIGN double y[kMaxLanes];
    hn::Store(zx, d, x);
    hn::Store(zy, d, y);
    uint8_t bits[8] = {};
    hn::StoreMaskBits(d, match, bits);
    for (size_t lane = 0; lane < hn::Lanes(d); ++lane) {
      if (((bits[lane / 8] >> (lane % 8)) & 1) == 0) continue;
      const uint64_t taken = static_cast<uint64_t>(now - starts[lane]);
      const uint64_t period = static_cast<uint64_t>(now - keptAt[j][lane]);
      if (job.probeAtCap && period > kRepeatProbeSteps) {
        bits[lane / 8] &= static_cast<uint8_t>(~(1u << (lane % 8)));
        continue;
      }
      const CycleEnd e = EndOfCycle(job, x[lane], y[lane], taken, period);
      index[j][lane] = e.index;
      ended[j] |= uint64_t{1} << lane;
      moreSteps += e.moreSteps;
      skipped += e.skipped;
      ++points;
    }
    return hn::LoadMaskBits(d, bits);
  }
};

// NOLINTNEXTLINE(google-readability-namespace-comments)
}  // namespace HWY_NAMESPACE
}  // namespace fast
}  // namespace zentrovia
HWY_AFTER_NAMESPACE();

#endif  // ZENTROVIA_ORBIT_CYCLE_SIMD_INL_H_
