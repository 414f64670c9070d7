#include "tab_control.h"

#include <algorithm>

#include <QApplication>
#include <QPointer>
#include <QProxyStyle>
#include <QStyleFactory>

namespace zentrovia {
namespace {

constexpr int kMinTabWidth = 5;

// Room left and right of a tab's caption, together: little, so that the
// captions fit in tabs that share the bar's width.
constexpr int kTabCaptionPadding = 8;

// The application's style, except that a TabControl's bar spans its whole
// width at the top, tabHeight() high, its pages take all the rest, and a
// TabBar leaves little room beside its captions.
class TabControlStyle : public QProxyStyle {
 public:
  TabControlStyle() : QProxyStyle(QStyleFactory::create(QApplication::style()->name())) {}

  int pixelMetric(PixelMetric metric, const QStyleOption* option,
                  const QWidget* widget) const override {
    if (metric == PM_TabBarTabHSpace && qobject_cast<const TabBar*>(widget))
      return kTabCaptionPadding;
    return QProxyStyle::pixelMetric(metric, option, widget);
  }

  QRect subElementRect(SubElement element, const QStyleOption* option,
                       const QWidget* widget) const override {
    if (const auto* control = qobject_cast<const TabControl*>(widget)) {
      const QRect all = control->rect();
      const int bar = std::clamp(control->tabHeight(), 0, all.height());
      switch (element) {
        case SE_TabWidgetTabBar:
          return {all.x(), all.y(), all.width(), bar};
        case SE_TabWidgetTabPane:
        case SE_TabWidgetTabContents:
          return {all.x(), all.y() + bar, all.width(), all.height() - bar};
        default:
          break;
      }
    }
    return QProxyStyle::subElementRect(element, option, widget);
  }
};

// One per application, owned by it, so that it outlives every tab control.
TabControlStyle* SharedTabControlStyle() {
  static QPointer<TabControlStyle> style;
  if (!style) {
    style = new TabControlStyle;
    style->setParent(qApp);
  }
  return style;
}

}  // namespace

TabBar::TabBar(QWidget* parent) : QTabBar(parent) {
  setExpanding(false);
  setUsesScrollButtons(false);
  setElideMode(Qt::ElideRight);
}

void TabBar::setTabHeight(int height) {
  tabHeight_ = std::max(0, height);
  updateGeometry();
}

int TabBar::FullSizeTabWidth(int barWidth, int count, int index) {
  if (count <= 0) return 0;
  const int each = std::max(kMinTabWidth, barWidth / count);
  const int rest = std::max(0, barWidth - count * each);
  return index == count - 1 ? each + rest : each;
}

int TabBar::BarWidth() const { return parentWidget() ? parentWidget()->width() : width(); }

QSize TabBar::tabSizeHint(int index) const {
  return {FullSizeTabWidth(BarWidth(), count(), index), tabHeight_};
}

QSize TabBar::minimumTabSizeHint(int index) const { return tabSizeHint(index); }

// The tabs follow the bar's width, so the bar itself asks for no width:
// otherwise it would hold the window at its current width.
QSize TabBar::minimumSizeHint() const { return {kMinTabWidth * count(), tabHeight_}; }

TabControl::TabControl(QWidget* parent) : QTabWidget(parent), bar_(new TabBar(this)) {
  setTabBar(bar_);
  setStyle(SharedTabControlStyle());
  bar_->setStyle(SharedTabControlStyle());
  bar_->setObjectName(QStringLiteral("qt_tabwidget_tabbar"));
}

void TabControl::setTabHeight(int height) { bar_->setTabHeight(height); }

void TabControl::setTabTextColor(const QColor& color) {
  tabTextColor_ = color;
  for (int i = 0; i < count(); ++i) bar_->setTabTextColor(i, color);
}

int TabControl::tabFontSize() const { return bar_->font().pixelSize(); }

void TabControl::setTabFontSize(int size) {
  QFont font = bar_->font();
  font.setPixelSize(size);
  bar_->setFont(font);
}

int TabControl::tabFontWeight() const { return bar_->font().weight(); }

void TabControl::setTabFontWeight(int weight) {
  QFont font = bar_->font();
  font.setWeight(static_cast<QFont::Weight>(weight));
  bar_->setFont(font);
}

void TabControl::tabInserted(int index) {
  QTabWidget::tabInserted(index);
  bar_->setTabTextColor(index, tabTextColor_);
}

}  // namespace zentrovia
