#pragma once

#include <QLayout>
#include <QList>

namespace vantorell {

// A layout that gives its content the largest box of a fixed aspect ratio
// (width ÷ height) inside its bounds less `inset` on every side, centred.
// Its own height follows its width: 2 × inset plus the inner width ÷ aspect,
// at most `maxHeight`; without a width it asks for 280 points. Aspects of
// 0.01 and below count as 0.01.
class FittedBox : public QLayout {
  Q_OBJECT

public:
  static constexpr qreal unsizedWidth = 280;

  FittedBox(qreal aspect, qreal maxHeight, qreal inset, QWidget *parent = nullptr);
  ~FittedBox() override;

  // The box's height for `width`, unrounded.
  qreal fittedHeight(qreal width) const;
  // The content's size in `bounds`, unrounded.
  QSizeF contentSize(const QSizeF &bounds) const;

  void addItem(QLayoutItem *item) override;
  QLayoutItem *itemAt(int index) const override;
  QLayoutItem *takeAt(int index) override;
  int count() const override { return int(m_items.size()); }
  QSize sizeHint() const override;
  QSize minimumSize() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
  void setGeometry(const QRect &rect) override;

private:
  qreal aspect() const { return std::max(m_aspect, 0.01); }

  qreal m_aspect;
  qreal m_maxHeight;
  qreal m_inset;
  QList<QLayoutItem *> m_items;
};

} // namespace vantorell
