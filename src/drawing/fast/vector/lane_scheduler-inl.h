// The lane scheduler for long orbits: each stopped lane is refilled with a
// new pixel (Refill), the step loop runs with the cycle search (Run), the
// unfinished lanes are packed into fewer vectors (Repack), and once the work
// is all taken the threads pool their lanes and share them out evenly
// (ShareOut).
// Per-target code: compiled once for every instruction set, inside that
// target's namespace (the lane units of run_lanes-inl.h, and dispatch.cpp).

// Highway's guard for per-target headers: compiled again for every target.
#if defined(ZENTROVIA_LANE_SCHEDULER_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef ZENTROVIA_LANE_SCHEDULER_INL_H_
#undef ZENTROVIA_LANE_SCHEDULER_INL_H_
#else
#define ZENTROVIA_LANE_SCHEDULER_INL_H_
#endif

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <thread>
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

// Records the finished lanes of vector j, moves its unfinished ones to the
// front and fills the rest with new pixels while work items remain. Returns
// the new finished mask (the empty lanes when the work ran out).
template <class Step>
HWY_NOINLINE M Refill(ThreadLanes<Step>& sh, size_t j, V* z, M fin) {
  const D d;
  const DI di;
  const size_t N = hn::Lanes(d);
  constexpr size_t R = Step::kRegs;

  RecordVector(sh, j, fin);

  const M keep = hn::Not(fin);  // empty lanes count as finished
  const auto keepI = hn::RebindMask(di, keep);
  size_t k = hn::CountTrue(d, keep);
  VI ids = hn::Load(di, sh.id[j]);
  VI starts = hn::Load(di, sh.start[j]);
  if (k != 0) {
    for (size_t r = 0; r < R; ++r) z[r] = KeepFront(z[r], keep);
    ids = KeepFront(ids, keepI);
    starts = KeepFront(starts, keepI);
    for (int64_t* a : sh.search.LaneArrays(j)) hn::Store(KeepFront(hn::Load(di, a), keepI), di, a);
  }
  const size_t kept = k;

  while (k < N) {
    if (sh.row == sh.rowEnd && !sh.NextItem()) break;
    const size_t m = std::min<size_t>(N - k, sh.rowEnd - sh.row);
    const M lanes = hn::AndNot(hn::FirstN(d, k), hn::FirstN(d, k + m));
    // Lane k + i takes row sh.row + i of the item.
    const int64_t offset = static_cast<int64_t>(sh.row) - static_cast<int64_t>(k);
    z[Step::kColumnReg] =
        hn::IfThenElse(lanes, hn::Set(d, sh.job.columnStart[sh.column]), z[Step::kColumnReg]);
    z[Step::kRowReg] =
        hn::IfThenElse(lanes, hn::LoadU(d, sh.job.rowStart + offset), z[Step::kRowReg]);
    ids = hn::IfThenElse(hn::RebindMask(di, lanes),
                         sh.Consecutive(static_cast<int64_t>(sh.column) * sh.job.columnStep +
                                        offset * sh.job.rowStep),
                         ids);
    k += m;
    sh.row += static_cast<uint32_t>(m);
  }

  const M old = hn::FirstN(d, kept);
  const M used = hn::FirstN(d, k);
  for (size_t r = 0; r < Step::kZeroRegs; ++r) z[r] = hn::IfThenElseZero(old, z[r]);
  for (size_t r = Step::kZeroRegs; r < R; ++r) z[r] = hn::IfThenElseZero(used, z[r]);
  starts = hn::IfThenElse(hn::RebindMask(di, old), starts,
                          hn::IfThenElse(hn::RebindMask(di, used), hn::Set(di, sh.now),
                                         hn::Set(di, kNever)));
  hn::Store(ids, di, sh.id[j]);
  hn::Store(starts, di, sh.start[j]);
  sh.search.Start(j, hn::AndNot(old, used), z[0], z[1], sh.now);
  sh.search.Clear(j, hn::Not(used));
  if constexpr (std::is_same_v<Step, MandelbrotStep>) {
    if (sh.trapping) sh.trap.Set(j, z[Step::kColumnReg], z[Step::kRowReg], used);
  }
  sh.real[j] = k;
  const M finNow = hn::Not(used);
  sh.firstStart[j] = FirstStart(starts, finNow);
  return finNow;
}

