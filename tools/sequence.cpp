/*
 * Builds frame file names from a printf-like pattern, and computes each frame's field texts by
 * moving from start values to target values. FramePattern splits its pattern once into the text
 * before and after the single conversion; Format then pads the number itself. FramePlan converts
 * the start and target texts once, checks that every frame's values stay finite, and Texts
 * interpolates on demand. Real fields move linearly, integer fields move with exact rounding, and
 * the Mandelbrot viewport zooms using ZoomExp and ZoomLog, which use only basic arithmetic.
 */
#include "sequence.h"

#include <cmath>
#include <cstdio>

#include "options.h"
#include "text_convert.h"
#include "utf8.h"

namespace zentrovia {
namespace {

constexpr double kLn2 = 0.69314718055994530942;
constexpr double kSqrtHalf = 0.70710678118654752440;

std::u16string RealText(double value) {
  char text[40];
  // %.17g keeps enough digits to read back the same double. Its output is ASCII, so the UTF-16
  // conversion succeeds.
  std::snprintf(text, sizeof text, "%.17g", value);
  return *Utf8ToUtf16(text);  // ASCII
}

// The value the window draws for this text of a field.
double RealValue(const FieldSpec& field, std::u16string_view text) {
  double value;
  // Text that does not convert falls back to the field's realFallback, which is the value the
  // window itself would use.
  return RealFromText(text, value) ? value : field.realFallback;
}

int64_t IntValue(const FieldSpec& field, std::u16string_view text) {
  int64_t value;
  return IntFromText(text, value) ? value : int64_t{field.intFallback};
}

// Every refusal carries the "--frames: " prefix.
[[noreturn]] void Refuse(const std::string& why) { throw UsageError{"--frames: " + why}; }

}  // namespace

double ZoomLog(double x) {
  // x = m·2^e with m in [√½, √2); ln m = 2·atanh(s), s = (m − 1)/(m + 1), |s| < 0.172.
  int e = 0;
  // Worked example with x = 10: frexp gives m = 0.625 and e = 4. Since m is below √½, it becomes
  // 1.25 with e = 3. Then s = 0.25/2.25 ≈ 0.111, and the result is 0.2231 + 3·0.6931 ≈ 2.3026.
  double m = std::frexp(x, &e);
  if (m < kSqrtHalf) {
    m *= 2.0;
    --e;
  }
  const double s = (m - 1.0) / (m + 1.0);
  const double s2 = s * s;
  double sum = 0.0;  // 1 + s²/3 + s⁴/5 + ... + s²⁴/25
  // Horner's scheme, starting from the 1/25 term: each pass multiplies by s² and adds the next
  // 1/n, ending with the 1 + s²/3 + … series.
  for (int n = 25; n >= 1; n -= 2) sum = sum * s2 + 1.0 / n;
  return 2.0 * s * sum + e * kLn2;
}

double ZoomExp(double x) {
  // x = n·ln 2 + r with |r| <= ln(2)/2; e^r by its Taylor series.
  const double n = std::nearbyint(x / kLn2);
  const double r = x - n * kLn2;
  double sum = 1.0;
  // A nested Horner form, 1 + r(1 + r/2(1 + r/3(…))). With x = 1, n = 1 and r ≈ 0.30685, so e^r ≈
  // 1.3591 and ldexp doubles it to ≈ 2.7183.
  for (int k = 20; k >= 1; --k) sum = 1.0 + sum * r / k;
  return std::ldexp(sum, static_cast<int>(n));
}

FramePattern::FramePattern(std::string_view pattern) {
  const auto bad = [&](const std::string& why) -> UsageError {
    return UsageError{"bad frame file pattern " + Quoted(pattern) + ": " + why};
  };
  bool converted = false;
  // Characters go into before_ until the conversion is found, and into after_ from then on.
  std::string* part = &before_;
  for (std::size_t k = 0; k < pattern.size(); ++k) {
    if (pattern[k] != '%') {
      *part += pattern[k];
      continue;
    }
    // The ++k steps past the '%'. A second '%' is a literal percent sign; anything else begins a
    // conversion.
    if (++k < pattern.size() && pattern[k] == '%') {
      *part += '%';
      continue;
    }
    if (converted) throw bad("more than one conversion");
    bool zeros = false;
    if (k < pattern.size() && pattern[k] == '0') {
      zeros = true;
      ++k;
    }
    unsigned width = 0;
    for (; k < pattern.size() && pattern[k] >= '0' && pattern[k] <= '9'; ++k) {
      width = width * 10 + static_cast<unsigned>(pattern[k] - '0');
      // The width is checked digit by digit, so a long digit run is refused at once, before the
      // unsigned can overflow; "%0100d" stops at 100.
      if (width > kMaxPatternWidth) throw bad("width above " + std::to_string(kMaxPatternWidth));
    }
    if (k == pattern.size() ||
        (pattern[k] != 'd' && pattern[k] != 'i' && pattern[k] != 'u'))
      throw bad("only %d, %i or %u, with an optional 0 flag and width, and %% are allowed");
    // For example, "frame-%05d.png" gives before_ "frame-", zeros_ true, width_ 5 and after_
    // ".png". Without the 0 flag, padding uses spaces.
    zeros_ = zeros;
    width_ = width;
    converted = true;
    part = &after_;
  }
  if (!converted) throw bad("no %d for the frame number (e.g. frame-%05d.png)");
}

std::string FramePattern::Format(uint32_t frame) const {
  std::string digits = std::to_string(frame);
  // Padding only widens: with width 5 and zeros, 42 becomes "00042", while 1234567 stays whole.
  if (digits.size() < width_) digits.insert(0, width_ - digits.size(), zeros_ ? '0' : ' ');
  return before_ + digits + after_;
}

FramePlan::FramePlan(const PageSpec& page, std::vector<std::u16string> start,
                     const std::vector<std::optional<std::u16string>>& to, uint32_t frames)
    : page_(page), start_(std::move(start)), frames_(frames) {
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
    // Naming any one of the four viewport fields turns on the zoom for all four.
    for (int v = 0; v < 4; ++v) zoom_ = zoom_ || to[view[v]].has_value();
    if (zoom_) {
      for (int v = 0; v < 4; ++v) {
        const FieldSpec& field = fields[view[v]];
        startView_[v] = RealValue(field, start_[view[v]]);
        // Viewport fields that --to does not name keep their start value as their target.
        targetView_[v] = RealValue(field, to[view[v]] ? *to[view[v]] : start_[view[v]]);
        if (!std::isfinite(startView_[v]) || !std::isfinite(targetView_[v]))
          Refuse(std::string(field.name) + " is not finite");
      }
      for (int axis = 0; axis < 2; ++axis) {
        const double w0 = startView_[2 * axis + 1] - startView_[2 * axis];
        const double w1 = targetView_[2 * axis + 1] - targetView_[2 * axis];
        const double ratio = w1 / w0;
        // The ratio must be positive and finite, because ZoomLog needs x > 0. For example, w0 = 4
        // with w1 = −2 gives −0.5 and is refused.
        if (!std::isfinite(w0) || !std::isfinite(w1) || !(ratio > 0.0) || !std::isfinite(ratio))
          Refuse(std::string(axis == 0 ? "the width" : "the height") +
                 " of the start or target view is zero, not finite, or of another sign than the "
                 "other's; the zoom needs both of one sign");
      }
    }
  }

