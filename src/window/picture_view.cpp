#include "picture_view.h"

#include <algorithm>

#include <QMouseEvent>
#include <QPainter>

namespace zentrovia {

PictureView::PictureView(QWidget* parent) : QWidget(parent) {
  // The page decides the size; the bitmap's size never constrains the window.
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
}

void PictureView::setSource(const QString& path) {
  source_ = path;
  setImage(QImage(path));
}

void PictureView::setImage(const QImage& image) {
  image_ = image.convertToFormat(QImage::Format_ARGB32);
  update();
}

void PictureView::setBitmapMarginTop(int rows) {
  marginTop_ = std::max(0, rows);
  update();
}

void PictureView::setBitmapMarginBottom(int rows) {
  marginBottom_ = std::max(0, rows);
  update();
}

uint32_t PictureView::Width() const { return static_cast<uint32_t>(image_.width()); }

uint32_t PictureView::Height() const { return static_cast<uint32_t>(image_.height()); }

bool PictureView::Map(PixelSurface& surface) {
  if (image_.isNull()) return false;
  // bits() detaches a shared image; from here on the surface and image_ are
  // the same pixels until the next copy of image_ is made.
  uint8_t* bits = image_.bits();
  if (!bits) return false;
  surface.bits = bits;
  surface.bytesPerLine = image_.bytesPerLine();
  surface.width = Width();
  surface.height = Height();
  mapped_ = true;
  return true;
}

void PictureView::Unmap() {
  if (!mapped_) return;
  mapped_ = false;
  update();
}

QSize PictureView::sizeHint() const { return image_.size(); }

void PictureView::mousePressEvent(QMouseEvent* event) {
  event->accept();
  emit mouseDown(event->button(), event->modifiers(), event->position());
}

// Qt delivers the second press of a double-click as this event alone, for
// every button; only the left button's double-click is one for the picture.
void PictureView::mouseDoubleClickEvent(QMouseEvent* event) {
  event->accept();
  const Qt::MouseButton button = event->button();
  emit mouseDown(button, event->modifiers(), event->position());
  if (button == Qt::LeftButton) emit dblClick();
}

// Three bands, each over the full width: the top `marginTop_` rows into as
// many units, the bottom `marginBottom_` rows likewise, the rows between
// stretched over the rest. Nearest pixel, no smoothing, no letterboxing.
void PictureView::paintEvent(QPaintEvent*) {
  if (image_.isNull()) return;
  const int w = width();
  const int h = height();
  const int ih = image_.height();
  const int iw = image_.width();
  // A widget or bitmap too short for both margins gives the top band first.
  const int top = std::min({marginTop_, h, ih});
  const int bottom = std::min({marginBottom_, h - top, ih - top});
  const int middle = h - top - bottom;
  const int imageMiddle = ih - top - bottom;

  QPainter painter(this);
  painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
  if (top > 0) painter.drawImage(QRect(0, 0, w, top), image_, QRect(0, 0, iw, top));
  if (middle > 0 && imageMiddle > 0)
    painter.drawImage(QRect(0, top, w, middle), image_, QRect(0, top, iw, imageMiddle));
  if (bottom > 0)
    painter.drawImage(QRect(0, h - bottom, w, bottom), image_,
                      QRect(0, ih - bottom, iw, bottom));
}

}  // namespace zentrovia
