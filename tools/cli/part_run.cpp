// A run with --part (one part of a poster, to a part file) and the join of
// the parts into the poster's PNG file.
#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "cli/discard_sink.h"
#include "cli/options.h"
#include "cli/progress.h"
#include "cli/render_run.h"
#include "cli/recipe_draw.h"
#include "fast/fast_engine.h"
#include "offscreen/band_frame.h"
#include "output/disk_flush.h"
#include "output/interrupt.h"
#include "output/output_file.h"
#include "output/output_path.h"
#include "parts/join.h"
#include "parts/part_file.h"
#include "png/png_stream.h"
#include "png/recipe.h"
#include "reference/draw_commands.h"
#include "sequence/frame_pattern.h"
#include "system/large_buffer.h"

namespace zentrovia {
namespace {

// Whether `path` is a whole part file of this header and recipe, drawn
// before; only regular files are looked into.
bool PartDrawn(const std::string& path, const PartHeader& header, const std::string& recipeText) {
  // A missing path, a directory or any other non-regular file counts as not drawn, so the part is
  // drawn and written at that path.
  struct stat status;
  if (stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return false;
  const Descriptor fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return false;
  try {
    const PartFile part = ReadPartFile(fd.get());
    // The part is reused only when both the header built from size, colour kind and part K of N
    // and the exact recipe text match, so a file drawn with other texts or another size is drawn
    // again.
    return part.header == header && part.recipeText == recipeText;
  } catch (const PartError&) {
    return false;  // not one of ours, or damaged: drawn again
  }
}

// Passes the bands on and shows the rows of the part done.
class PartProgress : public BandSink {
 public:
  PartProgress(BandSink& inner, Progress& progress, const PartHeader& header)
      : inner_(inner), progress_(progress), header_(header) {}
  PixelSurface AcquireBand(uint32_t firstRow, uint32_t rows) override {
    return inner_.AcquireBand(firstRow, rows);
  }
  void BandDone(uint32_t firstRow, uint32_t rows) override {
    inner_.BandDone(firstRow, rows);
    // Progress counts rows within the part. With header.firstRow 100 and a band of rows 100 to 131
    // done, it shows 100 + 32 - 100 = 32 of header.rows.
    progress_.Update(firstRow + rows - header_.firstRow, header_.rows);
  }

 private:
  BandSink& inner_;
  Progress& progress_;
  // A reference, so the header passed in must outlive this sink, as RunPart's local does.
  const PartHeader& header_;
};

void PrintPartStats(const DrawTotals& totals, bool skipped) {
  PrintStats(totals);
  // The extra line tells a reused part (1) from one drawn in this run (0).
  std::fprintf(stderr, "part_skipped %d\n", skipped ? 1 : 0);
}

}  // namespace

int RunPart(const Request& request) {
  const PageSpec& page = *request.page;
  const Size size = request.size.value_or(Size{page.pictureWidth, page.pictureHeight});
  const Recipe recipe = RecipeToDraw(page, request.texts, size, request.deep, request.reference);
  const Request::Part which = *request.part;
  const std::string& out = *request.out;
  // Without a '%' in --out, the part goes to that one name. With one, the pattern is formatted
  // with the part number K, so the parts of a poster get separate files.
  const std::string path =
      out.find('%') == std::string::npos ? out : FramePattern(out).Format(which.part);
  const PartHeader header = PartHeaderOf(size, request.rgba, which.part, which.parts);
  const std::string recipeText = RecipeText(recipe);
  DrawTotals totals;
  // --overwrite forces a redraw even of a matching file. On a skip, totals is still
  // default-constructed, since nothing was drawn.
  if (!request.overwrite && PartDrawn(path, header, recipeText)) {
    if (request.stats) PrintPartStats(totals, true);
    return 0;
  }

  InstallInterruptCleanup();
  const std::unique_ptr<OutputFile> output = OpenOutput(path);
  std::unique_ptr<DiskFlush> flush = FlushFor(*output);
  const auto start = std::chrono::steady_clock::now();
  RecipeDrawer drawer(recipe, request.scalar);
  if (drawer.GridCollapses()) NoteCollapsedGrid();

  Progress progress(request.progress, stderr);
  DrawStats stats;
  try {
    // The first band is filtered against the row above it, drawn here too.
    std::vector<uint8_t> above;
    // A part starting at row 0, or one with no rows, gets no row above, and `above` stays empty.
    // Otherwise row firstRow - 1 alone is drawn into a one-row DiscardSink and its pixels are
    // copied.
    if (header.firstRow > 0 && header.rows > 0) {
      DiscardSink row(size.width, 1);
      drawer.Draw(1, row, header.firstRow - 1, header.firstRow);
      above.assign(row.FirstRow().begin(), row.FirstRow().end());
    }
    // The part file outlives the writer, which hands it the pieces.
    PartWriter part(output->file(), path, header, recipeText, flush.get());
    // The PNG writer is given the whole picture's size, while the drawer below produces only rows
    // firstRow up to firstRow + rows. BeginPieces routes its output into the part writer.
    PngBandWriter png(size.width, size.height, header.bandRows, request.rgba);
    png.BeginPieces(part, above);
    // The drawer's bands pass through PartProgress, which hands each one to the PNG writer before
    // updating the line.
    PartProgress shown(png, progress, header);
    stats = drawer.Draw(header.bandRows, shown, header.firstRow, header.firstRow + header.rows);
    png.EndPicture();
    png.Finish();
  } catch (const PngWriteError& e) {
    // A write error ends the run here, before the flush is finished or the output committed.
    return ReportWriteFailure(progress, e);
  }
  std::string error;
  // Commit is reached only if FinishFlush succeeded. Either failure erases the progress line
  // first, then reports its error text and returns kExitFailure.
  if (!FinishFlush(flush, error) || !output->Commit(error)) {
    progress.Erase();
    std::fprintf(stderr, "zentrovia-render: cannot write %s: %s\n", Quoted(path).c_str(),
                 error.c_str());
    return kExitFailure;
  }
  progress.Erase();
  totals.steps = stats.steps;
  totals.pixels = stats.pixels;
  // The seconds count from just after the output was opened. They include drawing the row above
  // and the whole write, but not the PartDrawn check.
  totals.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  AddDeepInfo(totals, drawer);
  if (request.stats) PrintPartStats(totals, false);
  return 0;
}

int RunJoin(int argc, char** argv) {
  std::optional<std::string> out;
  std::vector<std::string> parts;
  bool options = true;
  // "--" ends the options, so later arguments starting with '-' are taken as part files. A lone
  // "-" is a part file too, because only arguments longer than one character count as options. A
  // repeated --out keeps the last value.
  for (int k = 1; k < argc; ++k) {
    const std::string_view arg = argv[k];
    if (options && arg == "--") {
      options = false;
    } else if (options && (arg == "--out" || arg.starts_with("--out="))) {
      if (arg == "--out") {
        if (k + 1 == argc) throw UsageError{"--out needs a value"};
        out = argv[++k];
      } else {
        // substr(6) drops "--out=", so "--out=" alone yields an empty name, which is rejected just
        // below.
        out = std::string(arg.substr(6));
      }
      if (out->empty()) throw UsageError{"--out needs a file name"};
    } else if (options && arg.size() > 1 && arg[0] == '-') {
      throw UsageError{"join: unknown option " + Quoted(arg) + " (join --out FILE PART...)"};
    } else {
      parts.emplace_back(arg);
    }
  }
  if (!out) throw UsageError{"join needs --out FILE for the poster (join --out FILE PART...)"};
  if (parts.empty()) throw UsageError{"join needs the part files of the poster"};

  // If CheckParts throws, OpenOutput is never called for --out.
  const std::vector<JoinPart> checked = CheckParts(parts);
  InstallInterruptCleanup();
  const std::unique_ptr<OutputFile> output = OpenOutput(*out);
  std::unique_ptr<DiskFlush> flush = FlushFor(*output);
  try {
    WriteJoined(output->file(), checked, flush.get());
  } catch (const PngWriteError& e) {
    std::fprintf(stderr, "zentrovia-render: cannot write %s: %s\n", Quoted(*out).c_str(),
                 e.message.c_str());
    return kExitFailure;
  }
  std::string error;
  if (!FinishFlush(flush, error) || !output->Commit(error)) {
    std::fprintf(stderr, "zentrovia-render: cannot write %s: %s\n", Quoted(*out).c_str(),
                 error.c_str());
    return kExitFailure;
  }
  return 0;
}

}  // namespace zentrovia
