// A deep view's grid: the exact point of every column and row, the working
// precision, and the reference point.
//
// Pixel (i, h) of a W x H picture is c = (X0 + i*(X1 - X0)/W,
// Y1 - h*(Y1 - Y0)/H), computed exactly from the field values and rounded
// once. Column 0 lies at X0 and row 0 at Y1, as in the double picture.
#pragma once

#include <mpfr.h>

#include <climits>
#include <cstdint>
#include <vector>

#include "deep/exact_real.h"
#include "deep/float_exp.h"
#include "deep/mpfr_value.h"

namespace zentrovia::deep {

struct DeepView {
  ExactReal x0, x1, y0, y1;
  uint32_t width = 0;
  uint32_t height = 0;
};

// Bits that keep neighbouring pixels apart, with 64 to spare: the view's
// largest coordinate over its smallest non-zero pixel step, in bits, plus
// 64 (at least 64).
mpfr_prec_t WorkingPrecision(const DeepView& view);

// The points start + k*(end - start)/count for k = 0 .. count-1, exactly.
class GridAxis {
 public:
  GridAxis(const ExactReal& start, const ExactReal& end, uint32_t count);
  // Point k, rounded once to out's precision.
  void Point(uint32_t k, mpfr_ptr out) const;
  // (start + end) / 2, rounded once to out's precision.
  void Middle(mpfr_ptr out) const;
  // floor(log2) of the largest |start|, |end| and of the step |end -
  // start| / count (a very small number for zero).
  static constexpr long kNoExponent = LONG_MIN / 4;
  long LargestExponent() const { return largest_; }
  long StepExponent() const { return step_; }

 private:
  uint32_t count_;
  // Over a common denominator d = count * 10^t * 2^s: point k is
  // (base + k * span) / d.
  MpzValue base_;         // start * d
  MpzValue span_;         // (end - start) * d / count
  MpzValue denominator_;  // d
  long largest_ = 0;
  long step_ = 0;
};

// The grid of a picture: each column's and row's difference from the
// reference point, from points rounded to the working precision.
struct DeepGrid {
  mpfr_prec_t precision = 0;
  // floor(log2) of the smaller non-zero pixel step (0 where both are zero).
  long stepExponent = 0;
  std::vector<FloatExp> columnDelta;  // per column: cx - reference x
  std::vector<FloatExp> rowDelta;     // per row: cy - reference y
};

// Fills `grid` for `view` around the reference point (rx, ry), which must
// have the working precision.
void MakeDeepGrid(const DeepView& view, mpfr_srcptr rx, mpfr_srcptr ry, DeepGrid& grid);

// The view's centre, ((X0 + X1)/2, (Y0 + Y1)/2), rounded to `precision`.
void ViewCentre(const DeepView& view, mpfr_ptr x, mpfr_ptr y);

// A field value rounded once to out's precision.
void RoundedValue(const ExactReal& value, mpfr_ptr out);

// A difference as a FloatExp, rounded to nearest.
FloatExp ToFloatExp(mpfr_srcptr value);

}  // namespace zentrovia::deep
