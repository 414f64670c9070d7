/*
 * Computes the field texts of each frame of a film. The FramePlan constructor checks the frame
 * count and end values, records the linearly moving fields and, for a Mandelbrot zoom, stores each
 * viewport axis so that it always runs from the wider view to the narrower. Texts then builds any
 * single frame on demand from those stored ends. It uses Fraction for t and ZoomView for the
 * viewport, whose powers go through ZoomExp and ZoomLog, built only from basic arithmetic.
 */
#include "sequence/sequence.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <utility>

#include "common/cli_types.h"
#include "common/utf8.h"
#include "reference/text_convert.h"

namespace zentrovia {
namespace {

constexpr double kLn2 = 0.69314718055994530942;
constexpr double kSqrtHalf = 0.70710678118654752440;

// %.17g gives enough significant digits for the double to read back unchanged, and the longest
// such text fits in 40 characters.
std::u16string RealText(double value) {
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", value);
  return *Utf8ToUtf16(text);  // ASCII
}

// The value the window draws for this text of a field.
double RealValue(const FieldSpec& field, std::u16string_view text) {
  double value;
  return RealFromText(text, value) ? value : field.realFallback;
}

int64_t IntValue(const FieldSpec& field, std::u16string_view text) {
  int64_t value;
  return IntFromText(text, value) ? value : int64_t{field.intFallback};
}

[[noreturn]] void Refuse(const std::string& why) { throw UsageError{"--frames: " + why}; }

}  // namespace

double ZoomLog(double x) {
  // x = m·2^e with m in [√½, √2); ln m = 2·atanh(s), s = (m − 1)/(m + 1), |s| < 0.172.
  int e = 0;
  // frexp returns m in [0.5, 1); moving it to [√½, √2) keeps |s| small enough that thirteen series
  // terms suffice. For x = 1: m = 0.5 and e = 1 become m = 1 and e = 0, so s = 0 and the result is
  // 0.
  double m = std::frexp(x, &e);
  if (m < kSqrtHalf) {
    m *= 2.0;
    --e;
  }
  const double s = (m - 1.0) / (m + 1.0);
  const double s2 = s * s;
  double sum = 0.0;  // 1 + s²/3 + s⁴/5 + ... + s²⁴/25
  // Horner's scheme, from the 1/25 term down to 1.
  for (int n = 25; n >= 1; n -= 2) sum = sum * s2 + 1.0 / n;
  return 2.0 * s * sum + e * kLn2;
}

double ZoomExp(double x) {
  // x = n·ln 2 + r with |r| <= ln(2)/2; e^r by its Taylor series.
  const double n = std::nearbyint(x / kLn2);
  const double r = x - n * kLn2;
  double sum = 1.0;
  for (int k = 20; k >= 1; --k) sum = 1.0 + sum * r / k;
  // Multiplies by 2^n without rounding error unless the result overflows or leaves the normal
  // range.
  return std::ldexp(sum, static_cast<int>(n));
}

FramePlan::FramePlan(const PageSpec& page, std::vector<std::u16string> start,
                     const std::vector<std::optional<std::u16string>>& to, uint32_t frames)
    : page_(page), start_(std::move(start)), frames_(frames) {
  // Fewer than two frames would make Fraction divide by zero.
  if (frames < 2 || frames > kMaxFrames)
    Refuse("the number of frames must be from 2 to " + std::to_string(kMaxFrames));
  const auto& fields = page.fields;

  if (page.kind == FractalKind::Mandelbrot) {
    for (std::size_t k = 0; k < fields.size(); ++k) {
      switch (fields[k].target) {
        case ParamTarget::xmin: x0_ = k; break;
        case ParamTarget::xmax: x1_ = k; break;
        case ParamTarget::ymin: y0_ = k; break;
        case ParamTarget::ymax: y1_ = k; break;
        default: break;
      }
    }
    const std::size_t view[4] = {x0_, x1_, y0_, y1_};
    for (int v = 0; v < 4; ++v) zoom_ = zoom_ || to[view[v]].has_value();
    if (zoom_) {
      double startView[4], targetView[4];
      for (int v = 0; v < 4; ++v) {
        const FieldSpec& field = fields[view[v]];
        startView[v] = RealValue(field, start_[view[v]]);
        // A viewport field that --to leaves out keeps its start value at the target end.
        targetView[v] = RealValue(field, to[view[v]] ? *to[view[v]] : start_[view[v]]);
        if (!std::isfinite(startView[v]) || !std::isfinite(targetView[v]))
          Refuse(std::string(field.name) + " is not finite");
      }
      for (int axis = 0; axis < 2; ++axis) {
        const std::string lo(fields[view[2 * axis]].name), hi(fields[view[2 * axis + 1]].name);
        const std::string extent = hi + " - " + lo;
        ZoomAxis& z = axes_[axis];
        z = {startView[2 * axis], startView[2 * axis + 1], targetView[2 * axis],
             targetView[2 * axis + 1], false};
        const double w0 = z.hi0 - z.lo0, w1 = z.hi1 - z.lo1;
        // Finite ends can still have an infinite difference, e.g. lo = -1.5e308 and hi = 1.5e308.
        if (!std::isfinite(w0) || !std::isfinite(w1))
          Refuse(extent + " of the " + (std::isfinite(w0) ? "target" : "start") +
                 " view is beyond the largest double");
        if (w0 == 0.0 || w1 == 0.0)
          Refuse(extent + " of the " + (w0 == 0.0 ? "start" : "target") +
                 " view is zero; the zoom needs a view of some size");
        if ((w0 < 0.0) != (w1 < 0.0))
          Refuse(extent + " is " + (w0 < 0.0 ? "negative" : "positive") +
                 " in the start view and " + (w1 < 0.0 ? "negative" : "positive") +
                 " in the target view; the zoom cannot turn the view over");
        // Middle stays finite, but the distance between two centres near opposite extremes may
        // not.
        if (!std::isfinite(Middle(z.lo1, z.hi1) - Middle(z.lo0, z.hi0)))
          Refuse("the start and target views' centres along " + lo + " and " + hi +
                 " are further apart than the largest double");
        // Wider at the end: the zoom in from the target to the start, played
        // backwards. Equal sizes (a pan) are ordered by the centres, so that
        // every film played backwards is the film between the same two views
        // in the other direction.
        z.reversed = std::fabs(w1) > std::fabs(w0) ||
                     (std::fabs(w1) == std::fabs(w0) && Middle(z.lo1, z.hi1) < Middle(z.lo0, z.hi0));
        // After the swap (lo0, hi0) is the wider end, so ZoomView always zooms in with |w1/w0| at
        // most 1.
        if (z.reversed) {
          std::swap(z.lo0, z.lo1);
          std::swap(z.hi0, z.hi1);
        }
      }
    }
  }

  for (std::size_t k = 0; k < fields.size(); ++k) {
    // While zooming, the four viewport fields are moved by the axes instead, so they are never
    // also moved linearly.
    if (!to[k] || (zoom_ && (k == x0_ || k == x1_ || k == y0_ || k == y1_))) continue;
    Moving moving{k, fields[k].conversion == Conversion::Int, 0, 0, 0, 0};
    if (moving.integer) {
      moving.ia = IntValue(fields[k], start_[k]);
      moving.ib = IntValue(fields[k], *to[k]);
    } else {
      moving.a = RealValue(fields[k], start_[k]);
      moving.b = RealValue(fields[k], *to[k]);
      if (!std::isfinite(moving.a) || !std::isfinite(moving.b))
        Refuse(std::string(fields[k].name) + " is not finite");
    }
    moving_.push_back(moving);
  }
}

double FramePlan::Middle(double lo, double hi) {
  const double c = (lo + hi) / 2.0;
  // The halves cannot overflow, so this fallback stays finite for any finite ends.
  return std::isfinite(c) ? c : lo / 2.0 + hi / 2.0;  // the sum overflows near the largest double
}

double FramePlan::Fraction(uint32_t frame) const {
  // For 11 frames, frame 3 gives t = 3/10 = 0.3; frames_ is at least 2, so the divisor is never
  // zero.
  return static_cast<double>(frame) / static_cast<double>(frames_ - 1);
}

void FramePlan::ZoomView(const ZoomAxis& z, uint32_t frame, double& lo, double& hi) const {
  const double t = Fraction(frame);
  const double w0 = z.hi0 - z.lo0, w1 = z.hi1 - z.lo1;
  const double c0 = Middle(z.lo0, z.hi0), c1 = Middle(z.lo1, z.hi1);
  const double ratio = w1 / w0;
  double w, c;
  // The widths share a sign and the target is no wider, so ratio lies in (0, 1]. Below the
  // smallest normal double it may have lost precision or become zero, so the other branch takes
  // the logarithms of the two widths instead.
  if (ratio >= std::numeric_limits<double>::min()) {
    const double scale = ZoomExp(t * ZoomLog(ratio));  // w(t)/w0
    w = w0 * scale;
    c = c1 - (c1 - c0) * (1.0 - t) * scale;
  } else {
    // A zoom by a factor beyond a double's range: the same w(t) and c(t),
    // through the logarithms of the widths.
    w = std::copysign(ZoomExp((1.0 - t) * ZoomLog(std::fabs(w0)) + t * ZoomLog(std::fabs(w1))), w0);
    // The same c(t) as above, with scale written as w/w0.
    c = c1 - (c1 - c0) / w0 * (1.0 - t) * w;
  }
  lo = c - w / 2.0;
  hi = c + w / 2.0;
}

std::vector<std::u16string> FramePlan::Texts(uint32_t frame) const {
  std::vector<std::u16string> texts = start_;
  const bool first = frame == 0, last = frame == frames_ - 1;
  const uint32_t steps = frames_ - 1;
  const auto refuse = [&](std::size_t field) {
    Refuse("frame " + std::to_string(frame) + " would have a value of " +
           std::string(page_.fields[field].name) + " that is not finite");
  };

  for (const Moving& m : moving_) {
    if (m.integer) {
      // ((N − 1 − k)·a + k·b) / (N − 1), rounded half away from zero, exact:
      // at most 64 + 20 bits.
      const __int128 sum = static_cast<__int128>(m.ia) * (steps - frame) +
                           static_cast<__int128>(m.ib) * frame;
      // Adding steps to 2·sum (subtracting it for a negative sum) before the truncating division
      // rounds halves away from zero. With a = 0, b = 1 and steps = 4, frame 2 gives (4 + 4)/8 = 1
      // and frame 1 gives (2 + 4)/8 = 0.
      const __int128 rounded = (2 * sum + (sum < 0 ? -__int128{steps} : __int128{steps})) /
                               (2 * __int128{steps});
      // The rounded value lies between ia and ib, so it fits in int64_t.
      texts[m.field] = *Utf8ToUtf16(std::to_string(static_cast<int64_t>(rounded)));
    } else {
      // (1 − t)·a + t·b with both weights from the frame numbers, so that the
      // film backwards is the film from b to a.
      const double s = static_cast<double>(steps - frame) / static_cast<double>(steps);
      // The ends copy a and b exactly rather than relying on the weighted sum to reproduce them.
      const double value = first ? m.a : last ? m.b : s * m.a + Fraction(frame) * m.b;
      if (!std::isfinite(value)) refuse(m.field);
      texts[m.field] = RealText(value);
    }
  }

  if (zoom_) {
    const std::size_t fields[4] = {x0_, x1_, y0_, y1_};
    for (int axis = 0; axis < 2; ++axis) {
      const ZoomAxis& z = axes_[axis];
      double view[2];
      if (first || last) {
        // A reversed axis stores the film's start in (lo1, hi1), so frame 0 takes it and the last
        // frame takes (lo0, hi0).
        const bool startEnd = first != z.reversed;
        view[0] = startEnd ? z.lo0 : z.lo1;
        view[1] = startEnd ? z.hi0 : z.hi1;
      } else {
        // A reversed axis shows frame steps - frame of the zoom in; e.g. frame 1 of 10 frames
        // shows its frame 8.
        ZoomView(z, z.reversed ? steps - frame : frame, view[0], view[1]);
      }
      for (int side = 0; side < 2; ++side) {
        const std::size_t field = fields[2 * axis + side];
        if (!std::isfinite(view[side])) refuse(field);
        texts[field] = RealText(view[side]);
      }
    }
  }
  return texts;
}

}  // namespace zentrovia
