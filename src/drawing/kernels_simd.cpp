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
// This file holds the vector code alone: Highway's foreach_target.h compiles
// it once per instruction set. The job it computes is described in
// simd_job.h and filled in fast_engine.cpp; the threads are worker_pool's.

#include "kernels_simd.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cfenv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <thread>
#include <type_traits>
#include <utility>

#include "kernels.h"
#include "orbit_cycle.h"
#include "simd_job.h"
#include "worker_pool.h"

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "kernels_simd.cpp"
#include "hwy/foreach_target.h"  // IWYU pragma: keep
#include "hwy/highway.h"

HWY_BEFORE_NAMESPACE();
namespace zentrovia {
namespace fast {
namespace HWY_NAMESPACE {

namespace hn = hwy::HWY_NAMESPACE;

using D = hn::ScalableTag<double>;
using DI = hn::ScalableTag<int64_t>;
using V = hn::Vec<D>;
using VI = hn::Vec<DI>;
using M = hn::Mask<D>;

inline constexpr size_t kMaxLanes = HWY_MAX_BYTES / sizeof(double);
// Most vectors in flight per thread, and one more for the pixels a thread
// receives when they are shared out.
inline constexpr size_t kMaxVectors = 9;
inline constexpr int64_t kNever = INT64_MAX / 4;  // start step of an empty lane

#include "orbit_cycle_simd.h"
// Limits up to which each vector computes a group of consecutive rows and
// takes the next group once all of them have stopped. Beyond it a vector's
// stopped lanes are refilled one by one, since a few very long orbits would
// otherwise keep the rest of their group's lanes idle.
inline constexpr uint32_t kGroupLimit = 8192;
// Limits from which a group's stop is checked after every fourth step only.
inline constexpr uint32_t kBlockLimit = 256;

// One step of each kernel on a vector of pixels, in the reference's order.
// A lane's values are z[0 .. kRegs-1]: the first kLive are the iterate, kept
// in registers by the step loop; the others are the pixel's constants, which
// the step reads from memory (`rows`, the lane arrays of its vector), leaving
// the registers to more vectors in flight. The step returns sx + sy for the
// escape test. kColumnReg and kRowReg receive a new pixel's column and row
// value; the first kZeroRegs values start at zero.
using LaneRows = double[kMaxLanes];

struct MandelbrotStep {  // zr, zi; cx, cy
  static constexpr size_t kVectors = 6;  // in flight per thread
  static constexpr size_t kRegs = 4, kLive = 2, kColumnReg = 2, kRowReg = 3, kZeroRegs = 2;
  V two;
  explicit MandelbrotStep(const Job&) : two(hn::Set(D(), 2.0)) {}
  HWY_INLINE V operator()(V* z, const LaneRows* rows) const {
    const D d;
    const V sx = hn::Mul(z[0], z[0]);
    const V sy = hn::Mul(z[1], z[1]);
    z[1] = hn::Add(hn::Mul(hn::Mul(z[0], two), z[1]), hn::Load(d, rows[3]));
    z[0] = hn::Add(hn::Sub(sx, sy), hn::Load(d, rows[2]));
    return hn::Add(sx, sy);
  }
};

struct JuliaStep {  // z: x, y
  static constexpr size_t kVectors = 6;  // in flight per thread
  static constexpr size_t kRegs = 2, kLive = 2, kColumnReg = 0, kRowReg = 1, kZeroRegs = 0;
  V two, p, q;
  explicit JuliaStep(const Job& job)
      : two(hn::Set(D(), 2.0)), p(hn::Set(D(), job.p)), q(hn::Set(D(), job.q)) {}
  HWY_INLINE V operator()(V* z, const LaneRows*) const {
    const V sx = hn::Mul(z[0], z[0]);
    const V sy = hn::Mul(z[1], z[1]);
    z[1] = hn::Add(hn::Mul(hn::Mul(z[0], two), z[1]), q);
    z[0] = hn::Add(hn::Sub(sx, sy), p);
    return hn::Add(sx, sy);
  }
};

struct DragonStep {  // z: x, y
  static constexpr size_t kVectors = 8;  // in flight per thread
  static constexpr size_t kRegs = 2, kLive = 2, kColumnReg = 0, kRowReg = 1, kZeroRegs = 0;
  V p, q;
  explicit DragonStep(const Job& job) : p(hn::Set(D(), job.p)), q(hn::Set(D(), job.q)) {}
  HWY_INLINE V operator()(V* z, const LaneRows*) const {
    const V x = z[0];
    const V y = z[1];
    const V sx = hn::Mul(x, x);
    const V sy = hn::Mul(y, y);
    const V d = hn::Sub(sy, sx);
    V t = hn::Mul(x, y);
    t = hn::Add(t, t);
    const V a = hn::Add(d, x);
    const V b = hn::Sub(t, y);
    z[1] = hn::Sub(hn::Mul(q, a), hn::Mul(p, b));
    z[0] = hn::Add(hn::Mul(p, a), hn::Mul(q, b));
    return hn::Add(sx, sy);
  }
};

// When the threads pool their pixels in progress (ShareOut), each brings its
// vectors' lanes and the rows of its item not yet started (long orbits: a
// vector's lanes, RunJob), and takes back its share into one vector more
// than it runs: the engine's pool and the lane arrays must hold them.
inline constexpr size_t kMostVectors =
    std::max({MandelbrotStep::kVectors, JuliaStep::kVectors, DragonStep::kVectors});
static_assert(kPoolPerThread >= kMostVectors * kMaxLanes + kMaxLanes,
              "the pool holds every thread's vectors times lanes and rows per item");
static_assert(kMaxVectors >= kMostVectors + 1, "a thread's share of the pool fits its vectors");

// One thread's part of a job: its lanes, the work item it takes pixels from,
// and its step counter. Between runs of the step loop the lane state lives
// here; within a run, in registers.
template <class Step>
struct Share {
  static constexpr size_t R = Step::kRegs;

