// Frame sequences: the file name of each frame, and each frame's field texts
// on the way from the start texts to the target texts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "draw_commands.h"

namespace zentrovia {

inline constexpr uint32_t kMaxFrames = 1000000;

// A file name pattern with exactly one integer conversion for the frame
// number, as printf writes it: %d, %i or %u with an optional 0 flag and an
// optional width (at most kMaxPatternWidth); %% is a percent sign. Anything
// else after a % is refused. The pattern is never handed to printf: Format
// writes the number itself.
class FramePattern {
 public:
  static constexpr unsigned kMaxPatternWidth = 64;

  // Throws UsageError for a pattern that is not of that form.
  explicit FramePattern(std::string_view pattern);

  std::string Format(uint32_t frame) const;

 private:
  std::string before_;
  std::string after_;
  unsigned width_ = 0;
  bool zeros_ = false;
};

// The field texts of every frame of a sequence of `frames` frames, numbered
// 0 to frames-1; frame 0 holds the start values, the last frame the target
// values.
//
// The start and target values are the texts as the window converts them
// (with its fallbacks). Fields that --to does not name keep their start text
// (the Mandelbrot viewport excepted: when one of X0 X1 Y0 Y1 is named, all
// four move). Otherwise, with t = k / (frames - 1) for frame k:
// - a real field moves linearly: v = (1 - t)·a + t·b;
// - an integer field moves linearly and is rounded half away from zero, in
//   exact integer arithmetic: v = a + round((b - a)·k / (frames - 1));
// - the Mandelbrot viewport zooms: with the start view's width w0, height h0
//   and centre c0, and the target's w1, h1 and c1,
//     w(t) = w0·(w1/w0)^t,   h(t) = h0·(h1/h0)^t
//   so that width and height each change by the same factor from frame to
//   frame, and the centre is
//     cx(t) = c1x − (c1x − c0x)·(1 − t)·w(t)/w0   (likewise cy with h)
//   which is to say that the target's centre, measured in screen widths from
//   the screen's centre, (c1x − cx)/w, moves on a straight line at constant
//   speed from where it is in the first frame to the screen's centre in the
//   last. X0 = cx − w/2, X1 = cx + w/2, Y0 = cy − h/2, Y1 = cy + h/2.
//   The powers are computed with this program's own exp and log, from
//   additions, multiplications and divisions only, so that every machine
//   computes the same frame texts.
// Moving real values are written with "%.17g", which the window's conversion
// reads back to the same double; integers in decimal.
class FramePlan {
 public:
  // `to` holds, per field of the page, the target text or nothing. Throws
  // UsageError when the values cannot be interpolated: frames outside 2 to
  // kMaxFrames, a value that is not finite, a zoom between views whose widths
  // or heights are zero or of opposite signs.
  FramePlan(const PageSpec& page, std::vector<std::u16string> start,
            const std::vector<std::optional<std::u16string>>& to, uint32_t frames);

  uint32_t frames() const { return frames_; }
  std::vector<std::u16string> Texts(uint32_t frame) const;

 private:
  struct Moving {
    std::size_t field;
    bool integer;
    double a, b;        // real fields
    int64_t ia, ib;     // integer fields
  };
  double Fraction(uint32_t frame) const;

  const PageSpec& page_;
  std::vector<std::u16string> start_;
  uint32_t frames_;
  std::vector<Moving> moving_;  // fields that move linearly
  bool zoom_ = false;
  // The viewport's fields (X0 X1 Y0 Y1) and their start and target values.
  std::size_t x0_ = 0, x1_ = 0, y0_ = 0, y1_ = 0;
  double startView_[4] = {}, targetView_[4] = {};  // x0 x1 y0 y1
};

// The deterministic exponential and natural logarithm the zoom uses
// (a few units in the last place; Log needs a finite x > 0).
double ZoomExp(double x);
double ZoomLog(double x);

}  // namespace zentrovia
