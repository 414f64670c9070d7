// A deep picture of the Mandelbrot page: its view, grid and reference orbit,
// set up once, and its pixels computed by perturbation or, plainly, each
// pixel's own orbit in MPFR.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "deep/deep_course.h"
#include "deep/deep_view.h"
#include "deep/reference_orbit.h"
#include "reference/toolkit.h"

namespace zentrovia::deep {

// A reference point given with the picture (a film's target, shared by its
// frames), instead of the view's centre: its exact coordinates and the
// precision its orbit is computed at.
struct DeepReference {
  ExactReal x, y;
  mpfr_prec_t precision = 0;
};

// Reference orbits kept for the pictures that follow: a film's frames share
// their target's. Computes an orbit only where none kept serves.
class OrbitCache {
 public:
  // The orbit of (x, y) at their precision for up to maxSteps steps;
  // `computed` tells whether it was computed now.
  std::shared_ptr<const ReferenceOrbit> Get(mpfr_srcptr x, mpfr_srcptr y, uint64_t maxSteps,
                                            bool& computed);

 private:
  std::shared_ptr<const ReferenceOrbit> orbit_;
  std::string key_;  // the point and precision of orbit_
  uint64_t maxSteps_ = 0;
};

enum class DeepMethod {
  kPerturbation,
  kPlain,  // every pixel's own orbit in MPFR at the working precision
};

class DeepPicture {
 public:
  // `plainExtraBits`: for kPlain, bits beyond the working precision.
  // `reference`: the reference point, where not the view's centre; `cache`:
  // where the reference orbit may come from and be kept.
  DeepPicture(const DeepView& view, uint32_t adder, DeepMethod method,
              mpfr_prec_t plainExtraBits = 0, const DeepReference* reference = nullptr,
              OrbitCache* cache = nullptr);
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
  const ReferenceOrbit& orbit() const { return *orbit_; }
  // Whether this picture computed its orbit (rather than taking a kept one).
  bool orbitComputed() const { return orbitComputed_; }
  bool wideDifferences() const { return floatExp_; }
  const DeepView& view() const { return view_; }

 private:
  DeepView view_;
  DeepCourse course_;
  DeepMethod method_;
  mpfr_prec_t plainPrecision_ = 0;
  DeepGrid grid_;
  std::shared_ptr<const ReferenceOrbit> orbit_;
  bool orbitComputed_ = false;
  uint64_t last_ = 0;  // the orbit's last point this picture's pixels use
  bool floatExp_ = false;  // the differences need FloatExp
  // Otherwise each column's and row's difference as a double, for the
  // vector lanes.
  std::vector<double> columnDelta_, rowDelta_;
  struct Axes;
  std::unique_ptr<Axes> axes_;  // for kPlain: the exact points
};

}  // namespace zentrovia::deep
