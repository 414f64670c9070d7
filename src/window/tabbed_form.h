// The program's one window: a header and a tab control with the three
// fractal pages. It is built from its description (window_description.h) and
// owns the painter that draws into its three pictures.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <QWidget>

#include "qt_event_pump.h"
#include "reference/painter.h"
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

  // The draw commands of the three pages: read the page's field texts,
  // store them in DrawParams and draw the page's picture. They return when
  // the draw has ended; other events are handled meanwhile, between batches.
  void Button1Click(QObject* Sender);
  void Button2Click(QObject* Sender);
  void Button3Click(QObject* Sender);
  // A double-click on any picture asks every draw in progress to stop.
  void Image1DblClick(QObject* Sender);
  void Image2DblClick(QObject* Sender);
  void Image3DblClick(QObject* Sender);
  // The right button on a picture puts its page's fields back to their
  // preset texts; on a field, that one field.
  void ImageMouseDown(QObject* Sender, Qt::MouseButton Button, Qt::KeyboardModifiers Shift,
                      float X, float Y);
  void EXMouseDown(QObject* Sender, Qt::MouseButton Button, Qt::KeyboardModifiers Shift, float X,
                   float Y);

  // Runs at the start of every event pump of a draw (for tests).
  void SetPumpHook(std::function<void()> hook) { pump_.SetHook(std::move(hook)); }

 protected:
  // Closing the window stops every draw in progress; none starts after it.
  void closeEvent(QCloseEvent* event) override;

 private:
  template <typename T>
  T* Bind(const char* name);
  void BindComponents();
  void BindEvents();
  void RunDrawCommand(FractalKind kind);
  void ResetPage(FractalKind kind);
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
  // Each page's fields, in the order of its draw command's table.
  std::array<std::vector<ParamEdit*>, kFractalKinds> pageFields_;
  bool closing_ = false;
};

}  // namespace zentrovia
