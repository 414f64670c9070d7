// A page's picture: one ARGB bitmap of fixed pixel size, shown stretched over
// the whole widget in three horizontal bands, and drawn into by the drawing
// core through the Picture interface.
#pragma once

#include <QImage>
#include <QWidget>

#include "reference/toolkit.h"

namespace zentrovia {

class PictureView : public QWidget, public Picture {
  Q_OBJECT
  // Resource or file path of the start picture; setting it loads the bitmap.
  Q_PROPERTY(QString source READ source WRITE setSource)
  // Pixel rows at the top and bottom of the bitmap that keep their size on
  // screen: they fill bands of as many units, the rows between take the rest.
  Q_PROPERTY(int bitmapMarginTop READ bitmapMarginTop WRITE setBitmapMarginTop)
  Q_PROPERTY(int bitmapMarginBottom READ bitmapMarginBottom WRITE setBitmapMarginBottom)

 public:
  explicit PictureView(QWidget* parent = nullptr);

  QString source() const { return source_; }
  void setSource(const QString& path);
  int bitmapMarginTop() const { return marginTop_; }
  void setBitmapMarginTop(int rows);
  int bitmapMarginBottom() const { return marginBottom_; }
  void setBitmapMarginBottom(int rows);

  // The bitmap, always Format_ARGB32 (bytes blue, green, red, alpha).
  const QImage& image() const { return image_; }
  void setImage(const QImage& image);

  // Picture
  uint32_t Width() const override;
  uint32_t Height() const override;
  bool Map(PixelSurface& surface) override;
  void Unmap() override;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return {0, 0}; }

 signals:
  // Every press of a mouse button, the second press of a double-click
  // included; the position is in the picture's own coordinates.
  void mouseDown(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, QPointF position);
  // The second press of a double-click with the left button, after its mouseDown.
  void dblClick();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  QString source_;
  QImage image_;
  int marginTop_ = 0;
  int marginBottom_ = 0;
  bool mapped_ = false;
};

}  // namespace zentrovia
