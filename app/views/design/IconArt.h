#pragma once

#include <QColor>
#include <QGradientStops>
#include <QImage>
#include <QPainterPath>
#include <QTransform>

#include <initializer_list>
#include <utility>

class QPainter;

namespace vantorell {

// The application's icon, painted: a warm rounded tile with a white cable
// ending in a plug tilted to the right. The design is drawn on a canvas of
// 1024 × 1024 units with y growing upwards; `scale` is output pixels per unit.
// Small outputs leave out what would not show and thicken what would vanish.
class IconArt {
public:
  explicit IconArt(qreal scale) : scale(scale) {}

  qreal scale;

  // Paints the whole icon. The painter is prepared with designTransform.
  // Its state is as it was after the call.
  void drawIcon(QPainter &painter) const;
  // The background tile with two 24-bit colours and a glow strength.
  void tile(QPainter &painter, quint32 top, quint32 bottom, qreal glow) const;
  // A glazed fill of `path` with two 24-bit colours.
  void porcelain(QPainter &painter, const QPainterPath &path, quint32 top, quint32 bottom) const;

  // What the output size leaves in: the tile's cast shadow above 32 pixels,
  // the tongue above 64; the cable's width in units.
  bool drawsTileShadow() const { return 1024 * scale > 32; }
  bool drawsTongue() const { return 1024 * scale > 64; }
  qreal cableWidth() const { return 1024 * scale <= 64 ? 96 : 84; }

  // The tile's shape.
  static QPainterPath tileShape();
  // The rounded rectangle with continuous (curvature-continuous) corners.
  static QPainterPath squircle(const QRectF &rect, qreal radius);
  // A colour from 0xRRGGBB and an alpha.
  static QColor hex(quint32 rgb, qreal alpha = 1.0);
  // Gradient stops from locations and colours.
  static QGradientStops grad(std::initializer_list<std::pair<qreal, QColor>> stops);

  // Maps design units onto a square image of `pixels`: scaled and flipped.
  static QTransform designTransform(int pixels);
  // The icon as a square sRGB image of `pixels`, ARGB32 premultiplied.
  static QImage image(int pixels);
};

} // namespace vantorell
