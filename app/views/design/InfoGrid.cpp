#include "views/design/InfoGrid.h"

#include "views/design/DialogRow.h"
#include "views/design/InfoRow.h"
#include "views/design/Theme.h"

#include <QGridLayout>
#include <QLabel>

namespace vantorell {

InfoGrid::InfoGrid(QWidget *parent) : QWidget(parent), grid_(new QGridLayout(this)) {
  grid_->setContentsMargins(0, 0, 0, 0);
  grid_->setHorizontalSpacing(12);
  grid_->setVerticalSpacing(8);
  grid_->setColumnStretch(1, 1);
  setFont(Theme::font(TextStyle::body));
}

void InfoGrid::addRow(const InfoRow &row) {
  grid_->addWidget(row.label, rows_, 0, Qt::AlignRight | Qt::AlignTop);
  if (row.value) grid_->addWidget(row.value, rows_, 1, Qt::AlignTop);
  ++rows_;
}

void InfoGrid::addRow(const DialogRow &row) {
  const Qt::Alignment vertical = row.alignment & Qt::AlignVertical_Mask;
  grid_->addWidget(row.label, rows_, 0, Qt::AlignRight | (vertical ? vertical : Qt::AlignTop));
  if (row.content) grid_->addWidget(row.content, rows_, 1, vertical ? vertical : Qt::AlignTop);
  ++rows_;
}

} // namespace vantorell
