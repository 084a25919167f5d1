/*
 * Builds one row in the constructor and keeps pointers to its labels. Title and detail share the
 * row's bottom edge although their fonts differ, while the trailing widget is centred in its
 * height.
 */
#include "views/design/PageSectionTitle.h"

#include "views/design/ElidedLabel.h"
#include "views/design/PlainText.h"
#include "views/design/Theme.h"

#include <QHBoxLayout>
#include <QLabel>

namespace vantorell {

PageSectionTitle::PageSectionTitle(const QString &title, const std::optional<QString> &detail, QWidget *trailing,
                                   QWidget *parent)
    : QWidget(parent), m_title(plainLabel(title, TextStyle::headline, this)) {
  auto *row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);
  row->addWidget(m_title, 0, Qt::AlignBottom);
  // An empty detail still makes a label; only an absent one leaves m_detail null, which callers of
  // detailLabel() must allow for.
  if (detail) {
    m_detail = new ElidedLabel(*detail, 1, this);
    m_detail->setFont(Theme::font(TextStyle::callout));
    m_detail->setForegroundRole(QPalette::PlaceholderText);
    Theme::keepSecondary(m_detail);
    m_detail->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    row->addWidget(m_detail, 1, Qt::AlignBottom);
  }
  // Without a detail, this spacer alone pushes the trailing widget to the far end.
  row->addSpacerItem(new QSpacerItem(8, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
  if (trailing)
    row->addWidget(trailing, 0, Qt::AlignVCenter);
}

} // namespace vantorell
