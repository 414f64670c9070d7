#include "param_edit.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleHints>
#include <QStyleOptionFrame>

namespace zentrovia {
namespace {

// The application's style, except that Qt's own text cursor has no width, so
// Qt paints none: ParamEdit paints its caret itself.
class CaretlessStyle : public QProxyStyle {
 public:
  CaretlessStyle() : QProxyStyle(QStyleFactory::create(QApplication::style()->name())) {}

  int pixelMetric(PixelMetric metric, const QStyleOption* option,
                  const QWidget* widget) const override {
    if (metric == PM_TextCursorWidth) return 0;
    return QProxyStyle::pixelMetric(metric, option, widget);
  }

  int TextCursorWidth() const { return baseStyle()->pixelMetric(PM_TextCursorWidth); }
};

// One per application, owned by it, so that it outlives every field.
CaretlessStyle* SharedCaretlessStyle() {
  static QPointer<CaretlessStyle> style;
  if (!style) {
    style = new CaretlessStyle;
    style->setParent(qApp);
  }
  return style;
}

// QLineEdit::cursorRect() reaches this far to the left of the caret's x.
constexpr int kCursorRectLead = 5;

// QLineEdit keeps this much room between its text area and the text on
// either side, and one pixel more for the cursor after the last character.
constexpr int kLineMargin = 2;
constexpr int kCursorRoom = 1;

}  // namespace

ParamEdit::ParamEdit(QWidget* parent) : QLineEdit(parent) {
  setStyle(SharedCaretlessStyle());
  connect(this, &QLineEdit::cursorPositionChanged, this, &ParamEdit::RestartBlink);
  connect(this, &QLineEdit::textChanged, this, &ParamEdit::RestartBlink);
  connect(this, &QLineEdit::selectionChanged, this, &ParamEdit::RestartBlink);
  // Typing, pasting, undoing and texts set by the program all pass here.
  connect(this, &QLineEdit::textChanged, this, &ParamEdit::FitText);
}

void ParamEdit::setText(const QString& text) {
  qsizetype end = 0;
  while (end < text.size() && text[end] != u'\n' && text[end] != u'\r') ++end;
  QLineEdit::setText(text.left(end));
}

void ParamEdit::mousePressEvent(QMouseEvent* event) {
  const QPointer<ParamEdit> self(this);
  emit mouseDown(event->button(), event->modifiers(), event->position());
  if (self) QLineEdit::mousePressEvent(event);
}

void ParamEdit::mouseDoubleClickEvent(QMouseEvent* event) {
  const QPointer<ParamEdit> self(this);
  emit mouseDown(event->button(), event->modifiers(), event->position());
  if (self) QLineEdit::mouseDoubleClickEvent(event);
}

// The editing menu opens when the right button is released over the field,
// on every platform; the context-menu event that X11 sends with the press is
// passed over (the keyboard's menu key still opens it at once).
void ParamEdit::mouseReleaseEvent(QMouseEvent* event) {
  const QPointer<ParamEdit> self(this);
  QLineEdit::mouseReleaseEvent(event);
  if (!self || event->button() != Qt::RightButton || !rect().contains(event->position().toPoint()))
    return;
  // The menu is the field's child: it may be gone with the field when exec returns.
  QPointer<QMenu> menu = createStandardContextMenu();
  menu->exec(event->globalPosition().toPoint());
  delete menu.data();
}

void ParamEdit::contextMenuEvent(QContextMenuEvent* event) {
  if (event->reason() == QContextMenuEvent::Mouse) {
    event->accept();
    return;
  }
  QLineEdit::contextMenuEvent(event);
}

void ParamEdit::setCaretColor(const QColor& color) {
  caretColor_ = color;
  update();
}

void ParamEdit::setCaretWidth(int width) {
  caretWidth_ = width;
  update();
}

QColor ParamEdit::effectiveCaretColor() const {
  return caretColor_.isValid() ? caretColor_ : palette().color(QPalette::Text);
}

int ParamEdit::effectiveCaretWidth() const {
  return caretWidth_ > 0 ? caretWidth_ : SharedCaretlessStyle()->TextCursorWidth();
}

QRect ParamEdit::caretRect() const {
  if (!caretOn_ || !hasFocus() || isReadOnly()) return {};
  // Centred where Qt would put its own cursor, so that a wide caret after the
  // last character of right-aligned text still shows whole; clipped to the
  // text area as Qt clips the text.
  const QRect cursor = cursorRect();
  const int width = effectiveCaretWidth();
  const QRect caret(cursor.x() + kCursorRectLead - width / 2, cursor.y(), width,
                    cursor.height() - 1);
  return caret & TextArea();
}

QRect ParamEdit::TextArea() const {
  QStyleOptionFrame option;
  initStyleOption(&option);
  return style()->subElementRect(QStyle::SE_LineEditContents, &option, this)
      .marginsRemoved(textMargins());
}

// QLineEdit shows the whole text, aligned, when its rounded width and the
// cursor fit the line; otherwise it scrolls to the cursor.
void ParamEdit::FitText() {
  const QString current = text();
  const int room = TextArea().width() - 2 * kLineMargin - kCursorRoom;
  fitter_.Fit([&](const QFont& font) {
    return qRound(QFontMetricsF(font).horizontalAdvance(current)) <= room;
  });
}

void ParamEdit::changeEvent(QEvent* event) {
  QLineEdit::changeEvent(event);
  if (event->type() == QEvent::FontChange) {
    if (fitter_.FontChanged()) FitText();
  } else if (event->type() == QEvent::StyleChange) {
    FitText();
  }
}

void ParamEdit::resizeEvent(QResizeEvent* event) {
  QLineEdit::resizeEvent(event);
  FitText();
}

void ParamEdit::paintEvent(QPaintEvent* event) {
  QLineEdit::paintEvent(event);
  const QRect caret = caretRect();
  if (caret.isEmpty()) return;
  QPainter painter(this);
  painter.fillRect(caret, effectiveCaretColor());
}

void ParamEdit::focusInEvent(QFocusEvent* event) {
  QLineEdit::focusInEvent(event);
  RestartBlink();
}

void ParamEdit::focusOutEvent(QFocusEvent* event) {
  QLineEdit::focusOutEvent(event);
  blink_.stop();
  caretOn_ = false;
  update();
}

void ParamEdit::timerEvent(QTimerEvent* event) {
  if (event->timerId() != blink_.timerId()) {
    QLineEdit::timerEvent(event);
    return;
  }
  caretOn_ = !caretOn_;
  update();
}

// The caret shows at once after every change and then blinks at the
// platform's rate (a flash time of 0 means no blinking).
void ParamEdit::RestartBlink() {
  if (!hasFocus()) return;
  caretOn_ = true;
  const int flashTime = QGuiApplication::styleHints()->cursorFlashTime();
  if (flashTime > 0)
    blink_.start(flashTime / 2, this);
  else
    blink_.stop();
  update();
}

}  // namespace zentrovia
