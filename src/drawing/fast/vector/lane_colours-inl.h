// Colouring finished lanes: the colour index from a pixel's step count and,
// on the bound path, the sx + sy of its last step, by the reference's rules
// (FinalIndex, simd_job.h), written to the index buffer or the picture.
// Per-target code: compiled once for every instruction set, inside that
// target's namespace (the lane units of run_lanes-inl.h, and dispatch.cpp).

// Highway's guard for per-target headers: compiled again for every target.
#if defined(ZENTROVIA_LANE_COLOURS_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef ZENTROVIA_LANE_COLOURS_INL_H_
#undef ZENTROVIA_LANE_COLOURS_INL_H_
#else
#define ZENTROVIA_LANE_COLOURS_INL_H_
#endif

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "reference/kernels.h"
#include "fast/simd_job.h"
#include "hwy/highway.h"
#include "fast/vector/lane_share-inl.h"

HWY_BEFORE_NAMESPACE();
namespace zentrovia {
namespace fast {
namespace HWY_NAMESPACE {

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


// Colours the finished pixels of vector j. Julia and dragon pixels that
// escaped, in consecutive rows of one column (the usual case when a whole
// vector finishes), are written with one store.
template <class Step>
HWY_INLINE void RecordVector(ThreadLanes<Step>& sh, size_t j, M fin) {
  const D d;
  const DI di;
  const hn::Rebind<uint32_t, D> du;
  const size_t real = sh.real[j];
  const M done = hn::And(fin, hn::FirstN(d, real));
  const auto doneI = hn::RebindMask(di, done);
  const VI starts = hn::Load(di, sh.start[j]);
  const VI n = hn::Sub(hn::Load(di, sh.stopAt[j]), starts);
  if (sh.job.kind != FractalKind::Mandelbrot && sh.search.ended[j] == 0 && sh.deferred[j] == 0 &&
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


// NOLINTNEXTLINE(google-readability-namespace-comments)
}  // namespace HWY_NAMESPACE
}  // namespace fast
}  // namespace zentrovia
HWY_AFTER_NAMESPACE();

#endif  // ZENTROVIA_LANE_COLOURS_INL_H_
