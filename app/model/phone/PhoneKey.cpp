/*
 * Builds both keys from the same reported serial but with different fallbacks: phoneKey puts the
 * USB serial in its place, storeKey the device-list id.
 */
#include "model/phone/PhoneKey.h"

#include "model/phone/ConnectedPhone.h"

namespace vantorell {

QString phoneKey(const QString &manufacturer, const QString &model, const QString &serial,
                 const std::optional<QString> &usbSerial) {
  // An empty serial without a USB serial stays empty, so "Acme", "X1" gives "Acme|X1|".
  const QString &used = serial.isEmpty() && usbSerial ? *usbSerial : serial;
  return manufacturer + QLatin1Char('|') + model + QLatin1Char('|') + used;
}

QString phoneKey(const ConnectedPhone &phone) {
  return phoneKey(phone.details.manufacturer, phone.details.model, phone.details.serial, phone.usbSerial);
}

QString storeKey(const ConnectedPhone &phone) {
  return phone.details.serial.isEmpty() ? phone.id : phone.details.serial;
}

bool serialKnown(const ConnectedPhone &phone) { return !phone.details.serial.isEmpty(); }

} // namespace vantorell
