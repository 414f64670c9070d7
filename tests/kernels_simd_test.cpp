// The optimised engine against the scalar reference, bit for bit: colour
// indices and step counts of random jobs (viewports, p and q, adders, bounds,
// colour counts and step caps, with infinities, NaN, tiny and huge values),
// and whole draws through the frame, nested draws included. Every check runs
// on each instruction set the processor offers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>
#include <numbers>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "every_target.h"
#include "fast/fast_engine.h"
#include "hwy/targets.h"
#include "reference/capped_rule.h"
#include "reference/kernels.h"
#include "reference/painter.h"
#include "reference/sum_course.h"
#include "test_support.h"

namespace zentrovia::testing {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Checks run on every target (ForEachTarget); a failed assertion in one
// leaves the target set, so the fixture frees it again.
class EveryTarget : public DrawParamsTest {
 protected:
  void TearDown() override { hwy::SetSupportedTargetsForTest(0); }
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

// Where a job's step cap lies below a bound whose step count is known. The
// engine then gives a point that repeats within the cap the colour of
// iterating to the bound, where the scalar reference stops at the cap.
bool CappedBelowKnownBound(const BatchJob& job) {
  const KernelValues& v = job.values;
  const SumBound bound = FollowBound(job.kind, v.adder, v.iterLimit, v.mxc, 0);
  return bound.linear && bound.steps > v.stepCap && bound.steps <= UINT32_MAX;
}

// Turns the engine's orbit-cycle search off for a scope.
class CycleSearchOff {
 public:
  CycleSearchOff() { SetCycleSearch(false); }
  ~CycleSearchOff() { SetCycleSearch(true); }
};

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
  // The repeating points of jobs capped below a known bound differ from the
  // capped reference: those jobs give the capped reference's picture with
  // the search off, and the plain rule's (capped_rule.h) with it on.
  std::vector<Result> rule(kJobs);
  for (int k = 0; k < kJobs; ++k)
    if (CappedBelowKnownBound(jobs[k].job)) rule[k] = Compute(ComputeBatchRepeatRule, jobs[k].job);
  ForEachTarget([&] {
    for (int k = 0; k < kJobs; ++k) {
      if (CappedBelowKnownBound(jobs[k].job)) {
        ExpectSame(jobs[k].job, rule[k]);
        const CycleSearchOff off;
        ExpectSame(jobs[k].job, reference[k]);
      } else {
        ExpectSame(jobs[k].job, reference[k]);
      }
    }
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
  // Capped below a known bound: compared with the engine's cycle search off.
  bool cappedBelowBound = false;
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
      {"julia N -1", F::Julia, {{"N", u"-1"}}, 0, F::Mandelbrot, {}, true},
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
      // Repeating orbits, searched afresh after a nested draw changed the
      // adder and bound between batches.
      {"mandelbrot adder 40 resumed under dragon adder 2000", F::Mandelbrot,
       {{"X0", u"-3"}, {"X1", u"3"}, {"Y0", u"-3"}, {"Y1", u"3"}, {"adderEd", u"40"}}, 1, F::Dragon,
       {{"Daddered", u"2000"}}},
      {"julia rabbit N 300000 resumed under mandelbrot adder 50", F::Julia,
       {{"P", u"-0.123"}, {"Q", u"0.745"}, {"N", u"300000"}}, 1, F::Mandelbrot, {{"adderEd", u"50"}}},
  };
  std::vector<Drawn> reference;
  for (const Scene& s : scenes) reference.push_back(DrawScene(s, ComputeBatchScalar));
  ForEachTarget([&] {
    for (std::size_t k = 0; k < std::size(scenes); ++k) {
      SCOPED_TRACE(scenes[k].what);
      if (scenes[k].cappedBelowBound) SetCycleSearch(false);
      const Drawn fast = DrawScene(scenes[k], ComputeBatchFast);
      SetCycleSearch(true);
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

namespace zentrovia::testing {
namespace {

// Orbits that repeat: the engine ends them early, with the reference bits.

// A job of the view whose first column and row are at x0, y0, with dx, dy
// between them, as the frame builds it.
OwnedJob ViewJob(FractalKind kind, KernelValues v, double x0, double y0, double dx, double dy,
                 uint32_t columns, uint32_t rows) {
  OwnedJob o;
  o.job.kind = kind;
  o.job.columns = columns;
  o.job.rows = rows;
  v.xmin = x0;
  v.ymax = y0;
  o.job.values = v;
  o.job.dx = dx;
  o.job.dy = dy;
  o.cx.resize(columns);
  o.rowTable.resize(rows);
  o.cx[0] = x0;
  for (uint32_t k = 1; k < columns; ++k) o.cx[k] = o.cx[k - 1] + dx;
  o.rowTable[0] = y0;
  for (uint32_t k = 1; k < rows; ++k) o.rowTable[k] = o.rowTable[k - 1] - dy;
  return o;
}

KernelValues Values(FractalKind kind, uint32_t adder, uint32_t iterLimit, double p = 0.0,
                    double q = 0.0, uint32_t mxc = kColorCount) {
  KernelValues v;
  v.adder = adder;
  v.iterLimit = iterLimit;
  v.mxc = mxc;
  v.stepCap = StepCapFor(kind, adder, iterLimit, mxc);
  v.p = p;
  v.q = q;
  return v;
}

constexpr auto kM = FractalKind::Mandelbrot;
constexpr auto kJ = FractalKind::Julia;
constexpr auto kD = FractalKind::Dragon;

struct CycleCase {
  const char* what;
  OwnedJob o;
};

// Each case on every target gives the scalar reference's bits.
void ExpectReferenceBits(std::vector<CycleCase>& cases) {
  std::vector<Result> reference;
  for (CycleCase& c : cases) {
    c.o.Bind();
    reference.push_back(Compute(ComputeBatchScalar, c.o.job));
  }
  ForEachTarget([&] {
    for (std::size_t k = 0; k < cases.size(); ++k) {
      SCOPED_TRACE(cases[k].what);
      ExpectSame(cases[k].o.job, reference[k]);
    }
  });
}

TEST_F(EveryTarget, RepeatingOrbitsGiveTheReferenceBits) {
  std::vector<CycleCase> cases;
  cases.push_back({"mandelbrot much interior, adder 50",
                   ViewJob(kM, Values(kM, 50, kColorCount), -1.9, 1.1, 0.1, 0.1, 28, 23)});
  cases.push_back({"mandelbrot much interior, adder 3",
                   ViewJob(kM, Values(kM, 3, kColorCount), -1.5, 0.5, 0.25, 0.25, 8, 5)});
  cases.push_back({"mandelbrot fallback view, its adder (vectors in groups)",
                   ViewJob(kM, Values(kM, 4384, kColorCount), -2.2, 1.2, 0.08, 0.08, 43, 31)});
  // Period 1 (c = 0 repeats on the first step; signed zeros), 2 (c = -1),
  // 3 (the rabbit's centre, c = -1.75), 4; the fixed point 2 of c = -2 fails
  // the escape test after it repeats; c = 0.25 never repeats; 1e300
  // overflows to infinities.
  {
    OwnedJob o = ViewJob(kM, Values(kM, 40, kColorCount), 0, 0, 0, 0, 9, 4);
    o.cx = {0.0, -0.0, -1.0, -1.75, -0.122561, -1.3107, -2.0, 0.25, 1e300};
    o.rowTable = {0.0, -0.0, 0.744862, 1e-300};
    cases.push_back({"mandelbrot periods 1 to 4, signed zeros, c = -2, 0.25, 1e300", std::move(o)});
  }
  cases.push_back({"julia rabbit, N 1000000",
                   ViewJob(kJ, Values(kJ, 1, 1000000, -0.123, 0.745), -1.2, 1.0, 0.2, 0.2, 12, 10)});
  cases.push_back({"julia z^2 from signed zeros",
                   ViewJob(kJ, Values(kJ, 7, 700000, 0.0, -0.0), -0.0, -0.0, -0.25, 0.25, 8, 8)});
  cases.push_back({"julia c = -1, period 2",
                   ViewJob(kJ, Values(kJ, 3, 900000, -1.0, 0.0), -1.5, 0.75, 0.25, 0.25, 13, 7)});
  cases.push_back({"julia c = -2 on the real line, 2 its fixed point",
                   ViewJob(kJ, Values(kJ, 1, 100000, -2.0, 0.0), 2.0, 0.0, -0.25, 0.5, 17, 1)});
  cases.push_back({"julia overflowing to infinities",
                   ViewJob(kJ, Values(kJ, 1, 100000), 1e200, 1e154, 1e199, 1e153, 3, 3)});
  cases.push_back({"dragon preset lambda, adder 1000",
                   ViewJob(kD, Values(kD, 1000, kColorCount, 1.646009, 0.967049), 0.8, 0.8, 0.1, 0.1,
                           12, 12)});
  cases.push_back({"dragon preset lambda, adder 5000 (vectors in groups)",
                   ViewJob(kD, Values(kD, 5000, kColorCount, 1.646009, 0.967049), 0.0, 1.0, 0.05,
                           0.05, 20, 20)});
  ExpectReferenceBits(cases);
}

// The search saves the steps of repeating points, and the pictures are the
// same with it off.
TEST_F(EveryTarget, CycleSearchEndsRepeatingPointsEarly) {
  OwnedJob o = ViewJob(kM, Values(kM, 50, kColorCount), -1.9, 1.1, 0.1, 0.1, 28, 23);
  o.Bind();
  const Result reference = Compute(ComputeBatchScalar, o.job);
  ForEachTarget([&] {
    TakeCycleCounts();
    ExpectSame(o.job, reference);
    const CycleCounts on = TakeCycleCounts();
    EXPECT_GT(on.points, 100u);
    EXPECT_GT(on.stepsSkipped, 100u * 300000u);
    const CycleSearchOff off;
    ExpectSame(o.job, reference);
    EXPECT_EQ(TakeCycleCounts().points, 0u);
  });
}

// Points of the main cardioid and the period-2 bulb end once their orbits
// come close to their attractors, before they repeat. Around the edges of
// both, where the multiplier nears 1 and the engine must leave the point to
// the search or to its cap, and at the cusp and the pinch between the two,
// views from 1e-2 down to 1e-9 wide give the reference bits.
TEST_F(EveryTarget, PointsNearTheCardioidAndTheBulbGiveTheReferenceBits) {
  std::vector<CycleCase> cases;
  const auto cardioid = [](double t) {  // the edge, where the fixed point's multiplier is e^it
    return std::pair{std::cos(t) / 2 - std::cos(2 * t) / 4, std::sin(t) / 2 - std::sin(2 * t) / 4};
  };
  const auto bulb = [](double t) { return std::pair{-1 + std::cos(t) / 4, std::sin(t) / 4}; };
  const std::pair<double, double> edges[] = {cardioid(0.3), cardioid(1.7), cardioid(2.9), cardioid(0.0),
                                             cardioid(std::numbers::pi), bulb(0.5), bulb(2.0)};
  for (const auto& [x, y] : edges) {
    for (const double width : {1e-2, 1e-5, 1e-9}) {
      const double step = width / 8;
      cases.push_back({"edge view", ViewJob(kM, Values(kM, 100, kColorCount), x - 4 * step,
                                            y + 4 * step, step, step, 9, 9)});
    }
  }
  // Deep inside both, with the largest bounds: the reference takes 5592404
  // steps a point.
  {
    OwnedJob o = ViewJob(kM, Values(kM, 3, kColorCount), 0, 0, 0, 0, 4, 2);
    o.cx = {-0.1, 0.2, -0.74, -1.05};
    o.rowTable = {0.1, -0.02};
    cases.push_back({"inside, adder 3", std::move(o)});
  }
  ExpectReferenceBits(cases);
}

// A point whose fixed point attracts slowly (multiplier 0.999) ends long
// before its orbit could repeat: a repeat needs the iterates within
// rounding of the fixed point, and until then each step brings them at most
// 0.1 % closer.
TEST_F(EveryTarget, CardioidPointsEndBeforeTheyRepeat) {
  const std::complex<double> mu = std::polar(0.999, 1.0);
  const std::complex<double> c = mu / 2.0 - mu * mu / 4.0;
  const std::complex<double> fixed = mu / 2.0;
  // The first step at which the orbit is within 1e-11 of the fixed point.
  uint64_t close = 0;
  for (std::complex<double> z = 0; std::abs(z - fixed) > 1e-11; ++close) z = z * z + c;
  ASSERT_GT(close, 15000u);
  OwnedJob o = ViewJob(kM, Values(kM, 1, kColorCount), c.real(), c.imag(), 0, 0, 1, 1);
  o.Bind();
  ForEachTarget([&] {
    TakeCycleCounts();
    const Result fast = Compute(ComputeBatchFast, o.job);
    const CycleCounts counts = TakeCycleCounts();
    EXPECT_EQ(fast.indices[0], 16777214u);  // the cap colour, after the reference's steps
    EXPECT_EQ(fast.steps, 16777214u);
    EXPECT_EQ(counts.points, 1u);
    EXPECT_GT(counts.stepsSkipped, 16777214u - close);
  });
}

// Bounds beyond the ones followed exactly: a point that repeats within the
// step cap gets the colour and step count of iterating to the bound; one
// that neither escapes nor repeats keeps the capped colour.
TEST_F(EveryTarget, CappedBoundsGiveRepeatingPointsTheirExactColours) {
  struct Capped {
    const char* what;
    OwnedJob o;
    bool exact;  // compared with the uncapped reference, else with the capped one
  };
  std::vector<Capped> cases;
  cases.push_back({"julia rabbit, N 16777216",
                   ViewJob(kJ, Values(kJ, 1, 16777216, -0.123, 0.745), -0.3, 0.3, 0.15, 0.15, 4, 3),
                   true});
  cases.push_back({"julia rabbit, N 16777216, with escaping points",
                   ViewJob(kJ, Values(kJ, 1, 16777216, -0.123, 0.745), 0.5, 1.3, 0.3, 0.3, 3, 3),
                   true});
  {
    OwnedJob o = ViewJob(kM, Values(kM, 1, 16777218, 0, 0, 0x7FFFFFFFu), 0, 0, 0, 0, 3, 2);
    o.cx = {0.0, -1.0, -0.122561};
    o.rowTable = {0.0, 0.744862};
    cases.push_back({"mandelbrot bound 16777217 steps", std::move(o), true});
  }
  cases.push_back({"julia c = 0.25, which does not repeat",
                   ViewJob(kJ, Values(kJ, 1, 16777216, 0.25, 0.0), 0.0, 0.0, 0.1, 0.1, 2, 1), false});
  {
    OwnedJob o = ViewJob(kM, Values(kM, 1, 16777218, 0, 0, 0x7FFFFFFFu), 0, 0, 0, 0, 1, 1);
    o.cx = {0.25};
    o.rowTable = {0.0};
    cases.push_back({"mandelbrot c = 0.25, which does not repeat", std::move(o), false});
  }
  std::vector<Result> reference;
  for (Capped& c : cases) {
    c.o.Bind();
    ASSERT_EQ(c.o.job.values.stepCap, kCappedSteps) << c.what;
    BatchJob exact = c.o.job;
    if (c.exact) exact.values.stepCap = kNoStepCap;
    reference.push_back(Compute(ComputeBatchScalar, exact));
  }
  ForEachTarget([&] {
    for (std::size_t k = 0; k < cases.size(); ++k) {
      SCOPED_TRACE(cases[k].what);
      ExpectSame(cases[k].o.job, reference[k]);
    }
  });
}

// The rabbit with the largest bound: its period-3 cycle gives the colours of
// a bound of the same remainder modulo 3 that is followed exactly, and the
// picture takes a moment.
TEST_F(EveryTarget, RabbitWithTheLargestBoundIsQuickAndExact) {
  constexpr uint32_t kLargest = 4294967295u, kSameRemainder = 999999u;
  static_assert(kLargest % 3 == kSameRemainder % 3);
  OwnedJob o = ViewJob(kJ, Values(kJ, 1, kLargest, -0.123, 0.745), -1.5, 1.2, 0.06, 0.08, 50, 30);
  o.Bind();
  ASSERT_EQ(o.job.values.stepCap, kCappedSteps);
  BatchJob near = o.job;
  near.values.iterLimit = kSameRemainder;
  near.values.stepCap = kNoStepCap;
  const Result reference = Compute(ComputeBatchScalar, near);
  const uint32_t escaped = kColorCount - 1;
  const uint64_t inside = static_cast<uint64_t>(
      std::count_if(reference.indices.begin(), reference.indices.end(),
                    [&](uint32_t index) { return index != escaped; }));
  ASSERT_GT(inside, 100u);
  ForEachTarget([&] {
    const Result fast = Compute(ComputeBatchFast, o.job);
    EXPECT_TRUE(fast.indices == reference.indices);
    EXPECT_EQ(fast.steps, reference.steps + inside * (kLargest - kSameRemainder));
  });
}

}  // namespace
}  // namespace zentrovia::testing
