/*
 * Places its items in one centred box of a fixed aspect ratio. fittedHeight() answers the parent's
 * size questions, while contentSize() computes the box that setGeometry() rounds and gives to
 * every item, so several items lie on top of each other.
 */
#include "views/design/FittedBox.h"

#include <QWidget>

#include <cmath>

namespace vantorell {

FittedBox::FittedBox(qreal aspect, qreal maxHeight, qreal inset, QWidget *parent)
    : QLayout(parent), m_aspect(aspect), m_maxHeight(maxHeight), m_inset(inset) {
  setContentsMargins(0, 0, 0, 0);
  setSpacing(0);
}

FittedBox::~FittedBox() {
  // The layout owns its items; takeAt() returns null once the list is empty, which ends the loop.
  while (QLayoutItem *item = takeAt(0))
    delete item;
}

qreal FittedBox::fittedHeight(qreal width) const {
  // With aspect 2, inset 10 and width 220 this is 20 + 200 / 2 = 120, unless maxHeight is less. A
  // width below both insets leaves just the insets.
  return std::min(m_maxHeight, 2 * m_inset + std::max<qreal>(0, width - 2 * m_inset) / aspect());
}

QSizeF FittedBox::contentSize(const QSizeF &bounds) const {
  const qreal innerWidth = bounds.width() - 2 * m_inset;
  const qreal innerHeight = bounds.height() - 2 * m_inset;
  // The tighter side decides. Bounds of 220 by 80 with those values leave 200 by 60, so the box is
  // 120 by 60. Bounds smaller than the insets give an empty box, not a negative one.
  const qreal width = std::max<qreal>(0, std::min(aspect() * innerHeight, innerWidth));
  return {width, width / aspect()};
}

void FittedBox::addItem(QLayoutItem *item) { m_items.append(item); }

QLayoutItem *FittedBox::itemAt(int index) const {
  return index >= 0 && index < m_items.size() ? m_items[index] : nullptr;
}

QLayoutItem *FittedBox::takeAt(int index) {
  return index >= 0 && index < m_items.size() ? m_items.takeAt(index) : nullptr;
}

QSize FittedBox::sizeHint() const { return {int(unsizedWidth), int(std::round(fittedHeight(unsizedWidth)))}; }

// A zero minimum lets the parent shrink the box freely.
QSize FittedBox::minimumSize() const { return {0, 0}; }

int FittedBox::heightForWidth(int width) const { return int(std::round(fittedHeight(width))); }

void FittedBox::setGeometry(const QRect &rect) {
  QLayout::setGeometry(rect);
  const QSizeF size = contentSize(QSizeF(rect.size()));
  const QPointF centre = QRectF(rect).center();
  const QRect placed(int(std::round(centre.x() - size.width() / 2)), int(std::round(centre.y() - size.height() / 2)),
                     int(std::round(size.width())), int(std::round(size.height())));
  for (QLayoutItem *item : m_items)
    item->setGeometry(placed);
}

} // namespace vantorell
