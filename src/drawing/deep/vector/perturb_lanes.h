// Deep pixels by perturbation in SIMD vectors: one pixel per lane, each lane
// refilled with the next pixel when its own ends, with run-time dispatch to
// the best instruction set (Highway). Each lane does exactly the operations
// of PerturbedSteps<double> (perturbation.h) in the same order, so a pixel's
// steps are the same bits on every target and in any lane.
#pragma once

#include <atomic>
#include <cstdint>

#include "deep/reference_orbit.h"

namespace zentrovia::deep {

struct PerturbColumns {
  const OrbitPoint* orbit = nullptr;
  uint64_t last = 0;   // the orbit's last index
  uint64_t bound = 0;  // steps after which a point that has not escaped stops
  const double* columnDelta = nullptr;  // per picture column
  const double* rowDelta = nullptr;     // per picture row
  uint32_t width = 0;
  uint32_t firstRow = 0;  // the rows firstRow .. firstRow+rows-1 of each column
  uint32_t rows = 0;
  std::atomic<uint32_t>* nextColumn = nullptr;  // the columns are taken from it
  // Called for every pixel as it ends.
  void (*done)(void* arg, uint32_t column, uint32_t row, uint64_t steps) = nullptr;
  void* arg = nullptr;
};

// Computes columns taken from task.nextColumn until none is left; returns
// the steps taken.
uint64_t PerturbColumnsInLanes(const PerturbColumns& task);

// The instruction set PerturbColumnsInLanes runs on (Highway's target bit).
int64_t PerturbTarget();

}  // namespace zentrovia::deep
