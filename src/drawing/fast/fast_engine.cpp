// The batch engine's entry points and buffers: ComputeBatchFast checks that
// the vector code can compute a job, works out the sum's course for it,
// fills the job (simd_job.h) with the row and column values, the work items
// and the output, and hands it to the vector code (vector/dispatch.cpp) on
// every thread of the worker pool. How the vector code computes it is told
// at the top of vector/dispatch.cpp.

#include <algorithm>
#include <atomic>
#include <bit>
#include <cfenv>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "fast/fast_engine.h"
#include "fast/orbit_cycle.h"
#include "fast/simd_job.h"
#include "fast/vector/dispatch.h"
#include "reference/kernels.h"
#include "reference/sum_course.h"
#include "system/worker_pool.h"

namespace zentrovia {
namespace fast {
namespace {

// A work item is a piece of one column. Its rows times the limit (the most
// steps a pixel can take) stays near this (and each thread's range of items
// spans a few bands of rows), so that items are small enough to balance the
// threads' work and large enough to be fetched rarely.
inline constexpr uint64_t kItemSteps = uint64_t{1} << 18;
inline constexpr uint32_t kMinRowsPerItem = 8;
// Fewer pixels than this, so that even items of one row number below 2^31.
inline constexpr uint64_t kMaxJobPixels = uint64_t{1} << 31;
// Room around the row table, so that a vector load may start before its first
// entry or end after its last one.
inline constexpr uint32_t kRowPad = 16;

// The engine's state: the pool and the buffers of the job in progress, kept
// between jobs so that a batch allocates nothing once they are large enough.
struct Engine {
  std::mutex mutex;
  Job job;
  std::vector<double> rowStart;
  std::vector<double> columnStart;
  std::vector<uint32_t> sumIndex;
  std::unique_ptr<ItemRange[]> counters;  // one per thread of the pool
  std::vector<PooledLane> pool;

