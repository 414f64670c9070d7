#include "cli/render_run.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/discard_sink.h"
#include "cli/options.h"
#include "cli/progress.h"
#include "cli/recipe_draw.h"
#include "fast/fast_engine.h"
#include "offscreen/band_frame.h"
#include "output/disk_flush.h"
#include "output/interrupt.h"
#include "output/output_file.h"
#include "output/output_path.h"
#include "parts/part_grid.h"
#include "png/png_recipe.h"
#include "png/png_stream.h"
#include "png/recipe.h"
#include "reference/draw_commands.h"
#include "reference/draw_params.h"
#include "system/large_buffer.h"
#include "system/worker_pool.h"

namespace zentrovia {
namespace {

// Passes the bands on and shows how far the draw has come: rows done of
// `total`, counting `before` rows drawn earlier (in frames before this one).
class ProgressSink : public BandSink {
 public:
  ProgressSink(BandSink& inner, Progress& progress, uint64_t before, uint64_t total)
      : inner_(inner), progress_(progress), before_(before), total_(total) {}
  PixelSurface AcquireBand(uint32_t firstRow, uint32_t rows) override {
    return inner_.AcquireBand(firstRow, rows);
  }
  void BandDone(uint32_t firstRow, uint32_t rows) override {
    inner_.BandDone(firstRow, rows);
    progress_.Update(before_ + firstRow + rows, total_);
  }

 private:
  BandSink& inner_;
  Progress& progress_;
  uint64_t before_;
  uint64_t total_;
};

void PrintReal(const char* name, double value) {
  std::printf("%s 0x%016" PRIX64 " %.17g\n", name, std::bit_cast<uint64_t>(value), value);
}

void PrintParams() {
  PrintReal("xmax", DrawParams.xmax);
  PrintReal("ymax", DrawParams.ymax);
  PrintReal("xmin", DrawParams.xmin);
  PrintReal("ymin", DrawParams.ymin);
  PrintReal("p", DrawParams.p);
  PrintReal("q", DrawParams.q);
  std::printf("adder %" PRIu32 "\n", DrawParams.adder);
  std::printf("iterLimit %" PRIu32 "\n", DrawParams.iterLimit);
  std::printf("abortDraw %d\n", DrawParams.abortDraw ? 1 : 0);
}

}  // namespace

// A picture's output file, opened on first use: on the writer's thread, but
// for the first picture of a run, which is opened before it is drawn.
class PictureRun::Output : public PngOutput {
 public:
  explicit Output(std::string path) : path_(std::move(path)) {}

  void Open() {
    if (file_) return;
    file_ = OpenOutput(path_);
    // A file that must reach the disk before it gets its name gets there as
    // it is written.
    flush_ = FlushFor(*file_);
  }
  void Write(const uint8_t* data, std::size_t bytes) override {
    Open();
    if (bytes != 0 && std::fwrite(data, 1, bytes, file_->file()) != bytes)
      throw PngWriteError{FailureMessage(std::strerror(errno != 0 ? errno : EIO))};
    if (flush_) flush_->Written(bytes);
  }
  void Piece(std::span<const std::span<const uint8_t>> chunk, uint32_t, uint64_t) override {
    Open();
    if (!WriteParts(file_->file(), chunk))
      throw PngWriteError{FailureMessage(std::strerror(errno != 0 ? errno : EIO))};
    if (flush_) flush_->Written(PartsBytes(chunk));
  }
  // Gives the whole file its name, or drops it.
  void Close() override {
    Open();
    std::string error;
    const bool committed = FinishFlush(flush_, error) && file_->Commit(error);
    file_.reset();
    if (!committed) throw PngWriteError{FailureMessage(error)};
  }
  std::string FailureMessage(std::string_view why) const override {
    return "cannot write " + Quoted(path_) + ": " + std::string(why);
  }

