#include "views/design/Shadow.h"

#include <QImage>
#include <QPainter>

#include <array>
#include <cmath>
#include <optional>
#include <vector>

namespace vantorell {
namespace {

// How far a blur reaches beyond the shape, in device pixels.
int reach(qreal blur) { return int(std::ceil(std::max<qreal>(blur, 0) * 1.5)) + 2; }

// The box widths of three passes that together approximate a Gaussian of
// standard deviation `sigma`.
std::array<int, 3> boxes(qreal sigma) {
  const qreal ideal = std::sqrt(12 * sigma * sigma / 3 + 1);
  int lower = int(std::floor(ideal));
  if (lower % 2 == 0)
    --lower;
  const int upper = lower + 2;
  const qreal m = std::round((12 * sigma * sigma - 3 * lower * lower - 12 * lower - 9) / (-4.0 * lower - 4));
  std::array<int, 3> out{};
  for (int i = 0; i < 3; ++i)
    out[size_t(i)] = i < m ? lower : upper;
  return out;
}

// One box pass of radius `r` over `count` values `stride` apart.
void boxPass(uchar *data, int count, int stride, int r, std::vector<int> &line) {
  if (r <= 0 || count <= 0)
    return;
  line.resize(size_t(count));
  for (int i = 0; i < count; ++i)
    line[size_t(i)] = data[i * stride];
  const int width = 2 * r + 1;
  int sum = 0;
  // Values beyond the ends count as 0: the masks are clear at their borders.
  for (int i = -r; i <= r; ++i)
    sum += (i >= 0 && i < count) ? line[size_t(i)] : 0;
  for (int i = 0; i < count; ++i) {
    data[i * stride] = uchar((sum + width / 2) / width);
    const int leaving = i - r;
    const int entering = i + r + 1;
    if (leaving >= 0)
      sum -= line[size_t(leaving)];
    if (entering < count)
      sum += line[size_t(entering)];
  }
}

QImage tinted(const QImage &alpha, const QColor &color) {
  QImage out(alpha.size(), QImage::Format_ARGB32_Premultiplied);
  const QRgb rgb = color.rgb();
  const int colorAlpha = color.alpha();
  for (int y = 0; y < alpha.height(); ++y) {
    const uchar *in = alpha.constScanLine(y);
    auto *row = reinterpret_cast<QRgb *>(out.scanLine(y));
    for (int x = 0; x < alpha.width(); ++x) {
      const int a = (in[x] * colorAlpha + 127) / 255;
      row[x] = qPremultiply(qRgba(qRed(rgb), qGreen(rgb), qBlue(rgb), a));
    }
  }
  return out;
}

// The device pixels the clip leaves, or none when the painter has no clip.
std::optional<QRect> clipArea(const QPainter &painter) {
  if (!painter.hasClipping())
    return std::nullopt;
  return painter.deviceTransform().mapRect(painter.clipBoundingRect()).toAlignedRect().adjusted(-1, -1, 1, 1);
}

// The transform from the painter's world to device pixels: the device's
// own scale and, for a widget, its offset in the backing store or grab.
std::optional<QTransform> worldToDevice(const QPainter &painter) {
  bool invertible = false;
  const QTransform inverse = painter.worldTransform().inverted(&invertible);
  if (!invertible)
    return std::nullopt;
  return inverse * painter.deviceTransform();
}

// Draws a device-pixel image with its top-left at `origin` in device pixels.
void drawAtDevice(QPainter &painter, const QPoint &origin, const QImage &image) {
  const std::optional<QTransform> toDevice = worldToDevice(painter);
  if (!toDevice)
    return;
  bool invertible = false;
  const QTransform fromDevice = toDevice->inverted(&invertible);
  if (!invertible)
    return;
  painter.save();
  painter.setWorldTransform(fromDevice);
  painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
  painter.drawImage(origin, image);
  painter.restore();
}

} // namespace

void Shadow::blurAlpha(QImage &alpha, qreal blur) {
  if (blur <= 0 || alpha.isNull())
    return;
  const qreal sigma = blur / 2;
  std::vector<int> line;
  for (int box : boxes(sigma)) {
    const int r = (box - 1) / 2;
    for (int y = 0; y < alpha.height(); ++y)
      boxPass(alpha.scanLine(y), alpha.width(), 1, r, line);
    for (int x = 0; x < alpha.width(); ++x)
      boxPass(alpha.scanLine(0) + x, alpha.height(), int(alpha.bytesPerLine()), r, line);
  }
}

void Shadow::cast(QPainter &painter, const QPainterPath &shape, const QColor &color, qreal blur, QPointF offset) {
  if (!painter.device() || color.alpha() == 0 || shape.isEmpty())
    return;
  const QPainterPath devicePath = painter.deviceTransform().map(shape).translated(offset);
  const int margin = reach(blur);
  const QRect bounds = devicePath.boundingRect().toAlignedRect().adjusted(-margin, -margin, margin, margin);
  const std::optional<QRect> clip = clipArea(painter);
  const QRect area = clip ? bounds & *clip : bounds;
  if (area.isEmpty())
    return;

  // The mask covers the whole blurred extent, so the blur sees the shape's
  // real surroundings; only the visible part is tinted and drawn.
  QImage mask(bounds.size(), QImage::Format_Alpha8);
  mask.fill(0);
  {
    QPainter maskPainter(&mask);
    maskPainter.setRenderHint(QPainter::Antialiasing);
    maskPainter.translate(-bounds.topLeft());
    maskPainter.fillPath(devicePath, Qt::black);
  }
  blurAlpha(mask, blur);
  drawAtDevice(painter, area.topLeft(), tinted(mask.copy(area.translated(-bounds.topLeft())), color));
}

void Shadow::inner(QPainter &painter, const QPainterPath &shape, const QColor &color, qreal blur, QPointF offset) {
  if (!painter.device() || color.alpha() == 0 || shape.isEmpty())
    return;
  const QPainterPath devicePath = painter.deviceTransform().map(shape);
  // Twice the reach: the blur takes the image's surroundings as clear, and
  // that must not lighten the ring where it meets the shape.
  const int margin = 2 * reach(blur) + int(std::ceil(std::abs(offset.x()) + std::abs(offset.y())));
  const QRect bounds = devicePath.boundingRect().toAlignedRect().adjusted(-margin, -margin, margin, margin);
  if (const std::optional<QRect> clip = clipArea(painter); clip && (bounds & *clip).isEmpty())
    return;

  // Everything but the shape, moved by the offset.
  QImage mask(bounds.size(), QImage::Format_Alpha8);
  mask.fill(255);
  {
    QPainter maskPainter(&mask);
    maskPainter.setRenderHint(QPainter::Antialiasing);
    maskPainter.setCompositionMode(QPainter::CompositionMode_Clear);
    maskPainter.translate(-bounds.topLeft());
    maskPainter.fillPath(devicePath.translated(offset), Qt::black);
  }
  blurAlpha(mask, blur);

  painter.save();
  painter.setClipPath(shape, painter.hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
  drawAtDevice(painter, bounds.topLeft(), tinted(mask, color));
  painter.restore();
}

} // namespace vantorell
