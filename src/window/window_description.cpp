#include "window_description.h"

#include <algorithm>
#include <array>
#include <map>
#include <vector>

#include <QFont>
#include <QInputDevice>
#include <QPalette>
#include <QPointingDevice>
#include <QWidget>

#include "picture_view.h"
#include "resources.h"
#include "ui_tabbed_form.h"

namespace zentrovia {
namespace {

// ---- Device variants -------------------------------------------------------

enum class Setting { Size, Width, Position, TabOrder };

struct Override {
  LayoutVariant variant;
  const char* component;
  Setting setting;
  int a;      // width, x or tab order
  int b = 0;  // height or y
};

constexpr LayoutVariant kDesktop = LayoutVariant::Desktop;
constexpr LayoutVariant kTablet = LayoutVariant::Tablet;

// The values in which the variants differ from the master layout. Sizes of
// widgets that a layout places are stored as the description has them; the
// layout recomputes them from the window's size, and they come out the same.
constexpr auto kOverrides = std::to_array<Override>({
    {kDesktop, "adderEd", Setting::Position, 156, 164},
    {kDesktop, "X0", Setting::TabOrder, 1},
    {kDesktop, "Button1", Setting::TabOrder, 2},
    {kDesktop, "adderEd", Setting::TabOrder, 3},
    {kDesktop, "Y1", Setting::TabOrder, 12},
    {kDesktop, "Y0", Setting::TabOrder, 13},
    {kDesktop, "X1", Setting::TabOrder, 19},

    {kTablet, "TabbedForm", Setting::Size, 1080, 1920},
    {kTablet, "HeaderToolBar", Setting::Width, 1080},
    {kTablet, "ToolBarLabel", Setting::Width, 1080},
    {kTablet, "TabControl1", Setting::Size, 1080, 1872},
    {kTablet, "TabItem1", Setting::Size, 1080, 1823},
    {kTablet, "TabItem2", Setting::Size, 1080, 1823},
    {kTablet, "TabItem3", Setting::Size, 1080, 1823},
    {kTablet, "Image1", Setting::Size, 1076, 1819},
    {kTablet, "Image2", Setting::Size, 1076, 1819},
    {kTablet, "Image3", Setting::Size, 1076, 1819},
    {kTablet, "X0", Setting::TabOrder, 1},
    {kTablet, "Y0", Setting::TabOrder, 9},
    {kTablet, "adderEd", Setting::TabOrder, 10},
    {kTablet, "Button1", Setting::TabOrder, 11},
    {kTablet, "Y1", Setting::TabOrder, 12},
    {kTablet, "X1", Setting::TabOrder, 14},
});

QWidget* Component(QWidget* form, const char* name) {
  if (form->objectName() == QLatin1String(name)) return form;
  return form->findChild<QWidget*>(QLatin1String(name));
}

void ApplyVariant(QWidget* form, LayoutVariant variant) {
  for (const Override& o : kOverrides) {
    if (o.variant != variant) continue;
    QWidget* w = Component(form, o.component);
    if (!w) continue;
    switch (o.setting) {
      case Setting::Size: w->resize(o.a, o.b); break;
      case Setting::Width: w->resize(o.a, w->height()); break;
      case Setting::Position: w->move(o.a, o.b); break;
      case Setting::TabOrder: w->setProperty("tabOrder", o.a); break;
    }
  }
}

// ---- Loading the description's own properties -------------------------------

// fontSize (logical units), fontWeight and fontColor: only what is given
// becomes the widget's own; the rest still comes from its parent and the look.
void ApplyTextSettings(QWidget* w) {
  const QVariant size = w->property("fontSize");
  const QVariant weight = w->property("fontWeight");
  if (size.isValid() || weight.isValid()) {
    QFont font;
    if (size.isValid()) font.setPixelSize(size.toInt());
    if (weight.isValid()) font.setWeight(static_cast<QFont::Weight>(weight.toInt()));
    w->setFont(font);
  }
  const QVariant color = w->property("fontColor");
  if (color.isValid()) {
    QPalette palette = w->palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
      palette.setColor(group, w->foregroundRole(), color.value<QColor>());
    w->setPalette(palette);
  }
}

void ApplyHitTest(QWidget* w) {
  const QVariant hitTest = w->property("hitTest");
  if (hitTest.isValid() && !hitTest.toBool()) w->setAttribute(Qt::WA_TransparentForMouseEvents);
}

// Qt has one focus chain for the whole window, the description one Tab order
// per page. The chain takes the pages one after the other, each in ascending
// tabOrder (equal numbers in description order), and then the widgets that
// take the focus but have no tabOrder, such as the tab bar.
void ChainTabOrder(QWidget* form) {
  std::vector<QWidget*> parents;
  std::map<QWidget*, std::vector<QWidget*>> ordered;
  std::vector<QWidget*> rest;
  for (QWidget* w : form->findChildren<QWidget*>()) {
    if (w->property("tabOrder").isValid()) {
      QWidget* parent = w->parentWidget();
      if (!ordered.count(parent)) parents.push_back(parent);
      ordered[parent].push_back(w);
    } else if ((w->focusPolicy() & Qt::TabFocus) && !w->focusProxy()) {
      rest.push_back(w);
    }
  }
  std::vector<QWidget*> chain;
  for (QWidget* parent : parents) {
    std::vector<QWidget*>& page = ordered[parent];
    std::stable_sort(page.begin(), page.end(), [](QWidget* a, QWidget* b) {
      return a->property("tabOrder").toInt() < b->property("tabOrder").toInt();
    });
    chain.insert(chain.end(), page.begin(), page.end());
  }
  chain.insert(chain.end(), rest.begin(), rest.end());
  for (std::size_t i = 1; i < chain.size(); ++i) QWidget::setTabOrder(chain[i - 1], chain[i]);
}

}  // namespace

LayoutVariant ClassifyMachine(const QList<const QInputDevice*>& devices) {
  for (const QInputDevice* device : devices) {
    if (device->type() != QInputDevice::DeviceType::TouchScreen) continue;
    if (static_cast<const QPointingDevice*>(device)->maximumPoints() > 1)
      return LayoutVariant::Tablet;
  }
  return LayoutVariant::Desktop;
}

LayoutVariant ClassifyMachine() { return ClassifyMachine(QInputDevice::devices()); }

void LoadWindowDescription(QWidget* form, std::optional<LayoutVariant> variant) {
  InitWindowResources();

  // The master layout, with the description's own properties.
  Ui::TTabbedForm ui;
  ui.setupUi(form);
  ApplyTextSettings(form);
  for (QWidget* w : form->findChildren<QWidget*>()) ApplyTextSettings(w);
  // Qt has no counterpart of a gesture manager; it stays as a named object
  // with its setting, since taps arrive as mouse input anyway.
  auto* gestures = new QObject(form);
  gestures->setObjectName(QStringLiteral("GestureManager1"));
  gestures->setProperty("sensitivity", 80);

  if (variant) ApplyVariant(form, *variant);

  // Finishing: what depends on the whole tree and the variant.
  for (QWidget* w : form->findChildren<QWidget*>()) ApplyHitTest(w);
  // uic creates a page's layout, and so its picture, after the page's other
  // children; the picture belongs behind them.
  for (PictureView* picture : form->findChildren<PictureView*>()) picture->lower();
  ChainTabOrder(form);
}

}  // namespace zentrovia
