// Whole draws of the three pages, as the window does them (map, batches,
// pumps), with the scalar reference engine and the optimised one side by
// side. Reports steps per second of wall time, steps per draw and the longest
// single batch (one engine call) of every draw.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string_view>
#include <utility>
#include <vector>

#include "draw_commands.h"
#include "draw_params.h"
#include "kernels.h"
#include "memory_picture.h"
#include "painter.h"

namespace zentrovia {
namespace {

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

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n == 0 ? 0.0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void DrawPage(benchmark::State& state, FractalKind kind, Fields fields, BatchEngine engine) {
  const PageSpec& page = PageOf(kind);
  std::vector<std::u16string_view> texts;
  for (const FieldSpec& f : page.fields) {
    std::u16string_view text = f.presetText;
    for (const auto& [name, t] : fields)
      if (name == f.name) text = t;
    texts.push_back(text);
  }
  MemoryPicture pictures[3] = {{500, 608}, {600, 789}, {600, 600}};
  IdlePump pump;
  FractalPainter painter({&pictures[0], &pictures[1], &pictures[2]}, pump);
  painter.SetBatchEngine(TimedEngine);
  measuredEngine = engine;
  DrawParams = {};

  double seconds = 0.0;
  std::vector<double> longest;  // per draw
  for (auto _ : state) {
    longestBatch = 0.0;
    const auto start = Clock::now();
    painter.RunDrawCommand(kind, texts);
    seconds += std::chrono::duration<double>(Clock::now() - start).count();
    longest.push_back(longestBatch);
  }
  const auto steps = static_cast<double>(painter.stats().steps);
  const auto draws = static_cast<double>(state.iterations());
  state.counters["steps/s"] = steps / seconds;
  state.counters["steps/draw"] = steps / draws;
  // The longest batch of a draw: the median over the draws, and the worst.
  state.counters["longest_batch_ms"] = Median(longest) * 1e3;
  state.counters["longest_batch_worst_ms"] = *std::max_element(longest.begin(), longest.end()) * 1e3;
}

const Fields kPreset{};
const Fields kFallbackView{{"X0", u""}, {"X1", u""}, {"Y0", u""}, {"Y1", u""}, {"adderEd", u""}};
// The preset view with the smallest adder: the heaviest draw that is exact
// (a point inside the set takes 16777214 steps).
const Fields kAdderOne{{"adderEd", u"1"}};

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

}  // namespace
}  // namespace zentrovia

BENCHMARK_MAIN();
