// A deep picture of the Mandelbrot page: its view, grid and reference orbit,
// set up once, and its pixels computed by perturbation or, plainly, each
// pixel's own orbit in MPFR.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "deep/deep_course.h"
#include "deep/deep_view.h"
#include "deep/reference_orbit.h"
#include "reference/toolkit.h"

namespace zentrovia::deep {

enum class DeepMethod {
  kPerturbation,
  kPlain,  // every pixel's own orbit in MPFR at the working precision
};

class DeepPicture {
 public:
  // `plainExtraBits`: for kPlain, bits beyond the working precision.
  DeepPicture(const DeepView& view, uint32_t adder, DeepMethod method,
              mpfr_prec_t plainExtraBits = 0);
  ~DeepPicture();
  DeepPicture(const DeepPicture&) = delete;
  DeepPicture& operator=(const DeepPicture&) = delete;

  // The steps pixel (column, row) takes, and its colour index.
  uint64_t Steps(uint32_t column, uint32_t row) const;
  uint32_t Index(uint64_t steps) const { return course_.Index(steps); }

  // Draws rows firstRow .. firstRow+rows-1 into `surface` (row 0 being
  // firstRow) on the worker pool; returns the steps taken. Differences in
  // doubles run in vector lanes, the others a pixel at a time.
  uint64_t DrawRows(const PixelSurface& surface, uint32_t firstRow, uint32_t rows) const;

  mpfr_prec_t precision() const { return grid_.precision; }
  const ReferenceOrbit& orbit() const { return orbit_; }
  bool wideDifferences() const { return floatExp_; }
  const DeepView& view() const { return view_; }

 private:
  DeepView view_;
  DeepCourse course_;
  DeepMethod method_;
  mpfr_prec_t plainPrecision_ = 0;
  DeepGrid grid_;
  ReferenceOrbit orbit_;
  bool floatExp_ = false;  // the differences need FloatExp
  // Otherwise each column's and row's difference as a double, for the
  // vector lanes.
  std::vector<double> columnDelta_, rowDelta_;
  struct Axes;
  std::unique_ptr<Axes> axes_;  // for kPlain: the exact points
};

}  // namespace zentrovia::deep
