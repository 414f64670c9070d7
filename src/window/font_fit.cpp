#include "font_fit.h"

#include <QWidget>

namespace zentrovia {
namespace {

QFont WithStretch(QFont font, int stretch) {
  font.setStretch(stretch);
  return font;
}

// AnyStretch lets the font keep its natural width, which is the widest.
int Widest(int given) { return given == QFont::AnyStretch ? QFont::Unstretched : given; }

}  // namespace

int WidestFittingStretch(const QFont& font, int narrowest, int widest,
                         const std::function<bool(const QFont&)>& fits) {
  if (widest <= narrowest) return widest;
  if (fits(WithStretch(font, widest))) return widest;
  // fits(narrowest) is taken as true: the floor is used anyway.
  int low = narrowest;
  int high = widest - 1;
  while (low < high) {
    const int middle = low + (high - low + 1) / 2;
    if (fits(WithStretch(font, middle)))
      low = middle;
    else
      high = middle - 1;
  }
  return low;
}

bool FontFitter::FontChanged() {
  if (fitting_) return false;
  const int stretch = widget_->font().stretch();
  // A font that comes down from the parent keeps the fitted stretch.
  if (stretch != fittedStretch_) givenStretch_ = stretch;
  return true;
}

void FontFitter::Fit(const std::function<bool(const QFont&)>& fits) {
  const QFont font = widget_->font();
  const QFont given = WithStretch(font, givenStretch_);
  const int stretch = fits(given) ? givenStretch_
                                  : WidestFittingStretch(font, narrowest_,
                                                         Widest(givenStretch_), fits);
  if (stretch == font.stretch()) return;
  fitting_ = true;
  fittedStretch_ = stretch;
  widget_->setFont(WithStretch(font, stretch));
  fitting_ = false;
}

QFont FontFitter::GivenFont() const { return WithStretch(widget_->font(), givenStretch_); }

}  // namespace zentrovia
