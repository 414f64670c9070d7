// The optimised engine against the scalar reference, bit for bit: colour
// indices and step counts of random jobs (viewports, p and q, adders, bounds,
// colour counts and step caps, with infinities, NaN, tiny and huge values),
// and whole draws through the frame, nested draws included. Every check runs
// on each instruction set the processor offers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "hwy/targets.h"
#include "kernels.h"
#include "painter.h"
#include "test_support.h"

namespace zentrovia::testing {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Runs `check` once for every instruction set that this processor supports
// and the engine was built for, with the engine dispatched to it.
class EveryTarget : public DrawParamsTest {
 protected:
  void TearDown() override { hwy::SetSupportedTargetsForTest(0); }

  template <class Check>
  void ForEachTarget(Check check) {
    const std::vector<int64_t> targets = hwy::SupportedAndGeneratedTargets();
    ASSERT_FALSE(targets.empty());
    for (int64_t target : targets) {
      SCOPED_TRACE(hwy::TargetName(target));
      hwy::SetSupportedTargetsForTest(target);
      EXPECT_EQ(FastEngineTarget(), target) << "engine not dispatched to this target";
      check();
    }
    hwy::SetSupportedTargetsForTest(0);
  }
};

// A job together with the storage it points into.
struct OwnedJob {
  BatchJob job;
  std::vector<double> cx, rowTable;

  void Bind() {
    job.cx = cx.data();
    job.rowTable = rowTable.data();
  }
};

struct Result {
  std::vector<uint32_t> indices;
  uint64_t steps = 0;
};

Result Compute(BatchEngine engine, const BatchJob& job) {
  Result r;
  r.indices.assign(static_cast<std::size_t>(job.columns) * job.rows, 0xDEADBEEFu);
  r.steps = engine(job, r.indices.data());
  return r;
}

std::string Describe(const BatchJob& job) {
  const KernelValues& v = job.values;
  std::ostringstream out;
  out.precision(17);
  out << "kind " << static_cast<int>(job.kind) << ", " << job.columns << "x" << job.rows
      << " from column " << job.firstColumn << ", adder " << v.adder << ", iterLimit "
      << v.iterLimit << ", mxc " << v.mxc << ", stepCap " << v.stepCap << ", p " << v.p << ", q "
      << v.q << ", xmin " << v.xmin << ", ymax " << v.ymax << ", dx " << job.dx << ", dy "
      << job.dy;
  if (job.kind == FractalKind::Mandelbrot)
    out << ", cx[0] " << job.cx[0] << ", cy[0] " << job.rowTable[0];
  return out.str();
}

// Compares the fast engine with the reference result; reports the first
// pixel that differs. The engine runs twice: into the index buffer alone,
// and writing a picture as well, whose other pixels must stay as they were.
void ExpectSame(const BatchJob& job, const Result& reference) {
  const Result fast = Compute(ComputeBatchFast, job);
  EXPECT_EQ(fast.steps, reference.steps) << Describe(job);
  for (std::size_t k = 0; k < fast.indices.size(); ++k) {
    if (fast.indices[k] != reference.indices[k]) {
      ADD_FAILURE() << "column " << k / job.rows << " row " << k % job.rows << ": 0x" << std::hex
                    << fast.indices[k] << " instead of 0x" << reference.indices[k] << std::dec
                    << "\n" << Describe(job);
      return;
    }
  }

  // Rows a whole number of words apart (written in place), and rows two
  // bytes further apart (written through the index buffer).
  for (const std::ptrdiff_t gap : {0, 2}) {
    constexpr uint32_t kUntouched = 0x12345678u;
    const uint32_t width = job.firstColumn + job.columns + 3;
    PixelSurface surface;
    surface.bytesPerLine = static_cast<std::ptrdiff_t>(width) * 4 + gap;
    surface.width = width;
    surface.height = job.rows + 1;
    std::vector<uint8_t> bytes(static_cast<std::size_t>(surface.bytesPerLine) * surface.height);
    surface.bits = bytes.data();
    for (uint32_t h = 0; h < surface.height; ++h)
      for (std::ptrdiff_t k = 0; k < surface.bytesPerLine; ++k)
        surface.bits[h * surface.bytesPerLine + k] = static_cast<uint8_t>(kUntouched >> (8 * (k % 4)));
    BatchJob drawing = job;
    drawing.surface = &surface;
    const Result drawn = Compute(ComputeBatchFast, drawing);
    EXPECT_EQ(drawn.steps, reference.steps) << Describe(job);
    for (uint32_t h = 0; h <= job.rows; ++h) {
      for (uint32_t x = 0; x < width; ++x) {
        const bool inside = h < job.rows && x >= job.firstColumn && x < job.firstColumn + job.columns;
        const uint32_t expected =
            inside ? 0xFF000000u + reference.indices[std::size_t{x - job.firstColumn} * job.rows + h]
                   : kUntouched;
        const uint8_t* px = surface.bits + h * surface.bytesPerLine + x * 4;
        const uint32_t word = px[0] | px[1] << 8 | px[2] << 16 | uint32_t{px[3]} << 24;
        if (word != expected) {
          ADD_FAILURE() << "picture pixel (" << x << ", " << h << ") with " << gap
                        << " bytes between rows: 0x" << std::hex << word << " instead of 0x"
                        << expected << std::dec << "\n" << Describe(job);
          return;
        }
      }
    }
  }
}

// Random inputs, each drawn from ordinary values and the awkward ones.
class Inputs {
 public:
  explicit Inputs(uint32_t seed) : rng_(seed) {}

