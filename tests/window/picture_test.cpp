// The picture component: its three-band presentation, checked on grabbed
// pixels, and the Picture operations the drawing core relies on.
#include <gtest/gtest.h>

#include <optional>

#include <QTimer>

#include "picture_view.h"
#include "qt_event_pump.h"
#include "reference/painter.h"
#include "window_test_support.h"

namespace zentrovia {
namespace {

// Every source row gets its own colour; neighbouring rows differ by 255 in
// blue, so that any blending of rows shows as a blue between 0 and 255.
QRgb RowColor(int row) {
  return qRgb(row & 0xFF, (row >> 8) * 60, (row & 1) ? 0xFF : 0x00);
}

// The source row a grabbed pixel shows, or nothing for a colour no row has.
std::optional<int> RowOf(QRgb pixel) {
  const int blue = qBlue(pixel);
  if (blue != 0 && blue != 0xFF) return std::nullopt;
  if (qGreen(pixel) % 60 != 0) return std::nullopt;
  const int row = (qGreen(pixel) / 60) << 8 | qRed(pixel);
  if ((row & 1) != (blue == 0xFF)) return std::nullopt;
  return row;
}

QImage RowCodedImage(QSize size) {
  QImage image(size, QImage::Format_ARGB32);
  for (int y = 0; y < size.height(); ++y)
    for (int x = 0; x < size.width(); ++x) image.setPixel(x, y, RowColor(y));
  return image;
}

// The grabbed widget's rows as source rows; every pixel of a row must show
// the same source row, from the left edge to the right one.
std::vector<int> ShownRows(PictureView& view) {
  const QImage shown = view.grab().toImage().convertToFormat(QImage::Format_ARGB32);
  EXPECT_EQ(shown.size(), view.size());
  std::vector<int> rows;
  for (int y = 0; y < shown.height(); ++y) {
    const std::optional<int> row = RowOf(shown.pixel(0, y));
    EXPECT_TRUE(row.has_value()) << "blended or foreign colour in row " << y;
    for (int x : {shown.width() / 3, shown.width() - 1})
      EXPECT_EQ(RowOf(shown.pixel(x, y)), row) << "row " << y << " column " << x;
    rows.push_back(row.value_or(-1));
  }
  return rows;
}

TEST(PictureView, ThreeBandsNearestPixelFullWidth) {
  struct Case {
    QSize image;
    QSize shown;
  };
  const Case cases[] = {
      {{600, 600}, {412, 512}},     // the dragon's picture on the desktop: stretched
      {{500, 608}, {412, 512}},     // the Mandelbrot picture
      {{600, 789}, {1076, 1819}},   // the Julia picture on a tablet: enlarged
      {{600, 789}, {300, 60}},      // a small window: the middle band shrinks hard
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.image.height()) + " rows into " +
                 std::to_string(c.shown.height()));
    PictureView view;
    view.setBitmapMarginTop(10);
    view.setBitmapMarginBottom(5);
    view.setImage(RowCodedImage(c.image));
    view.resize(c.shown);
    const std::vector<int> rows = ShownRows(view);
    ASSERT_EQ(rows.size(), std::size_t(c.shown.height()));

    const int h = c.shown.height();
    const int ih = c.image.height();
    for (int y = 0; y < 10; ++y) EXPECT_EQ(rows[y], y) << "top band, row " << y;
    for (int y = h - 5; y < h; ++y) EXPECT_EQ(rows[y], ih - (h - y)) << "bottom band, row " << y;
    // The middle band: each row shows the source row under its centre (a
    // centre right on the border between two rows may show either).
    const int middle = h - 15;
    const int imageMiddle = ih - 15;
    for (int y = 10; y < h - 5; ++y) {
      const int centre = (2 * (y - 10) + 1) * imageMiddle;
      const int nearest = 10 + centre / (2 * middle);
      if (centre % (2 * middle) == 0 && rows[y] == nearest - 1) continue;
      EXPECT_EQ(rows[y], nearest) << "middle band, row " << y;
    }
  }
}

TEST(PictureView, WithoutMarginsOneBandOverAll) {
  PictureView view;
  view.setImage(RowCodedImage({40, 100}));
  view.resize(40, 50);
  const std::vector<int> rows = ShownRows(view);
  ASSERT_EQ(rows.size(), 50u);
  EXPECT_EQ(rows.front(), 0);
  EXPECT_EQ(rows.back(), 98);
  for (int y = 0; y < 50; ++y) EXPECT_EQ(rows[y], 2 * y);
}

