/*
 * A plain widget of fixed height that paints itself in the style's tool-bar look, with no tool-bar
 * behaviour.
 */
#include "tool_bar.h"

#include <QPainter>
#include <QStyleOptionToolBar>

namespace zentrovia {

ToolBar::ToolBar(QWidget* parent) : QWidget(parent) {
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void ToolBar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  QStyleOptionToolBar option;
  // Describes a single horizontal bar in the top area, so the style draws it as the only bar
  // there.
  option.initFrom(this);
  option.toolBarArea = Qt::TopToolBarArea;
  option.positionOfLine = QStyleOptionToolBar::OnlyOne;
  option.positionWithinLine = QStyleOptionToolBar::OnlyOne;
  option.state |= QStyle::State_Horizontal;
  style()->drawControl(QStyle::CE_ToolBar, &option, &painter, this);
}

}  // namespace zentrovia
