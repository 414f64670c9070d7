#include "sequence/deep_zoom.h"

#include <mpfr.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <initializer_list>
#include <string>

#include "common/cli_types.h"
#include "common/deep_fields.h"
#include "common/utf8.h"
#include "deep/deep_view.h"
#include "deep/mpfr_value.h"

namespace zentrovia {

using deep::MpfrValue;

// One axis of the zoom in, from (lo0, hi0) to (lo1, hi1) at the film's
// precision; `reversed` when the film's start is (lo1, hi1).
struct DeepZoom::Axis {
  explicit Axis(long precision)
      : lo0(precision), hi0(precision), lo1(precision), hi1(precision) {}
  MpfrValue lo0, hi0, lo1, hi1;
  bool reversed = false;
};

namespace {

[[noreturn]] void Refuse(const std::string& why) { throw UsageError{"--frames: " + why}; }

// floor(log2 |x|) + 1, or a very small number for zero.
long Exponent(mpfr_srcptr x) { return mpfr_zero_p(x) ? -(1L << 40) : mpfr_get_exp(x); }

// The value in decimal with the digits that keep it within a 10^-20 part
// of `width` of itself.
std::u16string Text(mpfr_srcptr value, mpfr_srcptr width) {
  const long bits = std::max(0L, Exponent(value) - Exponent(width));
  const long digits = std::max(17L, static_cast<long>(std::ceil(bits * 0.30103)) + 21);
  char* printed = nullptr;
  mpfr_asprintf(&printed, "%.*Re", static_cast<int>(digits - 1), value);
  std::string text(printed);
  mpfr_free_str(printed);
  return *Utf8ToUtf16(text);  // ASCII
}

}  // namespace

DeepZoom::DeepZoom(const PageSpec& page, const std::vector<std::u16string>& start,
                   const std::vector<std::optional<std::u16string>>& to, uint32_t frames,
                   Size size)
    : frames_(frames) {
  std::vector<std::u16string> target = start;
  int found = 0;
  for (std::size_t k = 0; k < page.fields.size(); ++k) {
    const int v = ViewportIndex(page.fields[k]);
    if (v < 0) continue;
    fields_[v] = k;
    ++found;
    if (to[k]) {
      zooms_ = true;
      target[k] = *to[k];
    }
    startTexts_[v] = start[k];
    targetTexts_[v] = target[k];
  }
  if (found != 4 || !zooms_) return;

  // The exact values (refusing texts a deep view refuses), and a precision
  // for the whole film: 128 bits beyond the deeper end's coordinates over
  // its extent, so that every frame is computed alike whatever the range.
  const deep::DeepView a = DeepViewOf(page, start, Size{1, 1});
  const deep::DeepView b = DeepViewOf(page, target, Size{1, 1});
  const deep::ExactReal* ends[2][4] = {{&a.x0, &a.x1, &a.y0, &a.y1}, {&b.x0, &b.x1, &b.y0, &b.y1}};
  long bits = 64;
  for (int end = 0; end < 2; ++end) {
    for (int axis = 0; axis < 2; ++axis) {
      // The extent exactly (a zero one is refused below).
      const deep::GridAxis extent(*ends[end][2 * axis], *ends[end][2 * axis + 1], 1);
      if (extent.StepExponent() == deep::GridAxis::kNoExponent) continue;
      bits = std::max(bits, extent.LargestExponent() - extent.StepExponent() + 2);
    }
  }
  precision_ = bits + 128;

  const auto name = [&](int v) { return std::string(page.fields[fields_[v]].name); };
  for (int axis = 0; axis < 2; ++axis) {
    Axis& z = *axes_.emplace_back(std::make_unique<Axis>(precision_));
    deep::RoundedValue(*ends[0][2 * axis], z.lo0.get());
    deep::RoundedValue(*ends[0][2 * axis + 1], z.hi0.get());
    deep::RoundedValue(*ends[1][2 * axis], z.lo1.get());
    deep::RoundedValue(*ends[1][2 * axis + 1], z.hi1.get());
    const std::string extent = name(2 * axis + 1) + " - " + name(2 * axis);
    MpfrValue w0(precision_), w1(precision_), c0(precision_), c1(precision_);
    mpfr_sub(w0.get(), z.hi0.get(), z.lo0.get(), MPFR_RNDN);
    mpfr_sub(w1.get(), z.hi1.get(), z.lo1.get(), MPFR_RNDN);
    if (mpfr_zero_p(w0.get()) || mpfr_zero_p(w1.get()))
      Refuse(extent + " of the " + (mpfr_zero_p(w0.get()) ? "start" : "target") +
             " view is zero; the zoom needs a view of some size");
    if (mpfr_sgn(w0.get()) != mpfr_sgn(w1.get()))
      Refuse(extent + " is " + (mpfr_sgn(w0.get()) < 0 ? "negative" : "positive") +
             " in the start view and " + (mpfr_sgn(w1.get()) < 0 ? "negative" : "positive") +
             " in the target view; the zoom cannot turn the view over");
    mpfr_add(c0.get(), z.lo0.get(), z.hi0.get(), MPFR_RNDN);
    mpfr_add(c1.get(), z.lo1.get(), z.hi1.get(), MPFR_RNDN);
    // Wider at the end: the zoom in from the target, played backwards; a pan
    // is ordered by the centres.
    const int widths = mpfr_cmpabs(w1.get(), w0.get());
    z.reversed = widths > 0 || (widths == 0 && mpfr_less_p(c1.get(), c0.get()));
    if (z.reversed) {
      mpfr_swap(z.lo0.get(), z.lo1.get());
      mpfr_swap(z.hi0.get(), z.hi1.get());
    }
  }

  // The deeper end: the target zooming in, the start zooming out (along the
  // first axis; a film whose axes zoom opposite ways takes the start's).
  deep::DeepView deeper = axes_[0]->reversed ? a : b;
  deeper.width = size.width;
  deeper.height = size.height;
  const mpfr_prec_t referenceBits = deep::WorkingPrecision(deeper);
  MpfrValue x(referenceBits), y(referenceBits);
  deep::ViewCentre(deeper, x.get(), y.get());
  reference_ = DeepReferenceText(x.get(), y.get());
}

DeepZoom::~DeepZoom() = default;

void DeepZoom::SetTexts(uint32_t frame, std::vector<std::u16string>& texts) const {
  if (!zooms_) return;
  const uint32_t steps = frames_ - 1;
  const bool first = frame == 0, last = frame == steps;
  const long p = precision_;
  MpfrValue t(p), w0(p), w1(p), c0(p), c1(p), scale(p), w(p), c(p), half(p), lo(p), hi(p), u(p);
  for (int axis = 0; axis < 2; ++axis) {
    const std::size_t loField = fields_[2 * axis], hiField = fields_[2 * axis + 1];
    if (first || last) {
      // The ends keep their texts exactly.
      const bool startEnd = first;
      texts[loField] = startEnd ? startTexts_[2 * axis] : targetTexts_[2 * axis];
      texts[hiField] = startEnd ? startTexts_[2 * axis + 1] : targetTexts_[2 * axis + 1];
      continue;
    }
    const Axis& z = *axes_[axis];
    const uint32_t k = z.reversed ? steps - frame : frame;
    mpfr_set_ui(t.get(), k, MPFR_RNDN);
    mpfr_div_ui(t.get(), t.get(), steps, MPFR_RNDN);
    mpfr_sub(w0.get(), z.hi0.get(), z.lo0.get(), MPFR_RNDN);
    mpfr_sub(w1.get(), z.hi1.get(), z.lo1.get(), MPFR_RNDN);
    mpfr_add(c0.get(), z.lo0.get(), z.hi0.get(), MPFR_RNDN);
    mpfr_div_2ui(c0.get(), c0.get(), 1, MPFR_RNDN);
    mpfr_add(c1.get(), z.lo1.get(), z.hi1.get(), MPFR_RNDN);
    mpfr_div_2ui(c1.get(), c1.get(), 1, MPFR_RNDN);
    // scale = (w1/w0)^t = w(t)/w0
    mpfr_div(scale.get(), w1.get(), w0.get(), MPFR_RNDN);
    mpfr_pow(scale.get(), scale.get(), t.get(), MPFR_RNDN);
    mpfr_mul(w.get(), w0.get(), scale.get(), MPFR_RNDN);
    // c = c1 - (c1 - c0)(1 - t) scale
    mpfr_sub(c.get(), c1.get(), c0.get(), MPFR_RNDN);
    mpfr_ui_sub(u.get(), 1, t.get(), MPFR_RNDN);
    mpfr_mul(c.get(), c.get(), u.get(), MPFR_RNDN);
    mpfr_mul(c.get(), c.get(), scale.get(), MPFR_RNDN);
    mpfr_sub(c.get(), c1.get(), c.get(), MPFR_RNDN);
    mpfr_div_2ui(half.get(), w.get(), 1, MPFR_RNDN);
    mpfr_sub(lo.get(), c.get(), half.get(), MPFR_RNDN);
    mpfr_add(hi.get(), c.get(), half.get(), MPFR_RNDN);
    texts[loField] = Text(lo.get(), w.get());
    texts[hiField] = Text(hi.get(), w.get());
    // The frame must read back from its recipe like any deep view.
    for (const std::size_t field : {loField, hiField}) {
      if (texts[field].size() > deep::kMaxDeepTextLength)
        Refuse("frame " + std::to_string(frame) + " needs " + std::to_string(texts[field].size()) +
               " characters for its view's texts, more than the " +
               std::to_string(deep::kMaxDeepTextLength) + " a deep view's text may hold");
    }
  }
}

}  // namespace zentrovia
