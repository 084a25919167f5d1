/*
 * Paints a still grid of rounded squares. Each paint works the layout out again from the widget's
 * width and the model's tile size, and no geometry is kept between paints, so a repaint is enough
 * to follow a new tile size.
 */
#include "views/browser/SkeletonGrid.h"

#include "model/browser/BrowserModel.h"
#include "views/design/Theme.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace vantorell {

namespace {
constexpr int kSkeletonMargin = 16;
constexpr int kSkeletonColumnGap = 16;
constexpr int kSkeletonRowGap = 28;
constexpr qreal kSkeletonRadius = 10;
} // namespace

SkeletonGrid::SkeletonGrid(BrowserModel *model, QWidget *parent) : QWidget(parent), m_model(model) {
  setAccessibleName(QStringLiteral("Reading the folder"));
  if (m_model)
    connect(m_model, &BrowserModel::tileSizeChanged, this, qOverload<>(&QWidget::update));
}

int SkeletonGrid::squareSize() const { return m_model ? std::max(1, int(std::lround(m_model->tileSize()))) : 112; }

int SkeletonGrid::columnsFor(int width, int size) {
  // Each column is counted with a gap after it, the last one too: at width 600 and size 112, (600
  // - 32) / 128 gives 4. A width too small for one square still gives one column.
  return std::max(1, (width - 2 * kSkeletonMargin) / (size + kSkeletonColumnGap));
}

QRect SkeletonGrid::squareRect(int row, int column) const {
  const int size = squareSize();
  return QRect(kSkeletonMargin + column * (size + kSkeletonColumnGap), kSkeletonMargin + row * (size + kSkeletonRowGap),
               size, size);
}

QSize SkeletonGrid::sizeHint() const {
  const int size = squareSize();
  // One column wide and all rows high: with squares of 112 that is 144 by 32 + 336 + 56 = 424.
  return QSize(2 * kSkeletonMargin + size, 2 * kSkeletonMargin + rows * size + (rows - 1) * kSkeletonRowGap);
}

void SkeletonGrid::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(Theme::inset().resolve(this));
  const int count = columns();
  for (int row = 0; row < rows; ++row)
    for (int column = 0; column < count; ++column)
      painter.drawRoundedRect(QRectF(squareRect(row, column)), kSkeletonRadius, kSkeletonRadius);
}

} // namespace vantorell
