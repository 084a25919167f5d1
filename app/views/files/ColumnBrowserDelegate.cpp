/*
 * Paints one row of a column and places the rename field over it. What a row shows comes from the
 * index's ColumnBrowserRows roles, while the keyboard ring also depends on the view's current
 * index and on a property set on the widget. Painting and the rename field share nameRect, so the
 * field lands where the name is drawn.
 */
#include "views/files/ColumnBrowserDelegate.h"

#include "views/design/FocusRing.h"
#include "views/design/Symbols.h"
#include "views/design/Theme.h"
#include "views/files/ColumnBrowserRows.h"

#include <QAbstractItemView>
#include <QPainter>
#include <QPainterPath>
#include <QPen>

namespace vantorell {

namespace {

const DynamicColor &columnFolderBrass() {
  static const DynamicColor brass = Theme::dynamic(QColor(217, 154, 0), QColor(242, 185, 38));
  return brass;
}

constexpr int kColumnChevronSide = 10;

} // namespace

QSize ColumnBrowserDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const {
  // An option without a width falls back to 220. The height is the same for each row, which the
  // list's uniform item sizes rely on.
  return QSize(option.rect.width() > 0 ? option.rect.width() : 220, kRowHeight);
}

// In a row 220 wide starting at 0, right() is 219, so a file's name spans 32 to 211 and a folder's
// 32 to 197, leaving room for the chevron. In a row too narrow for that, the right edge is held at
// the left one, so the width never drops below one pixel.
QRect ColumnBrowserDelegate::nameRect(const QRect &rect, bool folder) {
  const int left = rect.left() + kInset + kIconWidth + kSpacing;
  const int right = rect.right() - kInset - (folder ? kColumnChevronSide + kChevronGap : 0);
  return QRect(QPoint(left, rect.top()), QPoint(std::max(left, right), rect.bottom()));
}

void ColumnBrowserDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                  const QModelIndex &index) const {
  const QWidget *widget = option.widget;
  const bool folder = index.data(ColumnBrowserRows::IsFolderRole).toBool();
  const bool highlighted = index.data(ColumnBrowserRows::HighlightedRole).toBool();
  const bool last = index.data(ColumnBrowserRows::LastColumnRole).toBool();
  const QRect rect = option.rect;

  painter->save();
  if (highlighted)
    painter->fillRect(rect, last ? Theme::accent(widget) : Theme::chipHover().resolve(widget));

  // With a height of 24 the 18 pixel box starts 3 below the top; the glyph is drawn 1 pixel inside
  // it.
  const QRectF icon(rect.left() + kInset, rect.top() + (rect.height() - kIconWidth) / 2.0, kIconWidth, kIconWidth);
  const QString glyph = index.data(ColumnBrowserRows::SymbolRole).toString();
  Symbols::paint(*painter, glyph, icon.adjusted(1, 1, -1, -1),
                 folder ? columnFolderBrass().resolve(widget) : Theme::secondaryLabel(widget));

  const QColor text = highlighted && last ? QColor(Qt::white) : Theme::label(widget);
  painter->setPen(text);
  painter->setFont(option.font);
  const QRect name = nameRect(rect, folder);
  const QString shown =
      option.fontMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideMiddle, name.width());
  painter->drawText(name, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);

  // The chosen row of the column the keys act in, while the view has the
  // focus: a ring inside the row, white over the accent. Of several chosen
  // rows (all selected) the current one.
  const auto *view = qobject_cast<const QAbstractItemView *>(widget);
  // Without an item view or a valid current index, a highlighted row counts as current, so the
  // ring is not lost.
  const bool current = !view || !view->currentIndex().isValid() || view->currentIndex() == index;
  if (highlighted && current && widget && widget->property(kKeyFocusProperty).toBool()) {
    const QRectF ring = QRectF(rect).adjusted(2, 2, -2, -2);
    QPainterPath shape;
    shape.addRoundedRect(ring, 4, 4);
    if (last) {
      painter->setRenderHint(QPainter::Antialiasing);
      painter->setPen(QPen(QColor(Qt::white), FocusRing::width));
      painter->setBrush(Qt::NoBrush);
      painter->drawPath(shape);
    } else {
      FocusRing::paint(*painter, shape, widget);
    }
  }

  if (folder) {
    const QRectF chevron(rect.right() - kInset - kColumnChevronSide,
                         rect.top() + (rect.height() - kColumnChevronSide) / 2.0, kColumnChevronSide,
                         kColumnChevronSide);
    Symbols::paint(*painter, QStringLiteral("chevron.right"), chevron, Theme::secondaryLabel(widget));
  }
  // Undoes the pen, font, brush and antialiasing set above, so they don't carry over into the next
  // row.
  painter->restore();
}

void ColumnBrowserDelegate::updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                                                 const QModelIndex &index) const {
  const QRect name = nameRect(option.rect, index.data(ColumnBrowserRows::IsFolderRole).toBool());
  // A field taller than the row grows downwards over the next one, hence the raise.
  const int height = std::max(option.rect.height(), editor->sizeHint().height());
  editor->setGeometry(name.left() - 2, option.rect.top(), name.width() + 4, height);
  editor->raise();
}

} // namespace vantorell
