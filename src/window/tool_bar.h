// The window's header: a plain widget with the background of the style's tool
// bars. Unlike QToolBar it has no handle, extension button or item margins,
// so a child laid out over it fills all of it.
#pragma once

#include <QWidget>

namespace zentrovia {

class ToolBar : public QWidget {
  Q_OBJECT

 public:
  explicit ToolBar(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace zentrovia
