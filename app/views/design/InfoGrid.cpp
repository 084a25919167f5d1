#include "views/design/InfoGrid.h"

#include "views/design/DialogRow.h"
#include "views/design/InfoRow.h"
#include "views/design/Theme.h"

#include <QGridLayout>
#include <QLabel>

namespace vantorell {

InfoGrid::InfoGrid(QWidget *parent) : QWidget(parent), m_grid(new QGridLayout(this)) {
  m_grid->setContentsMargins(0, 0, 0, 0);
  m_grid->setHorizontalSpacing(12);
  m_grid->setVerticalSpacing(8);
  m_grid->setColumnStretch(1, 1);
  setFont(Theme::font(TextStyle::body));
}

void InfoGrid::addRow(const InfoRow &row) {
  m_grid->addWidget(row.label, m_rows, 0, Qt::AlignRight | Qt::AlignTop);
  if (row.value)
    m_grid->addWidget(row.value, m_rows, 1, Qt::AlignTop);
  ++m_rows;
}

void InfoGrid::addRow(const DialogRow &row) {
  const Qt::Alignment vertical = row.alignment & Qt::AlignVertical_Mask;
  m_grid->addWidget(row.label, m_rows, 0, Qt::AlignRight | (vertical ? vertical : Qt::AlignTop));
  if (row.content)
    m_grid->addWidget(row.content, m_rows, 1, vertical ? vertical : Qt::AlignTop);
  ++m_rows;
}

} // namespace vantorell
