// The tab control: a tab bar of full-size tabs across the whole width and of
// a fixed height, with the pages directly below it, no gap and no frame width
// between.
#pragma once

#include <QColor>
#include <QTabBar>
#include <QTabWidget>

namespace zentrovia {

// Full-size tabs: the n tabs share the bar's width W, each trunc(max(5, W/n))
// wide, and the last one also takes what is left over.
class TabBar : public QTabBar {
  Q_OBJECT

 public:
  explicit TabBar(QWidget* parent = nullptr);

  int tabHeight() const { return tabHeight_; }
  void setTabHeight(int height);

  // Width of tab `index` of `count` full-size tabs in a bar `barWidth` wide.
  static int FullSizeTabWidth(int barWidth, int count, int index);

  QSize minimumSizeHint() const override;

 protected:
  QSize tabSizeHint(int index) const override;
  QSize minimumTabSizeHint(int index) const override;

 private:
  // The tabs share the tab control's width (the bar's own width while it
  // stands alone): the bar gets its width from the tabs' sizes, not the
  // other way round.
  int BarWidth() const;

  int tabHeight_ = 49;
};

class TabControl : public QTabWidget {
  Q_OBJECT
  Q_PROPERTY(int tabHeight READ tabHeight WRITE setTabHeight)
  // Caption text colour of every tab; invalid: the style's.
  Q_PROPERTY(QColor tabTextColor READ tabTextColor WRITE setTabTextColor)
  // Caption font: size in logical units and weight (QFont::Weight values).
  Q_PROPERTY(int tabFontSize READ tabFontSize WRITE setTabFontSize)
  Q_PROPERTY(int tabFontWeight READ tabFontWeight WRITE setTabFontWeight)

 public:
  explicit TabControl(QWidget* parent = nullptr);

  TabBar* fullSizeTabBar() const { return bar_; }

  int tabHeight() const { return bar_->tabHeight(); }
  void setTabHeight(int height);
  QColor tabTextColor() const { return tabTextColor_; }
  void setTabTextColor(const QColor& color);
  int tabFontSize() const;
  void setTabFontSize(int size);
  int tabFontWeight() const;
  void setTabFontWeight(int weight);

 protected:
  void tabInserted(int index) override;

 private:
  TabBar* bar_;
  QColor tabTextColor_;
};

}  // namespace zentrovia
