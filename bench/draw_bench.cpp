// Whole draws of the three pages, as the window does them (map, batches,
// pumps), with the scalar reference engine and the optimised one side by
// side. Reports steps per second of wall time, steps per draw and the longest
// single batch (one engine call) of every draw.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string_view>
#include <utility>
#include <vector>

#include "discard_sink.h"
#include "fast/fast_engine.h"
#include "offscreen/band_frame.h"
#include "offscreen/memory_picture.h"
#include "reference/draw_commands.h"
#include "reference/draw_params.h"
#include "reference/kernels.h"
#include "reference/painter.h"
#include "system/worker_pool.h"

namespace zentrovia {
namespace {

// ZENTROVIA_BENCH_THREADS=N draws with N threads (default: one per core),
// for figures of one core that the other core's load does not disturb.
const bool kThreadsSet = [] {
  if (const char* n = std::getenv("ZENTROVIA_BENCH_THREADS")) SetDrawThreads(static_cast<unsigned>(std::atoi(n)));
  return true;
}();

using Clock = std::chrono::steady_clock;
using Fields = std::vector<std::pair<std::string_view, std::u16string_view>>;

// The painter takes a plain function: the engine being measured and the
// longest call of the current draw live here.
BatchEngine measuredEngine = ComputeBatchScalar;
double longestBatch = 0.0;  // seconds

uint64_t TimedEngine(const BatchJob& job, uint32_t* indices) {
  const auto start = Clock::now();
  const uint64_t steps = measuredEngine(job, indices);
  longestBatch = std::max(longestBatch, std::chrono::duration<double>(Clock::now() - start).count());
  return steps;
}

// The fast engine with its orbit-cycle search off: the same pictures.
uint64_t FastWithoutCycleSearch(const BatchJob& job, uint32_t* indices) {
  SetCycleSearch(false);
  const uint64_t steps = ComputeBatchFast(job, indices);
  SetCycleSearch(true);
  return steps;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n == 0 ? 0.0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The page's preset texts, with `fields` in place of theirs.
std::vector<std::u16string_view> TextsWith(const PageSpec& page, const Fields& fields) {
  std::vector<std::u16string_view> texts;
  for (const FieldSpec& f : page.fields) {
    std::u16string_view text = f.presetText;
    for (const auto& [name, t] : fields)
      if (name == f.name) text = t;
    texts.push_back(text);
  }
  return texts;
}

void DrawPage(benchmark::State& state, FractalKind kind, Fields fields, BatchEngine engine) {
  const PageSpec& page = PageOf(kind);
  const std::vector<std::u16string_view> texts = TextsWith(page, fields);
  MemoryPicture pictures[3] = {{500, 608}, {600, 789}, {600, 600}};
  IdlePump pump;
  FractalPainter painter({&pictures[0], &pictures[1], &pictures[2]}, pump);
  painter.SetBatchEngine(TimedEngine);
  measuredEngine = engine;
  DrawParams = {};

  double seconds = 0.0;
  std::vector<double> longest;  // per draw
  TakeCycleCounts();
  for (auto _ : state) {
    longestBatch = 0.0;
    const auto start = Clock::now();
    painter.RunDrawCommand(kind, texts);
    seconds += std::chrono::duration<double>(Clock::now() - start).count();
    longest.push_back(longestBatch);
  }
  const CycleCounts cycles = TakeCycleCounts();
  const auto steps = static_cast<double>(painter.stats().steps);
  const auto draws = static_cast<double>(state.iterations());
  state.counters["steps/s"] = steps / seconds;
  state.counters["steps/draw"] = steps / draws;
  // The longest batch of a draw: the median over the draws, and the worst.
  state.counters["longest_batch_ms"] = Median(longest) * 1e3;
  state.counters["longest_batch_worst_ms"] = *std::max_element(longest.begin(), longest.end()) * 1e3;
  // Points the orbit-cycle search ended, and the steps it spared them.
  state.counters["repeating/draw"] = static_cast<double>(cycles.points) / draws;
  state.counters["steps_skipped/draw"] = static_cast<double>(cycles.stepsSkipped) / draws;
}


// A page drawn in bands of bandRows rows, as the renderer draws it, at any
// size.
void DrawPageInBands(benchmark::State& state, FractalKind kind, const Fields& fields,
                     BatchEngine engine, uint32_t width, uint32_t height, uint32_t bandRows) {
  const PageSpec& page = PageOf(kind);
  const std::vector<std::u16string_view> texts = TextsWith(page, fields);
  DiscardSink sink;
  sink.width = width;
  uint64_t steps = 0;
  for (auto _ : state) {
    DrawParams = {};
    StoreFields(page, texts);
    steps += DrawInBands(kind, width, height, bandRows, engine, sink).steps;
  }
  state.counters["steps/draw"] = static_cast<double>(steps) / static_cast<double>(state.iterations());
}

// A page drawn in the default band grid, at any size.
void DrawSized(benchmark::State& state, FractalKind kind, Fields fields, BatchEngine engine,
               uint32_t width, uint32_t height) {
  DrawPageInBands(state, kind, fields, engine, width, height, BandRowsFor(width, height));
}

const Fields kPreset{};
const Fields kFallbackView{{"X0", u""}, {"X1", u""}, {"Y0", u""}, {"Y1", u""}, {"adderEd", u""}};
// The preset view with the smallest adder: the heaviest draw that is exact
// (a point inside the set takes 16777214 steps).
const Fields kAdderOne{{"adderEd", u"1"}};
// The fallback view with adder 1: most of its points take 16777214 steps.
const Fields kAdderOneFallback{{"X0", u""}, {"X1", u""}, {"Y0", u""}, {"Y1", u""}, {"adderEd", u"1"}};

constexpr auto M = FractalKind::Mandelbrot;
constexpr auto J = FractalKind::Julia;
constexpr auto D = FractalKind::Dragon;

#define ZENTROVIA_DRAW_BENCH(name, kind, fields)                                          \
  BENCHMARK_CAPTURE(DrawPage, name/scalar, kind, fields, ComputeBatchScalar)               \
      ->Unit(benchmark::kMillisecond)                                                       \
      ->UseRealTime();                                                                      \
  BENCHMARK_CAPTURE(DrawPage, name/fast, kind, fields, ComputeBatchFast)                   \
      ->Unit(benchmark::kMillisecond)                                                       \
      ->UseRealTime()

ZENTROVIA_DRAW_BENCH(Mandelbrot/preset, M, kPreset);
ZENTROVIA_DRAW_BENCH(Mandelbrot/fallback, M, kFallbackView);
ZENTROVIA_DRAW_BENCH(Julia/preset, J, kPreset);
ZENTROVIA_DRAW_BENCH(Dragon/preset, D, kPreset);

// The scalar draw takes seconds: one draw is enough.
BENCHMARK_CAPTURE(DrawPage, Mandelbrot/adder1/scalar, M, kAdderOne, ComputeBatchScalar)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK_CAPTURE(DrawPage, Mandelbrot/adder1/fast, M, kAdderOne, ComputeBatchFast)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);

// The orbit-cycle search: the fast engine with it off and on, in one run.
// The heavy pictures (small adders, large bounds) take a minute each with
// it off: one draw is enough.
const Fields kRabbitLongBound{{"P", u"-0.123"}, {"Q", u"0.745"}, {"N", u"16777215"}, {"Jaddered", u"1"}};
const Fields kDragonAdderOne{{"Daddered", u"1"}};
const Fields kPresetViewFallbackAdder{{"adderEd", u""}};

#define ZENTROVIA_CYCLE_BENCH(name, kind, fields, offIterations)                           \
  BENCHMARK_CAPTURE(DrawPage, name/search_off, kind, fields, FastWithoutCycleSearch)        \
      ->Unit(benchmark::kMillisecond)                                                       \
      ->UseRealTime()                                                                       \
      ->Iterations(offIterations);                                                          \
  BENCHMARK_CAPTURE(DrawPage, name/search_on, kind, fields, ComputeBatchFast)               \
      ->Unit(benchmark::kMillisecond)                                                       \
      ->UseRealTime()

ZENTROVIA_CYCLE_BENCH(Cycles/Mandelbrot/preset, M, kPreset, 20);
ZENTROVIA_CYCLE_BENCH(Cycles/Julia/preset, J, kPreset, 200);
ZENTROVIA_CYCLE_BENCH(Cycles/Dragon/preset, D, kPreset, 50);
ZENTROVIA_CYCLE_BENCH(Cycles/Mandelbrot/fallback, M, kFallbackView, 20);
// The search's own cost: the preset view with the fallback adder searches
// (its bound is 3826 steps) but almost none of its points repeat.
ZENTROVIA_CYCLE_BENCH(Cycles/Mandelbrot/preset_adder4384, M, kPresetViewFallbackAdder, 10);
ZENTROVIA_CYCLE_BENCH(Cycles/Mandelbrot/fallback_adder1, M, kAdderOneFallback, 1);
ZENTROVIA_CYCLE_BENCH(Cycles/Julia/rabbit_N16777215_adder1, J, kRabbitLongBound, 1);
ZENTROVIA_CYCLE_BENCH(Cycles/Dragon/adder1, D, kDragonAdderOne, 1);
// Capped pictures, whose bound lies beyond the exact ones at a known step:
// with the search off every point that has not escaped ends at the cap; on,
// such points are also probed there for a repeat. Orbits that settle on a
// cycle after thousands of steps, and orbits that never repeat (the probe's
// worst case).
const Fields kCappedSettling{{"P", u"-0.758"}, {"Q", u"0.01"}, {"N", u"-1"}};
const Fields kCappedParabolic{{"P", u"0.25"}, {"Q", u"0"}, {"N", u"-1"}};
ZENTROVIA_CYCLE_BENCH(Cycles/Julia/capped_settling, J, kCappedSettling, 3);
ZENTROVIA_CYCLE_BENCH(Cycles/Julia/capped_parabolic, J, kCappedParabolic, 3);

// The fallback view at twice the window's size, the scalar reference
// against the fast engine.
BENCHMARK_CAPTURE(DrawSized, Mandelbrot/fallback_1000x1216/scalar, M, kFallbackView,
                  ComputeBatchScalar, 1000, 1216)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK_CAPTURE(DrawSized, Mandelbrot/fallback_1000x1216/fast, M, kFallbackView,
                  ComputeBatchFast, 1000, 1216)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(DrawSized, Mandelbrot/fallback_1000x1216/search_off, M, kFallbackView,
                  FastWithoutCycleSearch, 1000, 1216)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Banded draws as the renderer does them, against the same picture in one
// band: the README zoom's frame 100 at 1920 x 1080, in `bands` bands
// (BandRowsFor). The process's CPU time is the figure to compare: lanes
// left idle at band ends cost CPU as well as wall time.
const Fields kZoomFrame100{{"X0", u"-0.85990944344892473"},
                           {"X1", u"-0.59739795618320768"},
                           {"Y0", u"0.031444878585879549"},
                           {"Y1", u"0.17910759017193315"},
                           {"adderEd", u"21042"}};

void DrawBanded(benchmark::State& state, FractalKind kind, Fields fields, uint32_t width,
                uint32_t height) {
  const auto bands = static_cast<uint32_t>(state.range(0));
  const uint32_t bandRows = bands == 1 ? height : BandRowsFor(width, height, bands);
  DrawPageInBands(state, kind, fields, ComputeBatchFast, width, height, bandRows);
  state.counters["band_rows"] = bandRows;
}

BENCHMARK_CAPTURE(DrawBanded, Bands/zoom_frame100_1920x1080, M, kZoomFrame100, 1920, 1080)
    ->Arg(1)
    ->Arg(kPipelinedBands)
    ->Arg(64)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
// Long orbits with the cycle search: refilled lanes, shared out at the end
// of every band.
BENCHMARK_CAPTURE(DrawBanded, Bands/fallback_1000x1216, M, kFallbackView, 1000, 1216)
    ->Arg(1)
    ->Arg(kPipelinedBands)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

}  // namespace
}  // namespace zentrovia

BENCHMARK_MAIN();
