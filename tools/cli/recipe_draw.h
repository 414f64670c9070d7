// Draws a recipe's picture, or rows of it, in bands: with the double engines
// (fast, or the plain reference kernels with --scalar), or, for a deep
// recipe, with the deep engine (perturbation, or each pixel's own orbit in
// MPFR with --scalar).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "common/deep_fields.h"
#include "deep/deep_picture.h"
#include "offscreen/band_frame.h"
#include "png/recipe.h"

namespace zentrovia {

// What a deep draw adds to --stats.
struct DeepDrawInfo {
  uint64_t referenceSteps = 0;
  double referenceSeconds = 0.0;
  long precisionBits = 0;
};

class RecipeDrawer {
 public:
  // Stores the recipe's fields as its draw command does; a deep recipe's
  // reference orbit is computed here, once for every band and part drawn.
  RecipeDrawer(const Recipe& recipe, bool scalar);
  ~RecipeDrawer();

  // Rows fromRow .. toRow-1, bandRows at a time.
  DrawStats Draw(uint32_t bandRows, BandSink& sink, uint32_t fromRow, uint32_t toRow);

  bool deep() const { return picture_ != nullptr; }
  DeepDrawInfo deepInfo() const;
  // A double Mandelbrot draw whose grid gives two columns or two rows the
  // same point: the deep option would draw it.
  bool GridCollapses() const;

 private:
  const Recipe& recipe_;
  bool scalar_;
  std::unique_ptr<deep::DeepPicture> picture_;
};

// The note for a collapsed grid, on stderr (once per process).
void NoteCollapsedGrid();

}  // namespace zentrovia
