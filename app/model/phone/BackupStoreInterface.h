#pragma once
// What the remembered phones use of the backup records. The shell installs
// the stored records (BackupStore::records()); until then, a stand-in logs
// each call and does nothing; tests install a fake. Main thread only.

#include <QString>

namespace vantorell {

class BackupStoreInterface {
public:
  virtual ~BackupStoreInterface() = default;

  // Removes the backup record of the phone with `serial` (its device id when
  // the serial is empty) and moves the backup center's revision on. Never
  // fails.
  virtual void forget(const QString &serial) = 0;

  static BackupStoreInterface &shared();
  // Installs `store` (not owned); nullptr restores the stand-in.
  static void setShared(BackupStoreInterface *store);
};

} // namespace vantorell