// Queues the lanes `lanes` of vector j, at iterate (zx, zy) after the cap's
// step with sx + sy of that step, for the probe; probes the queue when it
// may not have room for another vector.
template <class Step>
HWY_NOINLINE void QueueForProbe(ThreadLanes<Step>& sh, size_t j, M lanes, V zx, V zy, V sxsy) {
  const D d;
  HWY_ALIGN double x[kMaxLanes], y[kMaxLanes], s[kMaxLanes];
  hn::Store(zx, d, x);
  hn::Store(zy, d, y);
  hn::Store(sxsy, d, s);
  uint8_t bits[8] = {};
  hn::StoreMaskBits(d, lanes, bits);
  ProbeQueue& q = sh.probe;
  for (size_t lane = 0; lane < hn::Lanes(d); ++lane) {
    if (((bits[lane / 8] >> (lane % 8)) & 1) == 0) continue;
    q.z[0][q.count] = x[lane];
    q.z[1][q.count] = y[lane];
    for (size_t r = 2; r < 4; ++r) q.z[r][q.count] = r < Step::kRegs ? sh.z[j][r][lane] : 0.0;
    q.sxsy[q.count] = s[lane];
    q.id[q.count] = sh.id[j][lane];
    ++q.count;
    sh.deferred[j] |= uint64_t{1} << lane;
  }
  if (q.count + hn::Lanes(d) > ProbeQueue::kCapacity) Probe(sh.job, sh.step, q);
}

// Stops the lanes of vector j that reach the limit at this step, keeping
// their sx + sy. A lane that escaped at this very step counts too (its stop
// is this step); one that stopped earlier keeps its earlier stop.
// Where the job probes at its cap, the ones that have not escaped are
// queued for the probe with their iterate (zx, zy).
template <class Step>
HWY_INLINE void StopAtLimit(ThreadLanes<Step>& sh, size_t j, V sxsy, M& active, V zx, V zy) {
  const D d;
  const DI di;
  const VI starts = hn::Load(di, sh.start[j]);
  const auto atLimit = hn::And(hn::Eq(starts, hn::Set(di, sh.now - sh.job.limit)),
                               hn::Eq(hn::Load(di, sh.stopAt[j]), hn::Set(di, sh.now)));
  const M hit = hn::RebindMask(d, atLimit);
  if (!hn::AllFalse(d, hit)) {
    active = hn::AndNot(hit, active);
    hn::BlendedStore(sxsy, hit, d, sh.sxsyAt[j]);
    if (sh.job.probeAtCap) {
      const M inside = hn::And(hit, hn::Lt(sxsy, hn::Set(d, 4.0)));
      if (!hn::AllFalse(d, inside)) QueueForProbe(sh, j, inside, zx, zy, sxsy);
    }
  }
  sh.firstStart[j] = FirstStart(starts, hn::Not(active));
}

// The cycle search's compares for the NV vectors in flight, at iterates
// x, y, on the lanes `running`, which it updates. Out of line, through
// copies: the step loop's registers never have their address taken.
template <class Step, size_t NV>
HWY_NOINLINE void SearchCycles(ThreadLanes<Step>& sh, const V* x, const V* y, M* running, int64_t now) {
  for (size_t j = 0; j < NV; ++j) {
    running[j] = sh.search.Check(sh.job, j, x[j], y[j], running[j], sh.start[j], now);
  }
}

