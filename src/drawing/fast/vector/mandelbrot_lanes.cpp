// A thread's lanes (run_lanes-inl.h) for the Mandelbrot set, on one instruction set:
// the build compiles this file once per target that Highway compiles the
// vector code for, each time with ZENTROVIA_VECTOR_TARGET naming it (see
// src/drawing/CMakeLists.txt), so that the targets build in parallel.
// Highway's foreach_target.h would compile every target here; instead the
// unit sets the one target itself, as foreach_target.h does for each of its
// passes, and the code is the same.

#include "hwy/detect_targets.h"

#ifndef ZENTROVIA_VECTOR_TARGET
#error "ZENTROVIA_VECTOR_TARGET names the target this unit is compiled for"
#endif
#undef HWY_TARGET
#define HWY_TARGET ZENTROVIA_VECTOR_TARGET

#include "hwy/highway.h"
#include "fast/vector/run_lanes-inl.h"

HWY_BEFORE_NAMESPACE();
namespace zentrovia {
namespace fast {
namespace HWY_NAMESPACE {

void RunMandelbrotLanes(Job& job, unsigned thread) { RunLanes<MandelbrotStep>(job, thread); }

// NOLINTNEXTLINE(google-readability-namespace-comments)
}  // namespace HWY_NAMESPACE
}  // namespace fast
}  // namespace zentrovia
HWY_AFTER_NAMESPACE();
