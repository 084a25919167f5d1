#pragma once
// Where the parts of one tile of the icon view sit, in the view's own
// coordinates (y grows downward). A tile of size t measures (t + 8) by
// (t + 44): the picture box is t square, 4 in from the top and the sides; the
// name sits under it; the small round "Copy to Computer" button sits in the box's
// top-right corner inside a larger hit area.

#include <QRectF>
#include <QSizeF>

namespace vantorell {

class TileGeometry {
public:
  TileGeometry() = delete;

  // The item around a tile of size `t`.
  static QSizeF itemSize(qreal t) { return {t + 8, t + 44}; }
  // The picture box of the tile at `item`.
  static QRectF box(const QRectF &item, qreal t) { return {item.x() + 4, item.y() + 4, t, t}; }
  // The name under the box: the rest of the item, 6 below the box.
  static QRectF label(const QRectF &item, qreal t) {
    return {item.x(), item.y() + t + 10, item.width(), item.height() - t - 10};
  }
  // The rename field: 22 high across the top of the label area, 2 in from
  // each side.
  static QRectF editor(const QRectF &item, qreal t) {
    const QRectF area = label(item, t);
    return {area.x() + 2, area.y(), area.width() - 4, 22};
  }
  // The square that takes presses for the copy button: the box's top-right
  // corner, half the box wide but at most 44.
  static qreal copySide(qreal boxWidth) { return boxWidth * 0.5 < 44 ? boxWidth * 0.5 : 44; }
  static QRectF copyArea(const QRectF &box) {
    const qreal side = copySide(box.width());
    return {box.right() - side, box.y(), side, side};
  }
  // The 26-point round button inside the copy area, 4 from its top and right.
  static QRectF copyButton(const QRectF &area) { return {area.right() - 30, area.y() + 4, 26, 26}; }
  // Badges: "New" at the box's top-left corner, the video mark at its
  // bottom-left, each 8 in.
  static QRectF newBadge(const QRectF &box, const QSizeF &badge) { return {QPointF(box.x() + 8, box.y() + 8), badge}; }
  static QRectF videoBadge(const QRectF &box, const QSizeF &badge) {
    return {QPointF(box.x() + 8, box.bottom() - 8 - badge.height()), badge};
  }
  // A folder's item count: 16 high, 6 above the box's bottom.
  static QRectF count(const QRectF &box) { return {box.x(), box.bottom() - 22, box.width(), 16}; }
};

} // namespace vantorell
