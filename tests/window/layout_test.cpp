// The window as start-up leaves it, in both layout variants: geometry, texts,
// fonts, colours, tooltips and the Tab key order, against the window's tables.
#include <gtest/gtest.h>

#include <vector>

#include <QIcon>
#include <QInputDevice>
#include <QLabel>
#include <QPointingDevice>
#include <QPushButton>

#include "param_edit.h"
#include "picture_view.h"
#include "tab_control.h"
#include "tool_bar.h"
#include "window_description.h"
#include "window_test_support.h"

namespace zentrovia {
namespace {

using test_support::Named;
using test_support::ShownForm;
using test_support::ShowPage;

constexpr LayoutVariant kDesktop = LayoutVariant::Desktop;
constexpr LayoutVariant kTablet = LayoutVariant::Tablet;

// Colours are built from ARGB values with full alpha, so they compare equal only to opaque palette
// and tab colours.
const QColor kRed = QColor::fromRgba(0xFFFF0000u);
const QColor kBlue = QColor::fromRgba(0xFF0000FFu);
const QColor kTurquoise = QColor::fromRgba(0xFF40E0D0u);

// Expected tooltip on each of the three pictures, checked in StartPicturesHaveTheirRasterSizes.
const char* const kImageTip =
    "dubbelklicka på pågående ritning för att avbryta, högerklicka för att återställa";
// Shared by adderEd and Daddered in kPlaced, so both fields must carry exactly this tooltip.
const char* const kAdderTip = "färg-adder heltal ex [20593] [53266] [42363] [21042] [26904]";

// The twelve ParamEdit names across the three pages; both the looks test and the FormCreate test
// walk every one of them.
const char* const kFields[] = {"X0", "X1", "Y0", "Y1", "adderEd", "P",
                               "Q",  "N",  "Jaddered", "Pd", "Qd", "Daddered"};

// The components at fixed places on their page, as on the desktop. The tablet
// differs only in adderEd's position.
struct Placed {
  const char* name;
  // objectName the component's parent widget must have, compared at the check of each row's parent
  // page.
  const char* page;
  QRect geometry;
  const char* text;
  const char* toolTip;  // "" for none
  // Checked against QFont::pixelSize, so a font set in points would read -1 and fail.
  int fontSize;
  // QFont weight: 600 is semibold and 700 is bold.
  int fontWeight;
};

// The single tablet override is applied inside the loop that checks each row, which moves adderEd
// to (156, 156).
const std::vector<Placed> kPlaced = {
    {"infolabel", "TabItem1", {0, 6, 407, 19},
     "Xmin, Xmax, Ymin, Ymax, adder för olika projektioner i mandelbrootmängden", "", 11, 600},
    {"X0", "TabItem1", {26, 44, 95, 32}, "-0.745464",
     "ange Xmin med decimaler, ex [-2.0303] [-0.76453889] [-0.749337] [-0.691594] [-0.745464]",
     18, 700},
    {"Y0", "TabItem1", {156, 44, 93, 32}, "0.112967",
     "ange Ymin med decimaler, ex [-1.2] [0.093030] [0.109349]  [0.386608] [0.112967]", 18, 700},
    {"X1", "TabItem1", {26, 100, 95, 32}, "-0.745388",
     "ange Xmax med decimaler, ex [1.2] [-0.7665464] [-0.744948] [-0.690089] [-0.745388] ", 18,
     700},
    {"Y1", "TabItem1", {156, 100, 93, 32}, "0.113030",
     "ange Ymax med decimaler, ex [1.2] [0.102967] [0.115851] [0.387494] [0.113030]", 18, 700},
    {"adderEd", "TabItem1", {156, 164, 93, 32}, "21042", kAdderTip, 18, 700},
    {"Button1", "TabItem1", {26, 230, 71, 75}, "rita ", "", 26, 600},

    {"Label1", "TabItem2", {9, 6, 407, 34},
     "P, Q, antal, adder för olika projektioner i juliamängden", "", 11, 600},
    {"P", "TabItem2", {34, 52, 105, 32}, "0.318623",
     "ange P med decimaler, ex [0.3186623] [0.318623] 0.268545] [0.268545] [-1.258842]", 18, 700},
    {"Q", "TabItem2", {34, 120, 105, 32}, "0.429799",
     "ange Q med decimaler, ex [0.429799] [0.44699] [-0.003483] [-0.003483] [-0264756]", 18, 700},
    {"N", "TabItem2", {186, 76, 63, 32}, "48",
     "ange N antal med heltal, ex [48] [256] [64] [32] [256]", 18, 700},
    {"Jaddered", "TabItem2", {277, 76, 68, 32}, "01",
     "färg-adder heltal ex [61487] [2] [48] [3] [10000]", 18, 700},
    {"Button2", "TabItem2", {34, 222, 76, 83}, "rita ", "", 24, 600},

    {"Label2", "TabItem3", {9, 6, 407, 34},
     "P, Q,  adder för olika projektioner i juliadragon-mängden", "", 11, 600},
    {"Pd", "TabItem3", {42, 60, 97, 32}, "1.646009",
     "ange P med decimaler, ex [1.646009] [2.447261] [1.415414] [2.797809] [2.998122]", 18, 700},
    {"Qd", "TabItem3", {42, 112, 97, 32}, "0.967049",
     "ange Q med decimaler, ex [0.789799] [-0.929857] [0.853483] [-0.65330 [0.003483] ", 18,
     700},
    {"Daddered", "TabItem3", {200, 84, 97, 32}, "61699", kAdderTip, 18, 700},
    {"Button3", "TabItem3", {42, 190, 76, 91}, "rita ", "rita upp bilden enligt valda värden", 24,
     600},
};

// The casts are tried in order: line edit, push button, then label. Any other widget yields an
// empty string, so its table text would have to be empty to pass.
QString TextOf(QWidget* w) {
  if (auto* edit = qobject_cast<QLineEdit*>(w)) return edit->text();
  if (auto* button = qobject_cast<QPushButton*>(w)) return button->text();
  if (auto* label = qobject_cast<QLabel*>(w)) return label->text();
  return {};
}

// Reads whatever role the widget reports as its foreground, so one helper serves fields, buttons
// and labels alike.
QColor TextColorOf(QWidget* w, QPalette::ColorGroup group) {
  return w->palette().color(group, w->foregroundRole());
}

// Expected per-variant client size, adderEd position and tab widths. The widths must sum to the
// client width, since the tabs run edge to edge.
struct VariantGeometry {
  LayoutVariant variant;
  QSize client;
  QPoint adderEd;
  std::vector<int> tabWidths;
};

// Desktop: 416 split into three tabs gives 138, 138 and 140, with the leftover 2 px on the last
// tab. Tablet: 1080 divides evenly into 360 each.
const VariantGeometry kVariants[] = {
    {kDesktop, {416, 613}, {156, 164}, {138, 138, 140}},
    {kTablet, {1080, 1920}, {156, 156}, {360, 360, 360}},
};

TEST(WindowLayout, WindowHeaderTabsPagesAndPicturesFollowTheVariant) {
  for (const VariantGeometry& v : kVariants) {
    SCOPED_TRACE(v.variant == kDesktop ? "desktop" : "tablet");
    auto form = ShownForm(v.variant);
    const int w = v.client.width();
    const int h = v.client.height();

    EXPECT_EQ(form->layoutVariant(), v.variant);
    EXPECT_EQ(form->size(), v.client);
    // The header is 48 px high across the full width. The tab control starts right below it and
    // takes the rest, for example 613 - 48 = 565 on the desktop.
    EXPECT_EQ(form->HeaderToolBar->geometry(), QRect(0, 0, w, 48));
    EXPECT_EQ(form->ToolBarLabel->geometry(), QRect(0, 0, w, 48));
    EXPECT_EQ(form->TabControl1->geometry(), QRect(0, 48, w, h - 48));

    TabBar* bar = form->TabControl1->fullSizeTabBar();
    ASSERT_EQ(bar->count(), 3);
    int x = 0;
    // x accumulates the widths, so on the desktop the tabs start at 0, 138 and 276, each 49 px
    // high.
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(bar->tabRect(i), QRect(x, 0, v.tabWidths[i], 49)) << "tab " << i;
      x += v.tabWidths[i];
    }

    QWidget* pages[] = {form->TabItem1, form->TabItem2, form->TabItem3};
    PictureView* pictures[] = {form->Image1, form->Image2, form->Image3};
    for (int i = 0; i < 3; ++i) {
      SCOPED_TRACE(i);
      // Only the current page of a tab widget is visible, so each page is shown before its
      // picture's visibility is checked.
      ShowPage(*form, i);
      // Origin y 97 is the 48 px header plus the 49 px tab bar. The desktop page is therefore 416
      // x 516.
      EXPECT_EQ(QRect(pages[i]->mapTo(form.get(), QPoint(0, 0)), pages[i]->size()),
                QRect(0, 97, w, h - 97));
      // The picture is inset 2 px on every side: 412 x 512 on the desktop.
      EXPECT_EQ(pictures[i]->geometry(), QRect(2, 2, w - 4, h - 97 - 4));
      EXPECT_TRUE(pictures[i]->isVisible());
    }
    EXPECT_EQ(form->adderEd->pos(), v.adderEd);
  }
}

TEST(WindowLayout, PicturesFollowTheWindowSize) {
  auto form = ShownForm(kDesktop);
  // processEvents lets the resize reach the tab control and pages before their geometry is read.
  form->resize(500, 700);
  QApplication::processEvents();
  // Width 500 - 4 = 496 and height 700 - 97 - 4 = 599.
  EXPECT_EQ(form->Image1->geometry(), QRect(2, 2, 496, 700 - 97 - 4));
  TabBar* bar = form->TabControl1->fullSizeTabBar();
  // 500 / 3 gives 166 per tab. The last tab takes the remainder, 168, and starts at 332.
  EXPECT_EQ(bar->tabRect(0).width(), 166);
  EXPECT_EQ(bar->tabRect(2), QRect(332, 0, 168, 49));
  // The window can also shrink below its stored size.
  EXPECT_LT(form->minimumSizeHint().width(), 416);
  EXPECT_LT(form->minimumSizeHint().height(), 613);
}

TEST(WindowLayout, ComponentsTextsTooltipsAndFontsInBothVariants) {
  for (LayoutVariant variant : {kDesktop, kTablet}) {
    SCOPED_TRACE(variant == kDesktop ? "desktop" : "tablet");
    auto form = ShownForm(variant);
    for (const Placed& c : kPlaced) {
      SCOPED_TRACE(c.name);
      QWidget* w = Named(form.get(), c.name);
      ASSERT_NE(w, nullptr);
      EXPECT_EQ(w->parentWidget()->objectName(), QLatin1String(c.page));
      QRect expected = c.geometry;
      // The only tablet difference among the placed components: adderEd sits 8 px higher.
      if (variant == kTablet && QLatin1String(c.name) == QLatin1String("adderEd"))
        expected.moveTo(156, 156);
      EXPECT_EQ(w->geometry(), expected);
      EXPECT_EQ(TextOf(w), QString::fromUtf8(c.text));
      EXPECT_EQ(w->toolTip(), QString::fromUtf8(c.toolTip));
      EXPECT_EQ(w->font().pixelSize(), c.fontSize);
      EXPECT_EQ(w->font().weight(), c.fontWeight);
    }
  }
}

TEST(WindowLayout, LooksOfHeaderTabsFieldsButtonsAndLabels) {
  auto form = ShownForm(kDesktop);
  EXPECT_EQ(form->windowTitle(), QStringLiteral("zentrovia 2026"));
  EXPECT_EQ(QGuiApplication::applicationDisplayName(), QStringLiteral("zentrovia 2026"));
  EXPECT_TRUE(form->windowIcon().availableSizes().contains(QSize(64, 64)));
  EXPECT_TRUE(QApplication::windowIcon().availableSizes().contains(QSize(64, 64)));

  EXPECT_EQ(form->ToolBarLabel->text(), QStringLiteral("zentrovia.loftaskog 2026-11-13"));
  EXPECT_EQ(form->ToolBarLabel->font().pixelSize(), 18);
  EXPECT_EQ(form->ToolBarLabel->font().weight(), 600);
  EXPECT_EQ(TextColorOf(form->ToolBarLabel, QPalette::Active), kBlue);
  // Masking with the horizontal mask makes any vertical alignment flags irrelevant to the
  // comparison.
  EXPECT_EQ(form->ToolBarLabel->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);

  TabBar* bar = form->TabControl1->fullSizeTabBar();
  const char* captions[] = {"mandelbroot", "juliamängd", "juliadragons"};
  const char* lookups[] = {"tabitemtoprated", "tabitemcontacts", "tabitemrecent"};
  QWidget* pages[] = {form->TabItem1, form->TabItem2, form->TabItem3};
  EXPECT_EQ(bar->font().pixelSize(), 18);
  EXPECT_EQ(bar->font().weight(), 600);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(bar->tabText(i), QString::fromUtf8(captions[i]));
    EXPECT_EQ(bar->tabTextColor(i), kRed);
    EXPECT_EQ(form->TabControl1->widget(i), pages[i]);
    // Each page carries its own lookup name as a dynamic property, in the same order as the
    // captions.
    EXPECT_EQ(pages[i]->property("styleLookup").toString(), QLatin1String(lookups[i]));
    // Each tab carries the 64 x 64 icon, which the tab look does not show.
    const auto icon = pages[i]->property("tabIcon").value<QIcon>();
    EXPECT_EQ(icon.pixmap(64, 64).size(), QSize(64, 64));
    // The icon lives as a page property only, so the bar's own tab icon must stay null.
    EXPECT_TRUE(bar->tabIcon(i).isNull());
  }
  EXPECT_EQ(form->TabControl1->currentIndex(), 0);