// Searches the vectors in flight, through copies of their iterates and
// running lanes.
template <class Step, size_t NV>
HWY_INLINE void SearchInFlight(ThreadLanes<Step>& sh, V (&z)[NV][Step::kLive], M (&active)[NV],
                               int64_t now) {
  if constexpr (std::is_same_v<Step, MandelbrotStep>) {
    if (!sh.job.probeAtCap) {
      ForEachVector<NV>([&](auto j) ZENTROVIA_INLINE_LAMBDA {
        active[j] = sh.search.CheckMandelbrot(sh.job, j, z[j][0], z[j][1], active[j], sh.start[j], now);
      });
      return;
    }
  }
  V x[NV], y[NV];
  M running[NV];
  ForEachVector<NV>([&](auto j) ZENTROVIA_INLINE_LAMBDA {
    x[j] = z[j][0];
    y[j] = z[j][1];
    running[j] = active[j];
  });
  SearchCycles<Step, NV>(sh, x, y, running, now);
  ForEachVector<NV>([&](auto j) ZENTROVIA_INLINE_LAMBDA { active[j] = running[j]; });
}

// Refills each of the NV vectors in flight of which no more than
// runningForRefill lanes still run (`running`); `z` holds their iterates,
// their other values and stops are in `sh`. Out of line, once for all of
// them: a call costs the step loop the saving of its registers.
template <class Step, size_t NV>
HWY_NOINLINE void RefillDue(ThreadLanes<Step>& sh, V (*z)[Step::kLive], M* running,
                            size_t runningForRefill) {
  const D d;
  constexpr size_t R = Step::kRegs;
  constexpr size_t L = Step::kLive;
  for (size_t j = 0; j < NV; ++j) {
    if (hn::CountTrue(d, running[j]) > runningForRefill) continue;
    V lanes[R];
    for (size_t r = 0; r < R; ++r) lanes[r] = r < L ? z[j][r] : hn::Load(d, sh.z[j][r]);
    running[j] = hn::Not(Refill(sh, j, lanes, hn::Not(running[j])));
    for (size_t r = 0; r < L; ++r) z[j][r] = lanes[r];
    for (size_t r = L; r < R; ++r) hn::Store(lanes[r], d, sh.z[j][r]);
  }
  sh.UpdateStopStep(NV);
}

