#pragma once
// How the list view's cells look: every column but the name in the secondary
// label colour, the size right-aligned, names cut in the middle; and where
// the rename field of a name cell lies (over the name's text, grown by 2
// points on every side).

#include <QStyledItemDelegate>

namespace vantorell {

class ListBrowserDelegate final : public QStyledItemDelegate {
  Q_OBJECT
public:
  using QStyledItemDelegate::QStyledItemDelegate;

  void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                            const QModelIndex &index) const override;
  QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
  void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

  // The room between a right-aligned size and the next column's text.
  static constexpr int kSizeTrailingGap = 10;

  // `font` when its digits all have one width, else a fixed-pitch font of
  // its size whose digits do.
  static QFont tabularDigits(const QFont &font);

  // The rectangle of a cell's text (the size's ends kSizeTrailingGap before
  // the cell's edge).
  QRect textRect(const QStyleOptionViewItem &option, const QModelIndex &index) const;

  // The whole text of a cell too narrow to show it, else empty.
  QString cutText(const QStyleOptionViewItem &option, const QModelIndex &index) const;
  // A cell's tooltip is what it can't show: its whole text while it is cut,
  // else none.
  bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                 const QModelIndex &index) override;

protected:
  void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override;
};

} // namespace vantorell
