/*
 * Turns a recipe into drawn rows. The constructor stores the recipe's fields and, for a deep
 * recipe, builds a deep picture that shares reference orbits through a cache kept for the whole
 * process. Draw then sends bands either to the deep engine or to one of the double engines, chosen
 * by scalar_. deepInfo and GridCollapses read what the constructor set up.
 */
#include "cli/recipe_draw.h"

#include "common/deep_fields.h"

#include <cstdio>
#include <optional>
#include <vector>

#include "common/cli_types.h"
#include "deep/deep_bands.h"
#include "fast/fast_engine.h"
#include "reference/draw_commands.h"
#include "reference/draw_params.h"
#include "reference/kernels.h"
#include "reference/painter.h"

namespace zentrovia {

RecipeDrawer::RecipeDrawer(const Recipe& recipe, bool scalar) : recipe_(recipe), scalar_(scalar) {
  // The views point into recipe.texts and are needed only while StoreFields runs.
  const std::vector<std::u16string_view> texts(recipe.texts.begin(), recipe.texts.end());
  StoreFields(*recipe.page, texts);
  if (recipe.deep) {
    // A film's frames share their target's reference orbit, kept here from
    // one frame to the next.
    static deep::OrbitCache orbits;
    std::optional<deep::DeepReference> reference;
    // An empty reference text passes nullptr; a text that does not parse is refused as misuse
    // rather than ignored.
    if (!recipe.reference.empty()) {
      reference = ParseDeepReference(recipe.reference);
      if (!reference) throw UsageError{"bad deep reference " + Quoted(recipe.reference)};
    }
    // The draw command stored the adder with the window's conversion.
    picture_ = std::make_unique<deep::DeepPicture>(
        DeepViewOf(*recipe.page, recipe.texts, recipe.size), DrawParams.adder,
        scalar ? deep::DeepMethod::kPlain : deep::DeepMethod::kPerturbation, 0,
        reference ? &*reference : nullptr, &orbits);
  }
}

RecipeDrawer::~RecipeDrawer() = default;

DrawStats RecipeDrawer::Draw(uint32_t bandRows, BandSink& sink, uint32_t fromRow, uint32_t toRow) {
  if (picture_) return deep::DrawDeepInBands(*picture_, bandRows, sink, fromRow, toRow);
  // Both double engines draw from the fields the constructor stored.
  const BatchEngine engine = scalar_ ? ComputeBatchScalar : ComputeBatchFast;
  return DrawInBands(recipe_.page->kind, recipe_.size.width, recipe_.size.height, bandRows, engine,
                     sink, fromRow, toRow);
}

DeepDrawInfo RecipeDrawer::deepInfo() const {
  DeepDrawInfo info;
  if (!picture_) return info;
  // A reference orbit counts where it was computed, not where it was shared.
  const std::size_t points = picture_->orbit().points.size();
  if (picture_->orbitComputed()) {
    // A computed orbit of 1001 points counts 1000 steps; an empty one counts 0 instead of wrapping
    // below zero.
    info.referenceSteps = points > 0 ? points - 1 : 0;
    info.referenceSeconds = picture_->orbit().seconds;
  }
  info.precisionBits = static_cast<long>(picture_->precision());
  return info;
}

bool RecipeDrawer::GridCollapses() const {
  // Deep draws and kinds other than Mandelbrot are not checked and never report a collapse.
  if (picture_ || recipe_.page->kind != FractalKind::Mandelbrot) return false;
  // The fields are stored: the grid the draw will use.
  const uint32_t width = recipe_.size.width, height = recipe_.size.height;
  const DrawGrid grid = MakeDrawGrid(FractalKind::Mandelbrot, width, height, width, height);
  // A collapse is any neighbouring pair of columns with the same x, or of rows with the same y.
  for (std::size_t i = 1; i < grid.columnX.size(); ++i)
    if (grid.columnX[i] == grid.columnX[i - 1]) return true;
  for (std::size_t h = 1; h < grid.rowY.size(); ++h)
    if (grid.rowY[h] == grid.rowY[h - 1]) return true;
  return false;
}

void NoteCollapsedGrid() {
  // Function-local static, so the note is printed on the first call only, however many pictures or
  // frames call it.
  static bool noted = false;
  if (noted) return;
  noted = true;
  std::fprintf(stderr,
               "zentrovia-render: note: the view is too narrow for doubles: neighbouring "
               "columns or rows get the same point; --deep draws it exactly\n");
}

}  // namespace zentrovia
