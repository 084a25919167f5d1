#pragma once
// How a row of the column view looks: the kind glyph (brass for folders), the
// name cut in the middle, a chevron after folders; highlighted rows in the
// accent colour with white text in the last column and in the chip hover
// colour elsewhere. A rename field lies over the name, as tall as it needs.

#include <QStyledItemDelegate>

namespace vantorell {

class ColumnBrowserDelegate final : public QStyledItemDelegate {
  Q_OBJECT
public:
  static constexpr int kRowHeight = 24;
  static constexpr int kInset = 8;
  static constexpr int kSpacing = 6;
  static constexpr int kIconWidth = 18;
  static constexpr int kChevronGap = 4;
  // Set (true) on the column whose chosen row shows the keyboard's focus.
  static constexpr char kKeyFocusProperty[] = "columnKeyFocus";

  using QStyledItemDelegate::QStyledItemDelegate;

  void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
  QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
  void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                            const QModelIndex &index) const override;

  // Where the name lies in a row of `rect`.
  static QRect nameRect(const QRect &rect, bool folder);
};

} // namespace vantorell
