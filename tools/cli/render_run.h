// One run of the renderer: the command line in, the picture (or the frames)
// out.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli/options.h"
#include "cli/progress.h"
#include "png/recipe.h"

namespace zentrovia {

// Returns the exit status; throws UsageError for misuse.
int RunRenderer(int argc, char** argv);

// What the draws of a run add up to.
struct DrawTotals {
  uint64_t steps = 0;  // added with AddSteps: saturates
  uint64_t pixels = 0;
  double seconds = 0.0;
};

// Draws the picture of `recipe` and writes it, with the recipe, to `out`
// (nothing: the pixels are dropped). `progress` counts rows: those of this
// picture come after `rowsBefore`, of `rowsTotal`. Returns the exit status
// after reporting a failure; throws UsageError for an unusable output.
int DrawPicture(const Request& request, const Recipe& recipe, const std::string* out,
                Progress& progress, uint64_t rowsBefore, uint64_t rowsTotal, DrawTotals& totals);

// The --stats lines of the draws, on stderr.
void PrintStats(const DrawTotals& totals);

// RecipeOf for a picture to be drawn: texts too long to store are misuse.
Recipe RecipeToDraw(const PageSpec& page, std::vector<std::u16string> texts, Size size);

// A run with --frames (sequence_run.cpp).
int RunSequence(const Request& request);

// A run with --part, and `join` with its arguments after the word join
// (part_run.cpp).
int RunPart(const Request& request);
int RunJoin(int argc, char** argv);

}  // namespace zentrovia
