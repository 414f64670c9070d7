// Deep views: the perturbation engine's steps per second, and on a view
// both engines can draw (10^-10 wide) the double engine beside it. Each row
// reports steps/s and the reference orbit's time (set up once per draw).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "deep/deep_bands.h"
#include "deep/deep_picture.h"
#include "discard_sink.h"
#include "fast/fast_engine.h"
#include "offscreen/band_frame.h"
#include "reference/draw_commands.h"
#include "reference/draw_params.h"

namespace zentrovia {
namespace {

// A view's corners as decimal text and the colour adder. The text pointers are read again at every
// iteration, so they must stay valid for the whole run.
struct DeepCase {
  const char16_t *x0, *x1, *y0, *y1;
  uint32_t adder;
};

// 10^-10 wide at a point of the preset view (the preset's aspect).
const DeepCase kPresetPoint10{u"-0.74542650005", u"-0.74542649995", u"0.112998439200",
                              u"0.112998451360", 21042};
// Spirals at the Misiurewicz point i, 10^-30 and 10^-300 wide (16:9).
const DeepCase kSpiral30{u"-0.5e-30", u"0.5e-30", u"0.99999999999999999999999999999971875",
                         u"1.00000000000000000000000000000028125", 100};
// The 300-digit bounds are built from repeated digits: y0 is 1 - 0.28125e-300 and y1 is 1 +
// 0.28125e-300. That gives a height of 0.5625e-300 against a width of 1e-300, which is 16:9.
const std::u16string kSpiral300Y0 = u"0." + std::u16string(300, u'9') + u"71875";
const std::u16string kSpiral300Y1 = u"1." + std::u16string(299, u'0') + u"28125";
// kSpiral300Y0 and kSpiral300Y1 are defined earlier in this file, so they are built before this
// case and c_str() points at their filled text.
const DeepCase kSpiral300{u"-0.5e-300", u"0.5e-300", kSpiral300Y0.c_str(), kSpiral300Y1.c_str(),
                          100};

// Parses the case's text into exact corners on every call, so DeepDraw pays for the parse in every
// iteration, outside its timed span.
deep::DeepView ViewOf(const DeepCase& c, uint32_t width, uint32_t height) {
  deep::DeepView view;
  view.width = width;
  view.height = height;
  deep::ExactRealFromText(c.x0, view.x0);
  deep::ExactRealFromText(c.x1, view.x1);
  deep::ExactRealFromText(c.y0, view.y0);
  deep::ExactRealFromText(c.y1, view.y1);
  return view;
}

// Each iteration builds a new DeepPicture without an OrbitCache, so the reference orbit is
// computed on every draw. Its time is read from orbit().seconds and kept out of drawSeconds, which
// covers only the banded draw of rows 0 to height-1, so steps/s is the drawing rate alone.
void DeepDraw(benchmark::State& state, const DeepCase* c, uint32_t width, uint32_t height) {
  DiscardSink sink;
  sink.width = width;
  uint64_t steps = 0;
  double referenceSeconds = 0.0, drawSeconds = 0.0;
  for (auto _ : state) {
    const deep::DeepPicture picture(ViewOf(*c, width, height), c->adder,
                                    deep::DeepMethod::kPerturbation);
    referenceSeconds += picture.orbit().seconds;
    const auto start = std::chrono::steady_clock::now();
    steps += deep::DrawDeepInBands(picture, BandRowsFor(width, height), sink, 0, height).steps;
    drawSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  state.counters["steps/s"] = static_cast<double>(steps) / drawSeconds;
  state.counters["steps/draw"] = static_cast<double>(steps) / static_cast<double>(state.iterations());
  state.counters["reference_ms"] = referenceSeconds * 1e3 / static_cast<double>(state.iterations());
}

// The same view through the double engine. The case's four corner texts and its adder, turned into
// decimal text (21042 becomes u"21042" by widening each char), are stored as the page's fields
// before every draw. DrawParams is reset first, so no earlier draw's values remain.
void DoubleDraw(benchmark::State& state, const DeepCase* c, uint32_t width, uint32_t height) {
  const PageSpec& page = PageOf(FractalKind::Mandelbrot);
  const std::string digits = std::to_string(c->adder);
  const std::u16string adder(digits.begin(), digits.end());
  const std::vector<std::u16string_view> texts = {c->x0, c->x1, c->y0, c->y1, adder};
  DiscardSink sink;
  sink.width = width;
  uint64_t steps = 0;
  double seconds = 0.0;
  for (auto _ : state) {
    DrawParams = {};
    StoreFields(page, texts);
    const auto start = std::chrono::steady_clock::now();
    steps += DrawInBands(FractalKind::Mandelbrot, width, height, BandRowsFor(width, height),
                         ComputeBatchFast, sink).steps;
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  state.counters["steps/s"] = static_cast<double>(steps) / seconds;
  state.counters["steps/draw"] = static_cast<double>(steps) / static_cast<double>(state.iterations());
}

BENCHMARK_CAPTURE(DoubleDraw, Deep/preset_point_1e-10_1000x1216/double, &kPresetPoint10, 1000, 1216)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(DeepDraw, Deep/preset_point_1e-10_1000x1216/perturbation, &kPresetPoint10, 1000,
                  1216)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(DeepDraw, Deep/spiral_1e-30_640x360/perturbation, &kSpiral30, 640, 360)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
// Differences below a double's range: doubles with an exponent of their own.
BENCHMARK_CAPTURE(DeepDraw, Deep/spiral_1e-300_320x180/perturbation, &kSpiral300, 320, 180)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace zentrovia
