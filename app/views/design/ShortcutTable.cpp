#include "views/design/ShortcutTable.h"

#include "views/design/PlainText.h"
#include "views/design/Theme.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>

#include <algorithm>

namespace vantorell {
namespace {

QWidget *cell(const ShortcutTable::Row &row, QWidget *parent) {
  auto *box = new QWidget(parent);
  auto *line = new QHBoxLayout(box);
  line->setContentsMargins(0, 0, 0, 0);
  line->setSpacing(8);
  line->addWidget(plainLabel(row.first, TextStyle::callout, box));
  line->addSpacerItem(new QSpacerItem(8, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
  QLabel *keys = plainLabel(row.second, TextStyle::callout, box);
  makeSecondary(keys);
  line->addWidget(keys);
  box->setAccessibleName(row.first + QStringLiteral(", ") + row.second);
  return box;
}

} // namespace

ShortcutTable::ShortcutTable(const QList<Row> &rows, QWidget *parent)
    : QWidget(parent), m_rows(rows), m_leftCount(int((rows.size() + 1) / 2)), m_grid(new QGridLayout(this)) {
  m_grid->setContentsMargins(0, 2, 0, 2);
  m_grid->setHorizontalSpacing(32);
  m_grid->setVerticalSpacing(8);
  setFont(Theme::font(TextStyle::callout));
  for (int i = 0; i < m_rows.size(); ++i) {
    const bool left = i < m_leftCount;
    m_grid->addWidget(cell(m_rows[i], this), left ? i : i - m_leftCount, left ? 0 : 1);
  }
  m_grid->setColumnStretch(0, 1);
  m_grid->setColumnStretch(1, 1);
}

int ShortcutTable::naturalWidth() const {
  // A cell: the action, the least flexible space and the keys, with the
  // spacing between.
  int columns[2] = {0, 0};
  for (int i = 0; i < m_rows.size(); ++i) {
    const QLayoutItem *item = m_grid->itemAt(i);
    const QWidget *box = item ? item->widget() : nullptr;
    const QList<QLabel *> texts = box ? box->findChildren<QLabel *>() : QList<QLabel *>{};
    int width = 8 + 8 + 8;
    for (const QLabel *text : texts)
      width += QFontMetrics(text->font()).horizontalAdvance(text->text()) + 1;
    int &column = columns[i < m_leftCount ? 0 : 1];
    column = std::max(column, width);
  }
  const QMargins margins = m_grid->contentsMargins();
  return columns[0] + columns[1] + m_grid->horizontalSpacing() + margins.left() + margins.right();
}

QList<ShortcutTable::Row> ShortcutTable::column(int index) const {
  return index == 0 ? m_rows.mid(0, m_leftCount) : m_rows.mid(m_leftCount);
}

} // namespace vantorell
