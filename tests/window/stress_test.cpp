// Seeded random sequences of user input on the real window, delivered while
// draws run and nest: clicks on the draw buttons, presses and double-clicks
// with every button on pictures, labels and fields, tab switches, typed and
// pasted texts. The window must stay whole: no write outside a picture (the
// sanitizer build checks memory), every pixel opaque, no field longer than
// ten characters, every draw ending, and a stop request ending every draw in
// progress.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include "param_edit.h"
#include "picture_view.h"
#include "reference/draw_commands.h"
#include "reference/draw_params.h"
#include "window_test_support.h"

namespace zentrovia {
namespace {

// Texts a user might type or paste. Numbers are kept to values whose draws
// take milliseconds: the point here is the window, not long draws.
const QString kTexts[] = {
    "-0.745464", "0.112967", "48", "01", "21042", "61699", "4384", "$FF", "0x1F", "-1",
    "16777215", "256", "0.3", "-1.8", "1e999", "-.", ".", "e5", " 1", "1 ", "1,5",
    "abcdefghijklmnopqrstuvwxyz", "12345678901234567890", "äöå€", "٣.١٤", "１２",
    "a\nb", "\r\n", "line1\nline2\nline3", "\t", "NaN", "-0", "🙂🙂🙂🙂🙂🙂", "",
};

class Stress {
 public:
  Stress(TTabbedForm& form, uint32_t seed) : form_(form), rng_(seed) {
    images_ = {form.Image1, form.Image2, form.Image3};
    buttons_ = {form.Button1, form.Button2, form.Button3};
    labels_ = {form.infolabel, form.Label1, form.Label2};
    for (const PageSpec& page : Pages()) {
      std::vector<ParamEdit*> fields;
      for (const FieldSpec& f : page.fields)
        fields.push_back(form.findChild<ParamEdit*>(QString::fromLatin1(f.name)));
      fields_.push_back(fields);
    }
    form.SetPumpHook([this] { InPump(); });
    // The editing menus that right-button releases on fields open run their
    // own event loop; close each one soon after it shows.
    menuCloser_.setInterval(5);
    QObject::connect(&menuCloser_, &QTimer::timeout, [] {
      if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
    });
    menuCloser_.start();
  }
  ~Stress() { form_.SetPumpHook({}); }

  // Runs `actions` actions at the top level; each may start draws, in whose
  // pumps further actions happen.
  void Run(int actions) {
    for (int k = 0; k < actions; ++k) {
      Act();
      CheckInvariants();
      depth_ = 0;
      stopPending_ = false;
    }
  }

  int draws() const { return draws_; }
  int maxDepth() const { return maxDepth_; }

 private:
  QWindow* Window() { return form_.windowHandle(); }
  QPoint At(QWidget* w, QPoint p) { return w->mapTo(&form_, p); }
  int Page() { return form_.TabControl1->currentIndex(); }
  int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  Qt::MouseButton AnyButton() {
    static constexpr Qt::MouseButton kButtons[] = {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton};
    return kButtons[Pick(3)];
  }

  void InPump() {
    if (stopPending_) ADD_FAILURE() << "a draw went on after a stop request";
    // Some pumps deliver nothing, some several events.
    const int n = budget_ > 0 ? Pick(4) : 0;
    for (int k = 0; k < n && budget_ > 0; ++k, --budget_) Act();
  }

  void Act() {
    const int page = Page();
    switch (Pick(10)) {
      case 0:
      case 1: {  // the draw button of this page
        if (draws_ >= kMaxDraws) break;
        ++draws_;
        ++depth_;
        maxDepth_ = std::max(maxDepth_, depth_);
        stopPending_ = false;  // a draw start cancels an earlier request
        QTest::mouseClick(Window(), Qt::LeftButton, {}, At(buttons_[page], {20, 20}));
        --depth_;
        break;
      }
      case 2: {  // double-click on the picture or on the label over it
        const Qt::MouseButton button = AnyButton();
        QWidget* target = Pick(4) == 0 ? static_cast<QWidget*>(labels_[page]) : images_[page];
        const QPoint at = target == images_[page] ? QPoint(300, 450) : QPoint(150, 8);
        QTest::mouseDClick(Window(), button, {}, At(target, at));
        if (button == Qt::LeftButton && depth_ > 0) stopPending_ = true;
        break;
      }
      case 3:  // a single click with any button on the picture
        QTest::mouseClick(Window(), AnyButton(), {}, At(images_[page], {300, 450}));
        break;
      case 4: {  // a click or double-click with any button on a field; the
                 // right button's release opens the editing menu, closed again
        ParamEdit* field = fields_[page][Pick(static_cast<int>(fields_[page].size()))];
        const Qt::MouseButton button = AnyButton();
        if (Pick(3) == 0)
          QTest::mouseDClick(Window(), button, {}, At(field, field->rect().center()));
        else
          QTest::mouseClick(Window(), button, {}, At(field, field->rect().center()));
        break;
      }
      case 5:  // another page
        form_.TabControl1->setCurrentIndex(Pick(3));
        break;
      case 6:
      case 7: {  // typing into a field
        ParamEdit* field = fields_[page][Pick(static_cast<int>(fields_[page].size()))];
        field->setFocus();
        if (Pick(2) == 0) QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        Type(field, kTexts[Pick(std::size(kTexts))]);
        break;
      }
      case 8: {  // pasting into a field
        ParamEdit* field = fields_[page][Pick(static_cast<int>(fields_[page].size()))];
        field->setFocus();
        QApplication::clipboard()->setText(kTexts[Pick(std::size(kTexts))]);
        QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
        break;
      }
      case 9:  // Enter or Space on a focused draw button
        if (draws_ >= kMaxDraws) break;
        buttons_[page]->setFocus();
        ++draws_;
        ++depth_;
        maxDepth_ = std::max(maxDepth_, depth_);
        stopPending_ = false;
        QTest::keyClick(buttons_[page], Pick(2) ? Qt::Key_Space : Qt::Key_Return);
        --depth_;
        break;
    }
  }

