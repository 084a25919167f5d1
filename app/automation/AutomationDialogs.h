#pragma once
// The dialogs of a scripted run: every alert, open panel and beep goes to
// the dialogs it was installed over, except the questions before deleting
// for good, which a script cannot answer on screen. Those are never shown:
// each is left for the script as the last alert (Automation::lastAlert) and
// answered as the script expects: items on the phone are deleted ("Delete",
// without the checkbox), files on this computer are not ("Cancel"). Main
// thread only.

#include "model/Dialogs.h"

namespace vantorell::automation {

class AutomationDialogs final : public Dialogs {
public:
  // Passes what it does not answer itself to `shown` (not owned).
  explicit AutomationDialogs(Dialogs &shown) : m_shown(shown) {}

  QCoro::Task<AlertAnswer> alert(Alert alert, QWidget *window) override;
  AlertAnswer runModal(const Alert &alert) override;
  QCoro::Task<QList<QUrl>> openPanel(OpenPanelOptions options, QWidget *window) override;
  void beep() override;

  QCoro::Task<AlertAnswer> confirmDelete(Alert alert, QWidget *window) override;
  AlertAnswer confirmDeleteRightAway(const Alert &alert) override;

private:
  Dialogs &m_shown;
};

} // namespace vantorell::automation