// The step loop with NV vectors in flight. While work remains (kDrain false)
// a vector is refilled once `refillAt` of its lanes have stopped; the run
// ends when the work runs out. When draining, the run ends as soon as the
// running lanes fit into fewer vectors, or none is left. Where the job
// searches for cycles, a run ends only at one of the search's compares.
template <class Step, size_t NV, bool kDrain>
HWY_NOINLINE void Run(ThreadLanes<Step>& sh, size_t refillAt) {
  const D d;
  const DI di;
  const size_t N = hn::Lanes(d);
  constexpr size_t L = Step::kLive;
  // Steps between checks while no lane can reach the limit; a lane that
  // escapes within them idles until the check.
  constexpr int64_t kBlock = 4;
  const Step step = sh.step;
  const Job& job = sh.job;
  const V four = hn::Set(d, 4.0);
  const VI one = hn::Set(di, 1);

  V z[NV][L];
  M active[NV];   // lanes whose pixel is still iterating
  VI stopAt[NV];  // for a running lane: the latest step; kept in sh.stopAt when needed there
  V sxsy[NV];
  ForEachVector<NV>([&](auto j) ZENTROVIA_INLINE_LAMBDA {
    for (size_t r = 0; r < L; ++r) z[j][r] = hn::Load(d, sh.z[j][r]);
    active[j] = hn::Not(hn::LoadMaskBits(d, sh.finBits[j]));
    stopAt[j] = hn::Load(di, sh.stopAt[j]);
    sxsy[j] = hn::Zero(d);
  });
  int64_t now = sh.now;
  VI nowV = hn::Set(di, now);

  const auto advance = [&]() ZENTROVIA_INLINE_LAMBDA {
    nowV = hn::Add(nowV, one);
    StepVectors(step, z, sh.z, sxsy, stopAt, active, nowV, four);
  };
  const size_t runningForRefill = N - refillAt;
  const size_t runningToLeave = N * (NV - 1);
  // Refills the vectors that are due, in one call through copies: the
  // registers of the loop never have their address taken.
  const auto refillDue = [&]() ZENTROVIA_INLINE_LAMBDA {
    HWY_DASSERT(!job.searchCycles || now % kCheckEvery == 0);
    sh.now = now;
    V lanes[NV][L];
    M running[NV];
    ForEachVector<NV>([&](auto j) ZENTROVIA_INLINE_LAMBDA {
      for (size_t r = 0; r < L; ++r) lanes[j][r] = z[j][r];
      running[j] = active[j];
      hn::Store(stopAt[j], di, sh.stopAt[j]);
    });
    RefillDue<Step, NV>(sh, lanes, running, runningForRefill);
    ForEachVector<NV>([&](auto j) ZENTROVIA_INLINE_LAMBDA {
      for (size_t r = 0; r < L; ++r) z[j][r] = lanes[j][r];
      active[j] = running[j];
    });
  };

  if (!kDrain) refillDue();

  // The search compares at thread steps that are multiples of kCheckEvery;
  // lanes are refilled, and the loop leaves for Repack or ShareOut, only
  // there, so every point starts on that grid and its compares fall on the
  // same steps of its own count wherever it goes (simd_job.h).
  const bool search = job.searchCycles;
  int64_t nextCheck = (now / kCheckEvery + 1) * kCheckEvery;
  const auto onGrid = [&]() ZENTROVIA_INLINE_LAMBDA { return !search || now % kCheckEvery == 0; };
  while (kDrain || !sh.exhausted || !onGrid()) {
    if (now + kBlock < sh.stopStep && (!search || now + kBlock <= nextCheck)) {
      for (int64_t k = 0; k < kBlock; ++k) advance();
      now += kBlock;
    } else {
      advance();
      ++now;
      if (now == sh.stopStep) {
        sh.now = now;
        ForEachVector<NV>([&](auto j) ZENTROVIA_INLINE_LAMBDA {
          hn::Store(stopAt[j], di, sh.stopAt[j]);
          StopAtLimit(sh, j, sxsy[j], active[j], z[j][0], z[j][1]);
        });
        sh.UpdateStopStep(NV);
      }
    }
    // After the limit's stops: a lane that runs on has not reached it.
    bool atCheck = !search;
    if (search && now >= nextCheck) {
      atCheck = true;
      nextCheck = now + kCheckEvery;
      bool near = false;
      ForEachVector<NV>([&](auto j) ZENTROVIA_INLINE_LAMBDA {
        near |= sh.search.Near(j, z[j][0], active[j]);
      });
      if (HWY_UNLIKELY(near)) SearchInFlight(sh, z, active, now);
      ForEachVector<NV>([&](auto j) ZENTROVIA_INLINE_LAMBDA {
        if (now >= sh.search.nextDue[j]) sh.search.Keep(j, z[j][0], z[j][1], sh.start[j], now);
      });
      if constexpr (std::is_same_v<Step, MandelbrotStep>) {
        if (sh.trapping) {
          ForEachVector<NV>([&](auto j) ZENTROVIA_INLINE_LAMBDA {
            if (!sh.trap.any[j]) return;
            const M caught = sh.trap.Caught(j, z[j][0], z[j][1], active[j]);
            if (HWY_UNLIKELY(!hn::AllFalse(d, caught))) {
              active[j] = sh.search.EndMandelbrot(job, j, caught, active[j], sh.start[j], now);
            }
          });
        }
      }
    }
    // While searching, stopped lanes are counted, and refilled, at the
    // compares only: a point's start is then on the compares' grid.
    if (!kDrain && !atCheck) continue;
    size_t running = 0;
    bool due = false;
    ForEachVector<NV>([&](auto j) ZENTROVIA_INLINE_LAMBDA {
      const size_t count = hn::CountTrue(d, active[j]);
      running += count;
      due |= count <= runningForRefill;
    });
    if (kDrain) {
      if (running <= runningToLeave && onGrid()) break;
    } else {
      if (HWY_UNLIKELY(due)) refillDue();
      // Another thread took the last item: time to pool the pixels, once
      // this thread has started the items it holds.
      if (job.threads > 1 && job.allTaken.load(std::memory_order_relaxed) &&
          !sh.HoldsItems() && onGrid()) {
        break;
      }
    }
  }

  sh.now = now;
  ForEachVector<NV>([&](auto j) ZENTROVIA_INLINE_LAMBDA {
    for (size_t r = 0; r < L; ++r) hn::Store(z[j][r], d, sh.z[j][r]);
    hn::StoreMaskBits(d, hn::Not(active[j]), sh.finBits[j]);
    hn::Store(stopAt[j], di, sh.stopAt[j]);
  });
}

