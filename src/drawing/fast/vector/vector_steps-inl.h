// The vector types of the engine and one step of each kernel on a vector of
// pixels, in the reference's order (the scalar steps are in kernel_steps.h).
// Per-target code: compiled once for every instruction set, inside that
// target's namespace (the lane units of run_lanes-inl.h, and dispatch.cpp).

// Highway's guard for per-target headers: compiled again for every target.
#if defined(ZENTROVIA_VECTOR_STEPS_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef ZENTROVIA_VECTOR_STEPS_INL_H_
#undef ZENTROVIA_VECTOR_STEPS_INL_H_
#else
#define ZENTROVIA_VECTOR_STEPS_INL_H_
#endif

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "fast/simd_job.h"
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


// Calls f(integral_constant<size_t, j>) for j = 0 .. NV-1. The loops over
// the vectors in flight are written out this way, so that every index into
// the register arrays is a constant and the arrays stay in registers.
#ifndef ZENTROVIA_INLINE_LAMBDA
#define ZENTROVIA_INLINE_LAMBDA __attribute__((always_inline)) HWY_ATTR
#endif

template <class F, size_t... J>
HWY_INLINE void ForEachVectorOf(F& f, std::index_sequence<J...>) {
  (f(std::integral_constant<size_t, J>{}), ...);
}

template <size_t NV, class F>
HWY_INLINE void ForEachVector(F&& f) {
  ForEachVectorOf(f, std::make_index_sequence<NV>{});
}

// The lanes of `active` where a < b (ordered: NaN escapes). On the AVX-512
// targets (HWY_AVX3 and better) one masked compare, which GCC does not make
// of And and Lt.
HWY_INLINE M StillBelow(M active, V a, V b) {
#if HWY_TARGET <= HWY_AVX3
  return M{_mm512_mask_cmp_pd_mask(active.raw, a.raw, b.raw, _CMP_LT_OQ)};
#else
  return hn::And(active, hn::Lt(a, b));
#endif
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
    active[j] = StillBelow(active[j], sxsy[j], four);
  });
}


// NOLINTNEXTLINE(google-readability-namespace-comments)
}  // namespace HWY_NAMESPACE
}  // namespace fast
}  // namespace zentrovia
HWY_AFTER_NAMESPACE();

#endif  // ZENTROVIA_VECTOR_STEPS_INL_H_
