// The window's handlers under real Qt event delivery: draws started by the
// buttons, the stop request, the resets, and draws nested in a draw's pump.
// Pictures drawn in the window are compared, whole, with what the drawing
// core draws for the same texts and the same sequence of events.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTimer>

#include "param_edit.h"
#include "picture_view.h"
#include "reference/draw_commands.h"
#include "reference/draw_params.h"
#include "reference/painter.h"
#include "window_test_support.h"

namespace zentrovia {
namespace {

using test_support::ShownForm;

constexpr auto M = FractalKind::Mandelbrot;
constexpr auto J = FractalKind::Julia;
constexpr auto D = FractalKind::Dragon;

// A picture in memory that starts as a copy of a window picture.
class ImagePicture : public Picture {
 public:
  explicit ImagePicture(const QImage& start) : image_(start.copy()) {}
  uint32_t Width() const override { return static_cast<uint32_t>(image_.width()); }
  uint32_t Height() const override { return static_cast<uint32_t>(image_.height()); }
  bool Map(PixelSurface& s) override {
    s = {image_.bits(), image_.bytesPerLine(), Width(), Height()};
    return true;
  }
  void Unmap() override {}
  const QImage& image() const { return image_; }

 private:
  QImage image_;
};

// Runs scripted actions at given calls, counting from 1.
class ScriptPump : public EventPump {
 public:
  std::map<int, std::function<void()>> at;
  int calls = 0;
  void ProcessMessages() override {
    ++calls;
    if (auto it = at.find(calls); it != at.end()) it->second();
  }
};

class Interaction : public ::testing::Test {
 protected:
  void SetUp() override {
    DrawParams = {};
    form = ShownForm(LayoutVariant::Desktop);
    images = {form->Image1, form->Image2, form->Image3};
    buttons = {form->Button1, form->Button2, form->Button3};
    for (PictureView* image : images) start.push_back(image->image().copy());
    form->SetPumpHook([this] {
      ++pumps;
      if (auto it = atPump.find(pumps); it != atPump.end()) it->second();
    });
  }

  QWindow* Window() { return form->windowHandle(); }
  QPoint At(QWidget* w, QPoint local) { return w->mapTo(form.get(), local); }
  // A spot of a picture that no field, label or button covers.
  QPoint PictureSpot(FractalKind k) { return At(images[static_cast<int>(k)], {300, 450}); }

  void ShowPage(FractalKind k) {
    form->TabControl1->setCurrentIndex(static_cast<int>(k));
    QApplication::processEvents();
  }
  void Click(QWidget* w, Qt::MouseButton button = Qt::LeftButton) {
    QTest::mouseClick(Window(), button, {}, At(w, w->rect().center()));
  }
  void ClickButton(FractalKind k) {
    ShowPage(k);
    Click(buttons[static_cast<int>(k)]);
  }
  void DoubleClickPicture(FractalKind k, Qt::MouseButton button = Qt::LeftButton) {
    ShowPage(k);
    QTest::mouseDClick(Window(), button, {}, PictureSpot(k));
  }
  void PressPicture(FractalKind k, Qt::MouseButton button) {
    ShowPage(k);
    QTest::mouseClick(Window(), button, {}, PictureSpot(k));
  }

  std::vector<ParamEdit*> Fields(FractalKind k) {
    std::vector<ParamEdit*> fields;
    for (const FieldSpec& f : PageOf(k).fields)
      fields.push_back(form->findChild<ParamEdit*>(QString::fromLatin1(f.name)));
    return fields;
  }
  void SetTexts(FractalKind k, const std::vector<QString>& texts) {
    auto fields = Fields(k);
    for (std::size_t i = 0; i < texts.size(); ++i) fields[i]->setText(texts[i]);
  }
  std::vector<QString> Texts(FractalKind k) {
    std::vector<QString> texts;
    for (ParamEdit* f : Fields(k)) texts.push_back(f->text());
    return texts;
  }
  static std::vector<QString> Presets(FractalKind k) {
    std::vector<QString> texts;
    for (const FieldSpec& f : PageOf(k).fields)
      texts.push_back(QString::fromUtf16(f.presetText.data(), f.presetText.size()));
    return texts;
  }

