#include "views/design/ChoiceGroup.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QEvent>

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

// A button of a group that takes the focus becomes the group's Tab stop (the
// toolkit's own rule, so that the arrows can move through it): once the focus
// leaves it, the stop goes back to the chosen one.
class TabStopKeeper final : public QObject {
public:
  explicit TabStopKeeper(QButtonGroup *group) : QObject(group), m_group(group) {}

  bool eventFilter(QObject *watched, QEvent *event) override {
    if (event->type() == QEvent::FocusOut)
      keepTabOnChosen(m_group);
    return QObject::eventFilter(watched, event);
  }

private:
  QButtonGroup *m_group;
};

} // namespace

void tabToChosen(QButtonGroup *group) {
  keepTabOnChosen(group);
  auto *keeper = new TabStopKeeper(group);
  for (QAbstractButton *button : group->buttons())
    button->installEventFilter(keeper);
  QObject::connect(group, &QButtonGroup::buttonToggled, group, [group] { keepTabOnChosen(group); });
}

} // namespace vantorell