  uint32_t Below(uint32_t n) { return std::uniform_int_distribution<uint32_t>(0, n - 1)(rng_); }
  double Uniform(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng_); }
  template <class T>
  T Pick(std::initializer_list<T> values) {
    return values.begin()[Below(static_cast<uint32_t>(values.size()))];
  }

  // A coordinate or parameter: mostly near the sets, sometimes extreme.
  double Value(double lo, double hi) {
    switch (Below(16)) {
      case 0: return Pick({kInf, -kInf, kNaN});
      case 1: return Pick({1e300, -1e300, 1.7e308, 3e153, -3e153});
      case 2: return Pick({0.0, -0.0, 5e-324, -1e-310, 1e-300});
      default: return Uniform(lo, hi);
    }
  }

  // A pixel step: ordinary, tiny, huge, negative, zero or not a number.
  double PixelStep(double span, uint32_t pixels) {
    switch (Below(14)) {
      case 0: return Pick({kInf, kNaN, -kInf});
      case 1: return Pick({1e300, 1e-320, 1e-17, 0.0});
      case 2: return -span / pixels;
      default: return span / pixels;
    }
  }

  uint32_t Adder() {
    switch (Below(4)) {
      case 0: return Below(UINT32_MAX);
      default:
        return Pick<uint32_t>({0, 1, 2, 3, 7, 48, 4384, 21042, 61699, 16777214, 16777215, 16777216,
                               33554430, 33554431, 0x80000000u, 0xFFFFFFFFu, 0xFFFFADCEu});
    }
  }

  uint32_t IterLimit() {
    switch (Below(4)) {
      case 0: return Below(UINT32_MAX);
      default:
        return Pick<uint32_t>({0, 1, 2, 48, 256, 1000, 16777215, 16777216, 0x7FFFFFFFu,
                               0x80000000u, 0xFFFFFFFFu});
    }
  }

  uint32_t ColorCount() {
    switch (Below(6)) {
      case 0: return Pick<uint32_t>({1, 2, 1000, 0x7FFFFFFFu, 0xFFFFFFFEu});
      case 1: return 1 + Below(UINT32_MAX - 1);
      default: return kColorCount;
    }
  }

 private:
  std::mt19937 rng_;
};

// Steps after which the reference stops a point that never escapes, if that
// happens within `within` steps (otherwise `within`).
uint32_t StepsOfInsidePoint(FractalKind kind, KernelValues v, uint32_t within) {
  v.stepCap = within;
  v.p = 0.0;  // z = 0 is then a fixed point of every kernel
  v.q = 0.0;
  switch (kind) {
    case FractalKind::Mandelbrot: return MandelbrotPixel(0.0, 0.0, v).steps;
    case FractalKind::Julia: return JuliaPixel(0.0, 0.0, v).steps;
    case FractalKind::Dragon: return DragonPixel(0.0, 0.0, v).steps;
  }
  return within;
}

