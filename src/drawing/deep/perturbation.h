// One pixel of a deep picture by perturbation: its difference d from the
// reference orbit Z is iterated, d -> 2*Z*d + d^2 + dc, and its iterate is
// z = Z + d. The escape and bound tests are the Mandelbrot kernel's: the
// bound after `bound` steps, the escape test lagging one step on the
// squared modulus of the iterate the last step came from.
//
// Rebasing: where |Z_m + d| < |d|, or where the reference ends, the pixel
// goes back to the reference's start with d = z (Z_0 = 0), which keeps d
// small against Z and needs no second reference.
//
// Real is double, or FloatExp where the differences lie below a double's
// range. Every operation is written out in a fixed order, so a pixel's steps
// are the same bits on every machine.
#pragma once

#include <cstdint>

#include "deep/float_exp.h"
#include "deep/reference_orbit.h"

namespace zentrovia::deep {

inline double Twice(double x) { return x + x; }
inline double AsDouble(double x) { return x; }
inline double AsReal(double x, double) { return x; }
inline FloatExp AsReal(double x, FloatExp) { return FromDouble(x); }
inline bool SmallerSquare(double a, double b) { return a < b; }
inline bool SmallerSquare(FloatExp a, FloatExp b) { return MagnitudeLess(a, b); }
inline double AsDouble(FloatExp x) { return ToDouble(x); }

// Where |z|^2 in doubles lies this close to 4, the escape test is decided
// from the reference's and the difference's parts apart (at c = -2 the orbit
// runs along the radius itself).
inline constexpr double kCloseBelow = 4.0 - 0x1p-30;
inline constexpr double kCloseAbove = 4.0 + 0x1p-30;

// The steps pixel (dcx, dcy) takes; the orbit's points from Z_0 to
// Z_last.
template <class Real>
uint64_t PerturbedSteps(const OrbitPoint* orbit, uint64_t last, Real dcx, Real dcy,
                        uint64_t bound) {
  Real dr{}, di{};
  uint64_t m = 0;
  double modulus = 0.0;  // |z|^2 of the iterate the last step came from
  uint64_t n = 0;
  for (; n < bound && 4.0 > modulus; ++n) {
    const Real zr = AsReal(orbit[m].re, dr) + dr;
    const Real zi = AsReal(orbit[m].im, di) + di;
    const double xr = AsDouble(zr);
    const double xi = AsDouble(zi);
    const double sx = xr * xr;
    const double sy = xi * xi;
    modulus = sx + sy;
    if (modulus > kCloseBelow && modulus < kCloseAbove) {
      // Too close to the radius for z's double: |Z + d|^2 - 4 from its
      // parts, the difference's share at its own scale.
      const double Zr = orbit[m].re, Zi = orbit[m].im;
      const double far = (Zr * Zr + Zi * Zi) - 4.0;
      const Real near = Twice(AsReal(Zr, dr) * dr + AsReal(Zi, di) * di) + (dr * dr + di * di);
      const double excess = AsDouble(AsReal(far, dr) + near);
      modulus = excess < 0.0 ? 0.0 : 4.0;
    }
    if (m == last || SmallerSquare(zr * zr + zi * zi, dr * dr + di * di)) {
      dr = zr;
      di = zi;
      m = 0;
    }
    const Real Zr = AsReal(orbit[m].re, dr);
    const Real Zi = AsReal(orbit[m].im, di);
    const Real nr = Twice(Zr * dr - Zi * di) + (dr * dr - di * di) + dcx;
    const Real ni = Twice(Zr * di + Zi * dr + dr * di) + dcy;
    dr = nr;
    di = ni;
    ++m;
  }
  return n;
}

}  // namespace zentrovia::deep
