// The cycle search's state belongs to its point: a point whose orbit repeats
// is caught at the same step of its own count whether it is computed alone or
// among other points, moved between lanes as they are refilled and packed
// (Repack) and between threads as they share out their lanes (ShareOut), on
// every instruction set, at the thread count ctest gives this process.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

#include "every_target.h"
#include "fast/fast_engine.h"
#include "hwy/targets.h"
#include "reference/kernels.h"
#include "system/worker_pool.h"
#include "test_support.h"

namespace zentrovia::testing {
namespace {

// Before the worker pool's first use.
const bool kThreadsSet = [] {
  if (const char* t = std::getenv("ZENTROVIA_TEST_THREADS")) SetDrawThreads(std::atoi(t));
  return true;
}();

// c = -1.2535 lies in the period-4 bulb, just past the period-2 bulb's
// edge: its orbit settles on the attracting 4-cycle slowly and repeats bit
// for bit after some 2,000 steps, when the search has kept several
// iterates. (Points of the main cardioid and the period-2 bulb end without
// a repeat, whatever the search does.)
constexpr double kRepeater = -1.2535;

struct Counts {
  uint64_t points = 0;
  uint64_t skipped = 0;
};

// A Mandelbrot job whose pixel (0, 0) is c = kRepeater, started first on
// the first thread. Column k > 0 of row 0 lies just right of the cusp at
// 0.25, so it escapes late (after up to some 3,000 steps) and never repeats;
// the other rows escape at once. The bound (adder 2000: about 8,400 steps)
// is long enough for the search.
Counts CatchOf(uint32_t columns, uint32_t rows) {
  std::vector<double> cx(columns), cy(rows, 3.0);
  cx[0] = kRepeater;
  for (uint32_t k = 1; k < columns; ++k) cx[k] = 0.25 + 1e-6 * (1 + (k * 7919u) % 400);
  cy[0] = 0.0;
  BatchJob job;
  job.kind = FractalKind::Mandelbrot;
  job.columns = columns;
  job.rows = rows;
  job.values.adder = 2000;
  job.values.iterLimit = kColorCount;
  job.values.mxc = kColorCount;
  job.values.stepCap = StepCapFor(job.kind, 2000, kColorCount, kColorCount);
  job.cx = cx.data();
  job.rowTable = cy.data();
  std::vector<uint32_t> indices(std::size_t{columns} * rows);
  TakeCycleCounts();
  ComputeBatchFast(job, indices.data());
  const CycleCounts c = TakeCycleCounts();
  return {c.points, c.stepsSkipped};
}

class SearchState : public DrawParamsTest {
 protected:
  void TearDown() override { hwy::SetSupportedTargetsForTest(0); }
};

// The steps the search spared the one repeating point tell the step at which
// it was caught. Shapes from the point alone to a thousand late escapers
// around it: its lane is moved by refills, Repack and ShareOut at different
// steps of its search.
TEST_F(SearchState, CatchStepDoesNotDependOnTheBatchShape) {
  const Counts alone = CatchOf(1, 1);
  ASSERT_EQ(alone.points, 1u);
  ForEachTarget([&] {
    for (const auto& [columns, rows] : std::vector<std::pair<uint32_t, uint32_t>>{
             {1, 1}, {1, 8}, {9, 1}, {60, 1}, {300, 1}, {1000, 1}, {300, 3}, {113, 17}}) {
      const Counts c = CatchOf(columns, rows);
      EXPECT_EQ(c.points, 1u);
      EXPECT_EQ(c.skipped, alone.skipped) << columns << " x " << rows;
    }
  });
}

}  // namespace
}  // namespace zentrovia::testing
