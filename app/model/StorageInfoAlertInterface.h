#pragma once
// What the browser model uses of the storage information alert. Until the
// sheets are installed, a stand-in logs each call. Main thread only.

namespace vantorell {

struct Storage;

class StorageInfoAlertInterface {
public:
  virtual ~StorageInfoAlertInterface() = default;

  // Runs an application-modal alert describing `storage` of the open phone
  // and returns when the user closes it.
  virtual void show(const Storage &storage) = 0;

  static StorageInfoAlertInterface &shared();
  // Installs `alert` (not owned); nullptr restores the stand-in.
  static void setShared(StorageInfoAlertInterface *alert);
};

} // namespace vantorell
