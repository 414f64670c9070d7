// One step of each kernel and the colours a point ends with, written once:
// the reference kernels (kernels_scalar.cpp), the plain capped rule
// (capped_rule.cpp) and the fast engine's end of a repeating orbit
// (orbit_cycle.cpp) all use these, so that they cannot drift apart. The
// vector steps (vector_steps-inl.h) do the same operations in the same order.
#pragma once

#include <cstdint>

namespace zentrovia {

// Truncation toward zero; NaN, the infinities and values outside the signed
// 64-bit range give -2^63.
inline int64_t TruncToInt64(double v) {
  // The range test is false for NaN; -2^63 itself is in range.
  if (v >= -9223372036854775808.0 && v < 9223372036854775808.0) return static_cast<int64_t>(v);
  return INT64_MIN;
}

// Julia and dragon colour of a point that reached its bound, from the squared
// modulus of the iterate its last step was taken from.
inline uint32_t BoundPathIndex(double sxsy, uint32_t mxc) {
  const int64_t t = TruncToInt64(sxsy * static_cast<double>(mxc));
  const int64_t r = t % static_cast<int64_t>(mxc);
  const uint32_t index = static_cast<uint32_t>(static_cast<uint64_t>(r)) + 1u;
  return index % (mxc + 1u);
}

// Colours of a point that escaped.
inline uint32_t JuliaEscapeIndex(uint32_t mxc) { return (mxc - 1u) % (mxc + 1u); }
inline uint32_t DragonEscapeIndex(uint32_t mxc) { return mxc % (mxc + 1u); }

// z <- z^2 + c, from the iterate (x, y); sx and sy receive its squares.
inline void SquareStep(double& x, double& y, double& sx, double& sy, double cx, double cy) {
  sx = x * x;
  sy = y * y;
  y = ((x * 2.0) * y) + cy;
  x = (sx - sy) + cx;
}

// The dragon's step z <- lambda * z * (1 - z), lambda = p + iq, from the
// iterate (x, y); sx and sy receive its squares.
inline void DragonStep(double& x, double& y, double& sx, double& sy, double p, double q) {
  sx = x * x;
  sy = y * y;
  const double d = sy - sx;
  double t = x * y;
  t = t + t;
  const double a = d + x;
  const double b = t - y;
  const double ny = (q * a) - (p * b);
  const double nx = (p * a) + (q * b);
  x = nx;
  y = ny;
}

}  // namespace zentrovia
