// Highway for the one instruction set this unit is compiled for: the build
// compiles each lanes unit (mandelbrot_lanes.cpp, julia_lanes.cpp,
// dragon_lanes.cpp) once per target that Highway compiles the vector code
// for, each time with ZENTROVIA_VECTOR_TARGET naming it (see
// src/drawing/CMakeLists.txt), so that the targets build in parallel.
// Highway's foreach_target.h would compile every target in one unit; instead
// the unit sets the one target itself, as foreach_target.h does for each of
// its passes, and the code is the same. Include it first, once per unit.
#pragma once

#include "hwy/detect_targets.h"

#ifndef ZENTROVIA_VECTOR_TARGET
#error "ZENTROVIA_VECTOR_TARGET names the target this unit is compiled for"
#endif
#undef HWY_TARGET
#define HWY_TARGET ZENTROVIA_VECTOR_TARGET

#include "hwy/highway.h"
