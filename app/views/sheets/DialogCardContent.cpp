/*
 * Places label and content pairs in a two-column grid, with m_rows as the next free grid row.
 */
#include "views/sheets/DialogCardContent.h"

#include "views/design/DialogRow.h"

#include <QGridLayout>
#include <QLabel>

namespace vantorell {

DialogCardContent::DialogCardContent(QWidget *parent) : QWidget(parent), m_grid(new QGridLayout(this)) {
  m_grid->setContentsMargins(0, 0, 0, 0);
  m_grid->setHorizontalSpacing(12);
  m_grid->setVerticalSpacing(12);
  m_grid->setColumnStretch(1, 1);
}

void DialogCardContent::addRow(const DialogRow &row) {
  Qt::Alignment vertical = row.alignment & Qt::AlignVertical_Mask;
  // A row without a vertical flag is centred.
  if (!vertical)
    vertical = Qt::AlignVCenter;
  m_grid->addWidget(row.label, m_rows, 0, Qt::AlignRight | vertical);
  // A row without content still takes up its grid row.
  if (row.content)
    m_grid->addWidget(row.content, m_rows, 1, vertical);
  ++m_rows;
}

} // namespace vantorell
