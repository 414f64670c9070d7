/*
 * Turns a deep view's exact field values into pixel coordinates that are each rounded once.
 * GridAxis puts an axis's start and end over one integer denominator, so any point start +
 * k*(end-start)/count is an integer ratio that MPFR divides only once. WorkingPrecision uses each
 * axis's largest and step exponents to size the precision. ViewCentre and RoundedValue reuse
 * GridAxis with a count of 1. MakeDeepGrid rounds every column and row point at the reference's
 * precision and keeps its difference from the reference as a FloatExp.
 */
#include "deep/deep_view.h"

#include <algorithm>
#include <climits>

namespace zentrovia::deep {

namespace {

// floor(log2 |n / d|) of integers, n != 0: from their values rounded to 64
// bits (the result may be one too large where rounding reaches a power of
// two; it is the same on every machine all the same).
long LogTwo(mpz_srcptr n, mpz_srcptr d) {
  MpfrValue a(64), b(64);
  mpfr_set_z(a.get(), n, MPFR_RNDN);
  mpfr_set_z(b.get(), d, MPFR_RNDN);
  mpfr_div(a.get(), a.get(), b.get(), MPFR_RNDN);
  return mpfr_get_exp(a.get()) - 1;
}

// An integer exactly, as an MPFR number of just enough bits.
void SetExact(mpfr_ptr out, mpz_srcptr n) {
  const size_t bits = mpz_sizeinbase(n, 2);
  // MPFR needs at least MPFR_PREC_MIN bits. With as many bits as the integer has, it is stored
  // exactly (mpz_sizeinbase gives 1 for zero).
  mpfr_set_prec(out, static_cast<mpfr_prec_t>(std::max<size_t>(bits, MPFR_PREC_MIN)));
  mpfr_set_z(out, n, MPFR_RNDN);
}

constexpr long kNoExponent = GridAxis::kNoExponent;

}  // namespace

GridAxis::GridAxis(const ExactReal& start, const ExactReal& end, uint32_t count) : count_(count) {
  // The larger power of each kind puts both ends over one denominator. Example: start 0.5 (5e-1),
  // end 1.25 (125e-2), count 3 give ten = 2, two = 0, a = 50, b = 125, d = 300, base = 150 and
  // span = 75. Point k is (150 + 75k)/300, which gives 0.5, 0.75 and 1.0.
  const uint64_t ten = std::max(TenPowerNeeded(start), TenPowerNeeded(end));
  const uint64_t two = std::max(TwoPowerNeeded(start), TwoPowerNeeded(end));
  MpzValue a, b;
  ExactScaled(start, ten, two, a.get());
  ExactScaled(end, ten, two, b.get());
  // d = count * 10^ten * 2^two
  mpz_ui_pow_ui(denominator_.get(), 10, ten);
  mpz_mul_2exp(denominator_.get(), denominator_.get(), two);
  MpzValue unscaled;  // 10^ten * 2^two
  mpz_set(unscaled.get(), denominator_.get());
  // A count of 0 is taken as 1, so the denominator is never zero.
  mpz_mul_ui(denominator_.get(), denominator_.get(), std::max<uint32_t>(count, 1));
  mpz_mul_ui(base_.get(), a.get(), std::max<uint32_t>(count, 1));
  // b - a over the unscaled denominator is end - start, which equals (end - start)*d/count, so
  // Point never divides by count.
  mpz_sub(span_.get(), b.get(), a.get());

  largest_ = kNoExponent;
  // Over the unscaled denominator these are |start| and |end| themselves. In the example, 50/100
  // gives -1 and 125/100 gives 0, so largest is 0.
  if (mpz_sgn(a.get()) != 0) largest_ = std::max(largest_, LogTwo(a.get(), unscaled.get()));
  if (mpz_sgn(b.get()) != 0) largest_ = std::max(largest_, LogTwo(b.get(), unscaled.get()));
  // span/d is the step (end-start)/count. In the example, 75/300 = 0.25 gives -2.
  step_ = mpz_sgn(span_.get()) != 0 ? LogTwo(span_.get(), denominator_.get()) : kNoExponent;
}

void GridAxis::Point(uint32_t k, mpfr_ptr out) const {
  MpzValue n;
  mpz_mul_ui(n.get(), span_.get(), k);
  mpz_add(n.get(), n.get(), base_.get());
  MpfrValue exactN(MPFR_PREC_MIN), exactD(MPFR_PREC_MIN);
  // Both integers are held exactly, so the division is the only rounding and lands at out's
  // precision.
  SetExact(exactN.get(), n.get());
  SetExact(exactD.get(), denominator_.get());
  mpfr_div(out, exactN.get(), exactD.get(), MPFR_RNDN);  // one rounding
}

void GridAxis::Middle(mpfr_ptr out) const {
  // (start + end) / 2 = (2 * base + count * span) / (2 * d)
  MpzValue n, d;
  // n = count*span + 2*base over 2d. The count is again at least 1, to match the factor in the
  // denominator.
  mpz_mul_ui(n.get(), span_.get(), std::max<uint32_t>(count_, 1));
  mpz_addmul_ui(n.get(), base_.get(), 2);
  mpz_mul_2exp(d.get(), denominator_.get(), 1);
  MpfrValue exactN(MPFR_PREC_MIN), exactD(MPFR_PREC_MIN);
  SetExact(exactN.get(), n.get());
  SetExact(exactD.get(), d.get());
  mpfr_div(out, exactN.get(), exactD.get(), MPFR_RNDN);
}

mpfr_prec_t WorkingPrecision(const DeepView& view) {
  const GridAxis columns(view.x0, view.x1, view.width);
  // Rows start at y1, so row 0 is the picture's top.
  const GridAxis rows(view.y1, view.y0, view.height);
  long bits = 0;
  for (const GridAxis* axis : {&columns, &rows}) {
    // An axis with a zero step adds no bits.
    if (axis->StepExponent() == kNoExponent) continue;
    const long largest = std::max(axis->LargestExponent(), axis->StepExponent());
    // This counts the bits from the largest exponent down to the step, both included. Largest 0
    // and step -2 give 3, so 67 bits in all.
    bits = std::max(bits, largest - axis->StepExponent() + 1);
  }
  // Room for the coordinates' own size where both steps are zero.
  return static_cast<mpfr_prec_t>(bits + 64);
}

void ViewCentre(const DeepView& view, mpfr_ptr x, mpfr_ptr y) {
  // With a count of 1 the middle is (start+end)/2. Taking y from y1 to y0 does not change it.
  GridAxis(view.x0, view.x1, 1).Middle(x);
  GridAxis(view.y1, view.y0, 1).Middle(y);
}

// Start equals end, so span is zero and point 0 is base/d, the value itself.
void RoundedValue(const ExactReal& value, mpfr_ptr out) { GridAxis(value, value, 1).Point(0, out); }

FloatExp ToFloatExp(mpfr_srcptr value) {
  // Zero gives a zero mantissa with exponent 0.
  if (mpfr_zero_p(value)) return {};
  long exponent = 0;
  const double mantissa = mpfr_get_d_2exp(&exponent, value, MPFR_RNDN);
  // mpfr_get_d_2exp may round up to 1.0: Normalized brings it back.
  return Normalized(mantissa, exponent);
}

void MakeDeepGrid(const DeepView& view, mpfr_srcptr rx, mpfr_srcptr ry, DeepGrid& grid) {
  grid.precision = mpfr_get_prec(rx);
  const GridAxis columns(view.x0, view.x1, view.width);
  const GridAxis rows(view.y1, view.y0, view.height);
  // Takes the smaller non-zero step of the two axes. LONG_MAX marks an axis without one, and 0 is
  // stored when neither has one.
  const long step = std::min(columns.StepExponent() == kNoExponent ? LONG_MAX : columns.StepExponent(),
                             rows.StepExponent() == kNoExponent ? LONG_MAX : rows.StepExponent());
  grid.stepExponent = step == LONG_MAX ? 0 : step;
  // Both temporaries take the reference's precision, so each point is rounded once to it before
  // the subtraction.
  MpfrValue point(grid.precision), difference(grid.precision);
  grid.columnDelta.resize(view.width);
  for (uint32_t i = 0; i < view.width; ++i) {
    columns.Point(i, point.get());
    // The difference is rounded at that precision, then to a double's 53 bits by ToFloatExp.
    mpfr_sub(difference.get(), point.get(), rx, MPFR_RNDN);
    grid.columnDelta[i] = ToFloatExp(difference.get());
  }
  grid.rowDelta.resize(view.height);
  for (uint32_t h = 0; h < view.height; ++h) {
    rows.Point(h, point.get());
    mpfr_sub(difference.get(), point.get(), ry, MPFR_RNDN);
    grid.rowDelta[h] = ToFloatExp(difference.get());
  }
}

}  // namespace zentrovia::deep
