#pragma once
// The alert about one storage of the open phone: its name, then its free
// space and size, whether it can be written and removed, and the phone it
// belongs to with its serial (the device id when the phone reports no
// serial). Runs modally through Dialogs with its one default button.

#include "model/Alert.h"
#include "model/StorageInfoAlertInterface.h"

#include <memory>

namespace vantorell {

class ConnectedPhone;
class PhoneCenter;

class StorageInfoAlert final : public StorageInfoAlertInterface {
public:
  // Over the application's phone center.
  StorageInfoAlert();
  explicit StorageInfoAlert(PhoneCenter &center);

  // Makes the browser model and the sidebar show this alert.
  static void install();

  void show(const Storage &storage) override;

  // The alert for `storage` of `phone` (none: no phone open).
  static Alert alertFor(const Storage &storage, const ConnectedPhone *phone);

private:
  PhoneCenter *m_center;
};

} // namespace vantorell
