#include "deep/reference_orbit.h"

#include <algorithm>
#include <chrono>

#include "deep/mpfr_value.h"

namespace zentrovia::deep {

namespace {
// |Z|^2 beyond which the reference ends: far past the pixels' radius of 2.
constexpr double kReferenceEscape = 1e10;
}  // namespace

ReferenceOrbit ComputeReferenceOrbit(mpfr_srcptr cx, mpfr_srcptr cy, uint64_t maxSteps) {
  const auto start = std::chrono::steady_clock::now();
  const mpfr_prec_t precision = std::max(mpfr_get_prec(cx), mpfr_get_prec(cy));
  MpfrValue zr(precision), zi(precision), sx(precision), sy(precision), modulus(53);
  mpfr_set_zero(zr.get(), 1);
  mpfr_set_zero(zi.get(), 1);
  ReferenceOrbit orbit;
  maxSteps = std::max<uint64_t>(maxSteps, 1);
  // Room for the longest orbit at once: its pages are brought in only as
  // the orbit fills them, and a growing vector would hold two copies.
  orbit.points.reserve(maxSteps + 1);
  orbit.points.push_back({0.0, 0.0});
  bool escaped = false;
  for (uint64_t n = 0; n < maxSteps; ++n) {
    mpfr_sqr(sx.get(), zr.get(), MPFR_RNDN);
    mpfr_sqr(sy.get(), zi.get(), MPFR_RNDN);
    // The reference runs on past the escape radius, while its iterates
    // stay small enough for a pixel near it to follow: a pixel that rebased
    // to its start wherever the reference escaped would carry its whole
    // iterate in the difference and lose its own point beside it.
    if (n > 0) {
      mpfr_add(modulus.get(), sx.get(), sy.get(), MPFR_RNDN);
      escaped = !(mpfr_cmp_d(modulus.get(), kReferenceEscape) < 0);
    }
    mpfr_mul(zi.get(), zi.get(), zr.get(), MPFR_RNDN);
    mpfr_mul_2ui(zi.get(), zi.get(), 1, MPFR_RNDN);
    mpfr_add(zi.get(), zi.get(), cy, MPFR_RNDN);
    mpfr_sub(zr.get(), sx.get(), sy.get(), MPFR_RNDN);
    mpfr_add(zr.get(), zr.get(), cx, MPFR_RNDN);
    orbit.points.push_back({mpfr_get_d(zr.get(), MPFR_RNDN), mpfr_get_d(zi.get(), MPFR_RNDN)});
    if (escaped) break;
  }
  orbit.seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return orbit;
}

}  // namespace zentrovia::deep
