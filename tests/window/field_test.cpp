// The parameter fields: at most 10 characters however the text comes in, and
// a caret of their own colour and width.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QLineEdit>

#include "param_edit.h"
#include "window_test_support.h"

namespace zentrovia {
namespace {

using test_support::Named;
using test_support::ShownForm;
using test_support::ShowPage;

// Object names of all twelve parameter fields across the pages.
const char* const kFields[] = {"X0", "X1", "Y0", "Y1", "adderEd", "P",
                               "Q",  "N",  "Jaddered", "Pd", "Qd", "Daddered"};

int PageOf(const ParamEdit* edit) {
  const QString page = edit->parentWidget()->objectName();
  // Reads the last character of the parent's object name as a 1-based page digit: a parent name
  // ending in 2 gives index 1.
  return page.back().digitValue() - 1;
}

// Shows the field's page and gives it focus, then processes events so that focus has taken effect
// before keys are sent or the widget is grabbed.
ParamEdit* FocusedField(TTabbedForm& form, const char* name) {
  auto* edit = Named<ParamEdit>(&form, name);
  ShowPage(form, PageOf(edit));
  edit->setFocus(Qt::OtherFocusReason);
  QApplication::processEvents();
  return edit;
}

class FieldTest : public ::testing::Test {
 protected:
  // Each test gets a fresh, shown form in the desktop layout.
  void SetUp() override { form = ShownForm(LayoutVariant::Desktop); }
  std::unique_ptr<TTabbedForm> form;
};

// Typing at the end never takes a field past ten characters. For example, "0.113030" has 8, so
// only "45" of "4567" fits, and "-0.123456789012" keeps its first ten, "-0.1234567".
TEST_F(FieldTest, TypingStopsAtTenCharacters) {
  struct Case {
    const char* field;
    const char* start;
    const char* typed;
    const char* expected;
  };
  const Case cases[] = {
      {"X0", "", "12345678901", "1234567890"},           // the eleventh is refused
      {"Y1", "0.113030", "4567", "0.11303045"},          // fills up to ten
      {"Jaddered", "1234567890", "5", "1234567890"},     // full: nothing goes in
      {"Daddered", "", "-0.123456789012", "-0.1234567"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    ParamEdit* edit = FocusedField(*form, c.field);
    edit->setText(QString::fromLatin1(c.start));
    // Moves the caret to the end without selecting, so typed keys append instead of replacing.
    edit->end(false);
    QTest::keyClicks(edit, QString::fromLatin1(c.typed));
    EXPECT_EQ(edit->text(), QString::fromLatin1(c.expected));
  }
}

// A paste keeps only as much as fits beside the text that stays. "21042" has 5 characters, so
// "12345" of "123456789" fits. With everything selected, the whole field is free, so
// "-0.65330123456" becomes "-0.6533012".
TEST_F(FieldTest, PastingKeepsWhatFitsInTenCharacters) {
  struct Case {
    const char* field;
    const char* start;
    bool selectAll;
    const char* pasted;
    const char* expected;
  };
  const Case cases[] = {
      {"P", "", false, "0.123456789012", "0.12345678"},          // 14 characters into none
      {"adderEd", "21042", false, "123456789", "2104212345"},    // after the text
      {"Qd", "0.967049", true, "-0.65330123456", "-0.6533012"},  // over a selection
      {"N", "1234567890", false, "7", "1234567890"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    ParamEdit* edit = FocusedField(*form, c.field);
    edit->setText(QString::fromLatin1(c.start));
    if (c.selectAll)
      edit->selectAll();
    else
      edit->end(false);
    QApplication::clipboard()->setText(QString::fromLatin1(c.pasted));
    // Pastes through the key handling, as a user would.
    QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(edit->text(), QString::fromLatin1(c.expected));
  }
}

// The cut at a line break comes first: "123456789012\n34" keeps the line "123456789012", then ten
// characters, "1234567890". A leading "\n" leaves nothing, and "\r" alone also ends the line.
TEST_F(FieldTest, TextSetByTheProgramIsCutAtTheFirstLineBreakThenToTen) {
  struct Case {
    const char* text;
    const char* expected;
  };
  const Case cases[] = {
      {"abc\ndefghijklmnop", "abc"},
      {"12345678901234", "1234567890"},
      {"1.5\r\n2", "1.5"},
      {"0.25\r7", "0.25"},
      {"\nabc", ""},
      {"0.318623", "0.318623"},
      {"123456789012\n34", "1234567890"},
  };
  for (const char* name : kFields) {
    auto* edit = Named<ParamEdit>(form.get(), name);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(name) + " " + c.text);
      edit->setText(QString::fromLatin1(c.text));
      EXPECT_EQ(edit->text(), QString::fromLatin1(c.expected));
      // Through Qt's property system, as the window description sets texts.
      edit->setText(QString());
      edit->setProperty("text", QString::fromLatin1(c.text));
      EXPECT_EQ(edit->text(), QString::fromLatin1(c.expected));
    }
  }
}

// Columns of `image` that hold a pixel of `color`.
std::vector<int> ColumnsWith(const QImage& image, QColor color) {
  // Each column appears once, at its first matching pixel, in increasing order, so the size is the
  // caret's width in pixels.
  std::vector<int> columns;
  for (int x = 0; x < image.width(); ++x)
    for (int y = 0; y < image.height(); ++y)
      if (image.pixelColor(x, y) == color) {
        columns.push_back(x);
        break;
      }
  return columns;
}

int RowsWith(const QImage& image, QColor color, int column) {
  int rows = 0;
  // Counts the pixels of `color` down one column, giving the caret's height.
  for (int y = 0; y < image.height(); ++y) rows += image.pixelColor(column, y) == color;
  return rows;
}

// Puts every grab into one pixel format so that exact colour comparisons behave the same on each.
QImage Grab(QWidget* w) { return w->grab().toImage().convertToFormat(QImage::Format_ARGB32); }

TEST_F(FieldTest, FocusedFieldsShowATurquoiseCaretThreeWide) {
  const QColor turquoise = QColor::fromRgba(0xFF40E0D0u);
  for (const char* name : kFields) {
    SCOPED_TRACE(name);
    ParamEdit* edit = FocusedField(*form, name);
    ASSERT_TRUE(edit->hasFocus());
    const std::vector<int> columns = ColumnsWith(Grab(edit), turquoise);
    // Exactly three columns may hold turquoise, so nothing but the caret in a field can use that
    // colour.
    ASSERT_EQ(columns.size(), 3u);
    // Three columns spanning two steps, such as 40, 41 and 42, are adjacent: a caret three pixels
    // wide.
    EXPECT_EQ(columns[2] - columns[0], 2);
    // The middle column must be turquoise for at least 16 pixels.
    EXPECT_GE(RowsWith(Grab(edit), turquoise, columns[1]), 16);
    // It stands after the last character of the right-aligned text.
    EXPECT_GT(columns[0], edit->width() / 2);
  }
  // Without the focus no caret shows.
  form->X0->setFocus();
  QApplication::processEvents();
  // After focus moves to X0, X1 must show no turquoise at all.
  EXPECT_TRUE(ColumnsWith(Grab(form->X1), turquoise).empty());
}

// Puts a plain QLineEdit and a ParamEdit with the same size, alignment and black text side by
// side. With a one-pixel black caret in each, the caret must land in the same column inside each
// widget.
TEST(ParamEdit, CaretStandsWhereQtPutsItsOwn) {
  for (Qt::Alignment alignment : {Qt::AlignLeft, Qt::AlignRight}) {
    SCOPED_TRACE(int(alignment));
    QWidget window;
    window.resize(300, 100);
    QLineEdit plain(&window);
    ParamEdit ours(&window);
    for (QLineEdit* edit : {&plain, static_cast<QLineEdit*>(&ours)}) {
      edit->setGeometry(10, 10, 120, 32);
      edit->setAlignment(alignment | Qt::AlignVCenter);
      QPalette palette = edit->palette();
      palette.setColor(QPalette::Text, Qt::black);
      edit->setPalette(palette);
    }
    // Each grab covers only its own widget, so columns are compared in local coordinates; the move
    // just keeps the two fields from overlapping.
    ours.move(150, 10);
    ours.setCaretColor(Qt::black);
    ours.setCaretWidth(1);
    window.show();
    window.activateWindow();
    // The window must be active before a focused field paints a caret.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    // Empty fields, so that the caret is the only black there is.
    plain.setFocus();
    QApplication::processEvents();
    const std::vector<int> qtCaret = ColumnsWith(Grab(&plain), Qt::black);
    ours.setFocus();
    QApplication::processEvents();
    const std::vector<int> ourCaret = ColumnsWith(Grab(&ours), Qt::black);
    ASSERT_EQ(qtCaret.size(), 1u);
    ASSERT_EQ(ourCaret.size(), 1u);
    // The single black column must sit at the same local x in both empty fields.
    EXPECT_EQ(ourCaret[0], qtCaret[0]);

    // Qt paints no caret of its own: with ours invisible, none shows.
    ours.setCaretColor(Qt::transparent);
    QApplication::processEvents();
    // With our caret transparent, a grab of the focused field must contain no black pixel.
    EXPECT_TRUE(ColumnsWith(Grab(&ours), Qt::black).empty());
  }
}

}  // namespace
}  // namespace zentrovia
