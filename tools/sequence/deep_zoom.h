// The viewport texts of a deep zoom: the Mandelbrot page's zoom of
// FramePlan (the same w(t) and c(t), zooming out as the zoom in played
// backwards), computed in MPFR from the exact values of the start and target
// texts. MPFR rounds every operation, powers included, correctly, so every
// machine computes the same frame texts. Each text carries the digits its
// frame's depth needs: its value lies within a 10^-20 part of the frame's
// width of the computed one, and the frame is the view its texts write.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/cli_types.h"
#include "reference/draw_commands.h"

namespace zentrovia {

class DeepZoom {
 public:
  // `to` holds, per field of the Mandelbrot page, the target text or
  // nothing. Throws UsageError for a text the deep view refuses, and for
  // views that cannot be zoomed between (a width or height of zero, or of
  // opposite signs).
  DeepZoom(const PageSpec& page, const std::vector<std::u16string>& start,
           const std::vector<std::optional<std::u16string>>& to, uint32_t frames, Size size);
  ~DeepZoom();

  // Whether --to names a viewport field (otherwise the view stays).
  bool zooms() const { return zooms_; }
  // Sets the viewport texts of `frame` in `texts` (the page's fields).
  void SetTexts(uint32_t frame, std::vector<std::u16string>& texts) const;

  // The reference point every frame shares (a recipe's reference text): the
  // deeper end's centre at that end's working precision, so that one orbit
  // serves the whole film. Empty without a zoom.
  const std::string& reference() const { return reference_; }

 private:
  struct Axis;
  uint32_t frames_;
  bool zooms_ = false;
  long precision_ = 0;
  std::size_t fields_[4] = {};  // X0 X1 Y0 Y1
  std::u16string startTexts_[4], targetTexts_[4];
  std::vector<std::unique_ptr<Axis>> axes_;
  std::string reference_;
};

}  // namespace zentrovia
