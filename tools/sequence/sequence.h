// Frame sequences: each frame's field texts on the way from the start texts
// to the target texts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "reference/draw_commands.h"
#include "sequence/frame_pattern.h"

namespace zentrovia {

// The field texts of every frame of a sequence of `frames` frames, numbered
// 0 to frames-1; frame 0 holds the start values, the last frame the target
// values. A film from B to A is the film from A to B backwards, frame for
// frame, with the same texts.
//
// The start and target values are the texts as the window converts them
// (with its fallbacks). Fields that --to does not name keep their start text
// (the Mandelbrot viewport excepted: when one of X0 X1 Y0 Y1 is named, all
// four move). Otherwise, with t = k / (N - 1) for frame k of N:
// - a real field moves linearly: v = (1 - t)·a + t·b, both weights computed
//   from the frame numbers, (N - 1 - k) / (N - 1) and k / (N - 1);
// - an integer field moves linearly and is rounded half away from zero, in
//   exact integer arithmetic: v = round(((N - 1 - k)·a + k·b) / (N - 1));
// - the Mandelbrot viewport zooms, each axis on its own. Zooming in along an
//   axis (the target no wider than the start), with the start view's width
//   w0 and centre c0 and the target's w1 and c1,
//     w(t) = w0·(w1/w0)^t
//     c(t) = c1 − (c1 − c0)·(1 − t)·w(t)/w0
//   so that the width changes by the same factor from frame to frame, and
//   the target's centre, measured in screen widths from the screen's centre,
//   (c1 − c)/w, moves on a straight line at constant speed from where it is
//   in the first frame to the screen's centre in the last. Zooming out (the
//   target wider than the start; of equal widths, the target's centre lower
//   than the start's) is the zoom in from the target to the start played
//   backwards: frame k takes that film's frame N − 1 − k. Likewise the
//   height. X0 = cx − w/2, X1 = cx + w/2, Y0 = cy − h/2, Y1 = cy + h/2.
//   The powers are computed with this program's own exp and log, from
//   additions, multiplications and divisions only, so that every machine
//   computes the same frame texts.
// Moving real values are written with "%.17g", which the window's conversion
// reads back to the same double; integers in decimal.
//
// Planning checks the start and target values only; Texts computes one frame
// on demand, so a range of a long film costs what the range needs.
class FramePlan {
 public:
  // `to` holds, per field of the page, the target text or nothing. Throws
  // UsageError when the values cannot be interpolated: frames outside 2 to
  // kMaxFrames, a value that is not finite, a zoom between views whose widths
  // or heights are zero, beyond the largest double or of opposite signs.
  FramePlan(const PageSpec& page, std::vector<std::u16string> start,
            const std::vector<std::optional<std::u16string>>& to, uint32_t frames);

  uint32_t frames() const { return frames_; }
  // Throws UsageError when a moving value of this frame would not be finite
  // (only near the largest double).
  std::vector<std::u16string> Texts(uint32_t frame) const;

 private:
  struct Moving {
    std::size_t field;
    bool integer;
    double a, b;        // real fields
    int64_t ia, ib;     // integer fields
  };
  // One axis of the viewport, from (lo0, hi0) to (lo1, hi1), zooming in;
  // `reversed` when the film's start is (lo1, hi1).
  struct ZoomAxis {
    double lo0, hi0, lo1, hi1;
    bool reversed;
  };
  static double Middle(double lo, double hi);
  double Fraction(uint32_t frame) const;
  // The axis's view in frame `frame` of the zoom in, between the ends.
  void ZoomView(const ZoomAxis& axis, uint32_t frame, double& lo, double& hi) const;

  const PageSpec& page_;
  std::vector<std::u16string> start_;
  uint32_t frames_;
  std::vector<Moving> moving_;  // fields that move linearly
  bool zoom_ = false;
  // The viewport's fields (X0 X1 Y0 Y1) and its two axes.
  std::size_t x0_ = 0, x1_ = 0, y0_ = 0, y1_ = 0;
  ZoomAxis axes_[2] = {};
};

// The deterministic exponential and natural logarithm the zoom uses
// (a few units in the last place; Log needs a finite x > 0).
double ZoomExp(double x);
double ZoomLog(double x);

}  // namespace zentrovia
