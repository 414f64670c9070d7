// The PNG encoder on the program's own pictures, on one thread: raw bytes per
// second (filtered rows into deflate) and the compressed size, for the run
// coder or igzip's level, and the row filter. Chooses the renderer's defaults.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include "fast/fast_engine.h"
#include "offscreen/band_frame.h"
#include "png/png_stream.h"
#include "reference/draw_commands.h"

namespace zentrovia {
namespace {

using Fields = std::vector<std::pair<std::string_view, std::u16string_view>>;

// A drawn poster kept in memory: four bytes per pixel in BGRA order, with rows width*4 bytes apart
// and no padding.
struct Picture {
  uint32_t width, height;
  std::vector<uint8_t> bgra;
};

class KeepSink : public BandSink {
 public:
  explicit KeepSink(Picture& picture) : picture_(picture) {}
  // Points the band at the picture's own rows, so the draw fills the poster in place. For example,
  // band row 100 of a 2000-wide poster starts 800000 bytes in.
  PixelSurface AcquireBand(uint32_t firstRow, uint32_t rows) override {
    PixelSurface s;
    s.bits = picture_.bgra.data() + std::size_t{firstRow} * picture_.width * 4;
    s.bytesPerLine = std::ptrdiff_t{picture_.width} * 4;
    s.width = picture_.width;
    s.height = rows;
    return s;
  }
  void BandDone(uint32_t, uint32_t) override {}

 private:
  Picture& picture_;
};

// The posters of the performance notes, at half their size per axis.
const Picture& PosterOf(int which) {
  // Each poster is drawn once, on first use, and kept for every later Encode run: 0 is Julia at
  // 2000x2630, 1 is Dragon at 2000x2000, and 2 is Mandelbrot at 2000x2432 with every field text
  // empty.
  static Picture pictures[3];
  Picture& p = pictures[which];
  if (p.bgra.empty()) {
    const FractalKind kind = which == 0 ? FractalKind::Julia
                             : which == 1 ? FractalKind::Dragon
                                          : FractalKind::Mandelbrot;
    const PageSpec& page = PageOf(kind);
    std::vector<std::u16string_view> texts;
    for (const FieldSpec& f : page.fields) texts.push_back(which == 2 ? u"" : f.presetText);
    StoreFields(page, texts);
    p.width = 2000;
    p.height = which == 0 ? 2630 : which == 1 ? 2000 : 2432;
    p.bgra.resize(std::size_t{p.width} * p.height * 4);
    KeepSink sink(p);
    DrawInBands(kind, p.width, p.height, BandRowsFor(p.width, p.height), ComputeBatchFast, sink);
  }
  return p;
}

void Encode(benchmark::State& state) {
  const Picture& picture = PosterOf(static_cast<int>(state.range(0)));
  PngSettings settings;
  // Level -1 is the run coder, 0 to 3 igzip's levels.
  settings.deflate = state.range(1) < 0 ? PngSettings::Deflate::Runs : PngSettings::Deflate::Igzip;
  // The run coder gets level 0; igzip gets the level as given.
  settings.level = static_cast<int>(std::max<int64_t>(state.range(1), 0));
  settings.filter = static_cast<PngSettings::Filter>(state.range(2));
  const uint32_t bandRows = BandRowsFor(picture.width, picture.height);
  long compressed = 0;
  for (auto _ : state) {
    std::FILE* out = std::tmpfile();
    {
      PngFileOutput output(out);
      PngBandWriter writer(picture.width, picture.height, bandRows, false, settings, 1);
      writer.BeginPicture(output, "bench");
      for (uint32_t first = 0; first < picture.height; first += bandRows) {
        // The last band may be shorter: only the rows left below first, never past the height.
        const uint32_t rows = std::min(bandRows, picture.height - first);
        const PixelSurface band = writer.AcquireBand(first, rows);
        std::memcpy(band.bits, picture.bgra.data() + std::size_t{first} * picture.width * 4,
                    std::size_t{rows} * picture.width * 4);
        writer.BandDone(first, rows);
      }
      writer.EndPicture();
      writer.Finish();
    }
    std::fflush(out);
    compressed = std::ftell(out);
    std::fclose(out);
  }
  // Raw size counts three bytes per pixel, not the four of the BGRA source: 2000x2000 gives
  // 12000000 bytes per encode. The ratio uses the last iteration's file size.
  const double raw = double(picture.width) * picture.height * 3;
  state.SetBytesProcessed(static_cast<int64_t>(raw) * state.iterations());
  state.counters["ratio"] = raw / static_cast<double>(compressed);
}

// Every picture with the run coder (-1) and igzip levels 0 to 3, each with filters 0 to 2: 3 x 5 x
// 3 = 45 runs, timed in process CPU time.
void Settings(benchmark::internal::Benchmark* b) {
  b->ArgNames({"picture", "level", "filter"});
  for (int picture : {0, 1, 2}) {
    for (int level : {-1, 0, 1, 2, 3}) {
      for (int filter : {0, 1, 2}) b->Args({picture, level, filter});
    }
  }
  b->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
}
BENCHMARK(Encode)->Apply(Settings);

}  // namespace
}  // namespace zentrovia
