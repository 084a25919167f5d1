#pragma once
// The simulated phone opened without a phone center, as the backup tests
// hand it to the parts under test.

#include "bridge/PhoneDevice.h"
#include "bridge/PhoneManager.h"
#include "model/phone/ConnectedPhone.h"

#include <memory>

namespace vantorell::testing {

// The phone "mock-1" of `manager`, opened, with `serial` as its MTP serial.
inline std::shared_ptr<ConnectedPhone> openedPhone(PhoneManager &manager,
                                                   const QString &serial = QStringLiteral("SN1234")) {
  auto device = manager.open(QStringLiteral("mock-1"));
  DeviceDetails details = device->details();
  details.serial = serial;
  return std::make_shared<ConnectedPhone>(QStringLiteral("mock-1"), device, details, device->storages(), std::nullopt);
}

} // namespace vantorell::testing
