// Narrows a widget's glyphs, and only their width, so that its text fits the
// widget: the font keeps its family, size and weight, and takes the widest
// stretch at which the text fits, never below a readable floor.
#pragma once

#include <functional>

#include <QFont>

class QWidget;

namespace zentrovia {

// The widest stretch from `widest` down to `narrowest` at which `fits` holds
// for `font` at that stretch; `narrowest` when none does. Glyphs grow with
// the stretch, so the widths are searched by halving.
int WidestFittingStretch(const QFont& font, int narrowest, int widest,
                         const std::function<bool(const QFont&)>& fits);

// The fitting of one widget's font. The widget calls FontChanged() from its
// changeEvent() and Fit() whenever its text or size changes. A stretch that
// others set on the widget's font is the widest the fitting uses.
class FontFitter {
 public:
  FontFitter(QWidget* widget, int narrowest) : widget_(widget), narrowest_(narrowest) {}

  // On a QEvent::FontChange: a font set from outside sets the widest stretch.
  // Returns false for the widget's own change from Fit().
  bool FontChanged();

  void Fit(const std::function<bool(const QFont&)>& fits);

  // The widget's font as it was set, before the fitting narrowed it.
  QFont GivenFont() const;

 private:
  QWidget* widget_;
  int narrowest_;
  int givenStretch_ = QFont::AnyStretch;
  int fittedStretch_ = -1;  // the stretch the fitting last set, -1 for none
  bool fitting_ = false;
};

}  // namespace zentrovia
