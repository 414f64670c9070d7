// Mandelbrot points that provably never escape, found long before their
// orbits repeat bit for bit: the points of the main cardioid and of the
// period-2 bulb, whose orbits are drawn to an attracting fixed point or
// 2-cycle. Each such point gets a small disc around its attractor (around
// both points of the 2-cycle) from which the orbit, rounding included, can
// never leave; once the iterate lies in it, the point never escapes and
// ends where a repeating one ends (orbit_cycle.h), with the same colour.
// Nothing is assumed of the rounding of the orbit before that: the disc is
// only tested, the orbit is the reference's own.
//
// Why the orbit cannot leave. Let z* be the attracting fixed point and
// m = |f'(z*)| = |2z*| < 1 its multiplier. For w = z - z*,
// f(z) - z* = w (w + 2z*), so a disc of radius R around z* maps into the
// disc of radius R (R + m), plus the step's rounding e; it maps into itself
// if R (1 - m - R) >= |e|. Here R = 2r, with the tested radius
// r = (1 - m^2) / 64 <= (1 - m) / 32 (since 1 - m^2 <= 2 (1 - m)): then
// R (1 - m - R) >= 58 r^2, and with m^2 <= 1 - 2^-14 that is at least
// 5e-11, against a rounding of about 1e-15 a step for |z| <= 1.3 and
// |c| <= 1.25. The disc of radius 2r around the true z* holds the tested
// disc around the computed one (their centres differ by about 1e-15,
// r >= 2^-20). For the 2-cycle p, q (p + q = -1, 4pq = f'(p) f'(q),
// |p|, |q| <= 1.21) the same holds for two steps: w (w + 2p) lands within
// R (R + 2|p|) of q, and from there within m R + 9 R^2 of p, plus the two
// steps' rounding, which stays within R for R <= (1 - m) / 16. In both
// cases |z| stays below 1.3, far from the escape test's 2.
//
// Per-target code: compiled once for every instruction set, inside that
// target's namespace (the lane units of run_lanes-inl.h, and dispatch.cpp).

// Highway's guard for per-target headers: compiled again for every target.
#if defined(ZENTROVIA_ATTRACTOR_TRAP_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef ZENTROVIA_ATTRACTOR_TRAP_INL_H_
#undef ZENTROVIA_ATTRACTOR_TRAP_INL_H_
#else
#define ZENTROVIA_ATTRACTOR_TRAP_INL_H_
#endif

#include <cstddef>

#include "hwy/highway.h"
#include "fast/vector/vector_steps-inl.h"

HWY_BEFORE_NAMESPACE();
namespace zentrovia {
namespace fast {
namespace HWY_NAMESPACE {

// The principal square root of a + ib, in the form that keeps its relative
// error at a few ulps in both parts (no difference of nearly equal values).
// Lanes with a = b = 0 give NaN or infinities.
HWY_INLINE void ComplexSqrt(V a, V b, V& re, V& im) {
  const D d;
  const V half = hn::Set(d, 0.5);
  const V mag = hn::Sqrt(hn::Add(hn::Mul(a, a), hn::Mul(b, b)));
  const V t = hn::Sqrt(hn::Mul(hn::Add(mag, hn::Abs(a)), half));
  const V other = hn::Div(hn::Mul(b, half), t);  // b / (2t)
  const M nonNegative = hn::Ge(a, hn::Zero(d));
  re = hn::IfThenElse(nonNegative, t, hn::Abs(other));
  im = hn::IfThenElse(nonNegative, other, hn::CopySign(t, b));
}

struct AttractorTrap {
  // Per lane: the centres of its discs (the fixed point twice, or the two
  // points of the 2-cycle) and the square of their radius; 0 where the point
  // has none.
  HWY_ALIGN double ax[kMaxVectors][kMaxLanes] = {};
  HWY_ALIGN double ay[kMaxVectors][kMaxLanes] = {};
  HWY_ALIGN double bx[kMaxVectors][kMaxLanes] = {};
  HWY_ALIGN double by[kMaxVectors][kMaxLanes] = {};
  HWY_ALIGN double r2[kMaxVectors][kMaxLanes] = {};
  bool any[kMaxVectors] = {};  // a lane of the vector has a disc

