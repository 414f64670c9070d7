// A page's information label: a centred, word-wrapped text whose glyphs
// narrow as far as needed for the whole text to fit the label's rectangle.
#pragma once

#include <QLabel>

#include "font_fit.h"

namespace zentrovia {

class InfoLabel : public QLabel {
  Q_OBJECT
  // Hides QLabel's text property so that texts set from the window
  // description also go through setText() below.
  Q_PROPERTY(QString text READ text WRITE setText)

 public:
  // Small letters stay easy to read down to 70 % of their width.
  static constexpr int kNarrowestStretch = 70;

  explicit InfoLabel(QWidget* parent = nullptr);

  // The font as it was set on the label; font() is this font at the stretch
  // that the text needs.
  QFont givenFont() const { return fitter_.GivenFont(); }

 public Q_SLOTS:
  void setText(const QString& text);

 protected:
  bool event(QEvent* event) override;
  void changeEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void FitText();

  FontFitter fitter_{this, kNarrowestStretch};
};

}  // namespace zentrovia
