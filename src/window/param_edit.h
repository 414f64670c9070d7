// A parameter field: a one-line edit with a caret of its own colour and width.
// Qt paints a line edit's caret in the text colour; this field paints its own
// caret instead, so that red text can have a turquoise caret.
// Its glyphs narrow as far as its text needs to fit the field whole, so that
// a sign or a first digit never scrolls out of sight in a narrow field.
#pragma once

#include <QBasicTimer>
#include <QColor>
#include <QLineEdit>

#include "font_fit.h"

namespace zentrovia {

class ParamEdit : public QLineEdit {
  Q_OBJECT
  // Hides QLineEdit's text property so that texts set from the window
  // description also go through setText() below.
  Q_PROPERTY(QString text READ text WRITE setText USER true)
  // Invalid: the caret takes the text colour, as Qt's own caret does.
  Q_PROPERTY(QColor caretColor READ caretColor WRITE setCaretColor)
  // Below 1: the width the style gives a text cursor.
  Q_PROPERTY(int caretWidth READ caretWidth WRITE setCaretWidth)

 public:
  // The narrowest stretch the field gives its glyphs: ten bold digits stay
  // legible at 40 % of their width. A text too wide even then scrolls as in
  // any line edit.
  static constexpr int kNarrowestStretch = 40;

  explicit ParamEdit(QWidget* parent = nullptr);

 public Q_SLOTS:
  // Sets a text from the program: cut at its first line break, then to
  // maxLength() like typed text.
  void setText(const QString& text);

 public:
  QColor caretColor() const { return caretColor_; }
  void setCaretColor(const QColor& color);
  int caretWidth() const { return caretWidth_; }
  void setCaretWidth(int width);

  // The caret as it is painted now: colour and width after defaults, and
  // where it stands (empty while no caret shows).
  QColor effectiveCaretColor() const;
  int effectiveCaretWidth() const;
  QRect caretRect() const;

  // The font as it was set on the field; font() is this font at the stretch
  // that the current text needs.
  QFont givenFont() const { return fitter_.GivenFont(); }

 signals:
  // Every press of a mouse button, the second press of a double-click
  // included, before the field itself handles the press.
  void mouseDown(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, QPointF position);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void timerEvent(QTimerEvent* event) override;
  void changeEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void RestartBlink();
  // The rectangle in which the text and the caret are drawn.
  QRect TextArea() const;
  void FitText();

  QColor caretColor_;
  int caretWidth_ = 0;
  bool caretOn_ = false;  // blink phase: the caret shows while focused
  QBasicTimer blink_;
  FontFitter fitter_{this, kNarrowestStretch};
};

}  // namespace zentrovia
