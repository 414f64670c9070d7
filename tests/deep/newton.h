// The Mandelbrot set's landmarks for deep views, found by Newton's method in
// MPFR and checked: Misiurewicz points (the orbit of 0 periodic after a
// pre-period), nuclei (the orbit of 0 back at 0) and their minibrots' size.
#pragma once

#include <gtest/gtest.h>
#include <mpfr.h>

#include <deque>

#include "deep/mpfr_value.h"

namespace zentrovia::deep {

// A complex number in MPFR.
struct MpfrComplex {
  explicit MpfrComplex(mpfr_prec_t precision) : re(precision), im(precision) {}
  mpfr_prec_t precision() const { return mpfr_get_prec(re.get()); }
  MpfrValue re, im;
};

inline void SetText(MpfrComplex& out, const char* x, const char* y) {
  mpfr_set_str(out.re.get(), x, 10, MPFR_RNDN);
  mpfr_set_str(out.im.get(), y, 10, MPFR_RNDN);
}

// out = a + sign * b.
inline void Add(const MpfrComplex& a, const MpfrComplex& b, int sign, MpfrComplex& out) {
  if (sign < 0) {
    mpfr_sub(out.re.get(), a.re.get(), b.re.get(), MPFR_RNDN);
    mpfr_sub(out.im.get(), a.im.get(), b.im.get(), MPFR_RNDN);
  } else {
    mpfr_add(out.re.get(), a.re.get(), b.re.get(), MPFR_RNDN);
    mpfr_add(out.im.get(), a.im.get(), b.im.get(), MPFR_RNDN);
  }
}

// out = a * b; out may be a or b.
inline void Multiply(const MpfrComplex& a, const MpfrComplex& b, MpfrComplex& out) {
  const mpfr_prec_t precision = out.precision();
  MpfrValue rr(precision), ii(precision), ri(precision), ir(precision);
  mpfr_mul(rr.get(), a.re.get(), b.re.get(), MPFR_RNDN);
  mpfr_mul(ii.get(), a.im.get(), b.im.get(), MPFR_RNDN);
  mpfr_mul(ri.get(), a.re.get(), b.im.get(), MPFR_RNDN);
  mpfr_mul(ir.get(), a.im.get(), b.re.get(), MPFR_RNDN);
  mpfr_sub(out.re.get(), rr.get(), ii.get(), MPFR_RNDN);
  mpfr_add(out.im.get(), ri.get(), ir.get(), MPFR_RNDN);
}

// out = a / b; out may be a or b.
inline void Divide(const MpfrComplex& a, const MpfrComplex& b, MpfrComplex& out) {
  const mpfr_prec_t precision = out.precision();
  MpfrComplex conjugate(precision);
  MpfrValue norm(precision), t(precision);
  mpfr_set(conjugate.re.get(), b.re.get(), MPFR_RNDN);
  mpfr_neg(conjugate.im.get(), b.im.get(), MPFR_RNDN);
  mpfr_sqr(norm.get(), b.re.get(), MPFR_RNDN);
  mpfr_sqr(t.get(), b.im.get(), MPFR_RNDN);
  mpfr_add(norm.get(), norm.get(), t.get(), MPFR_RNDN);
  Multiply(a, conjugate, out);
  mpfr_div(out.re.get(), out.re.get(), norm.get(), MPFR_RNDN);
  mpfr_div(out.im.get(), out.im.get(), norm.get(), MPFR_RNDN);
}

// log2 |a| (a very small number for zero).
inline double LogTwoOfModulus(const MpfrComplex& a) {
  MpfrValue x(64), y(64);
  mpfr_hypot(x.get(), a.re.get(), a.im.get(), MPFR_RNDN);
  if (mpfr_zero_p(x.get())) return -1e18;
  mpfr_log2(y.get(), x.get(), MPFR_RNDN);
  return mpfr_get_d(y.get(), MPFR_RNDN);
}

// The orbit of 0 under z -> z^2 + c, z_0 .. z_last, with dz_n/dc beside it
// (dz_n+1 = 2 z_n dz_n + 1), at `precision` bits.
struct Orbit {
  Orbit(const MpfrComplex& c, int last, mpfr_prec_t precision) {
    for (int n = 0; n <= last; ++n) {
      z.emplace_back(precision);
      dz.emplace_back(precision);
      if (n == 0) {
        mpfr_set_zero(z[0].re.get(), 1);
        mpfr_set_zero(z[0].im.get(), 1);
        mpfr_set_zero(dz[0].re.get(), 1);
        mpfr_set_zero(dz[0].im.get(), 1);
        continue;
      }
      Multiply(z[n - 1], dz[n - 1], dz[n]);
      mpfr_mul_2ui(dz[n].re.get(), dz[n].re.get(), 1, MPFR_RNDN);
      mpfr_mul_2ui(dz[n].im.get(), dz[n].im.get(), 1, MPFR_RNDN);
      mpfr_add_ui(dz[n].re.get(), dz[n].re.get(), 1, MPFR_RNDN);
      Multiply(z[n - 1], z[n - 1], z[n]);
      Add(z[n], c, 1, z[n]);
    }
  }
  std::deque<MpfrComplex> z, dz;
};

// Whether z_a - z_b is zero to `bits` bits of c: the distance to its root,
// |(z_a - z_b) / (dz_a - dz_b)| (Newton's step), below 2^-bits.
inline bool SameToBits(const Orbit& orbit, int a, int b, double bits) {
  const mpfr_prec_t precision = orbit.z[a].precision();
  MpfrComplex f(precision), df(precision);
  Add(orbit.z[a], orbit.z[b], -1, f);
  Add(orbit.dz[a], orbit.dz[b], -1, df);
  return LogTwoOfModulus(f) - LogTwoOfModulus(df) < -bits;
}

// Newton's method from c, at c's precision: `step(c, delta)` sets delta to
// the next correction. Stops once a correction is below the precision.
template <class StepFunction>
::testing::AssertionResult Converge(MpfrComplex& c, StepFunction step) {
  MpfrComplex delta(c.precision());
  for (int iteration = 0; iteration < 200; ++iteration) {
    step(c, delta);
    if (!mpfr_number_p(delta.re.get()) || !mpfr_number_p(delta.im.get()))
      return ::testing::AssertionFailure() << "Newton's step is not a number";
    Add(c, delta, -1, c);
    if (LogTwoOfModulus(delta) < -static_cast<double>(c.precision()) + 8)
      return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "Newton's method did not converge in 200 steps";
}

// From the guess in c, the Misiurewicz point of pre-period k and period p
// that Newton's method reaches, at c's precision: z_k+p(c) = z_k(c), and no
// smaller k or p does. Checked on the orbit at 64 bits more: z_k+p and z_k
// agree to the precision (the root lies within 2^-(precision-16) of c),
// while z_k-1+p and z_k-1 (a smaller pre-period), and z_k+q and z_k for each
// q < p dividing p (a smaller period), stay apart.
inline ::testing::AssertionResult FindMisiurewicz(int k, int p, MpfrComplex& c) {
  if (k < 1 || p < 1) return ::testing::AssertionFailure() << "k and p must be positive";
  const mpfr_prec_t precision = c.precision();
  // z_k+p - z_k = (z_k-1+p - z_k-1)(z_k-1+p + z_k-1): the first factor's
  // roots have smaller pre-periods, so Newton runs on the second.
  auto step = [&](const MpfrComplex& at, MpfrComplex& delta) {
    Orbit orbit(at, k - 1 + p, precision);
    MpfrComplex f(precision), df(precision);
    Add(orbit.z[k - 1 + p], orbit.z[k - 1], 1, f);
    Add(orbit.dz[k - 1 + p], orbit.dz[k - 1], 1, df);
    Divide(f, df, delta);
  };
  if (auto converged = Converge(c, step); !converged) return converged;

  const Orbit orbit(c, k + p, precision + 64);
  if (!SameToBits(orbit, k + p, k, precision - 16))
    return ::testing::AssertionFailure()
           << "z_" << k + p << " and z_" << k << " differ beyond the precision";
  if (SameToBits(orbit, k - 1 + p, k - 1, precision - 32))
    return ::testing::AssertionFailure() << "the pre-period is smaller than " << k;
  for (int q = 1; q < p; ++q) {
    if (p % q == 0 && SameToBits(orbit, k + q, k, precision - 32))
      return ::testing::AssertionFailure() << "the period is " << q << ", not " << p;
  }
  return ::testing::AssertionSuccess();
}

// From the guess in c, the nucleus of period p that Newton's method reaches:
// z_p(c) = 0, and z_q(c) != 0 for every q < p. Checked at 64 bits more, as
// above.
inline ::testing::AssertionResult FindNucleus(int p, MpfrComplex& c) {
  if (p < 1) return ::testing::AssertionFailure() << "p must be positive";
  const mpfr_prec_t precision = c.precision();
  auto step = [&](const MpfrComplex& at, MpfrComplex& delta) {
    const Orbit orbit(at, p, precision);
    Divide(orbit.z[p], orbit.dz[p], delta);
  };
  if (auto converged = Converge(c, step); !converged) return converged;

  const Orbit orbit(c, p, precision + 64);
  if (!SameToBits(orbit, p, 0, precision - 16))
    return ::testing::AssertionFailure() << "z_" << p << " is not 0";
  for (int q = 1; q < p; ++q) {
    if (SameToBits(orbit, q, 0, precision - 32))
      return ::testing::AssertionFailure() << "the period is " << q << ", not " << p;
  }
  return ::testing::AssertionSuccess();
}

// The step n >= 1 at which |z_n| is smallest, before the orbit of c leaves
// the disc of radius 2 or reaches maxSteps: for a c outside, near a
// minibrot, that minibrot's period (inside, its multiples come ever closer).
inline int ClosestApproach(const MpfrComplex& c, int maxSteps) {
  const Orbit orbit(c, maxSteps, c.precision());
  int closest = 1;
  for (int n = 1; n <= maxSteps; ++n) {
    const double size = LogTwoOfModulus(orbit.z[n]);
    if (size > 1) break;
    if (size < LogTwoOfModulus(orbit.z[closest])) closest = n;
  }
  return closest;
}

// The minibrot of the nucleus c of period p is, nearly, c + size * M (M
// the whole set, its nucleus 0 at c): near z = 0 and c, z_p is A z^2 + B
// (c' - c) with A = prod_j=1..p-1 2 z_j and B = dz_p/dc, and z = w/A,
// c' = c + e/(A B) turn it into w -> w^2 + e. So size = 1 / (A B).
inline void MinibrotSize(const MpfrComplex& c, int p, MpfrComplex& size) {
  const mpfr_prec_t precision = size.precision();
  const Orbit orbit(c, p, precision);
  MpfrComplex product(precision), twice(precision);
  mpfr_set(product.re.get(), orbit.dz[p].re.get(), MPFR_RNDN);
  mpfr_set(product.im.get(), orbit.dz[p].im.get(), MPFR_RNDN);
  for (int j = 1; j < p; ++j) {
    mpfr_mul_2ui(twice.re.get(), orbit.z[j].re.get(), 1, MPFR_RNDN);
    mpfr_mul_2ui(twice.im.get(), orbit.z[j].im.get(), 1, MPFR_RNDN);
    Multiply(product, twice, product);
  }
  SetText(twice, "1", "0");
  Divide(twice, product, size);
}

}  // namespace zentrovia::deep
