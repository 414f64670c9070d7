// The reference orbit of a deep picture: Z -> Z^2 + C from Z = 0, computed
// in MPFR at the working precision, each iterate kept rounded to a double.
#pragma once

#include <mpfr.h>

#include <cstdint>
#include <vector>

namespace zentrovia::deep {

struct OrbitPoint {
  double re = 0.0;
  double im = 0.0;
};

struct ReferenceOrbit {
  // Z_0 = 0, Z_1 = C, ...: up to one past the first iterate with
  // |Z|^2 >= 10^10, at most maxSteps + 1 iterates, and always at least Z_0
  // and Z_1.
  std::vector<OrbitPoint> points;
  double seconds = 0.0;  // time taken
};

// The orbit of (cx, cy), at their precision; `maxSteps`: the most steps any
// pixel of the picture may take.
ReferenceOrbit ComputeReferenceOrbit(mpfr_srcptr cx, mpfr_srcptr cy, uint64_t maxSteps);

}  // namespace zentrovia::deep