  // Sets the discs of vector j for the points (cx, cy) of `lanes`; the other
  // lanes get none. The cheap textbook tests for the cardioid and the bulb
  // come first, so that vectors without such points skip the square roots.
  // Called wherever a vector's lanes change; it costs less than moving the
  // discs with their lanes.
  HWY_INLINE void Set(size_t j, V cx, V cy, M lanes) {
    const D d;
    const V zero = hn::Zero(d);
    const V one = hn::Set(d, 1.0);
    const V quarter = hn::Set(d, 0.25);
    const V y2 = hn::Mul(cy, cy);
    const V xq = hn::Sub(cx, quarter);
    const V qq = hn::Add(hn::Mul(xq, xq), y2);
    const M cardioid = hn::And(lanes, hn::Lt(hn::Mul(qq, hn::Add(qq, xq)), hn::Mul(y2, quarter)));
    const V x1 = hn::Add(cx, one);
    const V bulb2 = hn::Add(hn::Mul(x1, x1), y2);  // |c + 1|^2
    const M bulb = hn::And(lanes, hn::Lt(bulb2, hn::Set(d, 0.0625)));
    if (hn::AllFalse(d, hn::Or(cardioid, bulb))) {
      hn::Store(zero, d, r2[j]);
      any[j] = false;
      return;
    }
    const V four = hn::Set(d, 4.0);
    const V half = hn::Set(d, 0.5);
    const V most = hn::Set(d, 1.0 - 1.0 / 16384);  // the largest m^2 trapped
    const V scale = hn::Set(d, 1.0 / 64);
    // Cardioid: z* = (1 - sqrt(1 - 4c)) / 2, multiplier 2z*.
    V sr, si;
    ComplexSqrt(hn::Sub(one, hn::Mul(four, cx)), hn::Neg(hn::Mul(four, cy)), sr, si);
    const V mr = hn::Sub(one, sr);
    const V mi = hn::Neg(si);
    const V m2c = hn::Add(hn::Mul(mr, mr), hn::Mul(mi, mi));
    // Bulb: p, q = (-1 +- sqrt(-3 - 4c)) / 2, multiplier 4 (c + 1).
    V tr, ti;
    ComplexSqrt(hn::Sub(hn::Set(d, -3.0), hn::Mul(four, cx)), hn::Neg(hn::Mul(four, cy)), tr, ti);
    const V m2b = hn::Mul(hn::Set(d, 16.0), bulb2);
    const M inCardioid = hn::And(cardioid, hn::Lt(m2c, most));
    const M inBulb = hn::And(bulb, hn::Lt(m2b, most));
    const M inEither = hn::Or(inCardioid, inBulb);
    const V fx = hn::Mul(mr, half), fy = hn::Mul(mi, half);
    const V px = hn::Mul(hn::Sub(tr, one), half), py = hn::Mul(ti, half);
    const V qx = hn::Mul(hn::Neg(hn::Add(tr, one)), half), qy = hn::Neg(py);
    hn::Store(hn::IfThenElse(inCardioid, fx, px), d, ax[j]);
    hn::Store(hn::IfThenElse(inCardioid, fy, py), d, ay[j]);
    hn::Store(hn::IfThenElse(inCardioid, fx, qx), d, bx[j]);
    hn::Store(hn::IfThenElse(inCardioid, fy, qy), d, by[j]);
    const V r = hn::Mul(hn::Sub(one, hn::IfThenElse(inCardioid, m2c, m2b)), scale);
    hn::Store(hn::IfThenElseZero(inEither, hn::Mul(r, r)), d, r2[j]);
    any[j] = !hn::AllFalse(d, inEither);
  }

  // The lanes of `active` in vector j whose iterate (zx, zy) lies in one of
  // their discs.
  HWY_INLINE M Caught(size_t j, V zx, V zy, M active) const {
    const D d;
    const V r = hn::Load(d, r2[j]);
    const V ux = hn::Sub(zx, hn::Load(d, ax[j])), uy = hn::Sub(zy, hn::Load(d, ay[j]));
    const V vx = hn::Sub(zx, hn::Load(d, bx[j])), vy = hn::Sub(zy, hn::Load(d, by[j]));
    const M inA = hn::Lt(hn::Add(hn::Mul(ux, ux), hn::Mul(uy, uy)), r);
    const M inB = hn::Lt(hn::Add(hn::Mul(vx, vx), hn::Mul(vy, vy)), r);
    return hn::And(active, hn::Or(inA, inB));
  }
};

// NOLINTNEXTLINE(google-readability-namespace-comments)
}  // namespace HWY_NAMESPACE
}  // namespace fast
}  // namespace zentrovia
HWY_AFTER_NAMESPACE();

#endif  // ZENTROVIA_ATTRACTOR_TRAP_INL_H_