// A random job of a few hundred pixels whose reference takes little time:
// its bound or step cap ends every point within a few hundred steps.
OwnedJob RandomJob(Inputs& in) {
  OwnedJob o;
  BatchJob& job = o.job;
  job.kind = static_cast<FractalKind>(in.Below(3));
  job.columns = in.Pick<uint32_t>({1, 2, 3, 7, 12, 40});
  job.rows = job.columns == 40 ? 1 + in.Below(9) : in.Pick<uint32_t>({1, 2, 5, 9, 17, 33, 40, 70});
  job.firstColumn = in.Below(600);

  KernelValues& v = job.values;
  v.adder = in.Adder();
  v.iterLimit = in.IterLimit();
  v.mxc = in.ColorCount();
  // The step cap: none when the bound alone ends every point soon, as a
  // draw's own values do; otherwise one a job may carry.
  constexpr uint32_t kShortCourse = 400;
  const uint32_t inside = StepsOfInsidePoint(job.kind, v, kShortCourse);
  v.stepCap = inside < kShortCourse && in.Below(4) != 0 ? kNoStepCap : in.Below(kShortCourse);

  if (job.kind == FractalKind::Mandelbrot) {
    // Built as the frame builds them: by repeated addition and subtraction.
    const double dx = in.PixelStep(3.2, 500), dy = in.PixelStep(2.4, 608);
    o.cx.resize(job.columns);
    o.rowTable.resize(job.rows);
    o.cx[0] = in.Value(-2.2, 1.2);
    for (uint32_t c = 1; c < job.columns; ++c) o.cx[c] = o.cx[c - 1] + dx;
    o.rowTable[0] = in.Value(-1.2, 1.2);
    for (uint32_t h = 1; h < job.rows; ++h) o.rowTable[h] = o.rowTable[h - 1] - dy;
  } else {
    v.p = in.Value(-2.0, 2.0);
    v.q = in.Value(-1.5, 1.5);
    v.xmin = in.Value(-1.8, 0.5);
    v.ymax = in.Value(-0.5, 1.2);
    job.dx = in.PixelStep(3.6, 600);
    job.dy = in.PixelStep(2.4, 789);
    job.firstRow = in.Below(2) == 0 ? 0 : in.Below(800);  // a band lower in the picture
    o.cx = {0.0};
    o.rowTable = {0.0};
  }
  o.Bind();
  return o;
}

TEST_F(EveryTarget, RandomJobsGiveTheReferenceBits) {
  constexpr int kJobs = 1000;
  std::vector<OwnedJob> jobs;
  std::vector<Result> reference;
  Inputs in(20240611);
  for (int k = 0; k < kJobs; ++k) {
    jobs.push_back(RandomJob(in));
    jobs.back().Bind();
  }
  for (OwnedJob& o : jobs) {
    o.Bind();  // the vector of jobs has moved them
    reference.push_back(Compute(ComputeBatchScalar, o.job));
  }
  ForEachTarget([&] {
    for (int k = 0; k < kJobs; ++k) ExpectSame(jobs[k].job, reference[k]);
  });
}

