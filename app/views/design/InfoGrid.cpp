/*
 * Places label-and-value pairs in a grid layout, one row for each addRow() call. The style sets
 * the row spacing and, for a DialogRow without a vertical alignment, the fallback.
 */
#include "views/design/InfoGrid.h"

#include "views/design/DialogRow.h"
#include "views/design/InfoRow.h"
#include "views/design/Theme.h"

#include <QGridLayout>
#include <QLabel>

namespace vantorell {

InfoGrid::InfoGrid(QWidget *parent) : InfoGrid(Style::facts, parent) {}

InfoGrid::InfoGrid(Style style, QWidget *parent) : QWidget(parent), m_style(style), m_grid(new QGridLayout(this)) {
  m_grid->setContentsMargins(0, 0, 0, 0);
  m_grid->setHorizontalSpacing(12);
  m_grid->setVerticalSpacing(style == Style::card ? 12 : 8);
  m_grid->setColumnStretch(1, 1);
  if (style == Style::facts)
    setFont(Theme::font(TextStyle::body));
}

void InfoGrid::addRow(const InfoRow &row) {
  m_grid->addWidget(row.label, m_rows, 0, Qt::AlignRight | Qt::AlignTop);
  // A row without a value still takes up its grid row.
  if (row.value)
    m_grid->addWidget(row.value, m_rows, 1, Qt::AlignTop);
  ++m_rows;
}

void InfoGrid::addRow(const DialogRow &row) {
  // Only the vertical bits count; a horizontal alignment in the row is dropped, so labels stay
  // right-aligned.
  Qt::Alignment vertical = row.alignment & Qt::AlignVertical_Mask;
  if (!vertical)
    vertical = m_style == Style::card ? Qt::AlignVCenter : Qt::AlignTop;
  m_grid->addWidget(row.label, m_rows, 0, Qt::AlignRight | vertical);
  if (row.content)
    m_grid->addWidget(row.content, m_rows, 1, vertical);
  ++m_rows;
}

} // namespace vantorell
