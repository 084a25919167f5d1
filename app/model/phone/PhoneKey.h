#pragma once
// The two keys of a phone.
//
// The phone key names a phone in the backup manifest, the import history and
// a backup record: manufacturer, model and serial joined by "|". It is formed
// as the core forms it, so that a phone finds its own backups: the serial is
// the phone's MTP serial, or, when the phone reports none, the USB serial of
// its device-list entry.
//
// The store key files a phone's backup record, its snooze and its Copy to
// Computer choice: its MTP serial, or its device-list id when that is empty.

#include <QString>

#include <optional>

namespace vantorell {

class ConnectedPhone;

QString phoneKey(const QString &manufacturer, const QString &model, const QString &serial,
                 const std::optional<QString> &usbSerial);
QString phoneKey(const ConnectedPhone &phone);

QString storeKey(const ConnectedPhone &phone);

// Whether the phone told its MTP serial when it was opened. Without it both
// keys are fallbacks (the USB serial, the device-list id, or nothing) that
// may name the phone otherwise than its backups and records do.
bool serialKnown(const ConnectedPhone &phone);

} // namespace vantorell
