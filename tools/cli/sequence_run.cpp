// A run with --frames: the frames of the range, each written like a single
// picture (so an interrupted run leaves no half-written frame) while the next
// one is drawn, those already there skipped.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/options.h"
#include "cli/render_run.h"
#include "common/deep_fields.h"
#include "output/output_path.h"
#include "png/png_recipe.h"
#include "png/recipe.h"
#include "sequence/deep_zoom.h"
#include "sequence/frame_pattern.h"
#include "sequence/sequence.h"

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

// Where a frame's file is: its folder and its name there. Frames written to
// a stream or a descriptor follow one another there and have none.
struct FrameFile {
  dev_t device;
  ino_t folder;
  std::string name;
  bool operator==(const FrameFile&) const = default;
};

std::optional<FrameFile> FileOf(const OutputTarget& target) {
  if (target.kind != OutputTarget::Kind::kNewFile && target.kind != OutputTarget::Kind::kRegularFile)
    return std::nullopt;
  return FrameFile{target.folderStatus.st_dev, target.folderStatus.st_ino, target.name};
}

uint64_t HashOf(const FrameFile& file) {
  uint64_t hash = std::hash<std::string>{}(file.name);
  for (const uint64_t part : {uint64_t{file.device}, uint64_t{file.folder}})
    hash = (hash ^ part) * 0x100000001B3u;
  return hash;
}

// Refuses a pattern that gives two frames of the range one file (through
// "..", links, or folders that are the same), which would draw each frame
// over the other. `files` holds the hash of each frame's file and the frame;
// equal hashes are confirmed by resolving the frames again.
void RefuseSharedFiles(std::vector<std::pair<uint64_t, uint32_t>>& files,
                       const FramePattern& pattern, const std::string& patternText) {
  std::sort(files.begin(), files.end());
  for (std::size_t k = 1; k < files.size(); ++k) {
    if (files[k].first != files[k - 1].first) continue;
    const uint32_t a = files[k - 1].second, b = files[k].second;
    if (FileOf(ResolveOutput(pattern.Format(a))) == FileOf(ResolveOutput(pattern.Format(b))))
      throw UsageError{"frames " + std::to_string(a) + " and " + std::to_string(b) + " of " +
                       Quoted(patternText) + " are the same file"};
  }
}

}  // namespace

int RunSequence(const Request& request) {
  const SequenceRequest& sequence = *request.sequence;
  const PageSpec& page = *request.page;
  const Size size = request.size.value_or(Size{page.pictureWidth, page.pictureHeight});
  // A deep zoom computes the viewport in MPFR; the other fields move as in
  // any film.
  std::vector<std::optional<std::u16string>> to = sequence.to;
  std::optional<DeepZoom> deepZoom;
  if (request.deep) {
    deepZoom.emplace(page, request.texts, sequence.to, sequence.frames, size);
    for (std::size_t k = 0; k < to.size(); ++k)
      if (ViewportIndex(page.fields[k]) >= 0) to[k].reset();
  }
  const FramePlan plan(page, request.texts, to, sequence.frames);
  const auto recipeOf = [&](uint32_t frame) {
    std::vector<std::u16string> texts = plan.Texts(frame);
    if (deepZoom) deepZoom->SetTexts(frame, texts);
    return RecipeToDraw(page, std::move(texts), size, request.deep,
                        deepZoom && deepZoom->zooms() ? deepZoom->reference() : request.reference);
  };
  // "-": the frames one after the other on standard output, each a whole
  // PNG; nothing there to skip.
  const bool stream = *request.out == "-";
  const std::optional<FramePattern> pattern =
      stream ? std::nullopt : std::optional<FramePattern>(std::in_place, *request.out);
  const auto pathOf = [&](uint32_t frame) { return stream ? *request.out : pattern->Format(frame); };

  // Which frames of the range are to be drawn. Every recipe is made and every
  // output resolved here, so that texts too long for one and outputs that
  // cannot be written are refused before anything is drawn.
  std::vector<uint32_t> todo;
  std::vector<std::pair<uint64_t, uint32_t>> files;
  uint32_t skipped = 0;
  OutputFolderCache folders;
  for (uint32_t frame = sequence.first;; ++frame) {
    const std::string path = pathOf(frame);
    const OutputTarget target = ResolveOutput(path, &folders);
    if (const std::optional<FrameFile> file = FileOf(target)) files.emplace_back(HashOf(*file), frame);
    const Recipe recipe = recipeOf(frame);
    if (!stream && !sequence.overwrite && AlreadyDrawn(path, recipe, request.rgba)) {
      ++skipped;
    } else {
      CheckReplaceable(target, path);
      todo.push_back(frame);
    }
    if (frame == sequence.last) break;
  }
  if (!stream) RefuseSharedFiles(files, *pattern, *request.out);

  // Each frame is compressed and written while the next one is drawn.
  Progress progress(request.progress, stderr);
  const uint64_t rowsTotal = uint64_t{size.height} * todo.size();
  PictureRun run(request, size, progress, rowsTotal);
  try {
    for (std::size_t k = 0; k < todo.size(); ++k) {
      const uint32_t frame = todo[k];
      progress.SetLabel("frame " + std::to_string(frame) + " (" + std::to_string(k + 1) + " of " +
                        std::to_string(todo.size()) + ")");
      const Recipe recipe = recipeOf(frame);
      const std::string path = pathOf(frame);
      run.Draw(recipe, &path, uint64_t{size.height} * k);
    }
    run.Finish();
  } catch (const PngWriteError& e) {
    return ReportWriteFailure(progress, e);
  }
  progress.Erase();

  if (request.stats) {
    PrintStats(run.totals());
    std::fprintf(stderr, "frames_drawn %zu\nframes_skipped %u\n", todo.size(), skipped);
  }
  return 0;
}

}  // namespace zentrovia
