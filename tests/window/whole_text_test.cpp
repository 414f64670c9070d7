// Every text of the window shows whole, with DejaVu Sans or Liberation Sans
// as the desktop's font, in both layout variants and at whatever scale the
// test runs (ctest runs these tests at scale 1 and at 1.5): field texts first
// to last character, info labels whole inside their rectangles, tab captions
// whole inside their tabs. Texts are compared with the same text drawn
// unclipped in the widget's own font, never with stored pictures.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <QClipboard>
#include <QFontInfo>
#include <QLabel>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>

#include "param_edit.h"
#include "picture_view.h"
#include "reference/draw_commands.h"
#include "window_test_support.h"

namespace zentrovia {
namespace {

using test_support::Named;
using test_support::ShownForm;
using test_support::ShowPage;

const char* const kFamilies[] = {"DejaVu Sans", "Liberation Sans"};
constexpr LayoutVariant kVariants[] = {LayoutVariant::Desktop, LayoutVariant::Tablet};

// Makes `family` the application's font, as a desktop whose font it is does,
// for as long as it lives.
class DesktopFont {
 public:
  explicit DesktopFont(const char* family) : saved_(QApplication::font()) {
    QFont font = saved_;
    font.setFamilies({QString::fromLatin1(family)});
    QApplication::setFont(font);
  }
  ~DesktopFont() { QApplication::setFont(saved_); }
  DesktopFont(const DesktopFont&) = delete;
  DesktopFont& operator=(const DesktopFont&) = delete;

 private:
  QFont saved_;
};

std::string Trace(const char* family, LayoutVariant variant) {
  return std::string(family) + (variant == LayoutVariant::Desktop ? ", desktop" : ", tablet");
}

// ---- Ink: the pixels that belong to glyphs -----------------------------------

// Red glyphs on a light field: strongly red pixels are ink, the light
// antialiased rim is not.
bool RedInk(QRgb pixel) { return qRed(pixel) > 160 && qGreen(pixel) < 110 && qBlue(pixel) < 110; }
// Dark glyphs on a light label.
bool DarkInk(QRgb pixel) { return qGray(pixel) < 110; }

struct Ink {
  int left = -1;  // first and last column with ink, -1 for none
  int right = -1;
  int top = -1;  // first and last row with ink
  int bottom = -1;
  int pixels = 0;
  int width() const { return left < 0 ? 0 : right - left + 1; }
  int height() const { return top < 0 ? 0 : bottom - top + 1; }
};

template <typename IsInk>
Ink InkOf(const QImage& image, IsInk isInk) {
  Ink ink;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      if (!isInk(image.pixel(x, y))) continue;
      ++ink.pixels;
      if (ink.left < 0 || x < ink.left) ink.left = x;
      ink.right = std::max(ink.right, x);
      if (ink.top < 0) ink.top = y;
      ink.bottom = y;
    }
  return ink;
}

QImage Grab(QWidget* w) { return w->grab().toImage().convertToFormat(QImage::Format_RGB32); }

// `text` drawn on one line with `font` and `pen`, unclipped, at the widget's
// device pixel ratio.
QImage DrawnAlone(const QString& text, const QFont& font, QColor pen, QColor background,
                  qreal ratio) {
  const QFontMetricsF metrics(font);
  const QSizeF size(metrics.horizontalAdvance(text) + 40, metrics.height() + 20);
  QImage image((size * ratio).toSize(), QImage::Format_RGB32);
  image.setDevicePixelRatio(ratio);
  image.fill(background);
  QPainter painter(&image);
  painter.setFont(font);
  painter.setPen(pen);
  painter.drawText(QPointF(20, 10 + metrics.ascent()), text);
  return image;
}

// The rectangle in which a line edit draws its text, in device pixels.
QRect TextArea(const QLineEdit* edit, qreal ratio) {
  QStyleOptionFrame option;
  option.initFrom(edit);
  option.rect = edit->rect();
  option.lineWidth =
      edit->hasFrame() ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit) : 0;
  option.midLineWidth = 0;
  option.state |= QStyle::State_Sunken;
  const QRect area = edit->style()->subElementRect(QStyle::SE_LineEditContents, &option, edit)
                         .marginsRemoved(edit->textMargins());
  return {(area.topLeft() * ratio), (area.bottomRight() + QPoint(1, 1)) * ratio - QPoint(1, 1)};
}

