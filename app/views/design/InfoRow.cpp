/*
 * Builds the widgets of one row and leaves placing them to the grid.
 */
#include "views/design/InfoRow.h"

#include "views/design/PlainText.h"

#include <QLabel>

#include <cmath>

namespace vantorell {

InfoRow::InfoRow(const QString &label, QWidget *value) : label(plainLabel(label)), value(value) {
  // `this->` is required, as the string parameter hides the member of the same name.
  makeSecondary(this->label);
  this->label->setMinimumWidth(labelWidth);
  this->label->setAlignment(Qt::AlignRight | Qt::AlignTop);
}

InfoRow InfoRow::text(const QString &label, const QString &value, const QString &help) {
  QLabel *shown = plainLabel(value.isEmpty() ? QStringLiteral("—") : value);
  shown->setWordWrap(true);
  shown->setTextInteractionFlags(Qt::TextSelectableByMouse);
  shown->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // Two lines at most: the label is cut below the second.
  shown->setMaximumHeight(int(std::ceil(2 * QFontMetricsF(shown->font()).lineSpacing())));
  // Without help the tooltip carries the whole value, so text cut after the second line can still
  // be read.
  shown->setToolTip(plainToolTip(help.isEmpty() ? value : help));
  return InfoRow(label, shown);
}

} // namespace vantorell
