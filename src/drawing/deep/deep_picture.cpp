/*
 * Sets up a deep Mandelbrot picture once, then draws its rows on the worker pool. The constructor
 * picks the reference point (the view's centre or a given one) and builds the per-column and
 * per-row differences. It then either gets the reference orbit, from an OrbitCache where one is
 * given, or, for the plain method, prepares exact axes. DrawRows splits a band's columns among
 * workers through a shared atomic counter, and the course turns each pixel's step count into a
 * colour.
 */
#include "deep/deep_picture.h"

#include <algorithm>
#include <atomic>

#include "deep/perturbation.h"
#include "deep/plain_deep.h"
#include "deep/vector/perturb_lanes.h"
#include "system/worker_pool.h"

namespace zentrovia::deep {

namespace {

// Below pixel steps of 2^-450 the differences and their squares (in the
// rebasing test) may leave a double's range: FloatExp then.
constexpr long kDoubleStepExponent = -450;

}  // namespace

// Rows run from y1 down to y0, so row 0 is the top of the picture.
struct DeepPicture::Axes {
  explicit Axes(const DeepView& view)
      : columns(view.x0, view.x1, view.width), rows(view.y1, view.y0, view.height) {}
  GridAxis columns;
  GridAxis rows;
};

std::shared_ptr<const ReferenceOrbit> OrbitCache::Get(mpfr_srcptr x, mpfr_srcptr y,
                                                      uint64_t maxSteps, bool& computed) {
  // The key holds the precision and both coordinates in exact hexadecimal float text, so only the
  // same point at the same precision matches.
  char* text = nullptr;
  mpfr_asprintf(&text, "%ld %Ra %Ra", static_cast<long>(mpfr_get_prec(x)), x, y);
  std::string key(text);
  mpfr_free_str(text);
  // An orbit computed for more steps holds the shorter one as its start.
  computed = !orbit_ || key != key_ || maxSteps > maxSteps_;
  if (computed) {
    orbit_ = std::make_shared<const ReferenceOrbit>(ComputeReferenceOrbit(x, y, maxSteps));
    key_ = std::move(key);
    maxSteps_ = maxSteps;
  }
  return orbit_;
}

DeepPicture::DeepPicture(const DeepView& view, uint32_t adder, DeepMethod method,
                         mpfr_prec_t plainExtraBits, const DeepReference* reference,
                         OrbitCache* cache)
    : view_(view), course_(adder), method_(method) {
  mpfr_prec_t precision = WorkingPrecision(view);
  if (reference) precision = std::max(precision, reference->precision);
  MpfrValue rx(precision), ry(precision);
  if (reference) {
    RoundedValue(reference->x, rx.get());
    RoundedValue(reference->y, ry.get());
  } else {
    ViewCentre(view, rx.get(), ry.get());
  }
  MakeDeepGrid(view, rx.get(), ry.get(), grid_);
  // Pixel steps below 2^-450 switch every difference to FloatExp; otherwise the doubles in
  // columnDelta_ and rowDelta_ are used.
  floatExp_ = grid_.stepExponent < kDoubleStepExponent;
  if (method == DeepMethod::kPlain) {
    plainPrecision_ = precision + plainExtraBits;
    axes_ = std::make_unique<Axes>(view);
    // The plain method needs no orbit; an empty one keeps orbit() valid.
    orbit_ = std::make_shared<const ReferenceOrbit>();  // none needed
  } else {
    if (cache) {
      orbit_ = cache->Get(rx.get(), ry.get(), course_.bound(), orbitComputed_);
    } else {
      orbit_ = std::make_shared<const ReferenceOrbit>(
          ComputeReferenceOrbit(rx.get(), ry.get(), course_.bound()));
      orbitComputed_ = true;
    }
    // A kept orbit may run further than this picture's bound: its start is
    // the orbit this picture would compute (at least Z_0 and Z_1).
    last_ = std::min<uint64_t>(orbit_->points.size() - 1, std::max<uint64_t>(course_.bound(), 1));
    if (!floatExp_) {
      for (const FloatExp& delta : grid_.columnDelta) columnDelta_.push_back(ToDouble(delta));
      for (const FloatExp& delta : grid_.rowDelta) rowDelta_.push_back(ToDouble(delta));
    }
  }
}

DeepPicture::~DeepPicture() = default;

uint64_t DeepPicture::Steps(uint32_t column, uint32_t row) const {
  if (method_ == DeepMethod::kPlain) {
    MpfrValue cx(plainPrecision_), cy(plainPrecision_);
    axes_->columns.Point(column, cx.get());
    axes_->rows.Point(row, cy.get());
    return PlainSteps(cx.get(), cy.get(), course_.bound(), plainPrecision_);
  }
  const uint64_t last = last_;
  const FloatExp dcx = grid_.columnDelta[column];
  const FloatExp dcy = grid_.rowDelta[row];
  if (floatExp_) return PerturbedSteps<FloatExp>(orbit_->points.data(), last, dcx, dcy, course_.bound());
  return PerturbedSteps<double>(orbit_->points.data(), last, ToDouble(dcx), ToDouble(dcy),
                                course_.bound());
}

namespace {

// Shared by every worker of one DrawRows: nextColumn hands out columns, and steps collects each
// worker's total.
struct RowsRun {
  const DeepPicture* picture;
  const PixelSurface* surface;
  uint32_t firstRow;
  uint32_t rows;
  const PerturbColumns* lanes;  // set where the lanes draw
  std::atomic<uint32_t> nextColumn{0};
  std::atomic<uint64_t> steps{0};
};

// A lane's pixel is done: its colour into the surface.
void LanePixelDone(void* arg, uint32_t column, uint32_t row, uint64_t steps) {
  auto& run = *static_cast<RowsRun*>(arg);
  // Rows arrive as picture rows and become band rows; 0xFF000000 is added to the colour index, as
  // DrawColumns does.
  run.surface->SetPixel(column, row - run.firstRow, 0xFF000000u + run.picture->Index(steps));
}

void DrawColumnsInLanes(void* arg, unsigned) {
  auto& run = *static_cast<RowsRun*>(arg);
  // Each worker takes its own copy of the task, but every copy points at the same nextColumn, so
  // the columns are split among the workers.
  PerturbColumns task = *run.lanes;
  task.arg = &run;
  task.done = LanePixelDone;
  run.steps.fetch_add(PerturbColumnsInLanes(task), std::memory_order_relaxed);
}

void DrawColumns(void* arg, unsigned) {
  auto& run = *static_cast<RowsRun*>(arg);
  const uint32_t width = run.picture->view().width;
  uint64_t steps = 0;
  for (;;) {
    // Each column is claimed once across all workers, and the worker that claims it draws all of
    // the band's rows in that column.
    const uint32_t column = run.nextColumn.fetch_add(1, std::memory_order_relaxed);
    if (column >= width) break;
    for (uint32_t h = 0; h < run.rows; ++h) {
      const uint64_t n = run.picture->Steps(column, run.firstRow + h);
      steps += n;
      run.surface->SetPixel(column, h, 0xFF000000u + run.picture->Index(n));
    }
  }
  run.steps.fetch_add(steps, std::memory_order_relaxed);
}

}  // namespace

uint64_t DeepPicture::DrawRows(const PixelSurface& surface, uint32_t firstRow,
                               uint32_t rows) const {
  // lanes stays null unless the vector lanes draw.
  RowsRun run{this, &surface, firstRow, rows, nullptr};
  // Only perturbation with double differences uses the vector lanes; the plain method and FloatExp
  // differences go a pixel at a time through Steps.
  if (method_ == DeepMethod::kPerturbation && !floatExp_) {
    PerturbColumns lanes;
    lanes.orbit = orbit_->points.data();
    lanes.last = last_;
    lanes.bound = course_.bound();
    lanes.columnDelta = columnDelta_.data();
    lanes.rowDelta = rowDelta_.data();
    lanes.width = view_.width;
    lanes.firstRow = firstRow;
    lanes.rows = rows;
    lanes.nextColumn = &run.nextColumn;
    run.lanes = &lanes;
    fast::WorkerPool::Instance().Run(DrawColumnsInLanes, &run);
  } else {
    fast::WorkerPool::Instance().Run(DrawColumns, &run);
  }
  return run.steps.load();
}

}  // namespace zentrovia::deep
