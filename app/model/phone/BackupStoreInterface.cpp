/*
 * Routes shared() to the installed store, or to a static logging object while none is installed.
 */
#include "model/phone/BackupStoreInterface.h"

#include <QLoggingCategory>

namespace vantorell {

Q_LOGGING_CATEGORY(lcBackupStoreStandIn, "vantorell.backups")

namespace {

class LoggingBackupStore final : public BackupStoreInterface {
public:
  void forget(const QString &serial) override {
    qCInfo(lcBackupStoreStandIn, "forget %s: no backup records yet", qUtf8Printable(serial));
  }
};

LoggingBackupStore standInStore;
BackupStoreInterface *installedBackupStore = nullptr;

} // namespace

BackupStoreInterface &BackupStoreInterface::shared() {
  return installedBackupStore ? *installedBackupStore : standInStore;
}

// Stores the bare pointer, so the caller must keep the object alive until another store or nullptr
// is installed.
void BackupStoreInterface::setShared(BackupStoreInterface *store) { installedBackupStore = store; }

} // namespace vantorell
