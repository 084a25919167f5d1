/*
 * Paints the icon back to front: tile, cable, plug body, collar, connector shell, seam. image()
 * prepares the bitmap and the transform and then calls drawIcon(), which uses porcelain() for the
 * glazed parts. Paths and gradients are in design units and follow the painter's transform, while
 * the blur radii and offsets handed to Shadow are multiplied by `scale` into output pixels. The
 * scale must therefore match the transform set on the painter.
 */
#include "views/design/IconArt.h"

#include "views/design/Shadow.h"

#include <QColorSpace>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPathStroker>
#include <QRadialGradient>

namespace vantorell {
namespace {

// The plug's turn: 32 degrees clockwise on the upward canvas, about its centre.
const QTransform &turn() {
  // Qt applies the last call first: a point is shifted so that the centre becomes the origin,
  // turned, then shifted back. With y upwards a negative angle is clockwise, so (512, 840) goes to
  // about (686, 790), up and to the right.
  static const QTransform p =
      QTransform::fromTranslate(512, 512).rotateRadians(-0.5585053606381855).translate(-512, -512);
  return p;
}

QPainterPath turned(const QPainterPath &path) { return turn().map(path); }

QPainterPath rounded(const QRectF &rect, qreal radius) {
  QPainterPath path;
  path.addRoundedRect(rect, radius, radius);
  return path;
}

} // namespace

QColor IconArt::hex(quint32 rgb, qreal alpha) {
  // Each channel is shifted down to the low byte and masked: 0xFFD35A gives 255, 211 and 90, each
  // then divided by 255.
  return QColor::fromRgbF(float(((rgb >> 16) & 0xFF) / 255.0), float(((rgb >> 8) & 0xFF) / 255.0),
                          float((rgb & 0xFF) / 255.0), float(alpha));
}

QGradientStops IconArt::grad(std::initializer_list<std::pair<qreal, QColor>> stops) {
  QGradientStops out;
  for (const auto &[at, color] : stops)
    out.append({at, color});
  return out;
}

QPainterPath IconArt::squircle(const QRectF &rect, qreal radius) {
  const qreal minX = rect.left(), minY = rect.top(), maxX = rect.right(), maxY = rect.bottom();
  // A corner uses 1.52866483 × r of each edge it joins, so the radius is capped to let two corners
  // fit on the shorter side. For the 824-unit tile the cap is about 269.5, and 185.4 passes
  // unchanged.
  const qreal r = std::min(radius, std::min(rect.width(), rect.height()) * 0.5 / 1.52866483);
  // Distances from the rectangle's sides: a is where the straight edge ends, b and c are control
  // points still on the edge line, and d to g shape the part near the corner.
  const qreal a = 1.52866483 * r, b = 1.08849323 * r, c = 0.86840689 * r, d = 0.63149399 * r, e = 0.07491100 * r,
              f = 0.37282392 * r, g = 0.16905776 * r;
  QPainterPath path;
  path.moveTo(minX + a, minY);
  path.lineTo(maxX - a, minY);
  // A corner is three cubics mirrored about its diagonal. The first leaves the edge with both
  // control points on the edge's line, so there is no kink where the straight part ends; the other
  // corners repeat this with the signs changed.
  path.cubicTo(maxX - b, minY, maxX - c, minY, maxX - d, minY + e);
  path.cubicTo(maxX - f, minY + g, maxX - g, minY + f, maxX - e, minY + d);
  path.cubicTo(maxX, minY + c, maxX, minY + b, maxX, minY + a);
  path.lineTo(maxX, maxY - a);
  path.cubicTo(maxX, maxY - b, maxX, maxY - c, maxX - e, maxY - d);
  path.cubicTo(maxX - g, maxY - f, maxX - f, maxY - g, maxX - d, maxY - e);
  path.cubicTo(maxX - c, maxY, maxX - b, maxY, maxX - a, maxY);
  path.lineTo(minX + a, maxY);
  path.cubicTo(minX + b, maxY, minX + c, maxY, minX + d, maxY - e);
  path.cubicTo(minX + f, maxY - g, minX + g, maxY - f, minX + e, maxY - d);
  path.cubicTo(minX, maxY - c, minX, maxY - b, minX, maxY - a);
  path.lineTo(minX, minY + a);
  path.cubicTo(minX, minY + b, minX, minY + c, minX + e, minY + d);
  path.cubicTo(minX + g, minY + f, minX + f, minY + g, minX + d, minY + e);
  path.cubicTo(minX + c, minY, minX + b, minY, minX + a, minY);
  path.closeSubpath();
  return path;
}

// The tile spans 100 to 924 on both axes, which leaves a margin of 100 units around it for the
// cast shadow.
QPainterPath IconArt::tileShape() { return squircle(QRectF(100, 100, 824, 824), 185.4); }

void IconArt::porcelain(QPainter &painter, const QPainterPath &path, quint32 top, quint32 bottom) const {
  const qreal s = scale;
  const QRectF box = path.boundingRect();
  painter.save();
  // Intersecting keeps the caller's clip in force. drawIcon() relies on this for the cable, whose
  // path runs past the tile.
  painter.setClipPath(path, Qt::IntersectClip);
  // The top of the design is its larger y.
  QLinearGradient glaze(box.center().x(), box.bottom(), box.center().x(), box.top());
  glaze.setStops(grad({{0, hex(top)}, {1, hex(bottom)}}));
  painter.fillRect(box, glaze);
  painter.restore();
  // The light and the dark rim have opposite offsets, so they fall on opposite sides of the shape.
  // They are drawn after the glaze, which would otherwise cover them.
  Shadow::inner(painter, path, hex(0xFFFFFF, 0.9), 2 * s, {0, 3 * s});
  Shadow::inner(painter, path, hex(0x000000, 0.10), 8 * s, {0, -5 * s});
}

void IconArt::tile(QPainter &painter, quint32 top, quint32 bottom, qreal glow) const {
  const qreal s = scale;
  const QPainterPath t0 = tileShape();
  if (drawsTileShadow())
    Shadow::cast(painter, t0, hex(0x000000, 0.28), 22 * s, {0, 10 * s});

  painter.save();
  painter.setClipPath(t0, Qt::IntersectClip);
  QLinearGradient body(512, 924, 512, 100);
  body.setStops(grad({{0, hex(top)}, {1, hex(bottom)}}));
  painter.fillRect(t0.boundingRect(), body);
  // The glow's centre lies 36 units above the tile's top edge, and on the axis it has faded out at
  // y = 960 - 640 = 320.
  QRadialGradient sheen(QPointF(512, 960), 640);
  sheen.setStops(grad({{0, hex(0xFFFFFF, glow)}, {1, hex(0xFFFFFF, 0)}}));
  painter.fillRect(t0.boundingRect(), sheen);
  painter.restore();

  Shadow::inner(painter, t0, hex(0xFFFFFF, 0.35), 3 * s, {0, 4 * s});
  Shadow::inner(painter, t0, hex(0x000000, 0.16), 10 * s, {0, -6 * s});
}

void IconArt::drawIcon(QPainter &painter) const {
  const qreal s = scale;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);

