#include "views/design/FittedBox.h"

#include <QWidget>

#include <cmath>

namespace vantorell {

FittedBox::FittedBox(qreal aspect, qreal maxHeight, qreal inset, QWidget *parent)
    : QLayout(parent), aspect_(aspect), maxHeight_(maxHeight), inset_(inset) {
  setContentsMargins(0, 0, 0, 0);
  setSpacing(0);
}

FittedBox::~FittedBox() {
  while (QLayoutItem *item = takeAt(0)) delete item;
}

qreal FittedBox::fittedHeight(qreal width) const {
  return std::min(maxHeight_, 2 * inset_ + std::max<qreal>(0, width - 2 * inset_) / aspect());
}

QSizeF FittedBox::contentSize(const QSizeF &bounds) const {
  const qreal innerWidth = bounds.width() - 2 * inset_;
  const qreal innerHeight = bounds.height() - 2 * inset_;
  const qreal width = std::max<qreal>(0, std::min(aspect() * innerHeight, innerWidth));
  return {width, width / aspect()};
}

void FittedBox::addItem(QLayoutItem *item) { items_.append(item); }

QLayoutItem *FittedBox::itemAt(int index) const { return index >= 0 && index < items_.size() ? items_[index] : nullptr; }

QLayoutItem *FittedBox::takeAt(int index) {
  return index >= 0 && index < items_.size() ? items_.takeAt(index) : nullptr;
}

QSize FittedBox::sizeHint() const {
  return {int(unsizedWidth), int(std::round(fittedHeight(unsizedWidth)))};
}

QSize FittedBox::minimumSize() const { return {0, 0}; }

int FittedBox::heightForWidth(int width) const { return int(std::round(fittedHeight(width))); }

void FittedBox::setGeometry(const QRect &rect) {
  QLayout::setGeometry(rect);
  const QSizeF size = contentSize(QSizeF(rect.size()));
  const QPointF centre = QRectF(rect).center();
  const QRect placed(int(std::round(centre.x() - size.width() / 2)), int(std::round(centre.y() - size.height() / 2)),
                     int(std::round(size.width())), int(std::round(size.height())));
  for (QLayoutItem *item : items_) item->setGeometry(placed);
}

} // namespace vantorell
