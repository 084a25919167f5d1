/*
 * Keeps backup records as one JSON value in the user defaults and brings them up to date from the
 * backup folders. save() and forget() load the whole map, change one entry and hand it to write(),
 * which encodes it, moves an unreadable old value aside and bumps the revision. The decoding
 * helpers signal a bad member by throwing StoreRecordUnreadable, which decode() turns into no
 * result. refresh() has backupStoreRead() gather a folder's facts on a worker thread, then
 * backupStoreApply() checks them against the stored record before saving.
 */
#include "model/backup/BackupStore.h"

#include "bridge/Decoder.h"
#include "model/UnicodeText.h"
#include "model/backup/BackupCenter.h"
#include "model/backup/ManifestRuns.h"
#include "model/backuprules/BackupManifest.h"
#include "platform/DefaultsStore.h"
#include "platform/SetAside.h"
#include "platform/VolumePaths.h"
#include "platform/WorkerAnswer.h"
#include "task/Clock.h"
#include "task/Observable.h"

#include <sys/stat.h>

#include <QFile>
#include <QLoggingCategory>

#include <chrono>
#include <cmath>
#include <string_view>

namespace vantorell {

std::optional<QString> BackupStore::folderIdentity(const QString &folder) {
  QString path = folder;
  // lstat() follows a link that is written with a trailing slash, so "/a/link//" is cut to
  // "/a/link" first. The size check keeps "/" itself whole.
  while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
    path.chop(1);
  struct stat st {};
  if (path.isEmpty() || ::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISDIR(st.st_mode))
    return std::nullopt;
  // Inode numbers are unique only within one device, so both go into the text: device 16 and inode
  // 42 give "16:42".
  return QString::number(quint64(st.st_dev)) + QLatin1Char(':') + QString::number(quint64(st.st_ino));
}

BackupStoreInterface &BackupStore::records() {
  class StoredRecords final : public BackupStoreInterface {
  public:
    // The qualified name is needed: a plain forget(serial) would find this override and call
    // itself without end. The serial serves as the store key because save() files records under
    // it.
    void forget(const QString &serial) override { BackupStore::forget(serial); }
  };
  static StoredRecords stored;
  return stored;
}

Q_LOGGING_CATEGORY(lcBackupStore, "vantorell.backups")

namespace {

constexpr double kStoreReferenceOffset = 978307200.0; // seconds from 1970 to 2001
// Far enough either way for any real date, near enough for QDateTime.
constexpr double kStoreDateLimit = 1e11;

// A record that does not fit the stored form; caught by decode().
struct StoreRecordUnreadable {};

// A missing member and an explicit null are treated alike: `present` becomes false and the result
// refers to a static null, so the reference stays valid after the call. Callers must look at
// `present` before using the value.
const Json &storeMember(const Json &object, const char *name, bool *present) {
  static const Json kNull;
  const auto found = object.find(name);
  *present = found != object.end() && !found->is_null();
  return *present ? *found : kNull;
}

QString storeText(const Json &object, const char *name) {
  bool present = false;
  const Json &value = storeMember(object, name, &present);
  if (!present || !value.is_string())
    throw StoreRecordUnreadable{};
  return JsonRead<QString>::read(value);
}

// Only a missing or null member gives none. A member of another type still throws, which makes the
// whole stored value undecodable.
std::optional<QString> storeOptionalText(const Json &object, const char *name) {
  bool present = false;
  const Json &value = storeMember(object, name, &present);
  if (!present)
    return std::nullopt;
  if (!value.is_string())
    throw StoreRecordUnreadable{};
  return JsonRead<QString>::read(value);
}

std::int64_t storeInteger(const Json &object, const char *name) {
  bool present = false;
  const Json &value = storeMember(object, name, &present);
  if (!present)
    throw StoreRecordUnreadable{};
  // A DecodeError from the number reader is turned into the one exception the other helpers throw
  // for a bad member.
  try {
    return JsonRead<std::int64_t>::read(value);
  } catch (const DecodeError &) {
    throw StoreRecordUnreadable{};
  }
}

QDateTime storeDateFrom(const Json &value) {
  if (!value.is_number())
    throw StoreRecordUnreadable{};
  const double seconds = value.get<double>();
  // NaN and infinity fail here, and the limit keeps the milliseconds passed to llround() near
  // 1e14, well inside 64 bits.
  if (!std::isfinite(seconds) || std::abs(seconds) > kStoreDateLimit)
    throw StoreRecordUnreadable{};
  // Stored seconds count from 2001 and Qt counts from 1970, so 1.5 becomes (1.5 + 978307200) *
  // 1000 = 978307201500 ms. Rounding to the nearest millisecond absorbs floating-point error.
  return QDateTime::fromMSecsSinceEpoch(std::llround((seconds + kStoreReferenceOffset) * 1000.0), Qt::UTC);
}

double storeSeconds(const QDateTime &date) { return date.toMSecsSinceEpoch() / 1000.0 - kStoreReferenceOffset; }

// The inverse of storeDateFrom(): 978307260000 ms is written as the integer 60, and 978307201500
// ms as 1.5.
Json storeDateJson(const QDateTime &date) {
  const double seconds = storeSeconds(date);
  // Whole seconds are written as integers, as they were given.
  if (std::trunc(seconds) == seconds)
    return static_cast<std::int64_t>(seconds);
  return seconds;
}

std::string storeUtf8(const QString &text) { return text.toUtf8().toStdString(); }

// The lastRun object is optional in a record, but once it is there each of its seven members is
// required. One missing count makes the record unreadable.
BackupRecord::LastRun decodeLastRun(const Json &value) {
  if (!value.is_object())
    throw StoreRecordUnreadable{};
  bool present = false;
  const Json &finished = storeMember(value, "finished", &present);
  if (!present)
    throw StoreRecordUnreadable{};
  return {storeDateFrom(finished),      storeText(value, "state"),         storeInteger(value, "files"),
          storeInteger(value, "bytes"), storeInteger(value, "totalFiles"), storeInteger(value, "totalBytes"),
          storeInteger(value, "failed")};
}

BackupRecord decodeStoredRecord(const Json &value) {
  if (!value.is_object())
    throw StoreRecordUnreadable{};
  BackupRecord record;
  record.serial = storeText(value, "serial");
  record.key = storeText(value, "key");
  record.name = storeText(value, "name");
  record.folder = storeText(value, "folder");
  record.volumeUUID = storeOptionalText(value, "volumeUUID");
  record.volumeName = storeOptionalText(value, "volumeName");
  record.fileSystem = storeOptionalText(value, "fileSystem");
  record.mountPoint = storeOptionalText(value, "mountPoint");
  record.folderIdentity = storeOptionalText(value, "folderIdentity");
  bool present = false;
  // Required even when nothing is unticked; encodeStoredRecord() writes an empty array in that
  // case.
  const Json &unticked = storeMember(value, "unticked", &present);
  if (!present || !unticked.is_array())
    throw StoreRecordUnreadable{};
  for (const Json &key : unticked) {
    if (!key.is_string())
      throw StoreRecordUnreadable{};
    record.unticked.append(JsonRead<QString>::read(key));
  }
  // Unlike "unticked", this list may be missing, which leaves otherFolders empty. `present` is set
  // by the initializer and tested after it, so the order inside the if matters.
  if (const Json &others = storeMember(value, "otherFolders", &present); present) {
    if (!others.is_array())
      throw StoreRecordUnreadable{};
    for (const Json &folder : others) {
      if (!folder.is_string())
        throw StoreRecordUnreadable{};
      record.otherFolders.append(JsonRead<QString>::read(folder));
    }
  }
  if (const Json &lastRun = storeMember(value, "lastRun", &present); present)
    record.lastRun = decodeLastRun(lastRun);
  if (const Json &lastCompleted = storeMember(value, "lastCompleted", &present); present)
    record.lastCompleted = storeDateFrom(lastCompleted);
  return record;
}

// Must stay in step with decodeStoredRecord(): a member that is required there has to be written
// here without condition, or the next read would reject all the records together.
Json encodeStoredRecord(const BackupRecord &record) {
  Json object = Json::object();
  object["serial"] = storeUtf8(record.serial);
  object["key"] = storeUtf8(record.key);
  object["name"] = storeUtf8(record.name);
  object["folder"] = storeUtf8(record.folder);
  if (record.volumeUUID)
    object["volumeUUID"] = storeUtf8(*record.volumeUUID);
  if (record.volumeName)
    object["volumeName"] = storeUtf8(*record.volumeName);
  if (record.fileSystem)
    object["fileSystem"] = storeUtf8(*record.fileSystem);
  if (record.mountPoint)
    object["mountPoint"] = storeUtf8(*record.mountPoint);
  if (record.folderIdentity)
    object["folderIdentity"] = storeUtf8(*record.folderIdentity);
  Json unticked = Json::array();
  for (const QString &key : record.unticked)
    unticked.push_back(storeUtf8(key));
  object["unticked"] = std::move(unticked);
  if (!record.otherFolders.isEmpty()) {
    Json others = Json::array();
    for (const QString &folder : record.otherFolders)
      others.push_back(storeUtf8(folder));
    object["otherFolders"] = std::move(others);
  }
  if (record.lastRun) {
    const BackupRecord::LastRun &run = *record.lastRun;
    object["lastRun"] = Json{{"finished", storeDateJson(run.finished)},
                             {"state", storeUtf8(run.state)},
                             {"files", run.files},
                             {"bytes", run.bytes},
                             {"totalFiles", run.totalFiles},
                             {"totalBytes", run.totalBytes},
                             {"failed", run.failed}};
  }
  if (record.lastCompleted)
    object["lastCompleted"] = storeDateJson(*record.lastCompleted);
  return object;
}

DefaultsStore &backupDefaults() { return DefaultsStore::shared(); }

} // namespace

std::optional<QHash<QString, BackupRecord>> BackupStore::decode(const QByteArray &json) {
  try {
    const Json document = Decoder::parse(std::string_view(json.constData(), static_cast<size_t>(json.size())));
    if (!document.is_object())
      return std::nullopt;
    QHash<QString, BackupRecord> records;
    // The map key is taken as it stands and is not compared with the record's own serial. A throw
    // from any record drops the map built so far, so no partial result gets out.
    for (const auto &[key, value] : document.items())
      records.insert(QString::fromStdString(key), decodeStoredRecord(value));
    return records;
  } catch (const StoreRecordUnreadable &) {
    return std::nullopt;
  } catch (const std::exception &) {
    return std::nullopt;
  }
}

std::optional<QByteArray> BackupStore::encode(const QHash<QString, BackupRecord> &records) {
  try {
    Json document = Json::object();
    for (auto it = records.cbegin(); it != records.cend(); ++it)
      document[storeUtf8(it.key())] = encodeStoredRecord(it.value());
    // The strict handler throws on invalid UTF-8 instead of replacing it, and the catch below
    // turns that into none, so write() leaves the stored value alone.
    const std::string text = document.dump(-1, ' ', false, Json::error_handler_t::strict);
    return QByteArray::fromStdString(text);
  } catch (const std::exception &) {
    return std::nullopt;
  }
}

QHash<QString, BackupRecord> BackupStore::all() {
  const std::optional<QByteArray> data = backupDefaults().dataValue(kDefaultsKey);
  if (!data)
    return {};
  // An unreadable value looks the same as an empty store here. A save that follows starts from an
  // empty map, which is why write() decodes the old value again before replacing it.
  return decode(*data).value_or(QHash<QString, BackupRecord>());
}

std::optional<BackupRecord> BackupStore::record(const QString &storeKey) {
  const QHash<QString, BackupRecord> records = all();
  const auto found = records.constFind(storeKey);
  if (found == records.constEnd())
    return std::nullopt;
  return *found;
}

void BackupStore::write(const QHash<QString, BackupRecord> &records) {
  assertMainThread();
  DefaultsStore &defaults = backupDefaults();
  // Encoding comes first, so a failure touches neither the stored value nor its key.
  if (const std::optional<QByteArray> encoded = encode(records)) {
    if (defaults.contains(kDefaultsKey)) {
      const std::optional<QByteArray> stored = defaults.dataValue(kDefaultsKey);
      // A value that is present but cannot be had as data counts as unreadable too. A readable one
      // is simply overwritten, since the callers built `records` from it.
      if (!stored || !decode(*stored)) {
        const QString aside = setAsideName(kDefaultsKey, Clock::shared().wallNow(),
                                           [&defaults](const QString &key) { return defaults.contains(key); });
        qCWarning(lcBackupStore, "the backup records could not be read; they were kept under %s",
                  qUtf8Printable(aside));
        // The rename has to come before the set below, which would otherwise overwrite the only
        // copy of the unreadable value.
        defaults.rename(kDefaultsKey, aside);
      }
    }
    defaults.set(kDefaultsKey, *encoded);
  } else {
    qCWarning(lcBackupStore, "the backup records could not be encoded; the stored ones stay");
  }
  // The revision moves on even when encoding failed and nothing was stored.
  BackupCenter::shared().bumpRevision();
}

void BackupStore::save(const BackupRecord &record) {
  // One read-modify-write: the records another instance wrote are kept.
  DefaultsStore::Transaction transaction(backupDefaults());
  QHash<QString, BackupRecord> records = all();
  records.insert(record.serial, record);
  write(records);
}

void BackupStore::forget(const QString &storeKey) {
  DefaultsStore::Transaction transaction(backupDefaults());
  QHash<QString, BackupRecord> records = all();
  // Removing an unknown key changes nothing in the map, but the value is still rewritten and the
  // revision still moves on.
  records.remove(storeKey);
  write(records);
}

namespace {

// What a backup folder tells of its backup: its manifest and, when it holds
// one, the file system it lies on. Read on a worker thread: it asks the drive.
struct BackupStoreFolder {
  std::optional<BackupManifest> manifest;
  std::optional<VolumePaths::FileSystem> fileSystem;
  std::optional<QString> identity;
  bool otherUser = false;
};

BackupStoreFolder backupStoreRead(const QString &folder) {
  BackupStoreFolder read;
  // Checked before the manifest is read: for another user's folder the other members stay empty,
  // and backupStoreApply() stops at the flag.
  if (BackupManifest::otherUser(folder)) {
    read.otherUser = true;
    return read;
  }
  read.manifest = BackupManifest::read(folder);
  // Without a manifest the folder says nothing about a backup, so the drive is not asked for its
  // file system or identity.
  if (read.manifest) {
    read.fileSystem = VolumePaths::shared().fileSystemOf(folder);
    read.identity = BackupStore::folderIdentity(folder);
  }
  return read;
}

// How long the window waits for a backup folder's drive before it goes on
// with the record as stored; a later answer still refreshes it.
constexpr std::chrono::milliseconds kStoreFolderWait{300};

// The record of `storeKey` with what its folder told, saved; the record as
// stored when the folder holds no backup of its phone.
std::optional<BackupRecord> backupStoreApply(const QString &storeKey, const QString &folder,
                                             const BackupStoreFolder &read) {
  // The record is loaded afresh because a late answer can arrive after it was forgotten or given
  // another folder. In either case the answer is dropped and nothing is saved.
  std::optional<BackupRecord> record = BackupStore::record(storeKey);
  if (!record || record->folder != folder)
    return record;
  // Another user's backup in the folder (a shared drive) holds none of this
  // user's runs, whatever phone it names.
  if (read.otherUser)
    return record;
  const std::optional<BackupManifest> &manifest = read.manifest;
  // The manifest must name the phone by the record's key, not its serial. On a mismatch no field
  // is touched, so one phone's runs cannot land in another's record.
  if (!manifest || !sameText(manifest->device.key, record->key))
    return record;
  if (!manifest->device.name.isEmpty())
    record->name = manifest->device.name;
  // The folder holds this phone's backup: the file system it lies on is the
  // backup's own.
  if (const std::optional<VolumePaths::FileSystem> &fileSystem = read.fileSystem) {
    record->fileSystem = fileSystem->device;
    record->mountPoint = fileSystem->mountPoint;
  }
  // ... and so is the folder that holds it.
  if (read.identity)
    record->folderIdentity = read.identity;
  // A manifest without runs leaves lastRun and lastCompleted as stored, while the name and file
  // system set above are still saved.
  if (!manifest->runs.empty()) {
    // A run dated later than now was recorded by a clock set ahead: it is
    // taken as made when it is first seen, and keeps that time.
    const QDateTime now = Clock::shared().wallNow();
    BackupRecord::LastRun last = ManifestRuns::lastRun(manifest->runs.back());
    bool seenBefore = false;
    if (last.finished > now) {
      // Finds out whether this future-dated run was taken in before, by giving the stored run the
      // manifest's date and comparing the rest. Say a run dated 12:00 is first seen at 10:00 and
      // stored as 10:00. At 10:05 the two match, so 10:00 is kept; without this the time would
      // creep forward with every refresh. A run with other counts does not match and gets the
      // current time.
      if (record->lastRun && record->lastRun->finished <= now) {
        BackupRecord::LastRun same = *record->lastRun;
        same.finished = last.finished;
        seenBefore = same == last;
      }
      qCInfo(lcBackupStore, "the last backup into %s is dated %s, later than now; it is taken as made %s",
             qUtf8Printable(record->folder), qUtf8Printable(last.finished.toString(Qt::ISODate)),
             seenBefore ? qUtf8Printable(record->lastRun->finished.toString(Qt::ISODate)) : "now");
      last.finished = seenBefore ? record->lastRun->finished : now;
    }
    record->lastRun = last;
    // With no completed run in the manifest the stored lastCompleted stays. A completion dated
    // later than now is held back in the same way as the last run.
    if (std::optional<QDateTime> completed = ManifestRuns::lastCompleted(*manifest)) {
      if (*completed > now)
        completed = seenBefore && record->lastCompleted && *record->lastCompleted <= now ? *record->lastCompleted : now;
      record->lastCompleted = completed;
    }
  }
  BackupStore::save(*record);
  return record;
}

} // namespace

std::optional<BackupRecord> BackupStore::refresh(const QString &storeKey) {
  const std::optional<BackupRecord> record = BackupStore::record(storeKey);
  if (!record)
    return std::nullopt;
  // The folder's drive is asked on a worker thread: one that doesn't answer
  // (a share whose server is gone) never holds the window. Its late answer
  // refreshes the record then.
  const QString folder = record->folder;
  // The lambdas capture the key and folder by value because they can run after refresh() has
  // returned. The late one can end in save(), and write() asserts the main thread, so it has to be
  // delivered there.
  const std::optional<BackupStoreFolder> read = answerWithin<BackupStoreFolder>(
      [folder] { return backupStoreRead(folder); }, kStoreFolderWait, &BackupCenter::shared(),
      [storeKey, folder](const BackupStoreFolder &late) { backupStoreApply(storeKey, folder, late); });
  // No answer within the wait: the caller gets the record as it was loaded above.
  if (!read)
    return record;
  return backupStoreApply(storeKey, folder, *read);
}

} // namespace vantorell
