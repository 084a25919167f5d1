/*
 * Builds a menu action whose text follows the updater's phaseChanged signal, while a click reads
 * the phase afresh, so the effect matches the phase even if the label lags. The action is the
 * context of both connections, which therefore end with it.
 */
#include "update/UpdateCommands.h"

#include "task/Task.h"
#include "update/Updater.h"

#include <QAction>
#include <QPointer>
#include <QTimer>

namespace vantorell {

namespace {

QString updateCommandsTitle(const Updater &updater) {
  return updater.phase().kind == Updater::Phase::Kind::ready ? QStringLiteral("Restart to Update…")
                                                             : QStringLiteral("Check for Updates…");
}

} // namespace

QAction *UpdateCommands::makeAction(QObject *parent) { return makeAction(&Updater::shared(), parent); }

QAction *UpdateCommands::makeAction(Updater *updater, QObject *parent) {
  auto *action = new QAction(updateCommandsTitle(*updater), parent);
  // Without this, Qt on macOS may move an item to another menu place because of its text.
  action->setMenuRole(QAction::NoRole);
  // The action belongs to `parent` and may outlive the updater; the guarded pointer then turns
  // null and a click does nothing.
  QPointer<Updater> target(updater);
  QObject::connect(updater, &Updater::phaseChanged, action, [action, target] {
    if (target)
      action->setText(updateCommandsTitle(*target));
  });
  QObject::connect(action, &QAction::triggered, action, [target] {
    if (!target)
      return;
    if (target->phase().kind == Updater::Phase::Kind::ready)
      // It may ask modally: once the menu that chose it is done.
      QTimer::singleShot(0, target, [target] {
        if (target)
          target->restartToUpdate();
      });
    else
      startDetached(target->check(true), "check for updates");
  });
  return action;
}

} // namespace vantorell
