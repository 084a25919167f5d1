/*
 * Holds the process-wide choice of backup store: shared() gives the installed one or, while none
 * is set, a fallback that only logs each forget.
 */
#include "model/backup/BackupStoreInterface.h"

#include <QLoggingCategory>

namespace vantorell {

Q_LOGGING_CATEGORY(lcBackupStandIn, "vantorell.backup")

namespace {

class LoggingBackupStore final : public BackupStoreInterface {
public:
  void forget(const QString &serial) override {
    qCInfo(lcBackupStandIn, "forget the backup record of %s: no backup store yet", qUtf8Printable(serial));
  }
};

LoggingBackupStore standInStore;
BackupStoreInterface *installedStore = nullptr;

} // namespace

BackupStoreInterface &BackupStoreInterface::shared() { return installedStore ? *installedStore : standInStore; }

// Only the pointer is kept, so the store must outlive its use here; null brings the logging
// fallback back.
void BackupStoreInterface::setShared(BackupStoreInterface *store) { installedStore = store; }

} // namespace vantorell