 private:
  std::string path_;
  std::unique_ptr<OutputFile> file_;
  std::unique_ptr<DiskFlush> flush_;  // declared after file_: goes first
};

PictureRun::PictureRun(const Request& request, Size size, Progress& progress, uint64_t rowsTotal)
    : request_(request), size_(size), progress_(progress), rowsTotal_(rowsTotal) {
  // Before anything costly, so that a signal never leaves a temporary file.
  InstallInterruptCleanup();
}

PictureRun::~PictureRun() = default;

void PictureRun::Draw(const Recipe& recipe, const std::string* out, uint64_t rowsBefore) {
  Output* output = nullptr;
  if (out) {
    // The outputs the writer is done with go, so that a long sequence keeps
    // only those in flight.
    for (const uint64_t done = png_ ? png_->PicturesDone() : 0; outputsGone_ < done; ++outputsGone_)
      outputs_.pop_front();
    outputs_.push_back(std::make_unique<Output>(*out));
    output = outputs_.back().get();
    // The first output at once, so that an unusable one is reported before
    // anything is drawn.
    if (!png_) output->Open();
  }

  // Stores the fields; a deep draw's reference orbit is computed here.
  const auto start = std::chrono::steady_clock::now();
  RecipeDrawer drawer(recipe, request_.scalar);
  if (drawer.GridCollapses()) NoteCollapsedGrid();
  // Several bands for a PNG, so that compression runs beside the drawing;
  // without output, bands as large as their memory allows.
  const uint32_t bandRows =
      output ? PngBandRows(size_) : BandRowsFor(size_.width, size_.height, 1);
  std::optional<DiscardSink> discard;
  BandSink* sink;
  if (output) {
    if (!png_) png_ = std::make_unique<PngBandWriter>(size_.width, size_.height, bandRows, request_.rgba);
    const PngText recipeText[] = {{kRecipeKeyword, RecipeText(recipe)}};
    png_->BeginPicture(*output, "zentrovia-render " ZENTROVIA_VERSION, recipeText);
    sink = png_.get();
  } else {
    discard.emplace(size_.width, bandRows);
    sink = &*discard;
  }
  ProgressSink shown(*sink, progress_, rowsBefore, rowsTotal_);
  const DrawStats stats = drawer.Draw(bandRows, shown, 0, size_.height);
  totals_.seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (output) png_->EndPicture();
  totals_.steps = AddSteps(totals_.steps, stats.steps);
  totals_.pixels += stats.pixels;
  AddDeepInfo(totals_, drawer);
}

void PictureRun::Finish() {
  if (png_) png_->Finish();
}

int ReportWriteFailure(Progress& progress, const PngWriteError& error) {
  progress.Erase();
  std::fprintf(stderr, "zentrovia-render: %s\n", error.message.c_str());
  return kExitFailure;
}

Recipe RecipeToDraw(const PageSpec& page, std::vector<std::u16string> texts, Size size,
                    bool deep, std::string reference) {
  try {
    return RecipeOf(page, std::move(texts), size, deep, std::move(reference));
  } catch (const RecipeError& e) {
    throw UsageError{e.message};
  }
}

void PrintStats(const DrawTotals& totals) {
  std::fprintf(stderr,
               "steps %" PRIu64 "\npixels %" PRIu64 "\nseconds %.6f\nsteps_per_second %.0f\n"
               "threads %u\n",
               totals.steps, totals.pixels, totals.seconds,
               totals.seconds > 0 ? static_cast<double>(totals.steps) / totals.seconds : 0.0,
               DrawThreads());
  if (totals.deep)
    std::fprintf(stderr,
                 "reference_steps %" PRIu64 "\nreference_seconds %.6f\nprecision_bits %ld\n",
                 totals.referenceSteps, totals.referenceSeconds, totals.precisionBits);
}

void AddDeepInfo(DrawTotals& totals, const RecipeDrawer& drawer) {
  if (!drawer.deep()) return;
  const DeepDrawInfo info = drawer.deepInfo();
  totals.deep = true;
  totals.referenceSteps = AddSteps(totals.referenceSteps, info.referenceSteps);
  totals.referenceSeconds += info.referenceSeconds;
  totals.precisionBits = std::max(totals.precisionBits, info.precisionBits);
}

namespace {

// Flushes standard output; a write to it that failed on the way (a full
// disk, say, where a long text was written out in pieces) fails the run.
int FinishStdout() {
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return 0;
  std::fprintf(stderr, "zentrovia-render: cannot write to stdout: %s\n",
               errno != 0 ? std::strerror(errno) : "write error");
  return kExitFailure;
}

// Whether the picture would go where standard output goes: descriptor 1, or
// the same FIFO, pipe or file by another descriptor or name (`3>&1`). Both
// written to a character device that is not a terminal (/dev/null) do not
// mix.
bool WritesToStandardOutput(const OutputTarget& target) {
  if (target.kind == OutputTarget::Kind::kDescriptor && target.descriptor == STDOUT_FILENO)
    return true;
  if (target.kind != OutputTarget::Kind::kDescriptor && target.kind != OutputTarget::Kind::kStream)
    return false;  // a replaced file is a new file
  struct stat standardOutput;
  return fstat(STDOUT_FILENO, &standardOutput) == 0 && !S_ISCHR(standardOutput.st_mode) &&
         standardOutput.st_dev == target.status.st_dev &&
         standardOutput.st_ino == target.status.st_ino;
}

}  // namespace

int RunRenderer(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "join") == 0) return RunJoin(argc - 1, argv + 1);
  Request request = ParseCommandLine(argc, argv);
  if (request.help) {
    PrintHelp();
    return FinishStdout();
  }
  if (request.version) {
    std::printf("zentrovia-render %s\n", ZENTROVIA_VERSION);
    return FinishStdout();
  }
  // The recipe of --from, which the command line's texts and size override.
  std::optional<Recipe> from;
  if (request.from) {
    try {
      from = ReadPngRecipeFile(*request.from).recipe;
    } catch (const RecipeError& e) {
      throw UsageError{"--from " + Quoted(*request.from) + ": " + e.message};
    }
  }
  CompleteRequest(request, from ? &*from : nullptr);
  // Before the first draw starts the worker pool.
  if (request.threads) SetDrawThreads(*request.threads);
  if (request.params && request.out && WritesToStandardOutput(ResolveOutput(*request.out)))
    throw UsageError{"--params and --out " + (*request.out == "-" ? "-" : Quoted(*request.out)) +
                     " would both write to standard output"};
  if (request.from && IsOlderVersion(request.fromVersion))
    std::fprintf(stderr,
                 "zentrovia-render: note: %s holds a recipe of version %s; pixels may differ from "
                 "its picture where versions %s and %s draw differently\n",
                 Quoted(*request.from).c_str(), request.fromVersion.c_str(),
                 request.fromVersion.c_str(), ZENTROVIA_VERSION);
  if (request.sequence) return RunSequence(request);
  if (request.part) return RunPart(request);
  const PageSpec& page = *request.page;
  const Size size = request.size.value_or(Size{page.pictureWidth, page.pictureHeight});
  const Recipe recipe = RecipeToDraw(page, request.texts, size, request.deep, request.reference);

  Progress progress(request.progress, stderr);
  PictureRun run(request, size, progress, size.height);
  try {
    run.Draw(recipe, request.out ? &*request.out : nullptr, 0);
    run.Finish();
  } catch (const PngWriteError& e) {
    return ReportWriteFailure(progress, e);
  }
  progress.Erase();

  if (request.params) PrintParams();
  if (request.stats) PrintStats(run.totals());
  return FinishStdout();
}

}  // namespace zentrovia
