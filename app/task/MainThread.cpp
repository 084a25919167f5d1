/*
 * Posts the resumption as a queued call to the application object, so it runs on that object's
 * thread, whichever thread asked.
 */
#include "task/MainThread.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QMetaObject>

namespace vantorell {

Q_DECLARE_LOGGING_CATEGORY(lcTask)

void resumeOnMainThread(std::coroutine_handle<> handle) {
  QCoreApplication *app = QCoreApplication::instance();
  if (app == nullptr) {
    qCWarning(lcTask, "no application object: a task cannot resume");
    return;
  }
  QMetaObject::invokeMethod(
      app, [handle] { handle.resume(); }, Qt::QueuedConnection);
}

} // namespace vantorell