// The field shows its text whole: its ink spans as many columns and rows as
// the text drawn alone (glyphs that stand at another fraction of a device
// pixel may gain or lose one), its first and last columns inside the text
// area.
void ExpectWholeText(ParamEdit* edit) {
  const qreal ratio = edit->devicePixelRatioF();
  const QColor red = QColor::fromRgba(0xFFFF0000u);
  const QColor base = edit->palette().color(QPalette::Base);
  const Ink shown = InkOf(Grab(edit), RedInk);
  const Ink alone = InkOf(DrawnAlone(edit->text(), edit->font(), red, base, ratio), RedInk);
  const QRect area = TextArea(edit, ratio);
  ASSERT_GT(alone.pixels, 0);
  EXPECT_NEAR(shown.width(), alone.width(), 1) << "ink from " << shown.left << " to " << shown.right;
  EXPECT_NEAR(shown.height(), alone.height(), 1);
  EXPECT_GE(shown.left, area.left());
  EXPECT_LE(shown.right, area.right());
}

// ---- The texts --------------------------------------------------------------

QString Preset(const FieldSpec& field) {
  return QString::fromUtf16(field.presetText.data(), static_cast<qsizetype>(field.presetText.size()));
}

// The preset and the widest ten-character texts of the field's kind, with and
// without a leading minus.
std::vector<QString> TextsFor(const FieldSpec& field) {
  std::vector<QString> texts{Preset(field)};
  const std::vector<const char*> real = {"-0.7454640", "-0.1129670", "-0.3186230", "-0.9670490",
                                         "8888888888", "-1.234e-10", "-0.5"};
  const std::vector<const char*> integer = {"4294967295", "-123456789", "0xFFFFFFFF",
                                            "$FFFFFFFF", "-1"};
  for (const char* t : field.conversion == Conversion::Real ? real : integer)
    texts.push_back(QString::fromLatin1(t));
  return texts;
}

// Moves the focus to the tab bar, so that no field is being edited.
void LeaveFields(TTabbedForm& form) {
  form.TabControl1->fullSizeTabBar()->setFocus(Qt::OtherFocusReason);
  QApplication::processEvents();
}

// ---- Fields -----------------------------------------------------------------

TEST(WholeTexts, EveryFieldShowsEveryTextFirstToLastCharacter) {
  for (const char* family : kFamilies) {
    DesktopFont desktopFont(family);
    for (LayoutVariant variant : kVariants) {
      SCOPED_TRACE(Trace(family, variant));
      auto form = ShownForm(variant);
      ASSERT_EQ(QFontInfo(form->X0->font()).family(), QLatin1String(family))
          << "the font is not installed";
      LeaveFields(*form);
      for (const PageSpec& page : Pages()) {
        ShowPage(*form, static_cast<int>(page.kind));
        for (const FieldSpec& field : page.fields) {
          auto* edit = Named<ParamEdit>(form.get(), std::string(field.name).c_str());
          for (const QString& text : TextsFor(field)) {
            SCOPED_TRACE(std::string(field.name) + " \"" + text.toStdString() + "\"");
            edit->setText(text);
            QApplication::processEvents();
            ExpectWholeText(edit);
          }
          edit->setText(Preset(field));
        }
      }
    }
  }
}

TEST(WholeTexts, PresetsShowWholeRightAfterStart) {
  for (const char* family : kFamilies) {
    DesktopFont desktopFont(family);
    for (LayoutVariant variant : kVariants) {
      SCOPED_TRACE(Trace(family, variant));
      auto form = ShownForm(variant);
      LeaveFields(*form);
      for (const PageSpec& page : Pages()) {
        ShowPage(*form, static_cast<int>(page.kind));
        for (const FieldSpec& field : page.fields) {
          SCOPED_TRACE(std::string(field.name));
          auto* edit = Named<ParamEdit>(form.get(), std::string(field.name).c_str());
          ASSERT_EQ(edit->text(), Preset(field));
          ExpectWholeText(edit);
        }
      }
    }
  }
}