// Whole batches of the pages' own pictures, and long courses of the sum:
// many work items per column, every lane refilled many times, limits beyond
// the tabulated colours, and the sum's reduction of a resumed Mandelbrot
// draw (another page's adder and bound).
TEST_F(EveryTarget, LargeJobsAndLongCoursesGiveTheReferenceBits) {
  struct Case {
    const char* what;
    FractalKind kind;
    uint32_t adder, iterLimit, stepCap;
    double x0, y0, dx, dy, p, q;
    uint32_t columns, rows;
  };
  const uint32_t capOf48 = StepCapFor(FractalKind::Mandelbrot, 61699, 48, kColorCount);
  const Case cases[] = {
      {"mandelbrot preset batch", FractalKind::Mandelbrot, 21042, kColorCount, kNoStepCap,
       -0.745464, 0.113030, 1.5199999999992997e-07, 1.036184210526439e-07, 0, 0, 40, 608},
      {"mandelbrot fallback batch", FractalKind::Mandelbrot, 4384, kColorCount, kNoStepCap, -0.72,
       1.2, 0.0064, 2.4 / 608, 0, 0, 40, 608},
      {"mandelbrot under a julia draw", FractalKind::Mandelbrot, 61699, 48, capOf48, -2.0, 1.2,
       0.0064, 2.4 / 608, 0, 0, 40, 200},
      {"mandelbrot adder 1, all escaping", FractalKind::Mandelbrot, 1, kColorCount, kNoStepCap, 0.6,
       1.2, 0.01, 0.01, 0, 0, 40, 100},
      {"mandelbrot adder 200, a few long orbits", FractalKind::Mandelbrot, 200, kColorCount,
       kNoStepCap, -2.0, 0.02, 0.1, 0.01, 0, 0, 10, 5},
      {"julia preset batch", FractalKind::Julia, 1, 48, kNoStepCap, -0.6, 1.2, 0.006,
       0.003041825095057034, 0.318623, 0.429799, 40, 789},
      {"julia N 100000", FractalKind::Julia, 1, 100000, kNoStepCap, -1.8, 1.2, 0.09, 0.12, 0.318623,
       0.429799, 40, 21},
      {"julia under a dragon draw", FractalKind::Julia, 61699, kColorCount, kNoStepCap, -1.8, 1.2,
       0.09, 0.06, 0.318623, 0.429799, 40, 40},
      {"dragon preset batch", FractalKind::Dragon, 61699, kColorCount, kNoStepCap, 0.8, 0.8,
       0.0029999999999999996, 0.002666666666666667, 1.646009, 0.967049, 40, 600},
      {"dragon adder 0", FractalKind::Dragon, 0, kColorCount, kCappedSteps, 0.4, 0.1, 0.01, 0.01,
       1.646009, 0.967049, 8, 8},
  };
  std::vector<OwnedJob> jobs;
  std::vector<Result> reference;
  for (const Case& c : cases) {
    OwnedJob o;
    o.job.kind = c.kind;
    o.job.columns = c.columns;
    o.job.rows = c.rows;
    o.job.values = {c.adder, c.iterLimit, kColorCount, c.stepCap, c.p, c.q, c.x0, c.y0};
    o.job.dx = c.dx;
    o.job.dy = c.dy;
    o.cx.resize(c.columns);
    o.rowTable.resize(c.rows);
    o.cx[0] = c.x0;
    for (uint32_t k = 1; k < c.columns; ++k) o.cx[k] = o.cx[k - 1] + c.dx;
    o.rowTable[0] = c.y0;
    for (uint32_t k = 1; k < c.rows; ++k) o.rowTable[k] = o.rowTable[k - 1] - c.dy;
    jobs.push_back(std::move(o));
  }
  for (OwnedJob& o : jobs) {
    o.Bind();
    reference.push_back(Compute(ComputeBatchScalar, o.job));
  }
  ForEachTarget([&] {
    for (std::size_t k = 0; k < jobs.size(); ++k) {
      SCOPED_TRACE(cases[k].what);
      ExpectSame(jobs[k].job, reference[k]);
    }
  });
}

// Pictures drawn through the frame with either engine, the same events
// pumped: the same pixels and step counts. Nested draws leave the resumed
// draw with another page's adder, bound, p, q, viewport and size.
struct Scene {
  const char* what;
  FractalKind first;
  std::vector<std::pair<std::string_view, std::u16string_view>> firstFields;
  int pumpCall;  // the nested draw runs in this pump of the first draw; 0: none
  FractalKind nested;
  std::vector<std::pair<std::string_view, std::u16string_view>> nestedFields;
};

struct Drawn {
  std::vector<uint32_t> pixels;
  uint64_t steps;
};

Drawn DrawScene(const Scene& s, BatchEngine engine) {
  DrawParams = {};
  TestPicture image1(130, 150, "1", nullptr), image2(150, 190, "2", nullptr),
      image3(150, 150, "3", nullptr);
  ScriptedPump pump;
  FractalPainter painter({&image1, &image2, &image3}, pump);
  painter.SetBatchEngine(engine);
  std::vector<std::u16string_view> first = PresetTexts(s.first);
  std::vector<std::u16string_view> nested = PresetTexts(s.nested);
  const auto set = [](FractalKind kind, std::vector<std::u16string_view>& texts,
                      const std::vector<std::pair<std::string_view, std::u16string_view>>& fields) {
    const auto& pageFields = PageOf(kind).fields;
    for (const auto& [name, text] : fields)
      for (std::size_t k = 0; k < pageFields.size(); ++k)
        if (pageFields[k].name == name) texts[k] = text;
  };
  set(s.first, first, s.firstFields);
  set(s.nested, nested, s.nestedFields);
  if (s.pumpCall > 0) pump.At(s.pumpCall, [&] { painter.RunDrawCommand(s.nested, nested); });
  painter.RunDrawCommand(s.first, first);

  Drawn d{{}, painter.stats().steps};
  for (const TestPicture* pic : {&image1, &image2, &image3})
    for (uint32_t y = 0; y < pic->Height(); ++y)
      for (uint32_t x = 0; x < pic->Width(); ++x) d.pixels.push_back(pic->Pixel(x, y));
  return d;
}

