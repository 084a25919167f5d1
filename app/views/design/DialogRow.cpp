/*
 * Builds the row's label and keeps the content pointer as given.
 */
#include "views/design/DialogRow.h"

#include "views/design/PlainText.h"

#include <QLabel>

namespace vantorell {

DialogRow::DialogRow(const QString &label, Qt::Alignment alignment, QWidget *content)
    : label(plainLabel(label)), alignment(alignment), content(content) {
  // The parameter hides the member of the same name, hence this->.
  makeSecondary(this->label);
  this->label->setWordWrap(true);
  this->label->setAlignment(Qt::AlignRight | alignment);
}

} // namespace vantorell