// The line a line edit has for its text, in logical units: the text area
// less Qt's inner margin of 2 on each side, less one for the cursor.
int LineRoom(const ParamEdit* edit) { return TextArea(edit, 1).width() - 2 * 2 - 1; }

int AdvanceAt(const ParamEdit* edit, int stretch) {
  QFont font = edit->font();
  font.setStretch(stretch);
  return qRound(QFontMetricsF(font).horizontalAdvance(edit->text()));
}

// Only the glyphs' width changes, and just enough: a text that fits keeps
// the full width, a wider one gets the widest stretch at which it fits, and
// none goes below the narrowest readable stretch.
TEST(WholeTexts, FieldsNarrowTheirGlyphsJustEnough) {
  for (const char* family : kFamilies) {
    DesktopFont desktopFont(family);
    SCOPED_TRACE(family);
    auto form = ShownForm(LayoutVariant::Desktop);
    LeaveFields(*form);
    struct Case {
      const char* field;
      const char* text;
    };
    const Case cases[] = {{"X0", "-0.745464"}, {"X0", "-0.7454640"}, {"X1", "1.2"},
                          {"Y0", "-0.1129670"}, {"N", "48"},          {"N", "4294967295"},
                          {"Jaddered", "0xFFFFFFFF"}, {"Qd", ""}};
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.field) + " \"" + c.text + "\"");
      auto* edit = Named<ParamEdit>(form.get(), c.field);
      edit->setText(QString::fromLatin1(c.text));
      const QFont font = edit->font();
      EXPECT_EQ(font.pixelSize(), 18);
      EXPECT_EQ(font.weight(), QFont::Bold);
      EXPECT_EQ(edit->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
      const int stretch = font.stretch();
      EXPECT_GE(stretch, ParamEdit::kNarrowestStretch);
      EXPECT_LE(stretch, 100);
      EXPECT_LE(AdvanceAt(edit, stretch), LineRoom(edit));
      if (stretch < 100) {
        EXPECT_GT(AdvanceAt(edit, stretch + 1), LineRoom(edit));
      }
    }
    // A text too wide even at the narrowest stretch stays at that stretch.
    form->N->setText(QStringLiteral("WWWWWWWWWW"));
    EXPECT_EQ(form->N->font().stretch(), ParamEdit::kNarrowestStretch);
    form->N->setText(QStringLiteral("48"));
    EXPECT_EQ(form->N->font().stretch(), 100);
  }
}