  for (std::size_t k = 0; k < fields.size(); ++k) {
    // Fields that --to does not name keep their start text. Viewport fields are skipped here when
    // zooming, because the zoom computes them instead.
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

  // Every moving value must stay finite, so that its text converts back.
  std::vector<std::size_t> changing;
  for (const Moving& m : moving_)
    if (!m.integer) changing.push_back(m.field);
  if (zoom_) changing.insert(changing.end(), {x0_, x1_, y0_, y1_});
  if (changing.empty()) return;
  // Each frame's written texts are converted back and checked, rather than only the two endpoints.
  // The cost is one Texts call per frame.
  for (uint32_t frame = 0; frame < frames_; ++frame) {
    const std::vector<std::u16string> texts = Texts(frame);
    for (const std::size_t field : changing) {
      double value;
      if (!RealFromText(texts[field], value) || !std::isfinite(value))
        Refuse("frame " + std::to_string(frame) + " would have a value of " +
               std::string(fields[field].name) + " that is not finite");
    }
  }
}

double FramePlan::Fraction(uint32_t frame) const {
  // frames_ is at least 2, so the divisor is never zero; frame 3 of 5 gives t = 0.75.
  return static_cast<double>(frame) / static_cast<double>(frames_ - 1);
}

std::vector<std::u16string> FramePlan::Texts(uint32_t frame) const {
  std::vector<std::u16string> texts = start_;
  // The first and last frames copy the endpoints exactly, because (1 − t)·a + t·b at t = 1 can
  // round away from b.
  const bool first = frame == 0, last = frame == frames_ - 1;
  const double t = Fraction(frame);

  for (const Moving& m : moving_) {
    if (m.integer) {
      // a + round((b − a)·k / (N − 1)), exact: the difference needs 65 bits.
      const __int128 span = static_cast<__int128>(m.ib) - m.ia;
      const __int128 steps = frames_ - 1;
      const __int128 scaled = span * frame;
      // Rounding example with a = 0, b = 10 and 4 frames: frame 1 gives (20+3)/6 = 3 and frame 2
      // gives (40+3)/6 = 7. A half, such as span 3 over 2 steps, gives 2. Negative values mirror
      // this because division truncates toward zero.
      const __int128 rounded =
          (2 * scaled + (scaled < 0 ? -steps : steps)) / (2 * steps);  // half away from zero
      const auto value = static_cast<int64_t>(m.ia + rounded);
      texts[m.field] = *Utf8ToUtf16(std::to_string(value));
    } else {
      const double value = first ? m.a : last ? m.b : (1.0 - t) * m.a + t * m.b;
      texts[m.field] = RealText(value);
    }
  }

  if (zoom_) {
    double view[4];
    if (first || last) {
      for (int v = 0; v < 4; ++v) view[v] = first ? startView_[v] : targetView_[v];
    } else {
      for (int axis = 0; axis < 2; ++axis) {
        const double lo0 = startView_[2 * axis], hi0 = startView_[2 * axis + 1];
        const double lo1 = targetView_[2 * axis], hi1 = targetView_[2 * axis + 1];
        const double w0 = hi0 - lo0, w1 = hi1 - lo1;
        const double c0 = (lo0 + hi0) / 2.0, c1 = (lo1 + hi1) / 2.0;
        // Zoom example with w0 = 4, w1 = 1 and t = 0.5: scale = 0.5 and w = 2. With c0 = 0 and c1
        // = 1, c = 1 − 1·0.5·0.5 = 0.75, so the view runs from −0.25 to 1.75.
        const double scale = ZoomExp(t * ZoomLog(w1 / w0));  // w(t)/w0
        const double w = w0 * scale;
        const double c = c1 - (c1 - c0) * (1.0 - t) * scale;
        view[2 * axis] = c - w / 2.0;
        view[2 * axis + 1] = c + w / 2.0;
      }
    }
    texts[x0_] = RealText(view[0]);
    texts[x1_] = RealText(view[1]);
    texts[y0_] = RealText(view[2]);
    texts[y1_] = RealText(view[3]);
  }
  return texts;
}

}  // namespace zentrovia