  std::unique_ptr<TTabbedForm> form;
  std::vector<PictureView*> images;
  std::vector<QPushButton*> buttons;
  std::vector<QImage> start;
  int pumps = 0;
  std::map<int, std::function<void()>> atPump;
};

// The drawing core's pictures for a scripted sequence of draw commands.
struct Reference {
  ImagePicture pictures[3];
  ScriptPump pump;
  FractalPainter painter;

  explicit Reference(const std::vector<QImage>& start)
      : pictures{ImagePicture(start[0]), ImagePicture(start[1]), ImagePicture(start[2])},
        painter({&pictures[0], &pictures[1], &pictures[2]}, pump) {}

  void Run(FractalKind k, const std::vector<QString>& texts) {
    std::vector<std::u16string_view> views;
    for (const QString& t : texts)
      views.emplace_back(reinterpret_cast<const char16_t*>(t.utf16()), t.size());
    painter.RunDrawCommand(k, views);
  }
  const QImage& Of(FractalKind k) const { return pictures[static_cast<int>(k)].image(); }
};

// Columns [0, columns) drawn as in `drawn`, the rest as in `before`.
void ExpectColumns(const QImage& shown, const QImage& drawn, const QImage& before, int columns) {
  ASSERT_EQ(shown.size(), drawn.size());
  for (int y = 0; y < shown.height(); ++y)
    for (int x = 0; x < shown.width(); ++x) {
      const QRgb expected = (x < columns ? drawn : before).pixel(x, y);
      if (shown.pixel(x, y) != expected) {
        ADD_FAILURE() << "pixel " << x << "," << y << " differs; drawn columns should be "
                      << columns;
        return;
      }
    }
}

TEST_F(Interaction, EachDrawButtonDrawsWhatTheCoreDraws) {
  struct Case {
    FractalKind kind;
    std::vector<QString> texts;
  };
  const Case cases[] = {
      {M, {"abc", "0.5", "-1.2", "", "0x1F00"}},  // fallbacks taken field by field
      {J, {"-0.8", "0.156", "64", "1"}},
      {D, {"1.646009", "0.967049", "4384"}},
  };
  for (const Case& c : cases) {
    SetTexts(c.kind, c.texts);
    ClickButton(c.kind);
    Reference ref(start);
    ref.Run(c.kind, c.texts);
    EXPECT_EQ(images[static_cast<int>(c.kind)]->image(), ref.Of(c.kind));
    EXPECT_NE(images[static_cast<int>(c.kind)]->image(), start[static_cast<int>(c.kind)]);
    EXPECT_EQ(Texts(c.kind), c.texts) << "a text that fails keeps showing";
  }
}

TEST_F(Interaction, DoubleClickDuringADrawStopsItAfterThatBatch) {
  atPump[3] = [&] { DoubleClickPicture(M); };
  ClickButton(M);
  EXPECT_EQ(pumps, 3);
  Reference ref(start);
  ref.Run(M, Presets(M));
  ExpectColumns(images[0]->image(), ref.Of(M), start[0], 120);
}

TEST_F(Interaction, DoubleClickOnAnotherPageOrOverALabelStopsTheDraw) {
  atPump[2] = [&] { DoubleClickPicture(D); };  // switched to the dragon page
  ClickButton(M);
  EXPECT_EQ(pumps, 2);

  pumps = 0;
  atPump.clear();
  atPump[1] = [&] {
    ShowPage(J);
    QTest::mouseDClick(Window(), Qt::LeftButton, {}, At(form->Label1, {200, 10}));
  };
  ClickButton(J);
  EXPECT_EQ(pumps, 1);
}

TEST_F(Interaction, DoubleClickWhileIdleDoesNotAffectTheNextDraw) {
  DoubleClickPicture(J);
  EXPECT_TRUE(DrawParams.abortDraw);
  ClickButton(J);
  EXPECT_EQ(pumps, 15);
  Reference ref(start);
  ref.Run(J, Presets(J));
  EXPECT_EQ(images[1]->image(), ref.Of(J));
}

TEST_F(Interaction, RightButtonDoubleClickResetsAndDoesNotStop) {
  atPump[2] = [&] {
    SetTexts(M, {"1", "2", "3", "4", "5"});
    DoubleClickPicture(M, Qt::RightButton);
  };
  ClickButton(M);
  EXPECT_EQ(pumps, 12) << "the draw ran to its end";
  EXPECT_EQ(Texts(M), Presets(M));
  EXPECT_FALSE(DrawParams.abortDraw);
}

TEST_F(Interaction, PageResetByTheRightButtonOnlyAndOnlyItsPage) {
  const std::vector<QString> junk[3] = {{"a", "b", "c", "d", "e"}, {"f", "g", "h", "i"}, {"j", "k", "l"}};
  for (FractalKind page : {M, J, D}) {
    for (Qt::MouseButton button : {Qt::LeftButton, Qt::MiddleButton, Qt::RightButton}) {
      SCOPED_TRACE(std::to_string(static_cast<int>(page)) + " button " + std::to_string(button));
      for (FractalKind k : {M, J, D}) SetTexts(k, junk[static_cast<int>(k)]);
      PressPicture(page, button);
      for (FractalKind k : {M, J, D})
        EXPECT_EQ(Texts(k), button == Qt::RightButton && k == page ? Presets(k)
                                                                   : junk[static_cast<int>(k)]);
    }
  }
  // A press on an info label reaches the picture beneath it.
  SetTexts(D, junk[2]);
  ShowPage(D);
  QTest::mouseClick(Window(), Qt::RightButton, {}, At(form->Label2, {200, 10}));
  EXPECT_EQ(Texts(D), Presets(D));
}

TEST_F(Interaction, FieldResetByTheRightButtonOnlyAndOnlyThatField) {
  for (FractalKind page : {M, J, D}) {
    ShowPage(page);
    for (ParamEdit* field : Fields(page)) {
      for (Qt::MouseButton button : {Qt::LeftButton, Qt::MiddleButton, Qt::RightButton}) {
        SCOPED_TRACE(field->objectName().toStdString() + " button " + std::to_string(button));
        for (FractalKind k : {M, J, D})
          for (ParamEdit* f : Fields(k)) f->setText("x");
        QTest::mousePress(Window(), button, {}, At(field, field->rect().center()));
        EXPECT_EQ(QApplication::activePopupWidget(), nullptr) << "no menu before the release";
        for (FractalKind k : {M, J, D}) {
          const auto fields = Fields(k);
          const auto presets = Presets(k);
          for (std::size_t i = 0; i < fields.size(); ++i) {
            const bool reset = button == Qt::RightButton && fields[i] == field;
            EXPECT_EQ(fields[i]->text(), reset ? presets[i] : QString("x"))
                << fields[i]->objectName().toStdString();
          }
        }
        // The release opens the field's editing menu (closed here at once).
        QMenu* shown = nullptr;
        QTimer::singleShot(0, [&] {
          shown = qobject_cast<QMenu*>(QApplication::activePopupWidget());
          if (shown) shown->close();
        });
        QTest::mouseRelease(Window(), button, {}, At(field, field->rect().center()));
        EXPECT_EQ(shown != nullptr, button == Qt::RightButton);
        QApplication::processEvents();
      }
    }
  }
}

TEST_F(Interaction, ResetDuringADrawLeavesTheDrawAlone) {
  const std::vector<QString> texts{"-2", "1.2", "-1.2", "1.2", "4384"};
  SetTexts(M, texts);
  atPump[1] = [&] { PressPicture(M, Qt::RightButton); };
  ClickButton(M);
  EXPECT_EQ(Texts(M), Presets(M));
  Reference ref(start);
  ref.Run(M, texts);
  EXPECT_EQ(images[0]->image(), ref.Of(M));
}

// A click on a draw button during a draw runs a whole nested draw in the
// pump; the first draw then goes on from its next column.
TEST_F(Interaction, NestedDrawsGiveWhatTheCoreGives) {
  struct Case {
    const char* what;
    FractalKind outer, inner;
    int pump;
    std::vector<QString> innerTexts;
  };
  const Case cases[] = {
      {"same page", M, M, 2, {"", "", "", "", "4384"}},
      {"julia under mandelbrot", J, M, 1, {"-0.745464", "-0.745388", "0.112967", "0.113030", "1"}},
      {"mandelbrot under julia", M, J, 3, {"0.318623", "0.429799", "48", "61699"}},
      {"dragon under julia", D, J, 2, {"-0.8", "0.156", "48", "01"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DrawParams = {};
    for (int k = 0; k < 3; ++k) images[k]->setImage(start[k]);
    SetTexts(c.outer, Presets(c.outer));
    pumps = 0;
    atPump.clear();
    atPump[c.pump] = [&] {
      SetTexts(c.inner, c.innerTexts);
      ClickButton(c.inner);
      ShowPage(c.outer);
    };
    ClickButton(c.outer);

    Reference ref(start);
    ref.pump.at[c.pump] = [&] { ref.Run(c.inner, c.innerTexts); };
    ref.Run(c.outer, Presets(c.outer));
    for (FractalKind k : {M, J, D})
      EXPECT_EQ(images[static_cast<int>(k)]->image(), ref.Of(k)) << "picture " << static_cast<int>(k);
  }
}

// A double-click on a draw button gives two clicks; the second, at the
// second press, arrives in the first draw's pump and nests.
TEST_F(Interaction, DoubleClickOnADrawButtonNestsASecondDraw) {
  std::vector<int> startedAt;
  atPump[1] = [&] {
    // The second half of the double-click, as fast as a user's.
    QTest::lastMouseTimestamp -= QTest::mouseDoubleClickInterval;
    const QPoint at = At(form->Button2, form->Button2->rect().center());
    QTest::mousePress(Window(), Qt::LeftButton, {}, at);
    QTest::mouseRelease(Window(), Qt::LeftButton, {}, at);
  };
  ClickButton(J);
  EXPECT_EQ(pumps, 30) << "two whole draws of 15 pumps each";
  Reference ref(start);
  ref.pump.at[1] = [&] { ref.Run(J, Presets(J)); };
  ref.Run(J, Presets(J));
  EXPECT_EQ(images[1]->image(), ref.Of(J));
}

TEST_F(Interaction, OneDoubleClickStopsEveryDrawInProgress) {
  atPump[1] = [&] { ClickButton(J); };             // Julia nested in Mandelbrot
  atPump[2] = [&] { DoubleClickPicture(J); };       // in the Julia draw's first pump
  ClickButton(M);
  EXPECT_EQ(pumps, 2);
  Reference ref(start);
  ref.Run(M, Presets(M));
  ref.Run(J, Presets(J));
  ExpectColumns(images[0]->image(), ref.Of(M), start[0], 40);
  ExpectColumns(images[1]->image(), ref.Of(J), start[1], 40);
}

// The heaviest input that is drawn exactly (adder 1: up to 16,777,214 steps a
// point) still stops after the batch in progress.
TEST_F(Interaction, HeaviestExactInputStopsAfterTheBatch) {
  SetTexts(M, {"-0.745464", "-0.745388", "0.112967", "0.113030", "1"});
  atPump[1] = [&] { DoubleClickPicture(M); };
  ClickButton(M);
  EXPECT_EQ(pumps, 1);
  Reference ref(start);
  ref.pump.at[1] = [] { DrawParams.abortDraw = true; };
  ref.Run(M, Texts(M));
  ExpectColumns(images[0]->image(), ref.Of(M), start[0], 40);
}

// Bounds that are never reached end every point after a few thousand steps:
// such a draw of a picture where no point escapes ends like any other.
TEST_F(Interaction, InputsWhoseBoundIsNeverReachedEnd) {
  SetTexts(M, {"-0.1", "0.1", "-0.1", "0.1", "0"});  // adder 0, every point inside
  ClickButton(M);
  EXPECT_EQ(pumps, 12);
  EXPECT_EQ(images[0]->image().pixel(250, 300), 0xFF000000u);
  SetTexts(J, {"0", "0", "-1", "2"});  // N -1 with an even adder: the sum never gets there
  ClickButton(J);
  EXPECT_EQ(pumps, 27);
}

TEST_F(Interaction, ClosingTheWindowStopsEveryDrawAndStartsNoMore) {
  atPump[1] = [&] { ClickButton(D); };
  atPump[2] = [&] {
    form->close();
    ClickButton(J);  // too late: the window is closing
  };
  ClickButton(M);
  EXPECT_EQ(pumps, 2);
  EXPECT_EQ(images[1]->image(), start[1]);
  EXPECT_FALSE(form->isVisible());
}

}  // namespace
}  // namespace zentrovia
