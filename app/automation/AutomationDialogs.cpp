/*
 * Wraps another set of dialogs: most calls go straight through, while the two questions about
 * deleting store their alert first and then answer without a window.
 */
#include "automation/AutomationDialogs.h"

#include "automation/Automation.h"

namespace vantorell::automation {

QCoro::Task<AlertAnswer> AutomationDialogs::alert(Alert alert, QWidget *window) {
  // The local keeps the task alive in this coroutine's frame until its answer arrives.
  QCoro::Task<AlertAnswer> shown = m_shown.alert(std::move(alert), window);
  co_return co_await shown;
}

AlertAnswer AutomationDialogs::runModal(const Alert &alert) { return m_shown.runModal(alert); }

QCoro::Task<QList<QUrl>> AutomationDialogs::openPanel(OpenPanelOptions options, QWidget *window) {
  QCoro::Task<QList<QUrl>> shown = m_shown.openPanel(std::move(options), window);
  co_return co_await shown;
}

void AutomationDialogs::beep() { m_shown.beep(); }

QCoro::Task<AlertAnswer> AutomationDialogs::confirmDelete(Alert alert, QWidget *) {
  Automation::setLastAlert(alert);
  co_return AlertAnswer{1, false};
}

AlertAnswer AutomationDialogs::confirmDeleteRightAway(const Alert &alert) {
  Automation::setLastAlert(alert);
  // The default answer is the one that deletes nothing.
  return AlertAnswer{};
}

} // namespace vantorell::automation
