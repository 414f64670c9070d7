// The plain deep implementation: every pixel's own orbit iterated in MPFR.
// Slow; the reference that the perturbation engine is measured against, and
// what `--scalar --deep` draws.
#pragma once

#include <mpfr.h>

#include <cstdint>

namespace zentrovia::deep {

// Steps of the orbit of (cx, cy) under the Mandelbrot kernel's tests (the
// bound after `bound` steps, the lagging escape test), iterated at
// `precision` bits.
uint64_t PlainSteps(mpfr_srcptr cx, mpfr_srcptr cy, uint64_t bound, mpfr_prec_t precision);

}  // namespace zentrovia::deep
