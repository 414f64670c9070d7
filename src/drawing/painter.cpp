#include "painter.h"

#include <algorithm>
#include <vector>

namespace zentrovia {
namespace {

struct Viewport {
  double xmin, xmax, ymin, ymax;
};
constexpr Viewport kJuliaViewport{-1.8, 1.8, -1.2, 1.2};
constexpr Viewport kDragonViewport{-0.4, 1.4, -0.8, 0.8};

void StoreViewport(const Viewport& v) {
  DrawParams.xmin = v.xmin;
  DrawParams.xmax = v.xmax;
  DrawParams.ymin = v.ymin;
  DrawParams.ymax = v.ymax;
}

// The step cap depends only on kind, adder, iterLimit and mxc; remember the
// last answer, since these rarely change within a draw.
class StepCapCache {
 public:
  uint32_t Get(FractalKind kind, uint32_t adder, uint32_t iterLimit, uint32_t mxc) {
    if (!valid_ || adder != adder_ || iterLimit != iterLimit_ || mxc != mxc_) {
      cap_ = StepCapFor(kind, adder, iterLimit, mxc);
      adder_ = adder;
      iterLimit_ = iterLimit;
      mxc_ = mxc;
      valid_ = true;
    }
    return cap_;
  }

 private:
  bool valid_ = false;
  uint32_t adder_ = 0, iterLimit_ = 0, mxc_ = 0, cap_ = 0;
};

}  // namespace

FractalPainter::FractalPainter(std::array<Picture*, kFractalKinds> pictures, EventPump& pump)
    : pictures_(pictures), pump_(pump) {}

Picture* FractalPainter::PictureOf(FractalKind kind) const {
  const auto k = static_cast<uint32_t>(kind);
  return k < kFractalKinds ? pictures_[k] : nullptr;
}

uint32_t FractalPainter::BitmapWidth(FractalKind kind) const {
  const Picture* picture = PictureOf(kind);
  return picture ? picture->Width() : 0;
}

uint32_t FractalPainter::BitmapHeight(FractalKind kind) const {
  const Picture* picture = PictureOf(kind);
  return picture ? picture->Height() : 0;
}

uint32_t FractalPainter::ColorCount(FractalKind) const { return kColorCount; }

void FractalPainter::RunDrawCommand(FractalKind kind, std::span<const std::u16string_view> texts) {
  StoreFields(PageOf(kind), texts);
  Draw(kind);
}

void StartDraw(FractalKind kind, uint32_t mxc) {
  DrawParams.abortDraw = false;
  switch (kind) {
    case FractalKind::Mandelbrot:
      DrawParams.iterLimit = mxc;
      break;
    case FractalKind::Julia:
      StoreViewport(kJuliaViewport);
      break;
    case FractalKind::Dragon:
      StoreViewport(kDragonViewport);
      DrawParams.iterLimit = mxc;
      break;
  }
}

void FractalPainter::Draw(FractalKind kind) {
  mxy_ = BitmapHeight(kind);
  mxx_ = BitmapWidth(kind);
  mxc_ = ColorCount(kind);
  StartDraw(kind, mxc_);

  Picture* picture = PictureOf(kind);
  // An empty picture has nothing to draw (and would make the pixel steps infinite).
  if (picture == nullptr || mxx_ == 0 || mxy_ == 0) return;

  PixelSurface surface;
  if (!picture->Map(surface)) return;
  ++stats_.maps;

  // The draw's own values, fixed from here on. Its picture's size is the
  // column and row count it measured; it never computes or writes beyond it,
  // whatever a nested draw of another page leaves in mxx and mxy.
  const uint32_t ownWidth = std::min(mxx_, surface.width);
  const uint32_t ownHeight = std::min(mxy_, surface.height);
  if (ownWidth == 0 || ownHeight == 0) {
    picture->Unmap();
    return;
  }
  const double dx = (DrawParams.xmax - DrawParams.xmin) / static_cast<double>(mxx_);
  const double dy = (DrawParams.ymax - DrawParams.ymin) / static_cast<double>(mxy_);

  std::vector<double> rowTable;
  double cx = 0.0;
  if (kind == FractalKind::Mandelbrot) {
    // Ordinates and abscissas are built by repeated subtraction and addition.
    rowTable.resize(ownHeight);
    rowTable[0] = DrawParams.ymax;
    for (uint32_t k = 1; k < ownHeight; ++k) rowTable[k] = rowTable[k - 1] - dy;
    cx = DrawParams.xmin;
  }
  std::array<double, ColumnBatch> batchCx{};
  std::vector<uint32_t> indices(static_cast<std::size_t>(ColumnBatch) * ownHeight);
  StepCapCache stepCap;

  uint32_t i = 0;
  for (;;) {
    // Columns i .. end-1 form the rest of the current batch. Nothing that
    // they read can change before the next pump.
    const uint32_t batchEnd = (i / ColumnBatch + 1) * ColumnBatch;
    const uint32_t end = std::min(batchEnd, std::max(mxx_, i + 1));
    const uint32_t rows = std::min(mxy_, ownHeight);
    const uint32_t computeEnd = std::min(end, ownWidth);

    if (kind == FractalKind::Mandelbrot) {
      for (uint32_t c = i; c < end; ++c) {
        batchCx[c - i] = cx;
        cx = cx + dx;
      }
    }
    if (i < computeEnd && rows > 0) {
      BatchJob job;
      job.kind = kind;
      job.firstColumn = i;
      job.columns = computeEnd - i;
      job.rows = rows;
      job.values.adder = DrawParams.adder;
      job.values.iterLimit = DrawParams.iterLimit;
      job.values.mxc = mxc_;
      job.values.stepCap = stepCap.Get(kind, DrawParams.adder, DrawParams.iterLimit, mxc_);
      job.values.p = DrawParams.p;
      job.values.q = DrawParams.q;
      job.values.xmin = DrawParams.xmin;
      job.values.ymax = DrawParams.ymax;
      job.dx = dx;
      job.dy = dy;
      job.cx = batchCx.data();
      job.rowTable = rowTable.data();

      job.surface = &surface;  // the engine writes the pixels

      stats_.steps += engine_(job, indices.data());
      stats_.pixels += static_cast<uint64_t>(job.columns) * rows;
    }
    i = end;

    if (i % ColumnBatch == 0) {
      picture->Unmap();
      ++stats_.pumps;
      pump_.ProcessMessages();
      if (!picture->Map(surface)) return;
      ++stats_.maps;
    }
    if (i >= mxx_ || DrawParams.abortDraw) break;
  }
  picture->Unmap();
}

}  // namespace zentrovia
