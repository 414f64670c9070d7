// A thread's lanes (run_lanes-inl.h) for the Julia set, on one instruction set
// (one_target.h).

#include "fast/vector/one_target.h"
#include "fast/vector/run_lanes-inl.h"

HWY_BEFORE_NAMESPACE();
namespace zentrovia {
namespace fast {
namespace HWY_NAMESPACE {

void RunJuliaLanes(Job& job, unsigned thread) { RunLanes<JuliaStep>(job, thread); }

// NOLINTNEXTLINE(google-readability-namespace-comments)
}  // namespace HWY_NAMESPACE
}  // namespace fast
}  // namespace zentrovia
HWY_AFTER_NAMESPACE();
