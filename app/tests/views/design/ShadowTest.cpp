#include "views/design/Shadow.h"

#include <QPainter>
#include <gtest/gtest.h>

namespace vantorell {
namespace {

QImage blank(int side = 100) {
  QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  return image;
}

QPainterPath square(qreal x, qreal y, qreal side) {
  QPainterPath p;
  p.addRect(x, y, side, side);
  return p;
}

TEST(Shadow, ACastShadowIsBlurredMovedInDevicePixelsAndLeavesTheShapeOut) {
  QImage image = blank();
  {
    QPainter painter(&image);
    // A turned and scaled painter: the offset still falls straight down.
    painter.translate(50, 50);
    painter.rotate(90);
    painter.scale(2, 2);
    Shadow::cast(painter, square(-10, -10, 20), Qt::black, 4, {0, 10});
    EXPECT_EQ(painter.transform(), QTransform().translate(50, 50).rotate(90).scale(2, 2));
  }
  // The shape covers 30..70 in device pixels; its shadow is 10 lower.
  EXPECT_GT(qAlpha(image.pixel(50, 60)), 240); // deep inside the moved shape
  EXPECT_GT(qAlpha(image.pixel(50, 80)), 60);  // its blurred lower edge
  EXPECT_LT(qAlpha(image.pixel(50, 80)), 200);
  EXPECT_LT(qAlpha(image.pixel(50, 36)), 60); // the top lies 4 pixels above the moved top: faint
  EXPECT_EQ(qAlpha(image.pixel(50, 5)), 0);
  EXPECT_EQ(qAlpha(image.pixel(95, 50)), 0);
}

TEST(Shadow, ACastShadowKeepsToTheClip) {
  QImage image = blank();
  {
    QPainter painter(&image);
    painter.setClipRect(0, 0, 50, 100);
    Shadow::cast(painter, square(30, 30, 40), QColor(255, 0, 0, 128), 6, {0, 0});
  }
  EXPECT_GT(qAlpha(image.pixel(45, 50)), 100);
  EXPECT_NEAR(qRed(image.pixel(45, 50)), qAlpha(image.pixel(45, 50)), 1); // red, premultiplied
  EXPECT_EQ(qAlpha(image.pixel(55, 50)), 0);
}

TEST(Shadow, AnInnerShadowShowsOnlyInsideAlongTheEdgeFacingAwayFromTheOffset) {
  QImage image = blank();
  {
    QPainter painter(&image);
    // Moved down: the top inner edge darkens.
    Shadow::inner(painter, square(20, 20, 60), Qt::black, 6, {0, 8});
  }
  EXPECT_GT(qAlpha(image.pixel(50, 21)), 150);
  EXPECT_EQ(qAlpha(image.pixel(50, 75)), 0);
  EXPECT_LT(qAlpha(image.pixel(50, 50)), 10);
  EXPECT_EQ(qAlpha(image.pixel(50, 18)), 0); // nothing outside the shape
  EXPECT_EQ(qAlpha(image.pixel(50, 85)), 0);
}

TEST(Shadow, BlurSpreadsAPointSymmetricallyAndKeepsItsMass) {
  QImage alpha(41, 41, QImage::Format_Alpha8);
  alpha.fill(0);
  for (int y = 15; y < 26; ++y)
    for (int x = 15; x < 26; ++x)
      alpha.scanLine(y)[x] = 255;
  long before = 0;
  for (int y = 0; y < 41; ++y)
    for (int x = 0; x < 41; ++x)
      before += alpha.constScanLine(y)[x];
  Shadow::blurAlpha(alpha, 6);
  long after = 0;
  for (int y = 0; y < 41; ++y)
    for (int x = 0; x < 41; ++x)
      after += alpha.constScanLine(y)[x];
  EXPECT_NEAR(double(after), double(before), before * 0.03);
  EXPECT_EQ(alpha.constScanLine(20)[12], alpha.constScanLine(20)[28]);
  EXPECT_EQ(alpha.constScanLine(12)[20], alpha.constScanLine(28)[20]);
  EXPECT_GT(alpha.constScanLine(20)[12], 0);
  EXPECT_LT(alpha.constScanLine(20)[20], 255);
}

} // namespace
} // namespace vantorell
