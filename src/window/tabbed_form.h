// The program's one window: a header and a tab control with the three
// fractal pages. It is built from its description (window_description.h) and
// owns the painter that draws into its three pictures.
#pragma once

#include <cstdint>
#include <memory>

#include <QWidget>

#include "painter.h"
#include "qt_event_pump.h"
#include "window_description.h"

class QLabel;
class QPushButton;

namespace zentrovia {

class ParamEdit;
class PictureView;
class TabControl;
class ToolBar;

class TTabbedForm : public QWidget {
  Q_OBJECT

 public:
  // With the layout variant for this machine.
  explicit TTabbedForm(QWidget* parent = nullptr);
  explicit TTabbedForm(LayoutVariant variant, QWidget* parent = nullptr);
  ~TTabbedForm() override;

  LayoutVariant layoutVariant() const { return variant_; }

  // The components, named and ordered as in the window description. Each
  // points to the widget (or object) of the same objectName.
  ToolBar* HeaderToolBar;
  QLabel* ToolBarLabel;
  TabControl* TabControl1;
  QWidget* TabItem1;
  QWidget* TabItem2;
  QWidget* TabItem3;
  QObject* GestureManager1;
  QPushButton* Button1;
  ParamEdit* X1;
  ParamEdit* Y0;
  ParamEdit* Y1;
  ParamEdit* adderEd;
  QLabel* infolabel;
  QLabel* Label1;
  ParamEdit* P;
  ParamEdit* Q;
  ParamEdit* N;
  ParamEdit* Jaddered;
  QPushButton* Button2;
  PictureView* Image2;
  QLabel* Label2;
  ParamEdit* Pd;
  ParamEdit* Qd;
  ParamEdit* Daddered;
  QPushButton* Button3;
  PictureView* Image3;
  ParamEdit* X0;
  PictureView* Image1;

  // Creation handler: runs once, after the description has been loaded and
  // before the window is shown. Selects the first page and restyles the
  // twelve parameter fields.
  void FormCreate(QObject* Sender);
  // Destruction handler: runs once when the window is destroyed.
  void FormDestroy(QObject* Sender);

 private:
  template <typename T>
  T* Bind(const char* name);
  void BindComponents();
  // Sets the six text and caret properties that every field has after start.
  void StyleEdit(ParamEdit& edit);

  // Width and height in pixels of the picture being drawn and the colour
  // count. They live in the painter, which sets them at the start of every
  // draw and reads them after every column.
  uint32_t mxx() const { return painter_->mxx(); }
  uint32_t mxy() const { return painter_->mxy(); }
  uint32_t mxc() const { return painter_->mxc(); }

  LayoutVariant variant_;
  QtEventPump pump_;
  std::unique_ptr<FractalPainter> painter_;
};

}  // namespace zentrovia
