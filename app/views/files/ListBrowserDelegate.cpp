#include "views/files/ListBrowserDelegate.h"

#include "automation/WindowLook.h"
#include "views/design/Theme.h"
#include "views/files/ListBrowserModel.h"

#include <QApplication>
#include <QStyle>

namespace vantorell {

void ListBrowserDelegate::initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const {
  QStyledItemDelegate::initStyleOption(option, index);
  option->textElideMode = Qt::ElideMiddle;
  option->decorationSize = QSize(18, 18);
  // The selection is drawn in the active colours while the window looks
  // active.
  if (WindowLook::isActive(option->widget))
    option->state |= QStyle::State_Active;
  if (index.column() != ListBrowserModel::Name) {
    const QColor secondary = Theme::secondaryLabel(option->widget);
    option->palette.setColor(QPalette::Text, secondary);
  }
}

QSize ListBrowserDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const {
  QSize hint = QStyledItemDelegate::sizeHint(option, index);
  hint.setHeight(24);
  return hint;
}

QRect ListBrowserDelegate::textRect(const QStyleOptionViewItem &option, const QModelIndex &index) const {
  QStyleOptionViewItem item = option;
  initStyleOption(&item, index);
  const QStyle *style = item.widget ? item.widget->style() : QApplication::style();
  return style->subElementRect(QStyle::SE_ItemViewItemText, &item, item.widget);
}

void ListBrowserDelegate::updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                                               const QModelIndex &index) const {
  QRect text = textRect(option, index).adjusted(-2, -2, 2, 2);
  text.setRight(option.rect.right());
  editor->setGeometry(text);
}

} // namespace vantorell
