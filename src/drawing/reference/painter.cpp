/*
 * Runs a page's draw in four stages. It sets up DrawParams, builds the pixel grid, and then has
 * the batch engine compute and write at most ColumnBatch columns at a time. At every batch
 * boundary it releases the picture and pumps events. KernelValueReader reads the kernel inputs
 * again for each batch, because a pump may change DrawParams. The painter keeps mxx, mxy, mxc and
 * running statistics across draws.
 */
#include "reference/painter.h"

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
  // Draw runs after the texts are stored, so StartDraw overwrites whatever the page fixes itself.
  Draw(kind);
}

// For Mandelbrot and dragon the bound becomes the colour count, replacing any stored iterLimit.
// Julia keeps its N field, and only Julia and dragon get a fixed viewport.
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

DrawGrid MakeDrawGrid(FractalKind kind, uint32_t width, uint32_t height, uint32_t columns,
                      uint32_t rows) {
  DrawGrid grid;
  // The steps use the full measured size, so a draw clipped to a smaller surface keeps the same
  // pixel positions. For example, xmin -2, xmax 1.2 and width 500 give dx = 0.0064.
  grid.dx = (DrawParams.xmax - DrawParams.xmin) / static_cast<double>(width);
  grid.dy = (DrawParams.ymax - DrawParams.ymin) / static_cast<double>(height);
  if (kind == FractalKind::Mandelbrot) {
    grid.columnX.resize(columns);
    double x = DrawParams.xmin;
    for (uint32_t c = 0; c < columns; ++c) {
      grid.columnX[c] = x;
      x = x + grid.dx;
    }
    grid.rowY.resize(rows);
    if (rows > 0) grid.rowY[0] = DrawParams.ymax;
    for (uint32_t k = 1; k < rows; ++k) grid.rowY[k] = grid.rowY[k - 1] - grid.dy;
  }
  return grid;
}

KernelValues KernelValueReader::Read(FractalKind kind, uint32_t mxc) {
  KernelValues v;
  v.adder = DrawParams.adder;
  v.iterLimit = DrawParams.iterLimit;
  v.mxc = mxc;
  // StepCapFor may follow the sum step by step for up to kLongestExactBound steps, so it is rerun
  // only when one of its four inputs changes.
  if (!valid_ || kind != kind_ || v.adder != adder_ || v.iterLimit != iterLimit_ || mxc != mxc_) {
    cap_ = StepCapFor(kind, v.adder, v.iterLimit, mxc);
    kind_ = kind;
    adder_ = v.adder;
    iterLimit_ = v.iterLimit;
    mxc_ = mxc;
    valid_ = true;
  }
  v.stepCap = cap_;
  v.p = DrawParams.p;
  v.q = DrawParams.q;
  v.xmin = DrawParams.xmin;
  v.ymax = DrawParams.ymax;
  return v;
}

void FractalPainter::Draw(FractalKind kind) {
  mxy_ = BitmapHeight(kind);
  mxx_ = BitmapWidth(kind);
  mxc_ = ColorCount(kind);
  // StartDraw runs even when nothing is drawn, so the page's viewport and bound are stored either
  // way.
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
  // The pixel steps follow the measured size, the tables only what is drawn.
  const DrawGrid grid = MakeDrawGrid(kind, mxx_, mxy_, ownWidth, ownHeight);
  std::vector<uint32_t> indices(static_cast<std::size_t>(ColumnBatch) * ownHeight);
  KernelValueReader values;

  uint32_t i = 0;
  for (;;) {
    // Columns i .. end-1 form the rest of the current batch. Nothing that
    // they read can change before the next pump.
    const uint32_t batchEnd = (i / ColumnBatch + 1) * ColumnBatch;
    // A pump that runs a nested draw can change mxx_, and max(mxx_, i + 1) keeps end past i so the
    // loop advances. With mxx 100, the batches are 0-40, 40-80 and 80-100.
    const uint32_t end = std::min(batchEnd, std::max(mxx_, i + 1));
    // rows and computeEnd stay within the size mapped at the start, and a batch never crosses a
    // multiple of ColumnBatch. This keeps indices and the tables large enough.
    const uint32_t rows = std::min(mxy_, ownHeight);
    const uint32_t computeEnd = std::min(end, ownWidth);

    if (i < computeEnd && rows > 0) {
      BatchJob job;
      job.kind = kind;
      job.firstColumn = i;
      job.columns = computeEnd - i;
      job.rows = rows;
      job.values = values.Read(kind, mxc_);
      job.dx = grid.dx;
      job.dy = grid.dy;
      job.cx = grid.columnX.empty() ? nullptr : grid.columnX.data() + i;
      // The row table starts at row 0 because the job's firstRow stays 0.
      job.rowTable = grid.rowY.empty() ? nullptr : grid.rowY.data();

      job.surface = &surface;  // the engine writes the pixels

      stats_.steps = AddSteps(stats_.steps, engine_(job, indices.data()));
      stats_.pixels += static_cast<uint64_t>(job.columns) * rows;
    }
    i = end;

    if (i % ColumnBatch == 0) {
      picture->Unmap();
      ++stats_.pumps;
      pump_.ProcessMessages();
      // On a failed remapping the picture is already unmapped, so the draw just returns.
      if (!picture->Map(surface)) return;
      ++stats_.maps;
    }
    // A stop request set during the pump is seen here, ending the draw at this batch boundary.
    if (i >= mxx_ || DrawParams.abortDraw) break;
  }
  picture->Unmap();
}

}  // namespace zentrovia
