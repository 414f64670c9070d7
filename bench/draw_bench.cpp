// Whole draws of the three pages, as the window does them (map, batches,
// pumps), reporting iteration steps per second.
#include <benchmark/benchmark.h>

#include <string_view>
#include <utility>
#include <vector>

#include "draw_commands.h"
#include "draw_params.h"
#include "memory_picture.h"
#include "painter.h"

namespace zentrovia {
namespace {

using Fields = std::vector<std::pair<std::string_view, std::u16string_view>>;

void DrawPage(benchmark::State& state, FractalKind kind, Fields fields) {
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
  DrawParams = {};
  for (auto _ : state) painter.RunDrawCommand(kind, texts);
  state.counters["steps/s"] =
      benchmark::Counter(static_cast<double>(painter.stats().steps), benchmark::Counter::kIsRate);
  state.counters["steps/draw"] =
      static_cast<double>(painter.stats().steps) / static_cast<double>(state.iterations());
}

const Fields kFallbackView{{"X0", u""}, {"X1", u""}, {"Y0", u""}, {"Y1", u""}, {"adderEd", u""}};

BENCHMARK_CAPTURE(DrawPage, Mandelbrot/preset, FractalKind::Mandelbrot, Fields{})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(DrawPage, Mandelbrot/fallback, FractalKind::Mandelbrot, kFallbackView)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(DrawPage, Julia/preset, FractalKind::Julia, Fields{})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(DrawPage, Dragon/preset, FractalKind::Dragon, Fields{})
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zentrovia

BENCHMARK_MAIN();
