/*
 * Runs the renderer once from a parsed command line. It answers help and version requests straight
 * away, rejects a conflicting --params with --out -, and opens any output file before drawing. It
 * then stores the field texts and draws the picture band by band into either a PNG writer or a
 * sink that drops the pixels. A ProgressSink wraps that sink to report rows done. After the draw,
 * the output file is committed, and parameters and statistics are printed if asked for.
 */
#include "render_run.h"

#include <bit>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "band_frame.h"
#include "draw_commands.h"
#include "draw_params.h"
#include "interrupt.h"
#include "large_buffer.h"
#include "options.h"
#include "output_file.h"
#include "png_stream.h"
#include "progress.h"

namespace zentrovia {
namespace {

// Draws without keeping the pixels: every band goes to the same buffer.
class DiscardSink : public BandSink {
 public:
  // The buffer holds one band of bandRows rows at 4 bytes per pixel, so each band overwrites the
  // one before it. The 64-bit product matters: 70000 × 20000 × 4 is 5.6e9, which is above 2^32.
  DiscardSink(uint32_t width, uint32_t bandRows)
      : width_(width), pixels_(uint64_t{width} * bandRows * 4) {}
  PixelSurface AcquireBand(uint32_t, uint32_t rows) override {
    PixelSurface surface;
    surface.bits = pixels_.data();
    // Rows are packed at 4 bytes per pixel. The stride is computed as ptrdiff_t so that it cannot
    // wrap in 32 bits.
    surface.bytesPerLine = std::ptrdiff_t{width_} * 4;
    surface.width = width_;
    surface.height = rows;
    return surface;
  }
  void BandDone(uint32_t, uint32_t) override {}

 private:
  uint32_t width_;
  LargeBuffer pixels_;
};

// Passes the bands on and shows how far the draw has come.
class ProgressSink : public BandSink {
 public:
  ProgressSink(BandSink& inner, Progress& progress, uint32_t height)
      : inner_(inner), progress_(progress), height_(height) {}
  PixelSurface AcquireBand(uint32_t firstRow, uint32_t rows) override {
    return inner_.AcquireBand(firstRow, rows);
  }
  // The inner sink finishes the band before progress is reported. The row count uses 64 bits so
  // that firstRow + rows cannot wrap; for example, a band of 256 rows starting at row 512 reports
  // 768 rows done.
  void BandDone(uint32_t firstRow, uint32_t rows) override {
    inner_.BandDone(firstRow, rows);
    progress_.Update(uint64_t{firstRow} + rows, height_);
  }

 private:
  BandSink& inner_;
  Progress& progress_;
  uint32_t height_;
};

void PrintReal(const char* name, double value) {
  // Prints the raw 16-hex-digit bit pattern beside 17 significant digits, so each value can be
  // compared bit for bit.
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

int RunRenderer(int argc, char** argv) {
  const Request request = ParseCommandLine(argc, argv);
  if (request.help) {
    PrintHelp();
    // A failed flush, such as one to a closed stdout, turns the help request into a failure
    // status.
    return std::fflush(stdout) == 0 ? 0 : kExitFailure;
  }
  if (request.version) {
    std::printf("zentrovia-render %s\n", ZENTROVIA_VERSION);
    return std::fflush(stdout) == 0 ? 0 : kExitFailure;
  }
  // This is refused before any output file is opened, so misuse leaves nothing behind on disk.
  if (request.params && request.out == "-")
    throw UsageError{"--params and --out - would both write to standard output"};
  const PageSpec& page = *request.page;
  // Without an explicit size, the page's own picture width and height are used.
  const Size size = request.size.value_or(Size{page.pictureWidth, page.pictureHeight});

  // Before anything costly, so that an unusable output is reported at once.
  InstallInterruptCleanup();
  std::optional<OutputFile> output;
  if (request.out) output.emplace(*request.out);

  const std::vector<std::u16string_view> texts(request.texts.begin(), request.texts.end());
  StoreFields(page, texts);
  // Several bands for a PNG, so that compression runs beside the drawing;
  // without output, bands as large as their memory allows.
  const uint32_t bandRows = BandRowsFor(size.width, size.height, output ? kPipelinedBands : 1);
  const BatchEngine engine = request.scalar ? ComputeBatchScalar : ComputeBatchFast;
  Progress progress(request.progress, stderr);

  DrawStats stats;
  double seconds = 0.0;
  try {
    std::optional<PngBandWriter> png;
    std::optional<DiscardSink> discard;
    // The sink points into whichever optional was filled. Both optionals live in this try block,
    // so they outlive the draw that uses them.
    BandSink* sink;
    if (output) {
      png.emplace(output->file(), size.width, size.height, bandRows, request.rgba,
                  "zentrovia-render " ZENTROVIA_VERSION);
      sink = &*png;
    } else {
      discard.emplace(size.width, bandRows);
      sink = &*discard;
    }
    ProgressSink shown(*sink, progress, size.height);
    const auto start = std::chrono::steady_clock::now();
    // Only the drawing is timed, so the time taken by PNG Finish is left out of the statistics.
    stats = DrawInBands(page.kind, size.width, size.height, bandRows, engine, shown);
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (png) png->Finish();
  } catch (const PngWriteError& e) {
    progress.Erase();
    std::fprintf(stderr, "zentrovia-render: cannot write %s: %s\n", Quoted(*request.out).c_str(),
                 e.message.c_str());
    return kExitFailure;
  }
  progress.Erase();

  if (output) {
    std::string error;
    // Commit runs only after the draw and Finish have both succeeded.
    if (!output->Commit(error)) {
      std::fprintf(stderr, "zentrovia-render: cannot write %s: %s\n",
                   Quoted(*request.out).c_str(), error.c_str());
      return kExitFailure;
    }
  }

  if (request.params) PrintParams();
  if (request.stats) {
    std::fprintf(stderr,
                 "steps %" PRIu64 "\npixels %" PRIu64 "\nseconds %.6f\nsteps_per_second %.0f\n",
                 stats.steps, stats.pixels, seconds,
                 seconds > 0 ? static_cast<double>(stats.steps) / seconds : 0.0);
  }
  // Buffered stdout output from --params may fail only here, so this final flush decides the exit
  // status.
  if (std::fflush(stdout) != 0) {
    std::fprintf(stderr, "zentrovia-render: cannot write to stdout: %s\n", std::strerror(errno));
    return kExitFailure;
  }
  return 0;
}

}  // namespace zentrovia
