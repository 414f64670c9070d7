#include "info_label.h"

#include <QEvent>
#include <QFontMetricsF>

namespace zentrovia {

InfoLabel::InfoLabel(QWidget* parent) : QLabel(parent) {}

void InfoLabel::setText(const QString& text) {
  QLabel::setText(text);
  FitText();
}

// The text as QLabel draws it: in the contents rectangle, wrapped at its
// width when word wrap is on.
void InfoLabel::FitText() {
  const QRectF room = contentsRect();
  const int flags = int(alignment()) | (wordWrap() ? Qt::TextWordWrap : 0);
  const QString current = text();
  fitter_.Fit([&](const QFont& font) {
    const QRectF needed = QFontMetricsF(font).boundingRect(
        QRectF(0, 0, room.width(), QWIDGETSIZE_MAX), flags | Qt::AlignTop, current);
    return needed.width() <= room.width() && needed.height() <= room.height();
  });
}

// Alignment and word wrap may change after the text; the label fits its
// text again before it is first shown.
bool InfoLabel::event(QEvent* event) {
  const bool handled = QLabel::event(event);
  if (event->type() == QEvent::Polish) FitText();
  return handled;
}

void InfoLabel::changeEvent(QEvent* event) {
  QLabel::changeEvent(event);
  if (event->type() == QEvent::FontChange) {
    if (fitter_.FontChanged()) FitText();
  } else if (event->type() == QEvent::StyleChange) {
    FitText();
  }
}

void InfoLabel::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  FitText();
}

}  // namespace zentrovia