TEST(PictureView, MapGivesTheUnsharedPixelsAsBlueGreenRedAlpha) {
  PictureView view;
  view.setImage(RowCodedImage({30, 20}));
  const QImage before = view.image();  // a copy that shares the pixels

  PixelSurface surface;
  ASSERT_TRUE(view.Map(surface));
  EXPECT_EQ(surface.width, 30u);
  EXPECT_EQ(surface.height, 20u);
  EXPECT_EQ(surface.bytesPerLine, view.image().bytesPerLine());
  EXPECT_EQ(surface.bits, view.image().constBits());
  // The surface holds the picture's current pixels.
  const uint8_t* row7 = surface.bits + 7 * surface.bytesPerLine;
  EXPECT_EQ(row7[0], qBlue(RowColor(7)));
  EXPECT_EQ(row7[1], qGreen(RowColor(7)));
  EXPECT_EQ(row7[2], qRed(RowColor(7)));
  EXPECT_EQ(row7[3], 0xFF);

  surface.SetPixel(3, 7, 0xFF21B682u);
  const uint8_t* px = surface.bits + 7 * surface.bytesPerLine + 3 * 4;
  EXPECT_EQ(px[0], 0x82);
  EXPECT_EQ(px[1], 0xB6);
  EXPECT_EQ(px[2], 0x21);
  EXPECT_EQ(px[3], 0xFF);
  view.Unmap();

  EXPECT_EQ(view.image().pixel(3, 7), 0xFF21B682u);
  EXPECT_EQ(view.image().pixel(4, 7), RowColor(7));
  // The earlier copy kept its pixels.
  EXPECT_EQ(before.pixel(3, 7), RowColor(7));

  PictureView empty;
  EXPECT_FALSE(empty.Map(surface));
  EXPECT_EQ(empty.Width(), 0u);
}

class PaintCounter : public QObject {
 public:
  int paints = 0;
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    return false;
  }
};

TEST(PictureView, UnmapRepaintsAtTheNextPaint) {
  PictureView view;
  view.setImage(RowCodedImage({30, 20}));
  view.resize(60, 40);
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  QApplication::processEvents();
  PaintCounter counter;
  view.installEventFilter(&counter);

  view.Unmap();  // not mapped: nothing happens
  QApplication::processEvents();
  EXPECT_EQ(counter.paints, 0);

  PixelSurface surface;
  ASSERT_TRUE(view.Map(surface));
  surface.SetPixel(0, 0, 0xFF000000u);
  QApplication::processEvents();
  EXPECT_EQ(counter.paints, 0);
  view.Unmap();
  QApplication::processEvents();
  EXPECT_GE(counter.paints, 1);
}

// A whole draw through the painter into Qt pictures, pumping Qt's events.
TEST(PictureView, DrawsThroughThePainterAndPumpsQtEvents) {
  PictureView mandelbrot, julia, dragon;
  for (PictureView* view : {&mandelbrot, &julia, &dragon})
    view->setImage(RowCodedImage({100, 6}));
  QtEventPump pump;
  FractalPainter painter({&mandelbrot, &julia, &dragon}, pump);

  bool drawing = false;
  bool timerFiredDuringDraw = false;
  QTimer::singleShot(0, [&] { timerFiredDuringDraw = drawing; });
  const std::u16string_view texts[] = {u"", u"", u"", u"", u""};  // the fallbacks
  drawing = true;
  painter.RunDrawCommand(FractalKind::Mandelbrot, texts);
  drawing = false;

  EXPECT_TRUE(timerFiredDuringDraw);
  EXPECT_EQ(painter.stats().pumps, 2u);  // after columns 40 and 80
  EXPECT_EQ(painter.mxx(), 100u);
  EXPECT_EQ(painter.mxy(), 6u);
  int changed = 0;
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 100; ++x) {
      EXPECT_EQ(qAlpha(mandelbrot.image().pixel(x, y)), 255);
      changed += mandelbrot.image().pixel(x, y) != RowColor(y);
    }
  EXPECT_GT(changed, 590);  // all but chance coincidences
  EXPECT_EQ(julia.image(), RowCodedImage({100, 6}));
}

}  // namespace
}  // namespace zentrovia
