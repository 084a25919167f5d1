#include "views/design/PageSectionTitle.h"

#include "views/design/ElidedLabel.h"
#include "views/design/PlainText.h"
#include "views/design/Theme.h"

#include <QHBoxLayout>
#include <QLabel>

namespace vantorell {

PageSectionTitle::PageSectionTitle(const QString &title, const std::optional<QString> &detail, QWidget *trailing,
                                   QWidget *parent)
    : QWidget(parent), title_(plainLabel(title, TextStyle::headline, this)) {
  auto *row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);
  row->addWidget(title_, 0, Qt::AlignBottom);
  if (detail) {
    detail_ = new ElidedLabel(*detail, 1, this);
    detail_->setFont(Theme::font(TextStyle::callout));
    detail_->setForegroundRole(QPalette::PlaceholderText);
    detail_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    row->addWidget(detail_, 1, Qt::AlignBottom);
  }
  row->addSpacerItem(new QSpacerItem(8, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
  if (trailing) row->addWidget(trailing, 0, Qt::AlignVCenter);
}

} // namespace vantorell
