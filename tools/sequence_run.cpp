// A run with --frames: the frames of the range, each drawn and written on its
// own like a single picture (so an interrupted run leaves no half-written
// frame), those already there skipped.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "png_recipe.h"
#include "recipe.h"
#include "render_run.h"
#include "sequence.h"

namespace zentrovia {
namespace {

// Whether `path` is a whole PNG of this recipe as this renderer writes it, in
// the colour type asked for: every chunk and the image data checked, since
// the frame is not drawn again if it is. Only regular files are looked into
// (a FIFO would block).
bool AlreadyDrawn(const std::string& path, const Recipe& recipe, bool rgba) {
  struct stat status;
  if (stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return false;
  try {
    return ReadPngFrameFile(path, WrittenHeader(recipe.size, rgba)).recipe == recipe;
  } catch (const RecipeError&) {
    return false;  // not one of ours, or damaged: drawn again
  }
}

}  // namespace

int RunSequence(const Request& request) {
  const SequenceRequest& sequence = *request.sequence;
  const PageSpec& page = *request.page;
  const Size size = request.size.value_or(Size{page.pictureWidth, page.pictureHeight});
  const FramePattern pattern(*request.out);
  const FramePlan plan(page, request.texts, sequence.to, sequence.frames);

  // Which frames of the range are to be drawn. Every recipe is made here, so
  // that texts too long for one are refused before anything is drawn.
  std::vector<uint32_t> todo;
  uint32_t skipped = 0;
  for (uint32_t frame = sequence.first;; ++frame) {
    const Recipe recipe = RecipeOf(page, plan.Texts(frame), size);
    if (!sequence.overwrite && AlreadyDrawn(pattern.Format(frame), recipe, request.rgba)) {
      ++skipped;
    } else {
      todo.push_back(frame);
    }
    if (frame == sequence.last) break;
  }

  Progress progress(request.progress, stderr);
  DrawTotals totals;
  const uint64_t rowsTotal = uint64_t{size.height} * todo.size();
  for (std::size_t k = 0; k < todo.size(); ++k) {
    const uint32_t frame = todo[k];
    progress.SetLabel("frame " + std::to_string(frame) + " (" + std::to_string(k + 1) + " of " +
                      std::to_string(todo.size()) + ")");
    const Recipe recipe = RecipeOf(page, plan.Texts(frame), size);
    const std::string path = pattern.Format(frame);
    const int status =
        DrawPicture(request, recipe, &path, progress, uint64_t{size.height} * k, rowsTotal, totals);
    if (status != 0) return status;
  }
  progress.Erase();

  if (request.stats) {
    PrintStats(totals);
    std::fprintf(stderr, "frames_drawn %zu\nframes_skipped %u\n", todo.size(), skipped);
  }
  return 0;
}

}  // namespace zentrovia
