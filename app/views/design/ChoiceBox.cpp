/*
 * Ties a label to its combo box and passes later index changes to AccessibleElement.
 */
#include "views/design/ChoiceBox.h"

#include "views/design/AccessibleElement.h"

#include <QComboBox>
#include <QLabel>

namespace vantorell {

void labelChoice(QLabel *label, QComboBox *box) {
  AccessibleElement::install();
  label->setBuddy(box);
  // A name already set is kept; the access key's ampersand is dropped.
  if (box->accessibleName().isEmpty())
    box->setAccessibleName(label->text().remove(QLatin1Char('&')));
  QObject::connect(box, &QComboBox::currentIndexChanged, box, [box] { AccessibleElement::tellChoice(box); });
}

} // namespace vantorell
