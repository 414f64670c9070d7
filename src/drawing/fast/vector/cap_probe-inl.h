// The probe at the step cap (Job::probeAtCap, the rule of capped_rule.h):
// a lane that reaches the cap without escaping, where the bound lies beyond
// it at a known step, is queued with its iterate there; the queue is stepped
// on in vectors of its own for up to kRepeatProbeSteps steps, comparing
// every step with that iterate. A lane whose iterate comes back, every
// iterate on the way passing the escape test, gets the colour and step
// count of iterating to its bound (EndOfCycle); the others the capped colour.
// The lanes wait for the probe with their colour unwritten (ThreadLanes::deferred).
//
// Per-target code: compiled once for every instruction set, inside that
// target's namespace (the lane units of run_lanes-inl.h, and dispatch.cpp).

// Highway's guard for per-target headers: compiled again for every target.
#if defined(ZENTROVIA_CAP_PROBE_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef ZENTROVIA_CAP_PROBE_INL_H_
#undef ZENTROVIA_CAP_PROBE_INL_H_
#else
#define ZENTROVIA_CAP_PROBE_INL_H_
#endif

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "reference/kernels.h"
#include "fast/orbit_cycle.h"
#include "fast/simd_job.h"
#include "hwy/highway.h"
#include "fast/vector/vector_steps-inl.h"

HWY_BEFORE_NAMESPACE();
namespace zentrovia {
namespace fast {
namespace HWY_NAMESPACE {

// Vectors the probe steps at once, to hide the latency of one step's chain.
inline constexpr size_t kProbeVectors = 4;

// Lanes waiting for the probe: the iterate at the cap, c (Mandelbrot, the
// values of registers 2 and 3), the sx + sy of the cap's step, the pixel.
struct ProbeQueue {
  static constexpr size_t kCapacity = kProbeVectors * kMaxLanes;
  HWY_ALIGN double z[4][kCapacity];
  HWY_ALIGN double sxsy[kCapacity];
  int64_t id[kCapacity];
  size_t count = 0;
  uint64_t moreSteps = 0;  // steps the reference takes beyond the cap
  uint64_t points = 0;
  uint64_t skipped = 0;
};

// Probes up to kProbeVectors vectors of the queue from entry `first` on,
// `count` entries, and writes their colours.
template <class Step>
HWY_NOINLINE void ProbeVectors(const Job& job, const Step& step, ProbeQueue& q, size_t first,
                               size_t count) {
  const D d;
  const DI di;
  const size_t N = hn::Lanes(d);
  const V four = hn::Set(d, 4.0);
  HWY_ALIGN double rows[kProbeVectors][4][kMaxLanes];
  V z[kProbeVectors][Step::kLive];
  VI x0[kProbeVectors], y0[kProbeVectors], found[kProbeVectors];
  M active[kProbeVectors];
  for (size_t j = 0; j < kProbeVectors; ++j) {
    const size_t at = first + j * N;
    const size_t lanes = at < first + count ? std::min(N, first + count - at) : 0;
    active[j] = hn::FirstN(d, lanes);
    for (size_t r = 0; r < 4; ++r) {
      for (size_t lane = 0; lane < N; ++lane) rows[j][r][lane] = lane < lanes ? q.z[r][at + lane] : 0.0;
    }
    for (size_t r = 0; r < Step::kLive; ++r) z[j][r] = hn::Load(d, rows[j][r]);
    x0[j] = hn::BitCast(di, z[j][0]);
    y0[j] = hn::BitCast(di, z[j][1]);
    found[j] = hn::Zero(di);
  }
  bool any = true;
  for (int64_t k = 1; k <= kRepeatProbeSteps && any; ++k) {
    const VI kv = hn::Set(di, k);
    any = false;
    for (size_t j = 0; j < kProbeVectors; ++j) {
      const V sxsy = step(z[j], rows[j]);
      // The iterate just stepped from must pass the escape test, then the
      // new one is compared with the iterate at the cap.
      M on = hn::And(active[j], hn::Lt(sxsy, four));
      const auto same = hn::And(hn::Eq(hn::BitCast(di, z[j][0]), x0[j]),
                                hn::Eq(hn::BitCast(di, z[j][1]), y0[j]));
      const M back = hn::And(on, hn::RebindMask(d, same));
      found[j] = hn::IfThenElse(hn::RebindMask(di, back), kv, found[j]);
      active[j] = hn::AndNot(back, on);
      any |= !hn::AllFalse(d, active[j]);
    }
  }
  for (size_t j = 0; j < kProbeVectors; ++j) {
    HWY_ALIGN int64_t period[kMaxLanes];
    hn::Store(found[j], di, period);
    for (size_t lane = 0; lane < N; ++lane) {
      const size_t e = first + j * N + lane;
      if (e >= first + count) break;
      if (period[lane] == 0) {
        job.Put(q.id[e], FinalIndex(job, job.limit, q.sxsy[e]));
        continue;
      }
      const uint64_t l = static_cast<uint64_t>(period[lane]);
      const CycleEnd end = EndOfCycle(job, q.z[0][e], q.z[1][e], job.limit + l, l);
      job.Put(q.id[e], end.index);
      q.moreSteps += end.moreSteps + l;
      q.skipped += end.skipped;
      ++q.points;
    }
  }
}

// Probes every lane of the queue and empties it.
template <class Step>
void Probe(const Job& job, const Step& step, ProbeQueue& q) {
  const size_t N = hn::Lanes(D());
  for (size_t first = 0; first < q.count; first += kProbeVectors * N) {
    ProbeVectors(job, step, q, first, std::min(q.count - first, kProbeVectors * N));
  }
  q.count = 0;
}

// NOLINTNEXTLINE(google-readability-namespace-comments)
}  // namespace HWY_NAMESPACE
}  // namespace fast
}  // namespace zentrovia
HWY_AFTER_NAMESPACE();

#endif  // ZENTROVIA_CAP_PROBE_INL_H_
