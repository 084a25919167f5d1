#pragma once

#include <QString>
#include <Qt>

class QLabel;
class QWidget;

namespace vantorell {

// One labelled row of a dialog's grid: the label in the secondary colour,
// right-aligned in its column, without a least width or a line limit; the
// content stretched to the rest of the row, both at the row's vertical
// alignment. The grid takes ownership of both widgets.
struct DialogRow {
  DialogRow(const QString &label, Qt::Alignment alignment, QWidget *content);

  QLabel *label;
  Qt::Alignment alignment;
  QWidget *content;
};

} // namespace vantorell