  Share(Job& job, const Step& step, unsigned self) : job(job), step(step), self(self) {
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
  unsigned searched = 0;  // item sequences found empty: own first, then the next ones
  int64_t now = 0;            // steps taken by this thread's lanes so far
  int64_t stopStep = kNever;  // no lane reaches the limit before this step
  uint64_t steps = 0;
  bool exhausted = false;  // no work item left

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

  bool NextItem() {
    uint64_t item = job.items;
    for (; searched < job.threads; ++searched) {
      const unsigned owner = (self + searched) % job.threads;
      const uint32_t k = job.next[owner].value.fetch_add(1, std::memory_order_relaxed);
      const uint64_t end = job.items * (owner + 1) / job.threads;
      item = job.items * owner / job.threads + k;
      if (item < end) break;
      item = job.items;
    }
    if (item >= job.items) {
      exhausted = true;
      job.allTaken.store(true, std::memory_order_relaxed);
      return false;
    }
    column = static_cast<uint32_t>(item % job.columns);
    row = static_cast<uint32_t>(item / job.columns) * job.rowsPerItem;
    rowEnd = std::min(row + job.rowsPerItem, job.rows);
    return true;
  }

  // Colours the finished pixels of vector j (finished: bit set in `fin`).
  void Record(size_t j, uint64_t fin) {
    fin &= (uint64_t{1} << real[j]) - 1;
    while (fin != 0) {
      const int lane = __builtin_ctzll(fin);
      fin &= fin - 1;
      const uint32_t n = static_cast<uint32_t>(stopAt[j][lane] - start[j][lane]);
      const bool ended = (search.ended[j] >> lane) & 1;
      job.Put(id[j][lane], ended ? search.index[j][lane] : FinalIndex(job, n, sxsyAt[j][lane]));
      steps += n;
    }
    search.ended[j] = 0;  // every lane it ended has finished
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

// Writes the first `count` lanes of `values` as the colours of consecutive
// rows of one column, from pixel `first` on: one store into the index
// buffer, or word by word into the picture.
template <class VU>
HWY_INLINE void PutRows(const Job& job, int64_t first, VU values, size_t count) {
  const hn::Rebind<uint32_t, D> du;
  if (job.picture == nullptr) {
    hn::BlendedStore(values, hn::FirstN(du, count), du, job.indices + first);
    return;
  }
  HWY_ALIGN uint32_t words[kMaxLanes];
  hn::Store(hn::Add(values, hn::Set(du, 0xFF000000u)), du, words);
  uint8_t* out = job.picture + first * 4;
  const std::ptrdiff_t step = static_cast<std::ptrdiff_t>(job.rowStep) * 4;
  for (size_t lane = 0; lane < count; ++lane, out += step) std::memcpy(out, &words[lane], 4);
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

// Colours the finished pixels of vector j. Julia and dragon pixels that
// escaped, in consecutive rows of one column (the usual case when a whole
// vector finishes), are written with one store.
template <class Step>
HWY_INLINE void RecordVector(Share<Step>& sh, size_t j, M fin) {
  const D d;
  const DI di;
  const hn::Rebind<uint32_t, D> du;
  const size_t real = sh.real[j];
  const M done = hn::And(fin, hn::FirstN(d, real));
  const auto doneI = hn::RebindMask(di, done);
  const VI starts = hn::Load(di, sh.start[j]);
  const VI n = hn::Sub(hn::Load(di, sh.stopAt[j]), starts);
  if (sh.job.kind != FractalKind::Mandelbrot && sh.search.ended[j] == 0 &&
      hn::AllTrue(d, hn::Or(hn::Not(hn::FirstN(d, real)), fin))) {
    // Every pixel of the vector has finished.
    const VI ids = hn::Load(di, sh.id[j]);
    const int64_t first = hn::GetLane(ids);
    const bool early = hn::AllFalse(
        di, hn::And(doneI, hn::Not(hn::Lt(n, hn::Set(di, sh.job.limit)))));
    const bool consecutive =
        hn::AllTrue(di, hn::Or(hn::Not(doneI), hn::Eq(ids, sh.Consecutive(first))));
    if (early && consecutive) {
      PutRows(sh.job, first, hn::Set(du, sh.job.escapeIndex), real);
      sh.steps += static_cast<uint64_t>(hn::GetLane(hn::SumOfLanes(di, hn::IfThenElseZero(doneI, n))));
      return;
    }
  }
  sh.Record(j, Bits(d, fin));
}

// Records the finished lanes of vector j, moves its unfinished ones to the
// front and fills the rest with new pixels while work items remain. Returns
// the new finished mask (the empty lanes when the work ran out).
template <class Step>
HWY_NOINLINE M Refill(Share<Step>& sh, size_t j, V* z, M fin) {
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
  sh.real[j] = k;
  const M finNow = hn::Not(used);
  sh.firstStart[j] = FirstStart(starts, finNow);
  return finNow;
}

// Stops the lanes of vector j that reach the limit at this step, keeping
// their sx + sy. A lane that escaped at this very step counts too (its stop
// is this step); one that stopped earlier keeps its earlier stop.
template <class Step>
HWY_INLINE void StopAtLimit(Share<Step>& sh, size_t j, V sxsy, M& active) {
  const D d;
  const DI di;
  const VI starts = hn::Load(di, sh.start[j]);
  const auto atLimit = hn::And(hn::Eq(starts, hn::Set(di, sh.now - sh.job.limit)),
                               hn::Eq(hn::Load(di, sh.stopAt[j]), hn::Set(di, sh.now)));
  const M hit = hn::RebindMask(d, atLimit);
  if (!hn::AllFalse(d, hit)) {
    active = hn::AndNot(hit, active);
    hn::BlendedStore(sxsy, hit, d, sh.sxsyAt[j]);
  }
  sh.firstStart[j] = FirstStart(starts, hn::Not(active));
}

// The step loop with NV vectors in flight. While work remains (kDrain false)
// a vector is refilled once `refillAt` of its lanes have stopped; the run
// ends when the work runs out. When draining, the run ends as soon as the
// running lanes fit into fewer vectors, or none is left.
// Calls f(integral_constant<size_t, j>) for j = 0 .. NV-1. The loops over
// the vectors in flight are written out this way, so that every index into
// the register arrays is a constant and the arrays stay in registers.
#define ZENTROVIA_INLINE_LAMBDA __attribute__((always_inline)) HWY_ATTR

template <class F, size_t... J>
HWY_INLINE void ForEachVectorOf(F& f, std::index_sequence<J...>) {
  (f(std::integral_constant<size_t, J>{}), ...);
}

template <size_t NV, class F>
HWY_INLINE void ForEachVector(F&& f) {
  ForEachVectorOf(f, std::make_index_sequence<NV>{});
}

// One step of every vector in flight, with the escape test after it. A
// running lane's stop is the latest step until it stops.
template <class Step, size_t NV, class Rows>
HWY_INLINE void StepVectors(const Step& step, V (&z)[NV][Step::kLive], Rows& rows, V (&sxsy)[NV],
                            VI (&stopAt)[NV], M (&active)[NV], VI nowV, V four) {
  const DI di;
  ForEachVector<NV>([&](auto j) ZENTROVIA_INLINE_LAMBDA {
    sxsy[j] = step(z[j], rows[j]);
    stopAt[j] = hn::IfThenElse(hn::RebindMask(di, active[j]), nowV, stopAt[j]);
    active[j] = hn::And(active[j], hn::Lt(sxsy[j], four));  // ordered: NaN escapes
  });
}

// The cycle search's compares for the NV vectors in flight, at iterates
// x, y, on the lanes `running`, which it updates. Out of line, through
// copies: the step loop's registers never have their address taken.
template <class Step, size_t NV>
HWY_NOINLINE void SearchCycles(Share<Step>& sh, const V* x, const V* y, M* running, int64_t now) {
  for (size_t j = 0; j < NV; ++j) {
    running[j] = sh.search.Check(sh.job, j, x[j], y[j], running[j], sh.start[j], now);
  }
}

// Searches the vectors in flight, through copies of their iterates and
// running lanes.
template <class Step, size_t NV>
HWY_INLINE void SearchInFlight(Share<Step>& sh, V (&z)[NV][Step::kLive], M (&active)[NV],
                               int64_t now) {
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

template <class Step, size_t NV, bool kDrain>
HWY_NOINLINE void Run(Share<Step>& sh, size_t refillAt) {
  const D d;
  const DI di;
  const size_t N = hn::Lanes(d);
  constexpr size_t R = Step::kRegs;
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
  // Refills the vectors that are due, each through a copy: the registers of
  // the loop never have their address taken.
  const auto refillDue = [&]() ZENTROVIA_INLINE_LAMBDA {
    sh.now = now;
    ForEachVector<NV>([&](auto j) ZENTROVIA_INLINE_LAMBDA {
      if (hn::CountTrue(d, active[j]) > runningForRefill) return;
      hn::Store(stopAt[j], di, sh.stopAt[j]);
      V lanes[R];
      for (size_t r = 0; r < R; ++r) lanes[r] = r < L ? z[j][r] : hn::Load(d, sh.z[j][r]);
      active[j] = hn::Not(Refill(sh, j, lanes, hn::Not(active[j])));
      for (size_t r = 0; r < L; ++r) z[j][r] = lanes[r];
      for (size_t r = L; r < R; ++r) hn::Store(lanes[r], d, sh.z[j][r]);
    });
    sh.UpdateStopStep(NV);
  };

  if (!kDrain) refillDue();

  const bool search = job.searchCycles;
  int64_t nextCheck = now + kCheckEvery;
  while (kDrain || !sh.exhausted) {
    if (now + kBlock < sh.stopStep) {
      for (int64_t k = 0; k < kBlock; ++k) advance();
      now += kBlock;
    } else {
      advance();
      ++now;
      if (now == sh.stopStep) {
        sh.now = now;
        ForEachVector<NV>([&](auto j) ZENTROVIA_INLINE_LAMBDA {
          hn::Store(stopAt[j], di, sh.stopAt[j]);
          StopAtLimit(sh, j, sxsy[j], active[j]);
        });
        sh.UpdateStopStep(NV);
      }
    }
    // After the limit's stops: a lane that runs on has not reached it.
    if (search && now >= nextCheck) {
      nextCheck = now + kCheckEvery;
      SearchInFlight(sh, z, active, now);
    }
    size_t running = 0;
    bool due = false;
    ForEachVector<NV>([&](auto j) ZENTROVIA_INLINE_LAMBDA {
      const size_t count = hn::CountTrue(d, active[j]);
      running += count;
      due |= count <= runningForRefill;
    });
    if (kDrain) {
      if (running <= runningToLeave) break;
    } else {
      if (HWY_UNLIKELY(due)) refillDue();
      // Another thread took the last item: time to pool the pixels.
      if (job.threads > 1 && job.allTaken.load(std::memory_order_relaxed)) break;
    }
  }

  sh.now = now;
  ForEachVector<NV>([&](auto j) ZENTROVIA_INLINE_LAMBDA {
    for (size_t r = 0; r < L; ++r) hn::Store(z[j][r], d, sh.z[j][r]);
    hn::StoreMaskBits(d, hn::Not(active[j]), sh.finBits[j]);
    hn::Store(stopAt[j], di, sh.stopAt[j]);
  });
}

// Records every finished lane and packs the unfinished ones into as few
// vectors as they need, at the front. Returns that number of vectors.
template <class Step>
size_t Repack(Share<Step>& sh, size_t vectors) {
  const D d;
  const DI di;
  const size_t N = hn::Lanes(d);
  constexpr size_t R = Step::kRegs;
  size_t count = 0;
  HWY_ALIGN double z[R][kMaxVectors * kMaxLanes];
  int64_t start[kMaxVectors * kMaxLanes], id[kMaxVectors * kMaxLanes];
  for (size_t j = 0; j < vectors; ++j) {
    const uint64_t fin = sh.finBits[j][0];
    sh.Record(j, fin);
    for (size_t lane = 0; lane < sh.real[j]; ++lane) {
      if ((fin >> lane) & 1) continue;
      for (size_t r = 0; r < R; ++r) z[r][count] = sh.z[j][r][lane];
      start[count] = sh.start[j][lane];
      id[count] = sh.id[j][lane];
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
    }
    const M fin = hn::Not(hn::FirstN(d, sh.real[j]));
    hn::StoreMaskBits(d, fin, sh.finBits[j]);
    sh.firstStart[j] = FirstStart(hn::Load(di, sh.start[j]), fin);
    sh.search.Restart(j, sh.z[j][0], sh.z[j][1], sh.now);
  }
  sh.UpdateStopStep(packed);
  return packed;
}

// Julia and dragon colours of a group with pixels at the limit, computed in
// the vector when every such pixel's (sx + sy) * mxc is a non-negative
// integer-exact value (below 2^52) and the colour count is the usual one:
// then the truncation, the remainder and the final reduction of
// BoundPathIndex are exact in doubles. False (nothing written) otherwise.
HWY_INLINE bool BoundColours(const Job& job, V sxsy, M atLimit, int64_t first, size_t count) {
  const D d;
  const hn::Rebind<int32_t, D> d32;
  const hn::Rebind<uint32_t, D> du;
  if (job.mxc != kColorCount) return false;
  const V mxc = hn::Set(d, static_cast<double>(kColorCount));
  const V zero = hn::Zero(d);
  const V v = hn::Mul(sxsy, mxc);  // the reference's product
  const M exact = hn::And(hn::Ge(v, zero), hn::Lt(v, hn::Set(d, 4503599627370496.0)));
  if (!hn::AllTrue(d, hn::Or(hn::Not(atLimit), exact))) return false;
  const V t = hn::Trunc(v);
  // t - floor(t / mxc) * mxc, each step exact below 2^52; the quotient may
  // be one off only in theory, which the two corrections cover.
  V r = hn::Sub(t, hn::Mul(hn::Floor(hn::Div(t, mxc)), mxc));
  r = hn::IfThenElse(hn::Lt(r, zero), hn::Add(r, mxc), r);
  r = hn::IfThenElse(hn::Ge(r, mxc), hn::Sub(r, mxc), r);
  // At the limit the bound test comes first; at a step cap the escape test.
  const M bound = job.boundStops ? atLimit : hn::And(atLimit, hn::Lt(sxsy, hn::Set(d, 4.0)));
  const V index = hn::IfThenElse(bound, hn::Add(r, hn::Set(d, 1.0)),
                                 hn::Set(d, static_cast<double>(job.escapeIndex)));
  PutRows(job, first, hn::BitCast(du, hn::DemoteTo(d32, index)), count);
  return true;
}

// Group mode: each vector computes up to N consecutive rows of one column,
// all started at the same step; once every lane has stopped (or the limit is
// reached) the group is coloured and written in one piece and the vector
// takes the next rows. Cheap per pixel, for short orbits; it does not search
// for cycles (see UseGroups).
template <class Step, size_t NV, int64_t kBlock>
HWY_NOINLINE void RunGroups(Share<Step>& sh) {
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

  int64_t nextDeadline = kNever;
  ForEachVector<NV>([&](auto j) ZENTROVIA_INLINE_LAMBDA {
    next(j);
    sxsy[j] = hn::Zero(d);
    stopAt[j] = hn::Zero(di);
    nextDeadline = std::min(nextDeadline, deadline[j]);
  });

  const auto advance = [&]() ZENTROVIA_INLINE_LAMBDA {
    nowV = hn::Add(nowV, one);
    StepVectors(step, z, sh.z, sxsy, stopAt, active, nowV, four);
  };
  // Steps until some group is done, then serves the done ones. While work
  // remains every vector has a group; afterwards idle vectors are skipped.
  const auto run = [&](auto draining) ZENTROVIA_INLINE_LAMBDA {
    for (;;) {
      if (draining ? nextDeadline == kNever : sh.exhausted) return;
      if (now + kBlock < nextDeadline) {
        // No group can reach its limit within these steps; a group that
        // stops earlier waits for their end.
        for (int64_t k = 0; k < kBlock; ++k) advance();
        now += kBlock;
      } else {
        advance();
        ++now;
      }
      bool due = now == nextDeadline;
      ForEachVector<NV>([&](auto j) ZENTROVIA_INLINE_LAMBDA {
        due |= (!draining || count[j] != 0) && hn::AllFalse(d, active[j]);
      });
      if (HWY_LIKELY(!due)) continue;
      nextDeadline = kNever;
      ForEachVector<NV>([&](auto j) ZENTROVIA_INLINE_LAMBDA {
        if ((!draining || count[j] != 0) && (now == deadline[j] || hn::AllFalse(d, active[j])))
          next(j);
        nextDeadline = std::min(nextDeadline, deadline[j]);
      });
    }
  };
  run(std::false_type{});
  run(std::true_type{});
  sh.steps += static_cast<uint64_t>(hn::GetLane(hn::SumOfLanes(di, steps)));
}

// Puts this thread's pixels in progress, and the rows it has taken but not
// started, into the job's pool; waits until every thread has done so; then
// takes every threads-th pixel of the pool. Returns the vectors now used.
template <class Step>
size_t ShareOut(Share<Step>& sh, size_t vectors) {
  const D d;
  const DI di;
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
    }
  }
  for (; sh.row < sh.rowEnd; ++sh.row, ++out) {
    for (size_t r = 0; r < R; ++r) out->z[r] = 0.0;
    out->z[Step::kColumnReg] = job.columnStart[sh.column];
    out->z[Step::kRowReg] = job.rowStart[sh.row];
    out->taken = 0;
    out->id = job.Id(sh.column, sh.row);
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
  }
  const size_t used = (taken + N - 1) / N;
  for (size_t j = 0; j < used; ++j) {
    sh.real[j] = std::min(N, taken - j * N);
    for (size_t lane = sh.real[j]; lane < N; ++lane) {
      for (size_t r = 0; r < R; ++r) sh.z[j][r][lane] = 0.0;
      sh.start[j][lane] = kNever;
    }
    const M fin = hn::Not(hn::FirstN(d, sh.real[j]));
    hn::StoreMaskBits(d, fin, sh.finBits[j]);
    sh.firstStart[j] = FirstStart(hn::Load(di, sh.start[j]), fin);
    sh.search.Restart(j, sh.z[j][0], sh.z[j][1], sh.now);
  }
  sh.UpdateStopStep(used);
  return used;
}

// The step loop for the last lanes, with as few vectors as they need.
template <class Step, size_t NV>
void Drain(Share<Step>& sh, size_t vectors, size_t refillAt) {
  if constexpr (NV > 1) {
    if (vectors < NV) return Drain<Step, NV - 1>(sh, vectors, refillAt);
  }
  Run<Step, NV, true>(sh, refillAt);
}

// Adds a thread's counts to the job's.
template <class Step>
void Finish(Share<Step>& sh) {
  sh.job.steps.fetch_add(sh.steps + sh.search.moreSteps, std::memory_order_relaxed);
  sh.job.cyclePoints.fetch_add(sh.search.points, std::memory_order_relaxed);
  sh.job.stepsSkipped.fetch_add(sh.search.skipped, std::memory_order_relaxed);
}

// Group mode suits short orbits that all run to their end. Where the cycle
// search ends some lanes early, their vectors are refilled instead, so that a
// lane the search ended does not wait for the rest of its group.
inline bool UseGroups(const Job& job) { return job.limit <= kGroupLimit && !job.searchCycles; }

template <class Step>
void RunShare(Job& job, unsigned thread) {
  const Step step(job);
  Share<Step> sh(job, step, thread);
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

void RunThreadShare(void* arg, unsigned thread) {
  Job& job = *static_cast<Job*>(arg);
  std::fesetenv(&job.fenv);  // a worker computes exactly as the caller would
  switch (job.kind) {
    case FractalKind::Mandelbrot: RunShare<MandelbrotStep>(job, thread); break;
    case FractalKind::Julia: RunShare<JuliaStep>(job, thread); break;
    case FractalKind::Dragon: RunShare<DragonStep>(job, thread); break;
  }
}

// Computes the job on every thread of the pool with this instruction set.
void RunJob(Job* job) {
  if (!UseGroups(*job)) {
    // Long orbits: items of one vector's rows, so that a thread whose lanes
    // are busy holds at most a vector's worth of rows it has not started.
    job->rowsPerItem = static_cast<uint32_t>(hn::Lanes(D()));
    job->itemsPerColumn = (job->rows + job->rowsPerItem - 1) / job->rowsPerItem;
    job->items = uint64_t{job->itemsPerColumn} * job->columns;
  }
  WorkerPool::Instance().Run(&RunThreadShare, job);
}

int64_t Target() { return HWY_TARGET; }

// NOLINTNEXTLINE(google-readability-namespace-comments)
}  // namespace HWY_NAMESPACE
}  // namespace fast
}  // namespace zentrovia
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace zentrovia {
namespace fast {

HWY_EXPORT(RunJob);
HWY_EXPORT(Target);

void DispatchJob(Job* job) { HWY_DYNAMIC_DISPATCH(RunJob)(job); }
int64_t DispatchedTarget() { return HWY_DYNAMIC_DISPATCH(Target)(); }

}  // namespace fast
}  // namespace zentrovia
#endif  // HWY_ONCE
