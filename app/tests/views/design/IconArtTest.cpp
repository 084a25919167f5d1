/*
 * Checks the icon's drawing at three levels: the outline's path elements, the choice of details by
 * output size, and the pixels of finished images. Drawing is done in design units, which
 * designTransform maps to the image, while the scale given to IconArt (pixels / 1024) decides
 * which details are left out. The last two tests hold drawIcon to its limits: nothing but the tile
 * marks the area outside the tile, and the caller's painter comes back as it was.
 */
#include "views/design/IconArt.h"

#include <QColorSpace>
#include <QPainter>
#include <gtest/gtest.h>

namespace vantorell {
namespace {

// The tile alone, as drawIcon paints it first.
QImage tileOnly(int pixels) {
  QImage out(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
  // A new QImage holds undefined pixels, so it must be cleared before anything is blended onto it.
  out.fill(Qt::transparent);
  QPainter painter(&out);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setTransform(IconArt::designTransform(pixels));
  IconArt(pixels / 1024.0).tile(painter, 0xFFD35A, 0xE38A0C, 0.22);
  return out;
}

TEST(IconArt, SquircleFollowsTheControlPointTable) {
  const QRectF rect(10, 20, 300, 200);
  const qreal r = 30;
  const QPainterPath path = IconArt::squircle(rect, r);
  // Each cubic curve is stored as three elements, so a corner of three curves takes nine. With one
  // move and four lines that makes 41.
  ASSERT_EQ(path.elementCount(), 1 + 1 + 9 + 1 + 9 + 1 + 9 + 1 + 9); // move, lines and twelve curves
  const qreal a = 1.52866483 * r, b = 1.08849323 * r, c = 0.86840689 * r, d = 0.63149399 * r, e = 0.07491100 * r;
  const qreal maxX = rect.right(), minY = rect.top();
  const auto at = [&](int i) { return QPointF(path.elementAt(i).x, path.elementAt(i).y); };
  EXPECT_EQ(at(0), QPointF(rect.left() + a, minY));
  EXPECT_EQ(at(1), QPointF(maxX - a, minY));
  // Step 3: control points first, then the end point.
  EXPECT_EQ(path.elementAt(2).type, QPainterPath::CurveToElement);
  EXPECT_EQ(at(2), QPointF(maxX - b, minY));
  EXPECT_EQ(at(3), QPointF(maxX - c, minY));
  EXPECT_EQ(at(4), QPointF(maxX - d, minY + e));
  // The corner ends a on the right edge.
  EXPECT_EQ(at(10), QPointF(maxX, minY + a));

  // The radius is limited so that the corners of a short side never overlap.
  const QPainterPath squat = IconArt::squircle(QRectF(0, 0, 100, 20), 50);
  // Each corner takes up 1.52866483 times the radius along an edge. On the side of 20 that may be
  // at most 10, so the radius of 50 comes down to about 6.54 and the path starts at x = 10.
  const qreal limited = 20 * 0.5 / 1.52866483;
  EXPECT_NEAR(squat.elementAt(0).x, 1.52866483 * limited, 1e-9);
  EXPECT_EQ(squat.boundingRect(), QRectF(0, 0, 100, 20));
}

TEST(IconArt, HexSplitsTheChannels) {
  const QColor c = IconArt::hex(0xE38A0C, 0.5);
  EXPECT_EQ(c.red(), 0xE3);
  EXPECT_EQ(c.green(), 0x8A);
  EXPECT_EQ(c.blue(), 0x0C);
  EXPECT_NEAR(c.alphaF(), 0.5, 0.01);
}

TEST(IconArt, SmallOutputsLeaveOutWhatWouldNotShow) {
  struct Case {
    int pixels;
    bool shadow;
    bool tongue;
    qreal cable;
  };
  // The pairs 65/64 and 33/32 stand on both sides of each limit: the tongue goes and the cable
  // widens at 64, the shadow goes at 32.
  for (const Case c : {Case{1024, true, true, 84}, Case{128, true, true, 84}, Case{65, true, true, 84},
                       Case{64, true, false, 96}, Case{33, true, false, 96}, Case{32, false, false, 96}}) {
    const IconArt art(c.pixels / 1024.0);
    EXPECT_EQ(art.drawsTileShadow(), c.shadow) << c.pixels;
    EXPECT_EQ(art.drawsTongue(), c.tongue) << c.pixels;
    EXPECT_EQ(art.cableWidth(), c.cable) << c.pixels;
  }
}

TEST(IconArt, TheTongueShowsAt1024AndTheTileShadowGoesAt32) {
  const QImage large = IconArt::image(1024);
  EXPECT_EQ(large.format(), QImage::Format_ARGB32_Premultiplied);
  EXPECT_EQ(large.colorSpace(), QColorSpace(QColorSpace::SRgb));
  // The tongue's middle, turned with the plug, in image coordinates.
  const QTransform turn = QTransform::fromTranslate(512, 512).rotateRadians(-0.5585053606381855).translate(-512, -512);
  const QPointF tongue = IconArt::designTransform(1024).map(turn.map(QPointF(512, 797)));
  const QColor seen = large.pixelColor(tongue.toPoint());
  EXPECT_NEAR(seen.red(), 0x56, 6);
  EXPECT_NEAR(seen.green(), 0x60, 6);
  EXPECT_NEAR(seen.blue(), 0x6B, 6);

  // Just below the tile's bottom edge, in the middle: shadow at 64, none at 32.
  const QImage at64 = IconArt::image(64);
  const QImage at32 = IconArt::image(32);
  EXPECT_GT(qAlpha(at64.pixel(32, 59)), 0);
  EXPECT_EQ(qAlpha(at32.pixel(16, 30)), 0);
  EXPECT_EQ(qAlpha(at32.pixel(16, 31)), 0);
  EXPECT_FALSE(IconArt::image(128).isNull());
}

TEST(IconArt, NothingOfTheCableOrItsShadowsShowsOutsideTheTile) {
  const int pixels = 256;
  const QImage icon = IconArt::image(pixels);
  const QImage tile = tileOnly(pixels);
  // Mapped to image coordinates, so that the shape can be tested against pixel squares.
  const QPainterPath inside = IconArt::designTransform(pixels).map(IconArt::tileShape());
  int outside = 0;
  int differing = 0;
  for (int y = 0; y < pixels; ++y) {
    for (int x = 0; x < pixels; ++x) {
      // Pixels the tile's antialiased edge touches count as inside.
      if (inside.intersects(QRectF(x - 0.5, y - 0.5, 2, 2)))
        continue;
      ++outside;
      if (icon.pixel(x, y) != tile.pixel(x, y))
        ++differing;
    }
  }
  // Guards the next check, which would also pass if the loop had skipped every pixel.
  EXPECT_GT(outside, 10000);
  // The comparison is with the tile's drawing and not with clear pixels, because the tile's own
  // shadow falls outside its shape.
  EXPECT_EQ(differing, 0);
  // The corners of the image stay clear.
  EXPECT_EQ(qAlpha(icon.pixel(0, 0)), 0);
  EXPECT_EQ(qAlpha(icon.pixel(pixels - 1, 0)), 0);
}

TEST(IconArt, ThePaintersTransformAndClipAreUnchangedAfterEachCall) {
  QImage image(128, 128, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  const QTransform prepared = IconArt::designTransform(128);
  painter.setTransform(prepared);
  const QPainterPath clip = [] {
    QPainterPath p;
    p.addRect(0, 0, 1000, 1000);
    return p;
  }();
  // Set after the transform, so the clip is in design units. It is smaller than the 1024 design,
  // which lets a clip replaced by the full area show up in the bounds.
  painter.setClipPath(clip);
  const QRectF clipBefore = painter.clipBoundingRect();
  // The second round starts from the state the first one left behind.
  for (int i = 0; i < 2; ++i) {
    IconArt(0.125).drawIcon(painter);
    EXPECT_EQ(painter.transform(), prepared);
    EXPECT_TRUE(painter.hasClipping());
    EXPECT_EQ(painter.clipBoundingRect(), clipBefore);
    EXPECT_EQ(painter.compositionMode(), QPainter::CompositionMode_SourceOver);
    EXPECT_EQ(painter.opacity(), 1.0);
  }
}

} // namespace
} // namespace vantorell
