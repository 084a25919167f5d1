#pragma once
// The open phone: its device-list id, its device handle, the facts read when
// it was opened and its storages. Held by std::shared_ptr: the phone center
// owns it while the phone is open; the transfer center and open backup sheets
// hold the same object. Freeing the last reference frees the device handle.
// Main thread, except `device`, which any thread may use. The device handle
// is for the models and the bridge: views ask a model for what it reads.

#include "bridge/DeviceDetails.h"
#include "bridge/Storage.h"

#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace vantorell {

class PhoneDevice;

class ConnectedPhone {
public:
  ConnectedPhone(QString id, std::shared_ptr<PhoneDevice> device, DeviceDetails details, std::vector<Storage> storages,
                 std::optional<QString> usbSerial);
  ConnectedPhone(const ConnectedPhone &) = delete;
  ConnectedPhone &operator=(const ConnectedPhone &) = delete;

  // The device-list id the phone was opened with.
  const QString id;
  // The open device handle.
  const std::shared_ptr<PhoneDevice> device;
  // The facts read at opening.
  const DeviceDetails details;
  // The storages, read at opening and again by every storage check.
  std::vector<Storage> storages;
  // The USB serial of the phone's device-list entry, if it had one: a phone
  // that reports no MTP serial is known to the core's jobs by this one.
  const std::optional<QString> usbSerial;

  // The name for people: the user's local name for the phone (looked up by its
  // MTP serial, or its id when that is empty), else its friendly name unless
  // that is "android" in any case, else its model, else "your phone". Read
  // afresh on every call.
  QString name() const;
  // name() as it is shown to people (ShownText::name): for texts only, never
  // for a folder, a file or a setting.
  QString shownName() const;
};

} // namespace vantorell