// After vector j has been filled anew, its lanes in use at the front
// (sh.real[j]): the others count as finished, and its first start and cycle
// search follow the lanes it now holds.
template <class Step>
HWY_INLINE void SettleFilledVector(ThreadLanes<Step>& sh, size_t j) {
  const D d;
  const DI di;
  const M fin = hn::Not(hn::FirstN(d, sh.real[j]));
  hn::StoreMaskBits(d, fin, sh.finBits[j]);
  sh.firstStart[j] = FirstStart(hn::Load(di, sh.start[j]), fin);
  sh.search.Clear(j, fin);
  sh.search.Reschedule(j);
  if constexpr (std::is_same_v<Step, MandelbrotStep>) {
    if (sh.trapping) {
      sh.trap.Set(j, hn::Load(d, sh.z[j][Step::kColumnReg]), hn::Load(d, sh.z[j][Step::kRowReg]),
                  hn::Not(fin));
    }
  }
}

// Records every finished lane and packs the unfinished ones into as few
// vectors as they need, at the front. Returns that number of vectors.
template <class Step>
size_t Repack(ThreadLanes<Step>& sh, size_t vectors) {
  const D d;
  const size_t N = hn::Lanes(d);
  constexpr size_t R = Step::kRegs;
  size_t count = 0;
  HWY_ALIGN double z[R][kMaxVectors * kMaxLanes];
  int64_t start[kMaxVectors * kMaxLanes], id[kMaxVectors * kMaxLanes];
  int64_t search[4][kMaxVectors * kMaxLanes];  // the lane arrays of the cycle search
  for (size_t j = 0; j < vectors; ++j) {
    const uint64_t fin = sh.finBits[j][0];
    sh.Record(j, fin);
    const auto arrays = sh.search.LaneArrays(j);
    for (size_t lane = 0; lane < sh.real[j]; ++lane) {
      if ((fin >> lane) & 1) continue;
      for (size_t r = 0; r < R; ++r) z[r][count] = sh.z[j][r][lane];
      start[count] = sh.start[j][lane];
      id[count] = sh.id[j][lane];
      for (size_t a = 0; a < arrays.size(); ++a) search[a][count] = arrays[a][lane];
      ++count;
    }
  }
  const size_t packed = (count + N - 1) / N;
  for (size_t j = 0; j < packed; ++j) {
    const size_t first = j * N;
    sh.real[j] = std::min(N, count - first);
    for (size_t lane = 0; lane < N; ++lane) {
      const bool used = lane < sh.real[j];
      for (size_t r = 0; r < R; ++r) sh.z[j][r][lane] = used ? z[r][first + lane] : 0.0;
      sh.start[j][lane] = used ? start[first + lane] : kNever;
      sh.id[j][lane] = used ? id[first + lane] : 0;
      const auto arrays = sh.search.LaneArrays(j);
      for (size_t a = 0; a < arrays.size(); ++a) arrays[a][lane] = used ? search[a][first + lane] : 0;
    }
    SettleFilledVector(sh, j);
  }
  sh.UpdateStopStep(packed);
  return packed;
}