TEST_F(EveryTarget, DrawsAndResumedDrawsGiveTheReferencePictures) {
  using F = FractalKind;
  const Scene scenes[] = {
      {"mandelbrot preset view", F::Mandelbrot, {}, 0, F::Julia, {}},
      {"mandelbrot all fields empty", F::Mandelbrot,
       {{"X0", u""}, {"X1", u""}, {"Y0", u""}, {"Y1", u""}, {"adderEd", u""}}, 0, F::Julia, {}},
      {"mandelbrot huge viewport", F::Mandelbrot,
       {{"X0", u"-1e308"}, {"X1", u"1e308"}, {"Y0", u"-1e200"}, {"Y1", u"1e300"}}, 0, F::Julia, {}},
      {"mandelbrot adder -21042", F::Mandelbrot, {{"adderEd", u"-21042"}}, 0, F::Julia, {}},
      {"mandelbrot adder 0", F::Mandelbrot, {{"adderEd", u"0"}}, 0, F::Julia, {}},
      {"julia preset", F::Julia, {}, 0, F::Mandelbrot, {}},
      {"julia huge p", F::Julia, {{"P", u"1e200"}, {"N", u"5"}}, 0, F::Mandelbrot, {}},
      {"julia N -1", F::Julia, {{"N", u"-1"}}, 0, F::Mandelbrot, {}},
      {"dragon preset", F::Dragon, {}, 0, F::Mandelbrot, {}},
      {"dragon adder 16777214", F::Dragon, {{"Daddered", u"16777214"}}, 0, F::Mandelbrot, {}},
      // Resumed under another page's values.
      {"mandelbrot resumed under julia", F::Mandelbrot,
       {{"X0", u""}, {"X1", u""}, {"Y0", u""}, {"Y1", u""}}, 1, F::Julia,
       {{"N", u"48"}, {"Jaddered", u"61699"}}},
      {"mandelbrot resumed under julia N 7 adder 5", F::Mandelbrot, {}, 1, F::Julia,
       {{"N", u"7"}, {"Jaddered", u"5"}}},
      {"julia resumed under dragon", F::Julia, {}, 1, F::Dragon, {{"Daddered", u"20593"}}},
      {"julia resumed under mandelbrot", F::Julia, {}, 2, F::Mandelbrot, {{"adderEd", u"3"}}},
      {"dragon resumed under julia", F::Dragon, {}, 1, F::Julia, {{"N", u"300"}, {"P", u"-0.8"}}},
  };
  std::vector<Drawn> reference;
  for (const Scene& s : scenes) reference.push_back(DrawScene(s, ComputeBatchScalar));
  ForEachTarget([&] {
    for (std::size_t k = 0; k < std::size(scenes); ++k) {
      SCOPED_TRACE(scenes[k].what);
      const Drawn fast = DrawScene(scenes[k], ComputeBatchFast);
      EXPECT_EQ(fast.steps, reference[k].steps);
      const auto differ = std::mismatch(fast.pixels.begin(), fast.pixels.end(),
                                        reference[k].pixels.begin());
      EXPECT_TRUE(differ.first == fast.pixels.end())
          << "pixel " << differ.first - fast.pixels.begin() << " of the three pictures: 0x"
          << std::hex << *differ.first << " instead of 0x" << *differ.second;
    }
  });
}

// Calls from several threads at once are served one after the other, each
// with its own picture.
TEST(FastEngine, ConcurrentCallersGetTheirOwnResults) {
  Inputs in(7);
  std::vector<OwnedJob> jobs;
  for (int k = 0; k < 8; ++k) jobs.push_back(RandomJob(in));
  std::vector<Result> reference, fast(jobs.size());
  for (OwnedJob& o : jobs) {
    o.Bind();
    reference.push_back(Compute(ComputeBatchScalar, o.job));
  }
  std::vector<std::thread> callers;
  for (std::size_t k = 0; k < jobs.size(); ++k)
    callers.emplace_back([&, k] {
      for (int repeat = 0; repeat < 20; ++repeat) fast[k] = Compute(ComputeBatchFast, jobs[k].job);
    });
  for (std::thread& t : callers) t.join();
  for (std::size_t k = 0; k < jobs.size(); ++k) {
    EXPECT_EQ(fast[k].steps, reference[k].steps);
    EXPECT_TRUE(fast[k].indices == reference[k].indices) << Describe(jobs[k].job);
  }
}

}  // namespace
}  // namespace zentrovia::testing