  static Engine& Instance() {
    static Engine engine;
    return engine;
  }
};

// Computes the job into the index buffer or straight into the picture.
// The caller holds the engine's lock.
uint64_t Compute(const BatchJob& batch, uint32_t* indices) {
  Engine& engine = Engine::Instance();
  const KernelValues& v = batch.values;
  // Colour counts that the reference would divide by zero with.
  if (v.mxc == 0 || v.mxc == UINT32_MAX) return ComputeBatchScalar(batch, indices);
  // Work items are numbered in 32 bits (ItemRange). The draws give jobs of a
  // few million pixels; a larger one is computed, slowly, all the same.
  if (uint64_t{batch.columns} * batch.rows >= kMaxJobPixels) return ComputeBatchScalar(batch, indices);

  SumCourse course;
  if (!FollowSum(batch.kind, v, course, engine.sumIndex)) return ComputeBatchScalar(batch, indices);

  Job& job = engine.job;
  job.kind = batch.kind;
  job.columns = batch.columns;
  job.rows = batch.rows;
  job.indices = indices;
  // The pixels go straight into the picture when its words can be addressed
  // as such (every row starts at a whole word) and stored in the host's order.
  const PixelSurface* surface = batch.surface;
  if (surface != nullptr && std::endian::native == std::endian::little &&
      surface->bytesPerLine % 4 == 0) {
    job.picture = surface->bits + std::ptrdiff_t{4} * batch.firstColumn;
    job.columnStep = 1;
    job.rowStep = surface->bytesPerLine / 4;
  } else {
    job.picture = nullptr;
    job.columnStep = batch.rows;
    job.rowStep = 1;
  }
  job.limit = course.limit;
  job.boundStops = course.boundStops;
  job.sumIndex = batch.kind == FractalKind::Mandelbrot && course.limit < kSumTableMax
                     ? engine.sumIndex.data()
                     : nullptr;
  job.adder = v.adder;
  job.mxc = v.mxc;
  job.escapeIndex = batch.kind == FractalKind::Julia ? JuliaEscapeIndex(v.mxc)
                                                     : DragonEscapeIndex(v.mxc);
  job.p = v.p;
  job.q = v.q;
  PrepareCycleSearch(job, v);

  const std::size_t pixels = static_cast<std::size_t>(batch.columns) * batch.rows;
  if (job.limit == 0) {
    // No pixel takes a step.
    const uint32_t index = FinalIndex(job, 0, 0.0);
    std::fill_n(indices, pixels, index);
    if (surface != nullptr) WriteColourWords(batch, indices, 0, batch.rows);
    return 0;
  }

  engine.rowStart.resize(std::max<std::size_t>(engine.rowStart.size(), batch.rows + 2 * kRowPad));
  double* rows = engine.rowStart.data() + kRowPad;
  engine.columnStart.resize(std::max<std::size_t>(engine.columnStart.size(), batch.columns));
  double* columns = engine.columnStart.data();
  // Row values usually stay the same from batch to batch: only changed ones
  // are written, so that the other threads keep their cached copies.
  const auto setRow = [rows](uint32_t h, double y) {
    if (std::bit_cast<uint64_t>(rows[h]) != std::bit_cast<uint64_t>(y)) rows[h] = y;
  };
  if (batch.kind == FractalKind::Mandelbrot) {
    for (uint32_t h = 0; h < batch.rows; ++h) setRow(h, batch.rowTable[h]);
    std::copy_n(batch.cx, batch.columns, columns);
  } else {
    for (uint32_t h = 0; h < batch.rows; ++h) setRow(h, StartY(v, batch.firstRow + h, batch.dy));
    for (uint32_t c = 0; c < batch.columns; ++c) columns[c] = StartX(v, batch.firstColumn + c, batch.dx);
  }
  job.rowStart = rows;
  job.columnStart = columns;
  job.threads = WorkerPool::Instance().Threads();
  // Every thread's range spans a few bands of rows.
  const uint64_t bandRows = (batch.rows + 4 * job.threads - 1) / (4 * job.threads);
  job.rowsPerItem = static_cast<uint32_t>(std::min<uint64_t>(
      std::max<uint64_t>(std::min(kItemSteps / job.limit, bandRows), kMinRowsPerItem), batch.rows));
  job.itemsPerColumn = (batch.rows + job.rowsPerItem - 1) / job.rowsPerItem;
  job.items = uint64_t{job.itemsPerColumn} * batch.columns;
  if (engine.counters == nullptr) engine.counters = std::make_unique<ItemRange[]>(job.threads);
  job.next = engine.counters.get();
  // Room for every thread's lanes and unstarted rows.
  engine.pool.resize(std::max<std::size_t>(engine.pool.size(), job.threads * kPoolPerThread));
  job.pool = engine.pool.data();
  job.allTaken.store(false, std::memory_order_relaxed);
  job.pooled.store(0, std::memory_order_relaxed);
  job.arrived.store(0, std::memory_order_relaxed);
  job.steps.store(0, std::memory_order_relaxed);
  job.cyclePoints.store(0, std::memory_order_relaxed);
  job.stepsSkipped.store(0, std::memory_order_relaxed);
  std::fegetenv(&job.fenv);

  DispatchJob(&job);
  CountCycles(job.cyclePoints.load(std::memory_order_relaxed),
              job.stepsSkipped.load(std::memory_order_relaxed));
  if (surface != nullptr && job.picture == nullptr) WriteColourWords(batch, indices, 0, batch.rows);
  return job.steps.load(std::memory_order_relaxed);
}

}  // namespace
}  // namespace fast

uint64_t ComputeBatchFast(const BatchJob& batch, uint32_t* indices) {
  if (batch.columns == 0 || batch.rows == 0) return 0;
  std::lock_guard<std::mutex> lock(fast::Engine::Instance().mutex);
  return fast::Compute(batch, indices);
}

int64_t FastEngineTarget() { return fast::DispatchedTarget(); }

}  // namespace zentrovia