// Puts this thread's pixels in progress, and the rows it has taken but not
// started, into the job's pool; waits until every thread has done so; then
// takes every threads-th pixel of the pool. Returns the vectors now used.
template <class Step>
size_t ShareOut(ThreadLanes<Step>& sh, size_t vectors) {
  const D d;
  const size_t N = hn::Lanes(d);
  constexpr size_t R = Step::kRegs;
  Job& job = sh.job;
  const size_t rest = sh.rowEnd - sh.row;
  size_t count = rest;
  for (size_t j = 0; j < vectors; ++j) count += sh.real[j];
  PooledLane* out = job.pool + job.pooled.fetch_add(static_cast<uint32_t>(count));
  for (size_t j = 0; j < vectors; ++j) {
    for (size_t lane = 0; lane < sh.real[j]; ++lane, ++out) {
      for (size_t r = 0; r < R; ++r) out->z[r] = sh.z[j][r][lane];
      out->taken = sh.now - sh.start[j][lane];
      out->id = sh.id[j][lane];
      out->keptX = sh.search.keptX[j][lane];
      out->keptY = sh.search.keptY[j][lane];
      out->keptAge = sh.now - sh.search.keptAt[j][lane];
      out->window = sh.search.window[j][lane];
    }
  }
  for (; sh.row < sh.rowEnd; ++sh.row, ++out) {
    for (size_t r = 0; r < R; ++r) out->z[r] = 0.0;
    out->z[Step::kColumnReg] = job.columnStart[sh.column];
    out->z[Step::kRowReg] = job.rowStart[sh.row];
    out->taken = 0;
    out->id = job.Id(sh.column, sh.row);
    // A point not started keeps its first iterate, as Refill starts it.
    out->keptX = std::bit_cast<int64_t>(out->z[0]);
    out->keptY = std::bit_cast<int64_t>(out->z[1]);
    out->keptAge = 0;
    out->window = kFirstWindow;
  }
  job.arrived.fetch_add(1, std::memory_order_release);
  while (job.arrived.load(std::memory_order_acquire) < job.threads) std::this_thread::yield();

  const size_t total = job.pooled.load(std::memory_order_relaxed);
  size_t taken = 0;
  for (size_t k = sh.self; k < total; k += job.threads, ++taken) {
    const PooledLane& in = job.pool[k];
    const size_t j = taken / N, lane = taken % N;
    for (size_t r = 0; r < R; ++r) sh.z[j][r][lane] = in.z[r];
    sh.start[j][lane] = sh.now - in.taken;
    sh.id[j][lane] = in.id;
    sh.search.keptX[j][lane] = in.keptX;
    sh.search.keptY[j][lane] = in.keptY;
    sh.search.keptAt[j][lane] = sh.now - in.keptAge;
    sh.search.window[j][lane] = in.window;
  }
  const size_t used = (taken + N - 1) / N;
  for (size_t j = 0; j < used; ++j) {
    sh.real[j] = std::min(N, taken - j * N);
    for (size_t lane = sh.real[j]; lane < N; ++lane) {
      for (size_t r = 0; r < R; ++r) sh.z[j][r][lane] = 0.0;
      sh.start[j][lane] = kNever;
    }
    SettleFilledVector(sh, j);
  }
  sh.UpdateStopStep(used);
  return used;
}

// The step loop for the last lanes, with as few vectors as they need.
template <class Step, size_t NV>
void Drain(ThreadLanes<Step>& sh, size_t vectors, size_t refillAt) {
  if constexpr (NV > 1) {
    if (vectors < NV) return Drain<Step, NV - 1>(sh, vectors, refillAt);
  }
  Run<Step, NV, true>(sh, refillAt);
}

// Adds a thread's counts to the job's.
template <class Step>
void Finish(ThreadLanes<Step>& sh) {
  Probe(sh.job, sh.step, sh.probe);
  sh.job.steps.fetch_add(sh.steps + sh.search.moreSteps + sh.probe.moreSteps,
                         std::memory_order_relaxed);
  sh.job.cyclePoints.fetch_add(sh.search.points + sh.probe.points, std::memory_order_relaxed);
  sh.job.stepsSkipped.fetch_add(sh.search.skipped + sh.probe.skipped, std::memory_order_relaxed);
}

// Group mode suits short orbits that all run to their end. Where the cycle
// search ends some lanes early, their vectors are refilled instead, so that a
// lane the search ended does not wait for the rest of its group.
// The probe at the cap needs the refilled lanes too.
inline bool UseGroups(const Job& job) {
  return job.limit <= kGroupLimit && !job.searchCycles && !job.probeAtCap;
}


// NOLINTNEXTLINE(google-readability-namespace-comments)
}  // namespace HWY_NAMESPACE
}  // namespace fast
}  // namespace zentrovia
HWY_AFTER_NAMESPACE();

#endif  // ZENTROVIA_LANE_SCHEDULER_INL_H_
