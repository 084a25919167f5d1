#pragma once

#include <QColor>
#include <QPainterPath>
#include <QPointF>

class QImage;
class QPainter;

namespace vantorell {

// Soft shadows, which QPainter lacks. The shape is given in the painter's
// coordinates; the blur and the offset are in device pixels, so a shadow
// falls straight down the image however the painter is turned. The work is
// bounded by the shape's device bounds and the painter's clip.
class Shadow {
public:
  Shadow() = delete;

  // The shadow of `shape` alone, without the shape: an alpha mask of the
  // shape at device resolution, blurred by `blur`, tinted with `color` and
  // composited `offset` away.
  static void cast(QPainter &painter, const QPainterPath &shape, const QColor &color, qreal blur, QPointF offset);
  // A highlight or shade inside the edge of `shape`: the blurred shadow of
  // everything outside the shape, moved by `offset` and clipped to the shape,
  // so it shows along the edge that faces away from the offset.
  static void inner(QPainter &painter, const QPainterPath &shape, const QColor &color, qreal blur, QPointF offset);
  // Blurs an 8-bit alpha image in place, as a Gaussian with a standard
  // deviation of half of `blur` (three box passes each way).
  static void blurAlpha(QImage &alpha, qreal blur);
};

} // namespace vantorell
