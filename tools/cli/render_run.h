// One run of the renderer: the command line in, the picture (or the frames)
// out.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "cli/options.h"
#include "cli/progress.h"
#include "png/png_stream.h"
#include "png/recipe.h"

namespace zentrovia {

// Returns the exit status; throws UsageError for misuse.
int RunRenderer(int argc, char** argv);

// What the draws of a run add up to.
struct DrawTotals {
  uint64_t steps = 0;  // added with AddSteps: saturates
  uint64_t pixels = 0;
  double seconds = 0.0;
  // Deep draws: their reference orbits' steps and time, and the precision.
  bool deep = false;
  uint64_t referenceSteps = 0;
  double referenceSeconds = 0.0;
  long precisionBits = 0;
};

// Pictures of one size drawn one after another, each written, with its
// recipe, to its output (or dropped) while the next one is drawn. `progress`
// counts rows of `rowsTotal`. A picture's output appears only when the
// picture is whole.
class PictureRun {
 public:
  PictureRun(const Request& request, Size size, Progress& progress, uint64_t rowsTotal);
  PictureRun(const PictureRun&) = delete;
  PictureRun& operator=(const PictureRun&) = delete;
  // Outputs not yet whole are dropped.
  ~PictureRun();

  // Draws the picture of `recipe` and has it written to `out` (nothing: the
  // pixels are dropped); its rows come after `rowsBefore` in the progress.
  // Returns once it is drawn. The first output is opened before the draw,
  // the others once the picture before them is written. Throws UsageError
  // for an output that cannot be written and PngWriteError (its message
  // complete) when writing fails.
  void Draw(const Recipe& recipe, const std::string* out, uint64_t rowsBefore);

  // Waits until every picture is written; throws as Draw.
  void Finish();

  const DrawTotals& totals() const { return totals_; }

 private:
  class Output;
  const Request& request_;
  Size size_;
  Progress& progress_;
  uint64_t rowsTotal_;
  DrawTotals totals_;
  std::deque<std::unique_ptr<Output>> outputs_;  // in flight; outlive the writer
  uint64_t outputsGone_ = 0;  // the writer's pictures whose outputs went
  std::unique_ptr<PngBandWriter> png_;
};

// Reports a failure to write (on stderr, after erasing the progress line);
// returns the exit status.
int ReportWriteFailure(Progress& progress, const PngWriteError& error);

// The --stats lines of the draws, on stderr.
void PrintStats(const DrawTotals& totals);

class RecipeDrawer;
// Adds a deep draw's reference figures to the totals.
void AddDeepInfo(DrawTotals& totals, const RecipeDrawer& drawer);

// RecipeOf for a picture to be drawn: texts too long to store are misuse.
Recipe RecipeToDraw(const PageSpec& page, std::vector<std::u16string> texts, Size size,
                    bool deep = false, std::string reference = {});

// A run with --frames (sequence_run.cpp).
int RunSequence(const Request& request);

// A run with --part, and `join` with its arguments after the word join
// (part_run.cpp).
int RunPart(const Request& request);
int RunJoin(int argc, char** argv);

}  // namespace zentrovia
