/*
 * Stores what was read at opening and derives the name on each call from the first source that has
 * one, ending in a fixed text.
 */
#include "model/phone/ConnectedPhone.h"

#include "model/phone/PhoneRecords.h"
#include "model/text/ShownText.h"

namespace vantorell {

ConnectedPhone::ConnectedPhone(QString id, std::shared_ptr<PhoneDevice> device, DeviceDetails details,
                               std::vector<Storage> storages, std::optional<QString> usbSerial)
    : id(std::move(id)), device(std::move(device)), details(std::move(details)), storages(std::move(storages)),
      usbSerial(std::move(usbSerial)) {}

QString ConnectedPhone::name() const {
  const QString key = details.serial.isEmpty() ? id : details.serial;
  if (std::optional<QString> local = PhoneRecords::localName(key))
    return *local;
  // The whole name is compared, ignoring case: "ANDROID" falls through to the model, while
  // "Android two" is kept.
  if (details.friendlyName && !details.friendlyName->isEmpty() &&
      details.friendlyName->toLower() != QStringLiteral("android"))
    return *details.friendlyName;
  if (!details.model.isEmpty())
    return details.model;
  return QStringLiteral("your phone");
}

QString ConnectedPhone::shownName() const { return ShownText::name(name()); }

} // namespace vantorell
