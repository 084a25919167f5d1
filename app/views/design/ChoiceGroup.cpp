#include "views/design/ChoiceGroup.h"

#include <QAbstractButton>
#include <QButtonGroup>

namespace vantorell {

namespace {

void keepTabOnChosen(QButtonGroup *group) {
  const QAbstractButton *chosen = group->checkedButton();
  for (QAbstractButton *button : group->buttons()) {
    const bool takesTab = !chosen || button == chosen;
    const Qt::FocusPolicy policy = takesTab ? Qt::FocusPolicy(button->focusPolicy() | Qt::TabFocus)
                                            : Qt::FocusPolicy(button->focusPolicy() & ~Qt::TabFocus);
    if (button->focusPolicy() != policy)
      button->setFocusPolicy(policy);
  }
}

} // namespace

void tabToChosen(QButtonGroup *group) {
  keepTabOnChosen(group);
  QObject::connect(group, &QButtonGroup::buttonToggled, group, [group] { keepTabOnChosen(group); });
}

} // namespace vantorell
