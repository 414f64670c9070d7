// The rule for capped points that repeat, written plainly, one point at a
// time: what the batch engine's capped pixels are tested against.
//
// The rule: where the step cap (kCappedSteps) ends a point before its bound,
// and the bound's step count is known (the sum reaches it without wrapping),
// a point that has not escaped after the cap's steps is stepped up to
// kRepeatProbeSteps further; if its iterate at the cap comes back bit for
// bit within them, every iterate on the way passing the escape test, the
// point repeats for ever and gets the colour and step count of iterating to
// its bound; otherwise it keeps the capped colour. It depends on the point's
// own steps alone.
#pragma once

#include <cstdint>

#include "reference/draw_params.h"
#include "reference/kernels.h"

namespace zentrovia {

// The bound's step count where the rule applies: a step cap ends points
// before it and it is known. 0 otherwise.
uint64_t BoundBeyondCap(FractalKind kind, const KernelValues& v);

// A pixel by the reference kernels, and by the rule where it applies. For
// the Mandelbrot kernel (a, b) is c; for the others the start point.
PixelResult RepeatRulePixel(FractalKind kind, double a, double b, const KernelValues& v);

// ComputeBatchScalar with RepeatRulePixel: a BatchEngine for tests.
uint64_t ComputeBatchRepeatRule(const BatchJob& job, uint32_t* indices);

}  // namespace zentrovia