  for (const char* name : kFields) {
    SCOPED_TRACE(name);
    auto* edit = Named<ParamEdit>(form.get(), name);
    // The ten-character limit is the same one the stress test's invariant checks after every
    // action.
    EXPECT_EQ(edit->maxLength(), 10);
    EXPECT_EQ(TextColorOf(edit, QPalette::Active), kRed);
    EXPECT_EQ(TextColorOf(edit, QPalette::Inactive), kRed);
    // AlignTrailing has the same flag value as AlignRight, which the FormCreate test expects on
    // the same fields.
    EXPECT_EQ(edit->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignTrailing);
    EXPECT_EQ(edit->caretColor(), kTurquoise);
    EXPECT_EQ(edit->caretWidth(), 3);
    // The TabFocus bit is what lets the Tab walk in TabKeyOrderOfEveryPageInBothVariants reach
    // these widgets.
    EXPECT_NE(edit->focusPolicy() & Qt::TabFocus, 0);
  }
  for (QPushButton* button : {form->Button1, form->Button2, form->Button3}) {
    SCOPED_TRACE(button->objectName().toStdString());
    EXPECT_EQ(TextColorOf(button, QPalette::Active), kRed);
    EXPECT_NE(button->focusPolicy() & Qt::TabFocus, 0);
  }
  for (QLabel* label : {form->infolabel, form->Label1, form->Label2}) {
    SCOPED_TRACE(label->objectName().toStdString());
    EXPECT_TRUE(label->wordWrap());
    EXPECT_EQ(label->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    // Labels get no custom colour; they must match the application palette's window-text colour
    // for their class.
    EXPECT_EQ(TextColorOf(label, QPalette::Active),
              QApplication::palette(label).color(QPalette::Active, QPalette::WindowText));
    // NoFocus keeps the labels out of the Tab order entirely.
    EXPECT_EQ(label->focusPolicy(), Qt::NoFocus);
  }
}

// Pictures lie behind everything else on their page, and the info labels let
// the mouse through to them.
TEST(WindowLayout, MouseReachesFieldsButtonsAndThroughLabelsThePicture) {
  auto form = ShownForm(kDesktop);
  struct Probe {
    int page;
    const char* over;
    const char* expected;
  };
  // Probes over a label expect the page's picture, because the label lets the mouse through.
  // Probes over a field or button expect that widget itself.
  const Probe probes[] = {
      {0, "infolabel", "Image1"}, {0, "X0", "X0"},           {0, "adderEd", "adderEd"},
      {0, "Button1", "Button1"},  {1, "Label1", "Image2"},   {1, "Jaddered", "Jaddered"},
      {2, "Label2", "Image3"},    {2, "Button3", "Button3"},
  };
  for (const Probe& probe : probes) {
    SCOPED_TRACE(probe.over);
    ShowPage(*form, probe.page);
    QWidget* over = Named(form.get(), probe.over);
    // Centre of the probed widget in form coordinates. childAt then returns the topmost child
    // under that point.
    const QPoint centre = over->mapTo(form.get(), over->rect().center());
    QWidget* hit = form->childAt(centre);
    // A click on a field's inner part may land on a child of the field.
    while (hit && hit->objectName().isEmpty()) hit = hit->parentWidget();
    ASSERT_NE(hit, nullptr);
    EXPECT_EQ(hit->objectName(), QLatin1String(probe.expected));
  }
}

// The Tab key visits a page's fields and button in ascending tab order, then
// the tab bar, then the page's first field again.
std::vector<QString> TabWalk(QWidget* first, int steps) {
  // The focus change is applied only after processEvents, so the first entry is read once it has
  // run.
  first->setFocus(Qt::TabFocusReason);
  QApplication::processEvents();
  // The starting widget is recorded first, so `steps` Tab presses yield steps + 1 names. For
  // example, page 2's four fields with 5 steps give Pd, Qd, Daddered, Button3, the tab bar, then
  // Pd again.
  std::vector<QString> visited{QApplication::focusWidget() ? QApplication::focusWidget()->objectName()
                                                           : QString()};
  for (int i = 0; i < steps; ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QWidget* focus = QApplication::focusWidget();
    visited.push_back(focus ? focus->objectName() : QString());
  }
  return visited;
}

std::vector<QString> Names(std::initializer_list<const char*> names) {
  std::vector<QString> result;
  for (const char* n : names) result.push_back(QString::fromLatin1(n));
  return result;
}

TEST(WindowLayout, TabKeyOrderOfEveryPageInBothVariants) {
  struct Case {
    LayoutVariant variant;
    int page;
    std::vector<QString> order;
  };
  const Case cases[] = {
      {kDesktop, 0, Names({"X0", "Button1", "adderEd", "Y1", "Y0", "X1"})},
      {kTablet, 0, Names({"X0", "Y0", "adderEd", "Button1", "Y1", "X1"})},
      {kDesktop, 1, Names({"P", "Q", "N", "Jaddered", "Button2"})},
      {kTablet, 1, Names({"P", "Q", "N", "Jaddered", "Button2"})},
      {kDesktop, 2, Names({"Pd", "Qd", "Daddered", "Button3"})},
      {kTablet, 2, Names({"Pd", "Qd", "Daddered", "Button3"})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.page) + (c.variant == kDesktop ? " desktop" : " tablet"));
    auto form = ShownForm(c.variant);
    // Key events move focus only in the active window, so the walk would be meaningless without
    // this.
    ASSERT_TRUE(form->isActiveWindow());
    ShowPage(*form, c.page);
    std::vector<QString> expected = c.order;
    // After the last field or button, focus is expected on the tab bar (matched by its
    // objectName), then back on the first field.
    expected.push_back(form->TabControl1->fullSizeTabBar()->objectName());
    expected.push_back(c.order.front());
    // Named takes a C string, so the QString name is converted to Latin-1 for the lookup.
    EXPECT_EQ(TabWalk(Named(form.get(), c.order.front().toLatin1().constData()),
                      static_cast<int>(c.order.size()) + 1),
              expected);
  }
}

