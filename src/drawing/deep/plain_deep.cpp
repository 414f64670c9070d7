/*
 * Iterates z -> z^2 + c for one point wholly in MPFR at a fixed precision. The escape test lags
 * one step, reading the modulus of the iterate before the last step.
 */
#include "deep/plain_deep.h"

#include "deep/mpfr_value.h"

namespace zentrovia::deep {

uint64_t PlainSteps(mpfr_srcptr cx, mpfr_srcptr cy, uint64_t bound, mpfr_prec_t precision) {
  MpfrValue zr(precision), zi(precision), sx(precision), sy(precision), modulus(precision);
  mpfr_set_zero(zr.get(), 1);
  mpfr_set_zero(zi.get(), 1);
  mpfr_set_zero(modulus.get(), 1);
  uint64_t n = 0;
  for (; n < bound && mpfr_cmp_ui(modulus.get(), 4) < 0; ++n) {
    mpfr_sqr(sx.get(), zr.get(), MPFR_RNDN);
    mpfr_sqr(sy.get(), zi.get(), MPFR_RNDN);
    mpfr_add(modulus.get(), sx.get(), sy.get(), MPFR_RNDN);
    // zi is updated first, from the old zr; zr is then built from sx and sy, the old squares, so
    // no copy of the old z is needed.
    mpfr_mul(zi.get(), zi.get(), zr.get(), MPFR_RNDN);
    mpfr_mul_2ui(zi.get(), zi.get(), 1, MPFR_RNDN);
    mpfr_add(zi.get(), zi.get(), cy, MPFR_RNDN);
    mpfr_sub(zr.get(), sx.get(), sy.get(), MPFR_RNDN);
    mpfr_add(zr.get(), zr.get(), cx, MPFR_RNDN);
  }
  return n;
}

}  // namespace zentrovia::deep