// Typed, pasted and reset texts: the width follows the text as it changes.
TEST(WholeTexts, WidthFollowsTypingPastingAndResets) {
  for (const char* family : kFamilies) {
    DesktopFont desktopFont(family);
    SCOPED_TRACE(family);
    auto form = ShownForm(LayoutVariant::Desktop);

    // Typing: every character narrows the glyphs as far as needed, and the
    // caret's neighbourhood shows while the field is being edited.
    ParamEdit* x0 = form->X0;
    x0->setFocus(Qt::OtherFocusReason);
    QApplication::processEvents();
    x0->clear();
    int previous = 100;
    for (QChar c : QStringLiteral("-0.7454640")) {
      QTest::keyClick(x0, c.toLatin1());
      QApplication::processEvents();
      EXPECT_LE(x0->font().stretch(), previous);
      previous = x0->font().stretch();
      EXPECT_FALSE(x0->caretRect().isEmpty());
    }
    EXPECT_EQ(x0->text(), QStringLiteral("-0.7454640"));
    EXPECT_LT(previous, 100);
    LeaveFields(*form);
    {
      SCOPED_TRACE("typed");
      ExpectWholeText(x0);
    }

    // Pasting over the whole text.
    ShowPage(*form, 2);
    ParamEdit* qd = form->Qd;
    qd->setFocus(Qt::OtherFocusReason);
    QApplication::processEvents();
    qd->selectAll();
    QApplication::clipboard()->setText(QStringLiteral("-0.96704901234"));
    QTest::keyClick(qd, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(qd->text(), QStringLiteral("-0.9670490"));
    LeaveFields(*form);
    {
      SCOPED_TRACE("pasted");
      ExpectWholeText(qd);
    }

    // Resetting by the right button gives the preset's width back.
    const int presetStretch = [&] {
      form->EXMouseDown(qd, Qt::RightButton, {}, 0, 0);
      return qd->font().stretch();
    }();
    EXPECT_EQ(qd->text(), QStringLiteral("0.967049"));
    EXPECT_GT(presetStretch, previous);
    QApplication::processEvents();
    {
      SCOPED_TRACE("reset");
      ExpectWholeText(qd);
    }
    ShowPage(*form, 0);
    form->ImageMouseDown(form->Image1, Qt::RightButton, {}, 0, 0);
    EXPECT_EQ(x0->text(), QStringLiteral("-0.745464"));
    QApplication::processEvents();
    {
      SCOPED_TRACE("page reset");
      ExpectWholeText(x0);
    }
  }
}

// ---- Info labels and tab captions --------------------------------------------

TEST(WholeTexts, InfoLabelsShowTheirWholeTextInsideTheirRectangles) {
  for (const char* family : kFamilies) {
    DesktopFont desktopFont(family);
    for (LayoutVariant variant : kVariants) {
      SCOPED_TRACE(Trace(family, variant));
      auto form = ShownForm(variant);
      struct Case {
        QLabel* label;
        int page;
        int maxLines;
      };
      const Case cases[] = {{form->infolabel, 0, 1}, {form->Label1, 1, 2}, {form->Label2, 2, 2}};
      for (const Case& c : cases) {
        SCOPED_TRACE(c.label->objectName().toStdString());
        ShowPage(*form, c.page);
        const QRect area = c.label->contentsRect();
        const int flags = int(c.label->alignment() & Qt::AlignHorizontal_Mask) | Qt::AlignTop |
                          (c.label->wordWrap() ? Qt::TextWordWrap : 0);
        const QFontMetrics metrics(c.label->font());
        const QRect needed =
            metrics.boundingRect(QRect(0, 0, area.width(), 10000), flags, c.label->text());
        EXPECT_LE(needed.height(), area.height());
        EXPECT_LE(needed.width(), area.width());
        // At most maxLines lines.
        const int oneLine =
            metrics.boundingRect(QRect(0, 0, area.width(), 10000), flags, QStringLiteral("X"))
                .height();
        EXPECT_LE(needed.height(), oneLine + (c.maxLines - 1) * metrics.lineSpacing());

        // Ink over as many columns and rows as the text laid out alone in a
        // rectangle of unlimited height.
        const qreal ratio = c.label->devicePixelRatioF();
        const QColor background = c.label->palette().color(c.label->backgroundRole());
        QImage alone((QSizeF(area.width(), needed.height() + 20) * ratio).toSize(),
                     QImage::Format_RGB32);
        alone.setDevicePixelRatio(ratio);
        alone.fill(background);
        {
          QPainter painter(&alone);
          painter.setFont(c.label->font());
          painter.setPen(c.label->palette().color(c.label->foregroundRole()));
          painter.drawText(QRect(0, 10, area.width(), needed.height()), flags, c.label->text());
        }
        const Ink expected = InkOf(alone, DarkInk);
        const Ink shown = InkOf(Grab(c.label), DarkInk);
        ASSERT_GT(expected.pixels, 0);
        EXPECT_NEAR(shown.width(), expected.width(), 1);
        EXPECT_NEAR(shown.height(), expected.height(), 1);
      }
    }
  }
}

TEST(WholeTexts, TabCaptionsFitTheirTabs) {
  for (const char* family : kFamilies) {
    DesktopFont desktopFont(family);
    for (LayoutVariant variant : kVariants) {
      SCOPED_TRACE(Trace(family, variant));
      auto form = ShownForm(variant);
      TabBar* bar = form->TabControl1->fullSizeTabBar();
      const int padding = bar->style()->pixelMetric(QStyle::PM_TabBarTabHSpace, nullptr, bar);
      for (int i = 0; i < bar->count(); ++i) {
        SCOPED_TRACE(i);
        const int advance = qCeil(QFontMetricsF(bar->font()).horizontalAdvance(bar->tabText(i)));
        EXPECT_LE(advance + padding, bar->tabRect(i).width());
      }
    }
  }
}

}  // namespace
}  // namespace zentrovia
