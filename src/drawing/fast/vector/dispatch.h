// The vector code's entry points (dispatch.cpp), each dispatched at run
// time to the best instruction set the processor has.
#pragma once

#include <cstdint>

#include "fast/simd_job.h"

namespace zentrovia {
namespace fast {

// Computes the job on every thread of the worker pool.
void DispatchJob(Job* job);

// The Highway target (HWY_AVX3, HWY_AVX2, ...) that DispatchJob uses now.
int64_t DispatchedTarget();

}  // namespace fast
}  // namespace zentrovia
