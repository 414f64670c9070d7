// Deep views for the tests: a view of a given width around a centre, its
// texts written by MPFR with digits to spare.
#pragma once

#include <mpfr.h>

#include <algorithm>
#include <string>

#include "deep/deep_view.h"
#include "deep/mpfr_value.h"

namespace zentrovia::deep {

struct ViewTexts {
  std::u16string x0, x1, y0, y1;
};

inline std::u16string DecimalText(mpfr_srcptr value, int digits) {
  char* printed = nullptr;
  mpfr_asprintf(&printed, "%.*Re", digits, value);
  std::string text(printed);
  mpfr_free_str(printed);
  return std::u16string(text.begin(), text.end());
}

// The view `width` wide around (cx, cy), as high as a W x H picture's
// square pixels make it, its texts with 25 digits beyond the width's.
inline ViewTexts ViewAround(mpfr_srcptr cx, mpfr_srcptr cy, mpfr_srcptr width, uint32_t W,
                            uint32_t H) {
  const long widthBits = -mpfr_get_exp(width);  // about -log2(width)
  const mpfr_prec_t precision = std::max<long>(widthBits, 0) + 256;
  const int digits = static_cast<int>(std::max<long>(widthBits, 0) * 0.30103) + 25;
  MpfrValue half(precision), value(precision);
  mpfr_div_2ui(half.get(), width, 1, MPFR_RNDN);
  ViewTexts texts;
  mpfr_sub(value.get(), cx, half.get(), MPFR_RNDN);
  texts.x0 = DecimalText(value.get(), digits);
  mpfr_add(value.get(), cx, half.get(), MPFR_RNDN);
  texts.x1 = DecimalText(value.get(), digits);
  mpfr_mul_ui(half.get(), half.get(), H, MPFR_RNDN);
  mpfr_div_ui(half.get(), half.get(), W, MPFR_RNDN);
  mpfr_sub(value.get(), cy, half.get(), MPFR_RNDN);
  texts.y0 = DecimalText(value.get(), digits);
  mpfr_add(value.get(), cy, half.get(), MPFR_RNDN);
  texts.y1 = DecimalText(value.get(), digits);
  return texts;
}

// The same around a centre given in decimal, 10^-widthExponent wide.
inline ViewTexts ViewAround(const char* centreX, const char* centreY, int widthExponent, uint32_t W,
                            uint32_t H) {
  const auto precision = static_cast<mpfr_prec_t>(widthExponent * 3.33 + 256);
  MpfrValue cx(precision), cy(precision), width(precision);
  mpfr_set_str(cx.get(), centreX, 10, MPFR_RNDN);
  mpfr_set_str(cy.get(), centreY, 10, MPFR_RNDN);
  mpfr_set_ui(width.get(), 10, MPFR_RNDN);
  mpfr_pow_si(width.get(), width.get(), -widthExponent, MPFR_RNDN);
  return ViewAround(cx.get(), cy.get(), width.get(), W, H);
}

inline DeepView MakeView(const ViewTexts& texts, uint32_t width, uint32_t height) {
  DeepView view;
  view.width = width;
  view.height = height;
  ExactRealFromText(texts.x0, view.x0);
  ExactRealFromText(texts.x1, view.x1);
  ExactRealFromText(texts.y0, view.y0);
  ExactRealFromText(texts.y1, view.y1);
  return view;
}

}  // namespace zentrovia::deep
