// The scheduler for short orbits: vectors in groups of consecutive rows.
// Per-target code: compiled once for every instruction set, inside that
// target's namespace (the lane units of run_lanes-inl.h, and dispatch.cpp).

// Highway's guard for per-target headers: compiled again for every target.
#if defined(ZENTROVIA_GROUP_RUNS_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef ZENTROVIA_GROUP_RUNS_INL_H_
#undef ZENTROVIA_GROUP_RUNS_INL_H_
#else
#define ZENTROVIA_GROUP_RUNS_INL_H_
#endif

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "fast/engine_tuning.h"
#include "fast/simd_job.h"
#include "hwy/highway.h"
#include "fast/vector/lane_colours-inl.h"
#include "fast/vector/lane_share-inl.h"
#include "fast/vector/vector_steps-inl.h"

HWY_BEFORE_NAMESPACE();
namespace zentrovia {
namespace fast {
namespace HWY_NAMESPACE {

// Group mode: each vector computes up to N consecutive rows of one column,
// all started at the same step; once every lane has stopped (or the limit is
// reached) the group is coloured and written in one piece and the vector
// takes the next rows. Cheap per pixel, for short orbits; it does not search
// for cycles (see UseGroups).
template <class Step, size_t NV, int64_t kBlock>
HWY_NOINLINE void RunGroups(ThreadLanes<Step>& sh) {
  const D d;
  const DI di;
  const hn::Rebind<uint32_t, D> du;
  const size_t N = hn::Lanes(d);
  constexpr size_t R = Step::kRegs;
  constexpr size_t L = Step::kLive;
  const Step step = sh.step;
  const Job& job = sh.job;
  const V four = hn::Set(d, 4.0);
  const VI one = hn::Set(di, 1);
  const VI limit = hn::Set(di, job.limit);
  const bool mandelbrot = job.kind == FractalKind::Mandelbrot;

  V z[NV][L];
  M active[NV];
  V sxsy[NV];
  VI stopAt[NV];  // for a running lane: the latest step
  ForEachVector<NV>([&](auto j) ZENTROVIA_INLINE_LAMBDA {
    for (size_t r = 0; r < L; ++r) z[j][r] = hn::Zero(d);
  });
  int64_t first[NV] = {};     // id of lane 0's pixel
  size_t count[NV] = {};      // lanes of the group; 0: the vector is idle
  int64_t start[NV] = {};     // the step before the group's first step
  int64_t deadline[NV] = {};  // the step at which the group reaches the limit
  int64_t now = 0;
  VI nowV = hn::Zero(di);
  VI steps = hn::Zero(di);  // of the finished groups, per lane

  // Colours and writes vector j's finished group, then loads the next rows
  // of the work into it.
  const auto next = [&](auto j) ZENTROVIA_INLINE_LAMBDA {
    if (count[j] != 0) {
      const auto usedI = hn::FirstN(di, count[j]);
      const VI n = hn::IfThenElseZero(usedI, hn::Sub(stopAt[j], hn::Set(di, start[j])));
      steps = hn::Add(steps, n);
      const auto atLimitI = hn::Eq(n, limit);
      if (!mandelbrot && hn::AllFalse(di, atLimitI)) {
        // Every pixel escaped before its limit.
        PutRows(job, first[j], hn::Set(du, job.escapeIndex), count[j]);
      } else if (!mandelbrot &&
                 BoundColours(job, sxsy[j], hn::RebindMask(d, atLimitI), first[j], count[j])) {
      } else {
        HWY_ALIGN int64_t taken[kMaxLanes];
        HWY_ALIGN double last[kMaxLanes];
        hn::Store(n, di, taken);
        hn::Store(sxsy[j], d, last);
        for (size_t lane = 0; lane < count[j]; ++lane) {
          job.Put(first[j] + static_cast<int64_t>(lane) * job.rowStep,
                  FinalIndex(job, static_cast<uint32_t>(taken[lane]), last[lane]));
        }
      }
    }
    if (sh.row == sh.rowEnd && !sh.NextItem()) {
      count[j] = 0;
      active[j] = hn::FirstN(d, 0);
      deadline[j] = kNever;
      return;
    }
    const size_t m = std::min<size_t>(N, sh.rowEnd - sh.row);
    count[j] = m;
    first[j] = job.Id(sh.column, sh.row);
    start[j] = now;
    deadline[j] = now + job.limit;
    active[j] = hn::FirstN(d, m);
    V lanes[R];
    for (size_t r = 0; r < R; ++r) lanes[r] = hn::Zero(d);
    lanes[Step::kColumnReg] = hn::Set(d, job.columnStart[sh.column]);
    lanes[Step::kRowReg] = hn::IfThenElseZero(active[j], hn::LoadU(d, job.rowStart + sh.row));
    for (size_t r = 0; r < L; ++r) z[j][r] = lanes[r];
    for (size_t r = L; r < R; ++r) hn::Store(lanes[r], d, sh.z[j][r]);
    sh.row += static_cast<uint32_t>(m);
  };

  // Every vector starts idle and due, so that the loop's first serve gives
  // each its first group: the serve's code is written out once per vector,
  // and one step loop runs both while work remains and while the last
  // groups drain (each written out in full, the function took several times
  // as long to compile).
  ForEachVector<NV>([&](auto j) ZENTROVIA_INLINE_LAMBDA {
    active[j] = hn::FirstN(d, 0);
    sxsy[j] = hn::Zero(d);
    stopAt[j] = hn::Zero(di);
  });
  int64_t nextDeadline = now;
  bool draining = false;  // the work is all taken: idle vectors stay idle
  bool due = true;
  const auto advance = [&]() ZENTROVIA_INLINE_LAMBDA {
    nowV = hn::Add(nowV, one);
    StepVectors(step, z, sh.z, sxsy, stopAt, active, nowV, four);
  };
  for (;;) {
    if (HWY_UNLIKELY(due)) {
      // Serves the vectors whose groups are done.
      nextDeadline = kNever;
      ForEachVector<NV>([&](auto j) ZENTROVIA_INLINE_LAMBDA {
        if ((!draining || count[j] != 0) && (now == deadline[j] || hn::AllFalse(d, active[j])))
          next(j);
        nextDeadline = std::min(nextDeadline, deadline[j]);
      });
    }
    // While work remains every vector has a group; afterwards idle vectors
    // are skipped, and the loop ends with the last group.
    draining = sh.exhausted;
    if (draining && nextDeadline == kNever) break;
    if (now + kBlock < nextDeadline) {
      // No group can reach its limit within these steps; a group that
      // stops earlier waits for their end.
      for (int64_t k = 0; k < kBlock; ++k) advance();
      now += kBlock;
    } else {
      advance();
      ++now;
    }
    // An idle vector (the work all taken) is due at every check; the serve
    // skips it. That costs the last groups a little, and the steps before
    // them nothing.
    due = now == nextDeadline;
    ForEachVector<NV>([&](auto j) ZENTROVIA_INLINE_LAMBDA { due |= hn::AllFalse(d, active[j]); });
  }
  sh.steps += static_cast<uint64_t>(hn::GetLane(hn::SumOfLanes(di, steps)));
}


// NOLINTNEXTLINE(google-readability-namespace-comments)
}  // namespace HWY_NAMESPACE
}  // namespace fast
}  // namespace zentrovia
HWY_AFTER_NAMESPACE();

#endif  // ZENTROVIA_GROUP_RUNS_INL_H_
