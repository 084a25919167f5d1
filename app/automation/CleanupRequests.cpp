#include "automation/CleanupRequests.h"

#include "model/backup/BackupCleanup.h"
#include "shell/WindowRegistry.h"
#include "task/Observable.h"

#include <QTimer>

namespace vantorell::automation {

CleanupRequests &CleanupRequests::shared() {
  static CleanupRequests *requests = new CleanupRequests;
  return *requests;
}

CleanupRequests::CleanupRequests() {
  connect(&WindowRegistry::shared(), &WindowRegistry::cleanupEntered, this, [this] { deliverSoon(); });
}

void CleanupRequests::tickAll() {
  m_tickAll = true;
  deliverSoon();
}

void CleanupRequests::trash() {
  m_trash = true;
  deliverSoon();
}

void CleanupRequests::clear() {
  m_tickAll = false;
  m_trash = false;
}

void CleanupRequests::deliverSoon() {
  // Not from inside the command or the sheet's showing: from the event loop,
  // as a click would.
  if (WindowRegistry::shared().cleanup())
    QTimer::singleShot(0, this, [this] { deliver(); });
}

void CleanupRequests::deliver() {
  assertMainThread();
  // Looked up again: the sheet may have gone since.
  BackupCleanup *cleanup = WindowRegistry::shared().cleanup();
  if (!cleanup)
    return;
  if (m_tickAll) {
    m_tickAll = false;
    cleanup->tickAll();
  }
  if (m_trash) {
    m_trash = false;
    cleanup->trash(cleanup->chosen());
  }
}

} // namespace vantorell::automation
