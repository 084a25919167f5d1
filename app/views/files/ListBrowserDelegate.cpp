#include "views/files/ListBrowserDelegate.h"

#include "views/design/PlainText.h"
#include "views/design/Theme.h"
#include "views/design/WindowLook.h"
#include "views/files/ListBrowserModel.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QHash>
#include <QHelpEvent>
#include <QPainter>
#include <QStyle>
#include <QToolTip>

#include <algorithm>

namespace vantorell {

void ListBrowserDelegate::initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const {
  QStyledItemDelegate::initStyleOption(option, index);
  option->textElideMode = Qt::ElideMiddle;
  option->decorationSize = QSize(18, 18);
  // The selection is drawn in the active colours while the window looks
  // active.
  if (WindowLook::isActive(option->widget))
    option->state |= QStyle::State_Active;
  // A date in a right-to-left language's words keeps its order on screen.
  if (index.column() == ListBrowserModel::Modified || index.column() == ListBrowserModel::Taken)
    option->text = isolatedForDrawing(option->text);
  if (index.column() != ListBrowserModel::Name) {
    const QColor secondary = Theme::secondaryLabel(option->widget);
    option->palette.setColor(QPalette::Text, secondary);
  }
  // Sizes line up digit under digit.
  if (index.column() == ListBrowserModel::Size)
    option->font = tabularDigits(option->font);
}

QFont ListBrowserDelegate::tabularDigits(const QFont &font) {
  static QHash<QString, QFont> known;
  const QString key = font.key();
  if (const auto found = known.constFind(key); found != known.constEnd())
    return *found;
  const auto even = [](const QFont &candidate) {
    const QFontMetricsF metrics(candidate);
    const qreal zero = metrics.horizontalAdvance(QLatin1Char('0'));
    for (char digit = '1'; digit <= '9'; ++digit)
      if (!qFuzzyCompare(metrics.horizontalAdvance(QLatin1Char(digit)), zero))
        return false;
    return true;
  };
  QFont chosen = font;
  if (!even(font)) {
    // A font with proportional digits: the system's fixed-pitch font, at
    // the same size.
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    if (font.pointSizeF() > 0)
      fixed.setPointSizeF(font.pointSizeF());
    else if (font.pixelSize() > 0)
      fixed.setPixelSize(font.pixelSize());
    if (even(fixed))
      chosen = fixed;
  }
  known.insert(key, chosen);
  return chosen;
}

QSize ListBrowserDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const {
  QSize hint = QStyledItemDelegate::sizeHint(option, index);
  hint.setHeight(24);
  return hint;
}

namespace {

// textRect() of a cell whose option `item` is initialised already.
QRect listCellTextRect(const QStyleOptionViewItem &item, int column) {
  const QStyle *style = item.widget ? item.widget->style() : QApplication::style();
  if (column != ListBrowserModel::Size)
    return style->subElementRect(QStyle::SE_ItemViewItemText, &item, item.widget);
  // The size's room is the whole cell inside the style's margins, less the
  // gap before the next column (the style's rectangle of a right-aligned
  // text is only as wide as the text, so the gap would cut it).
  const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, item.widget) + 1;
  QRect text = item.rect.adjusted(margin, 0, -margin, 0);
  text.setRight(std::max(text.left(), text.right() - ListBrowserDelegate::kSizeTrailingGap));
  return text;
}

} // namespace

QRect ListBrowserDelegate::textRect(const QStyleOptionViewItem &option, const QModelIndex &index) const {
  QStyleOptionViewItem item = option;
  initStyleOption(&item, index);
  return listCellTextRect(item, index.column());
}

QString ListBrowserDelegate::cutText(const QStyleOptionViewItem &option, const QModelIndex &index) const {
  QStyleOptionViewItem item = option;
  initStyleOption(&item, index);
  if (item.text.isEmpty())
    return {};
  int room = listCellTextRect(item, index.column()).width();
  // The style keeps a margin inside the text's rectangle; the size's
  // rectangle is inside its margins already, and its text drawn in it.
  if (index.column() != ListBrowserModel::Size) {
    const QStyle *style = item.widget ? item.widget->style() : QApplication::style();
    room -= 2 * (style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, item.widget) + 1);
  }
  return QFontMetrics(item.font).horizontalAdvance(item.text) > room ? item.text : QString();
}

bool ListBrowserDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                                    const QModelIndex &index) {
  if (!event || event->type() != QEvent::ToolTip || !view)
    return QStyledItemDelegate::helpEvent(event, view, option, index);
  const QString cut = index.isValid() ? cutText(option, index) : QString();
  if (cut.isEmpty())
    QToolTip::hideText();
  else
    QToolTip::showText(event->globalPos(), plainToolTip(cut), view->viewport(), option.rect);
  return true;
}

void ListBrowserDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const {
  if (index.column() != ListBrowserModel::Size)
    return QStyledItemDelegate::paint(painter, option, index);
  // The cell as usual without its text, then the size clear of the next
  // column's.
  QStyleOptionViewItem item = option;
  initStyleOption(&item, index);
  const QString text = item.text;
  const QRect room = listCellTextRect(item, index.column());
  item.text.clear();
  const QStyle *style = item.widget ? item.widget->style() : QApplication::style();
  style->drawControl(QStyle::CE_ItemViewItem, &item, painter, item.widget);
  const QPalette::ColorGroup group = !(item.state & QStyle::State_Enabled) ? QPalette::Disabled
                                     : (item.state & QStyle::State_Active) ? QPalette::Active
                                                                           : QPalette::Inactive;
  painter->save();
  painter->setFont(item.font);
  painter->setPen(
      item.palette.color(group, (item.state & QStyle::State_Selected) ? QPalette::HighlightedText : QPalette::Text));
  painter->drawText(room, int(item.displayAlignment),
                    QFontMetrics(item.font).elidedText(text, item.textElideMode, room.width()));
  painter->restore();
}

void ListBrowserDelegate::updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                                               const QModelIndex &index) const {
  QRect text = textRect(option, index).adjusted(-2, -2, 2, 2);
  text.setRight(option.rect.right());
  editor->setGeometry(text);
}

} // namespace vantorell
