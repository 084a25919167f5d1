#pragma once
// The remembered phones: every phone the application has opened, with the
// name the user gave it, kept in the user default "phones.v1" as the JSON
// array of the records. Main thread only; nothing is kept between calls.
//
// A stored value that does not decode reads as no phones, and is set aside
// under a dated key ("phones.v1.unreadable-20240501-120000") before anything
// is saved over it.

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace vantorell {

class PhoneRecords {
public:
  // One remembered phone, identified by its serial.
  struct Record {
    QString serial; // the MTP serial, or the device-list id when that is empty
    QString name;   // the phone's own name when last opened
    QString key;    // the phone key (model/phone/PhoneKey.h)
    QDateTime lastConnected;
    std::optional<QString> localName; // the name the user gave it
    const QString &id() const { return serial; }
    friend bool operator==(const Record &, const Record &) = default;
  };

  // What remember() reads of a phone just opened: its device-list id and its
  // device details.
  struct Opened {
    QString id;
    QString manufacturer;
    QString model;
    QString serial;
    std::optional<QString> friendlyName;
    // The USB serial of its device-list entry: the phone key's serial when
    // the phone reports no MTP serial.
    std::optional<QString> usbSerial = std::nullopt;
  };

  static inline const QString kDefaultsKey = QStringLiteral("phones.v1");

  // The records, most recently connected first (equal times keep their
  // stored order); empty when nothing is stored or it does not decode.
  static QList<Record> all();
  // Stores `records` in the order given.
  static void save(const QList<Record> &records);
  // The first record's local name for `serial`, absent when none or empty.
  static std::optional<QString> localName(const QString &serial);
  // Adds or updates the record of a phone just opened, keeping its local name.
  static void remember(const Opened &phone);
  // Sets or (with nothing) clears the local name of the first record with
  // `serial`; an unknown serial changes nothing.
  static void setLocalName(const QString &serial, const std::optional<QString> &name);
  // Removes the first record with `serial`, its import history and its
  // backup record; an unknown serial changes nothing.
  static void forget(const QString &serial);

  // The stored form, decoded strictly: one bad element fails the whole.
  static std::optional<QList<Record>> decode(const QByteArray &json);
  static QByteArray encode(const QList<Record> &records);
};

} // namespace vantorell
