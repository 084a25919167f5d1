#include "views/sheets/DialogCardContent.h"

#include "views/design/DialogRow.h"

#include <QGridLayout>
#include <QLabel>

namespace vantorell {

DialogCardContent::DialogCardContent(QWidget *parent) : QWidget(parent), grid_(new QGridLayout(this)) {
  grid_->setContentsMargins(0, 0, 0, 0);
  grid_->setHorizontalSpacing(12);
  grid_->setVerticalSpacing(12);
  grid_->setColumnStretch(1, 1);
}

void DialogCardContent::addRow(const DialogRow &row) {
  Qt::Alignment vertical = row.alignment & Qt::AlignVertical_Mask;
  if (!vertical)
    vertical = Qt::AlignVCenter;
  grid_->addWidget(row.label, rows_, 0, Qt::AlignRight | vertical);
  if (row.content)
    grid_->addWidget(row.content, rows_, 1, vertical);
  ++rows_;
}

} // namespace vantorell
