#include "model/phone/BackupStoreInterface.h"

#include "model/backup/BackupStore.h"

namespace vantorell {

namespace {

// The application's records, in the user defaults.
class StoredBackupRecords final : public BackupStoreInterface {
public:
  void forget(const QString &serial) override { BackupStore::forget(serial); }
};

StoredBackupRecords storedBackupRecords;
BackupStoreInterface *installedBackupStore = nullptr;

} // namespace

BackupStoreInterface &BackupStoreInterface::shared() {
  return installedBackupStore ? *installedBackupStore : storedBackupRecords;
}

void BackupStoreInterface::setShared(BackupStoreInterface *store) { installedBackupStore = store; }

} // namespace vantorell