  tile(painter, 0xFFD35A, 0xE38A0C, 0.22);

  // The cable, cut at the tile's edge with its shadows.
  painter.save();
  // The cable's far end turns to about (260, 18), below the tile's lower edge at 100, so this clip
  // is what ends it. It also holds back the cable's shadows.
  painter.setClipPath(tileShape(), Qt::IntersectClip);
  QPainterPath centre;
  centre.moveTo(512, 300);
  centre.cubicTo(512, 160, 600, 80, 560, -40);
  QPainterPathStroker stroker;
  // The width is in design units: 96 units come to 6 pixels in a 64-pixel icon.
  stroker.setWidth(cableWidth());
  stroker.setCapStyle(Qt::FlatCap);
  stroker.setJoinStyle(Qt::RoundJoin);
  stroker.setMiterLimit(1);
  // The stroke becomes a filled outline so that it can be glazed and shaded like the other parts.
  // simplified() merges overlapping pieces, which would otherwise give the inner shadows extra
  // edges to follow.
  const QPainterPath cable = turned(stroker.createStroke(centre).simplified());
  Shadow::cast(painter, cable, hex(0x8A4A00, 0.44), 46 * s, {0, 26 * s});
  Shadow::cast(painter, cable, hex(0x8A4A00, 0.36), 10 * s, {0, 6 * s});
  porcelain(painter, cable, 0xFBFCFD, 0xD5DCE4);
  QPainterPath relief;
  // The sleeve narrows from 164 units at y = 352 to 96 at y = 268. It hides the cable's flat end
  // at y = 300, and its own wide end goes under the plug body, which starts at y = 340.
  relief.moveTo(430, 352);
  relief.lineTo(594, 352);
  relief.cubicTo(590, 320, 572, 290, 560, 268);
  relief.lineTo(464, 268);
  relief.cubicTo(452, 290, 434, 320, 430, 352);
  relief.closeSubpath();
  porcelain(painter, turned(relief), 0xF4F6F8, 0xCBD3DC);
  painter.restore();