  // Key presses carrying each character; a line break is the Enter key.
  static void Type(QWidget* w, const QString& text) {
    for (qsizetype k = 0; k < text.size(); ++k) {
      if (text[k] == '\n' || text[k] == '\r') {
        QTest::keyClick(w, Qt::Key_Return);
        continue;
      }
      const qsizetype n = text[k].isHighSurrogate() && k + 1 < text.size() ? 2 : 1;
      QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, text.mid(k, n), Qt::NoModifier);
      k += n - 1;
    }
  }

  void CheckInvariants() {
    for (const auto& fields : fields_)
      for (const ParamEdit* f : fields) EXPECT_LE(f->text().size(), 10) << f->objectName().toStdString();
    for (const PictureView* image : images_) {
      const QImage& pixels = image->image();
      for (int y = 0; y < pixels.height(); y += 7)
        for (int x = 0; x < pixels.width(); ++x)
          if (qAlpha(pixels.pixel(x, y)) != 255) {
            ADD_FAILURE() << "pixel " << x << "," << y << " is not opaque";
            return;
          }
    }
  }

  static constexpr int kMaxDraws = 40;
  TTabbedForm& form_;
  std::mt19937 rng_;
  std::vector<PictureView*> images_;
  std::vector<QPushButton*> buttons_;
  std::vector<QLabel*> labels_;
  std::vector<std::vector<ParamEdit*>> fields_;
  int budget_ = 400;  // actions delivered inside pumps, per sequence
  int draws_ = 0;
  int depth_ = 0;
  int maxDepth_ = 0;
  bool stopPending_ = false;
  QTimer menuCloser_;
};

TEST(WindowStress, RandomInputWhileDrawsRunAndNest) {
  int draws = 0, deepest = 0;
  for (uint32_t seed = 1; seed <= 16; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    DrawParams = {};
    auto form = test_support::ShownForm(LayoutVariant::Desktop);
    Stress stress(*form, seed);
    stress.Run(120);
    draws += stress.draws();
    deepest = std::max(deepest, stress.maxDepth());
  }
  std::printf("draws %d, deepest nesting %d\n", draws, deepest);
  EXPECT_GT(deepest, 3) << "the sequences should nest draws";
}

// Draws nested 500 deep through real clicks, each in the pump of the one
// before, end in order without exhausting the stack.
TEST(WindowStress, FiveHundredNestedDraws) {
  DrawParams = {};
  auto form = test_support::ShownForm(LayoutVariant::Desktop);
  // Small pictures: 41 columns, so that every draw pumps once and goes on.
  for (PictureView* image : {form->Image1, form->Image2, form->Image3}) {
    QImage small(41, 6, QImage::Format_ARGB32);
    small.fill(0xFF123456u);
    image->setImage(small);
  }
  constexpr int kDepth = 500;
  int depth = 0, ended = 0;
  const char* outerStack = nullptr;
  std::ptrdiff_t stackPerDraw = 0;
  QPushButton* buttons[] = {form->Button1, form->Button2, form->Button3};
  form->SetPumpHook([&] {
    const char here = 0;
    if (depth == 1) outerStack = &here;
    if (depth == kDepth) stackPerDraw = (outerStack - &here) / (kDepth - 1);
    if (depth >= kDepth) return;
    ++depth;
    QPushButton* button = buttons[depth % 3];
    form->TabControl1->setCurrentWidget(button->parentWidget());
    QTest::mouseClick(form->windowHandle(), Qt::LeftButton, {},
                      button->mapTo(form.get(), QPoint(20, 20)));
    ++ended;
  });
  depth = 1;
  QTest::mouseClick(form->windowHandle(), Qt::LeftButton, {},
                    form->Button1->mapTo(form.get(), QPoint(20, 20)));
  form->SetPumpHook({});
  EXPECT_EQ(ended, kDepth - 1);
  for (PictureView* image : {form->Image1, form->Image2, form->Image3})
    for (int x = 0; x < 41; ++x) EXPECT_NE(image->image().pixel(x, 5), 0xFF123456u);
  std::printf("stack per nested draw: %td bytes\n", stackPerDraw);
  EXPECT_LT(stackPerDraw, 16 * 1024);
}

}  // namespace
}  // namespace zentrovia
