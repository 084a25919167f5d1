#include "views/design/ShortcutTable.h"

#include "views/design/PlainText.h"
#include "views/design/Theme.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>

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
    : QWidget(parent), rows_(rows), leftCount_(int((rows.size() + 1) / 2)), grid_(new QGridLayout(this)) {
  grid_->setContentsMargins(0, 2, 0, 2);
  grid_->setHorizontalSpacing(32);
  grid_->setVerticalSpacing(8);
  setFont(Theme::font(TextStyle::callout));
  for (int i = 0; i < rows_.size(); ++i) {
    const bool left = i < leftCount_;
    grid_->addWidget(cell(rows_[i], this), left ? i : i - leftCount_, left ? 0 : 1);
  }
  grid_->setColumnStretch(0, 1);
  grid_->setColumnStretch(1, 1);
}

QList<ShortcutTable::Row> ShortcutTable::column(int index) const {
  return index == 0 ? rows_.mid(0, leftCount_) : rows_.mid(leftCount_);
}

} // namespace vantorell