  // The plug body.
  const QPainterPath body = turned(squircle(QRectF(372, 340, 280, 300), 74));
  Shadow::cast(painter, body, hex(0x8A4A00, 0.55), 46 * s, {0, 26 * s});
  Shadow::cast(painter, body, hex(0x8A4A00, 0.45), 10 * s, {0, 6 * s});
  porcelain(painter, body, 0xFFFFFF, 0xDDE3EA);

  // The metal collar, its bands along the plug's axis.
  const QRectF collarRect(420, 620, 184, 176);
  const QPainterPath collar = turned(squircle(collarRect, 30));
  Shadow::cast(painter, collar, hex(0x000000, 0.25), 8 * s, {0, 4 * s});
  painter.save();
  painter.setClipPath(collar, Qt::IntersectClip);
  // The turn applies before the painter's own transform, so the bands and the rectangle can be
  // given in unturned units. The clip has to be set earlier: `collar` is already turned and would
  // be turned twice under this transform.
  painter.setWorldTransform(turn() * painter.worldTransform());
  QLinearGradient bands(420, 0, 604, 0);
  bands.setStops(grad({{0, hex(0x6E7884)},
                       {0.18, hex(0xF2F4F7)},
                       {0.40, hex(0xAEB8C1)},
                       {0.62, hex(0xF7F9FB)},
                       {0.85, hex(0x9DA6B1)},
                       {1, hex(0x66707C)}}));
  painter.fillRect(collarRect, bands);
  painter.restore();
  Shadow::inner(painter, collar, hex(0xFFFFFF, 0.7), 2 * s, {0, 2 * s});
  Shadow::inner(painter, collar, hex(0x000000, 0.25), 6 * s, {0, -4 * s});

  // The connector shell and its opening.
  const QPainterPath shell = turned(rounded(QRectF(420, 752, 184, 88), 44));
  painter.save();
  painter.setClipPath(shell, Qt::IntersectClip);
  // Here the gradient's two end points are turned instead, which needs no change of transform.
  QLinearGradient metal(turn().map(QPointF(512, 840)), turn().map(QPointF(512, 752)));
  metal.setStops(grad({{0, hex(0xFFFFFF)}, {1, hex(0x9AA4AF)}}));
  painter.fillRect(shell.boundingRect(), metal);
  painter.restore();
  const QPainterPath opening = turned(rounded(QRectF(438, 768, 148, 56), 28));
  painter.fillPath(opening, hex(0x15191E));
  Shadow::inner(painter, opening, hex(0x000000, 0.8), 6 * s, {0, 4 * s});
  // At 64 pixels the tongue's 14 units would be under one pixel high, 0.875.
  if (drawsTongue())
    painter.fillPath(turned(rounded(QRectF(466, 790, 92, 14), 7)), hex(0x56606B));

  // The seam between body and collar, over both.
  painter.fillPath(turned(rounded(QRectF(408, 616, 208, 12), 6)), hex(0xC3CAD2));
  painter.restore();
}

QTransform IconArt::designTransform(int pixels) {
  const qreal s = pixels / 1024.0;
  // For 256 pixels the factor is 0.25, and the tile's top at y = 924 lands on row 256 - 231 = 25.
  return QTransform(s, 0, 0, -s, 0, pixels);
}

QImage IconArt::image(int pixels) {
  QImage out(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
  out.setColorSpace(QColorSpace::SRgb);
  // A new QImage holds uninitialised memory, and the area around the tile is not fully painted.
  out.fill(Qt::transparent);
  QPainter painter(&out);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.setTransform(designTransform(pixels));
  IconArt(pixels / 1024.0).drawIcon(painter);
  return out;
}

} // namespace vantorell
