/*
 * Keeps the phone list as one stored JSON value that is read and written whole. The three changing
 * methods share a pattern: open a transaction, load through all(), edit the first record whose
 * serial matches, and hand the full list to save(). Reads are strict, so one malformed element
 * makes the list read as empty, and save() moves such a value to another key before writing.
 * Serials are compared with sameText, not with plain equality.
 */
#include "model/phone/PhoneRecords.h"

#include "model/UnicodeText.h"
#include "model/phone/BackupStoreInterface.h"
#include "model/phone/ImportRecord.h"
#include "model/phone/PhoneKey.h"
#include "platform/DefaultsStore.h"
#include "platform/SetAside.h"
#include "task/Clock.h"
#include "task/Observable.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>

#include <algorithm>
#include <cmath>

namespace vantorell {

Q_LOGGING_CATEGORY(lcRecords, "vantorell.records")

namespace {

// lastConnected is stored as seconds since 2001-01-01 00:00:00 UTC.
constexpr double kReferenceDateOffset = 978307200.0; // seconds from 1970 to 2001
// Far enough either way for any real date, near enough for QDateTime.
constexpr double kLimitSeconds = 1e11;

const QString kSerial = QStringLiteral("serial");
const QString kName = QStringLiteral("name");
const QString kKey = QStringLiteral("key");
const QString kLastConnected = QStringLiteral("lastConnected");
const QString kLocalName = QStringLiteral("localName");

// Milliseconds become a fraction: half a second past the start of 2001 is stored as 0.5.
double toReferenceSeconds(const QDateTime &date) { return date.toMSecsSinceEpoch() / 1000.0 - kReferenceDateOffset; }

// Rounds to the nearest millisecond, since a stored fraction may come out a hair below the value
// that was written and cutting it would lose a millisecond. The product fits 64 bits only because
// decodeRecord bounds the seconds first: 1e11 gives about 1.01e14 ms.
QDateTime fromReferenceSeconds(double seconds) {
  return QDateTime::fromMSecsSinceEpoch(std::llround((seconds + kReferenceDateOffset) * 1000.0), Qt::UTC);
}

std::optional<PhoneRecords::Record> decodeRecord(const QJsonValue &value) {
  if (!value.isObject())
    return std::nullopt;
  const QJsonObject object = value.toObject();
  const QJsonValue serial = object.value(kSerial), name = object.value(kName), key = object.value(kKey),
                   last = object.value(kLastConnected), local = object.value(kLocalName);
  // A missing field reads as undefined, which fails these type tests, so all four fields are
  // required.
  if (!serial.isString() || !name.isString() || !key.isString() || !last.isDouble())
    return std::nullopt;
  // Missing and null both mean no local name; any other type that is not a string rejects the
  // record.
  if (!(local.isUndefined() || local.isNull() || local.isString()))
    return std::nullopt;
  const double seconds = last.toDouble();
  // The finite test is needed beside the limit, because a comparison with NaN is false and would
  // let it through.
  if (!std::isfinite(seconds) || std::abs(seconds) > kLimitSeconds)
    return std::nullopt;
  PhoneRecords::Record record{serial.toString(), name.toString(), key.toString(), fromReferenceSeconds(seconds),
                              std::nullopt};
  if (local.isString())
    record.localName = local.toString();
  return record;
}

DefaultsStore &recordsStore() { return DefaultsStore::shared(); }

// False for an absent value as well as a damaged one, so the caller has to ask first whether the
// key exists.
bool storedValueReadable() {
  const std::optional<QByteArray> data = recordsStore().dataValue(PhoneRecords::kDefaultsKey);
  return data && PhoneRecords::decode(*data);
}

} // namespace

std::optional<QList<PhoneRecords::Record>> PhoneRecords::decode(const QByteArray &json) {
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson(json, &error);
  // An empty array passes and yields an empty list, which callers can tell from the absent result
  // of a failure.
  if (error.error != QJsonParseError::NoError || !document.isArray())
    return std::nullopt;
  QList<Record> records;
  for (const QJsonValue &element : document.array()) {
    std::optional<Record> record = decodeRecord(element);
    if (!record)
      return std::nullopt;
    records.append(std::move(*record));
  }
  return records;
}

QByteArray PhoneRecords::encode(const QList<Record> &records) {
  QJsonArray array;
  for (const Record &record : records) {
    QJsonObject object{{kSerial, record.serial},
                       {kName, record.name},
                       {kKey, record.key},
                       {kLastConnected, toReferenceSeconds(record.lastConnected)}};
    // An absent local name is left out instead of being written as null. An empty one is written
    // and comes back as an empty string.
    if (record.localName)
      object.insert(kLocalName, *record.localName);
    array.append(object);
  }
  return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

QList<PhoneRecords::Record> PhoneRecords::all() {
  const std::optional<QByteArray> data = recordsStore().dataValue(kDefaultsKey);
  if (!data)
    return {};
  std::optional<QList<Record>> records = decode(*data);
  // Damage and absence look alike to the callers of all(). An update then starts from an empty
  // list, and it is save() that keeps the damaged bytes.
  if (!records)
    return {};
  std::stable_sort(records->begin(), records->end(),
                   [](const Record &a, const Record &b) { return a.lastConnected > b.lastConnected; });
  return *records;
}

void PhoneRecords::save(const QList<Record> &records) {
  assertMainThread();
  DefaultsStore &defaults = recordsStore();
  // The order matters: the old value has to move aside before set() below writes over the same
  // key. A first save finds no key and skips this, and a readable value is simply replaced.
  if (defaults.contains(kDefaultsKey) && !storedValueReadable()) {
    // The callback tells setAsideName which keys are already taken in the store.
    const QString aside = setAsideName(kDefaultsKey, Clock::shared().wallNow(),
                                       [&defaults](const QString &key) { return defaults.contains(key); });
    qCWarning(lcRecords, "the remembered phones could not be read; they were kept under %s", qUtf8Printable(aside));
    defaults.rename(kDefaultsKey, aside);
  }
  defaults.set(kDefaultsKey, encode(records));
}

std::optional<QString> PhoneRecords::localName(const QString &serial) {
  const QList<Record> records = all();
  // Since all() sorts, the first match is the most recently connected one if a serial occurs
  // twice. A match with an empty local name ends the search as none; later duplicates are not
  // tried.
  const auto found =
      std::find_if(records.begin(), records.end(), [&](const Record &r) { return sameText(r.serial, serial); });
  if (found == records.end() || !found->localName || found->localName->isEmpty())
    return std::nullopt;
  return found->localName;
}

void PhoneRecords::remember(const Opened &phone) {
  // One read-modify-write: the phones another instance remembered are kept.
  DefaultsStore::Transaction transaction(recordsStore());
  QList<Record> records = all();
  // A missing or empty friendly name falls back to the model.
  const QString name = phone.friendlyName && !phone.friendlyName->isEmpty() ? *phone.friendlyName : phone.model;
  // The same choice as storeKey. With no MTP serial, id "dev-1" and USB serial "A7", the record is
  // filed under "dev-1" while its phone key ends in "|A7".
  const QString serial = phone.serial.isEmpty() ? phone.id : phone.serial;
  const QString key = phoneKey(phone.manufacturer, phone.model, phone.serial, phone.usbSerial);
  const QDateTime now = Clock::shared().wallNow();
  const auto found =
      std::find_if(records.begin(), records.end(), [&](const Record &r) { return sameText(r.serial, serial); });
  // localName is left alone here, which is how the user's name survives a reconnect. The record
  // also keeps its place in the list; the new time moves it to the front when all() next sorts.
  if (found != records.end()) {
    found->name = name;
    found->lastConnected = now;
    found->key = key;
  } else {
    records.append(Record{serial, name, key, now, std::nullopt});
  }
  save(records);
}

void PhoneRecords::setLocalName(const QString &serial, const std::optional<QString> &name) {
  DefaultsStore::Transaction transaction(recordsStore());
  QList<Record> records = all();
  const auto found =
      std::find_if(records.begin(), records.end(), [&](const Record &r) { return sameText(r.serial, serial); });
  // Leaves before save(), so an unknown serial writes nothing and a value that does not decode
  // stays where it is.
  if (found == records.end())
    return;
  found->localName = name;
  save(records);
}

void PhoneRecords::forget(const QString &serial) {
  // Held in an optional so that it can be ended before the function returns.
  auto transaction = std::make_optional<DefaultsStore::Transaction>(recordsStore());
  QList<Record> records = all();
  const auto found =
      std::find_if(records.begin(), records.end(), [&](const Record &r) { return sameText(r.serial, serial); });
  if (found == records.end())
    return;
  // Copied because erase() destroys the element, and its key is still needed below.
  const Record removed = *found;
  records.erase(found);
  save(records);
  // Ends the transaction once the list is saved, so the two removals below run outside it. They
  // are reached only when a record was found. The import history goes by the phone key, the backup
  // record by the serial.
  transaction.reset();
  ImportRecord::remove(removed.key);
  BackupStoreInterface::shared().forget(serial);
}

} // namespace vantorell