// nullopt loads the master description. Its adderEd position, (156, 156), equals the tablet one,
// while the desktop variant places it at (156, 164).
TEST(WindowDescription, MasterLayoutDiffersFromTheDesktopVariantOnlyOnPageOne) {
  QWidget master;
  LoadWindowDescription(&master, std::nullopt);
  QWidget desktop;
  LoadWindowDescription(&desktop, kDesktop);

  EXPECT_EQ(Named(&master, "adderEd")->pos(), QPoint(156, 156));
  EXPECT_EQ(Named(&desktop, "adderEd")->pos(), QPoint(156, 164));
  // Page-one names differ in tabOrder between master and desktop, except X0 and Y0. P, Button2 and
  // Pd from the other pages match.
  const char* tabOrders[][3] = {
      // name, master, desktop
      {"X0", "1", "1"},       {"adderEd", "8", "3"}, {"Y1", "9", "12"},
      {"X1", "11", "19"},     {"Y0", "13", "13"},    {"Button1", "15", "2"},
      {"P", "2", "2"},        {"Button2", "6", "6"}, {"Pd", "2", "2"},
  };
  for (const auto& row : tabOrders) {
    SCOPED_TRACE(row[0]);
    EXPECT_EQ(Named(&master, row[0])->property("tabOrder").toString(), QLatin1String(row[1]));
    EXPECT_EQ(Named(&desktop, row[0])->property("tabOrder").toString(), QLatin1String(row[2]));
  }
  EXPECT_EQ(master.size(), QSize(416, 613));
  EXPECT_EQ(master.windowTitle(), QStringLiteral("zentrovia 2026"));
  EXPECT_EQ(master.findChild<QObject*>(QStringLiteral("GestureManager1"))
                ->property("sensitivity")
                .toInt(),
            80);
}

