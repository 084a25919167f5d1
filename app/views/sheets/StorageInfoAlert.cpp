/*
 * Turns a storage and the open phone into an informational text and runs it as a modal alert. The
 * text is built by a static method apart from the showing, so it can be made for a given phone
 * without opening anything. The phone is asked for at each show, so the alert follows whichever
 * phone is open then.
 */
#include "views/sheets/StorageInfoAlert.h"
#include "model/text/ShownText.h"

#include "bridge/Storage.h"
#include "model/Dialogs.h"
#include "model/phone/ConnectedPhone.h"
#include "model/phone/PhoneCenter.h"
#include "model/text/Formatting.h"

namespace vantorell {

StorageInfoAlert::StorageInfoAlert() : StorageInfoAlert(PhoneCenter::shared()) {}

StorageInfoAlert::StorageInfoAlert(PhoneCenter &center) : m_center(&center) {}

void StorageInfoAlert::install() {
  // Lives for the whole run, as the services installed beside it.
  StorageInfoAlertInterface::setShared(new StorageInfoAlert);
}

Alert StorageInfoAlert::alertFor(const Storage &storage, const ConnectedPhone *phone) {
  Alert alert;
  alert.style = Alert::Style::informational;
  alert.message = ShownText::storageName(storage);
  QString text = storageSpaceText(storage.free, storage.capacity) + QLatin1Char('\n');
  text += storage.readOnly ? QStringLiteral("Read-only") : QStringLiteral("Read and write");
  text += QStringLiteral(" · ");
  text += storage.removable ? QStringLiteral("Removable") : QStringLiteral("Built in");
  text += QStringLiteral("\nPhone: ");
  // A null phone is allowed: both labels stay and their values are left out.
  if (phone)
    text += phone->shownName();
  text += QStringLiteral(" · Serial ");
  if (phone)
    text += phone->details.serial.isEmpty() ? phone->id : phone->details.serial;
  alert.informativeText = text;
  // No buttons of its own: the alert shows its one default button, OK.
  return alert;
}

void StorageInfoAlert::show(const Storage &storage) {
  // The shared pointer held here keeps the phone alive while the raw pointer is in use.
  const std::shared_ptr<ConnectedPhone> phone = m_center->phone();
  Dialogs::shared().runModal(alertFor(storage, phone.get()));
}

} // namespace vantorell