// FormCreate restyles the twelve fields and changes nothing else.
TEST(WindowDescription, FormCreateRestylesTheFieldsOnly) {
  // The raw description, loaded without building a form, serves as the baseline the constructed
  // form is compared against.
  QWidget description;
  LoadWindowDescription(&description, kDesktop);
  TTabbedForm form(kDesktop);

  struct Caret {
    const char* name;
    QColor color;  // invalid: the look's default
    int width;     // 0: the look's default
  };
  // The description sets a caret only on X0 (width 3) and Pd (width 2); the other fields keep the
  // look's defaults. After construction, every field has a turquoise 3 px caret.
  const Caret described[] = {{"X0", kTurquoise, 3}, {"Pd", kTurquoise, 2}, {"X1", QColor(), 0},
                             {"N", QColor(), 0},     {"Daddered", QColor(), 0}};
  for (const Caret& c : described) {
    SCOPED_TRACE(c.name);
    auto* edit = Named<ParamEdit>(&description, c.name);
    EXPECT_EQ(edit->caretColor(), c.color);
    EXPECT_EQ(edit->caretWidth(), c.width);
  }

  for (const char* name : kFields) {
    SCOPED_TRACE(name);
    auto* before = Named<ParamEdit>(&description, name);
    auto* after = Named<ParamEdit>(&form, name);
    // The baseline fields are semibold and left-aligned. After construction they are bold and
    // right-aligned, with their vertical alignment kept.
    EXPECT_EQ(before->font().weight(), 600);
    EXPECT_EQ(before->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignLeft);

    // As set: the field narrows it for a text that needs it.
    const QFont font = after->givenFont();
    EXPECT_EQ(font.pixelSize(), 18);
    EXPECT_EQ(font.weight(), 700);
    EXPECT_FALSE(font.italic());
    EXPECT_EQ(font.stretch(), int(QFont::Unstretched));
    EXPECT_FALSE(font.underline());
    EXPECT_FALSE(font.strikeOut());
    EXPECT_EQ(TextColorOf(after, QPalette::Active), kRed);
    EXPECT_EQ(after->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
    EXPECT_EQ(after->alignment() & Qt::AlignVertical_Mask,
              before->alignment() & Qt::AlignVertical_Mask);
    EXPECT_EQ(after->caretColor(), kTurquoise);
    EXPECT_EQ(after->caretWidth(), 3);

    // Text, tooltip, length limit, geometry and pixel size must all come through construction
    // unchanged.
    EXPECT_EQ(after->text(), before->text());
    EXPECT_EQ(after->toolTip(), before->toolTip());
    EXPECT_EQ(after->maxLength(), before->maxLength());
    EXPECT_EQ(after->geometry(), before->geometry());
    EXPECT_EQ(after->font().pixelSize(), before->font().pixelSize());
  }
  // Buttons and labels keep the description's semibold.
  for (const char* name : {"Button1", "Button3", "infolabel", "Label2", "ToolBarLabel"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(Named(&form, name)->font().weight(), 600);
  }

  // Calling FormCreate again while on the third page must bring the form back to the first page.
  form.TabControl1->setCurrentIndex(2);
  form.FormCreate(&form);
  EXPECT_EQ(form.TabControl1->currentWidget(), form.TabItem1);
}

TEST(WindowDescription, StartPicturesHaveTheirRasterSizes) {
  TTabbedForm form(kDesktop);
  struct Expected {
    PictureView* picture;
    QSize size;
  };
  // Raster sizes of the start pictures, independent of their on-screen sizes, for example 500 x
  // 608 shown in a 412 x 512 area on the desktop.
  const Expected pictures[] = {
      {form.Image1, {500, 608}}, {form.Image2, {600, 789}}, {form.Image3, {600, 600}}};
  for (const Expected& e : pictures) {
    SCOPED_TRACE(e.picture->objectName().toStdString());
    EXPECT_EQ(e.picture->image().size(), e.size);
    EXPECT_EQ(e.picture->image().format(), QImage::Format_ARGB32);
    EXPECT_EQ(e.picture->Width(), uint32_t(e.size.width()));
    EXPECT_EQ(e.picture->Height(), uint32_t(e.size.height()));
    EXPECT_EQ(e.picture->toolTip(), QString::fromUtf8(kImageTip));
    // These top and bottom margins are the band heights the PictureView band test uses: 10 rows at
    // the top and 5 at the bottom.
    EXPECT_EQ(e.picture->bitmapMarginTop(), 10);
    EXPECT_EQ(e.picture->bitmapMarginBottom(), 5);
    EXPECT_EQ(e.picture->focusPolicy(), Qt::NoFocus);
  }
}

TEST(WindowDescription, TabletOnlyWithAMultiTouchScreen) {
  using Type = QInputDevice::DeviceType;
  using Pointer = QPointingDevice::PointerType;
  auto pointing = [](Type type, int points) {
    // `points` is passed as the device's maximum touch points, the argument after the
    // capabilities.
    return new QPointingDevice(QStringLiteral("test"), 1000 + points, type, Pointer::Finger,
                               QInputDevice::Capability::Position, points, 0);
  };
  QInputDevice keyboard(QStringLiteral("keys"), 1, Type::Keyboard);
  std::unique_ptr<QPointingDevice> mouse(pointing(Type::Mouse, 1));
  std::unique_ptr<QPointingDevice> singleTouch(pointing(Type::TouchScreen, 1));
  std::unique_ptr<QPointingDevice> touchPad(pointing(Type::TouchPad, 5));
  std::unique_ptr<QPointingDevice> multiTouch(pointing(Type::TouchScreen, 10));
  std::unique_ptr<QPointingDevice> twoPoints(pointing(Type::TouchScreen, 2));

  struct Case {
    QList<const QInputDevice*> devices;
    LayoutVariant expected;
  };
  // In these cases the tablet variant results exactly when a touch screen with at least two points
  // is present. A single-point touch screen or a five-point touch pad stays desktop.
  const Case cases[] = {
      {{}, kDesktop},
      {{&keyboard, mouse.get()}, kDesktop},
      {{mouse.get(), singleTouch.get()}, kDesktop},
      {{touchPad.get()}, kDesktop},
      {{multiTouch.get()}, kTablet},
      {{&keyboard, mouse.get(), twoPoints.get()}, kTablet},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(ClassifyMachine(cases[i].devices), cases[i].expected);
  }
  // The offscreen platform has no touch screen.
  EXPECT_EQ(TTabbedForm().layoutVariant(), kDesktop);
}

TEST(TabBar, FullSizeTabWidths) {
  struct Case {
    int barWidth;
    int count;
    std::vector<int> widths;
  };
  // Normally each tab gets barWidth / count and the last tab takes the remainder: 11 / 2 gives 5
  // and 6. A floor of 5 px applies, so 12 / 3 gives 5, 5, 5 rather than 4, 4, 4, and a zero-width
  // bar also gives 5 each.
  const Case cases[] = {
      {416, 3, {138, 138, 140}}, {1080, 3, {360, 360, 360}}, {417, 3, {139, 139, 139}},
      {500, 3, {166, 166, 168}}, {100, 1, {100}},            {11, 2, {5, 6}},
      {12, 3, {5, 5, 5}},        {0, 3, {5, 5, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.barWidth);
    std::vector<int> widths;
    for (int i = 0; i < c.count; ++i)
      widths.push_back(TabBar::FullSizeTabWidth(c.barWidth, c.count, i));
    EXPECT_EQ(widths, c.widths);
  }
}

}  // namespace
}  // namespace zentrovia
