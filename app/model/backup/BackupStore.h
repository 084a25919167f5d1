#pragma once
// The stored backup records: one JSON object by store key in the user
// default "backups.v1" (compact UTF-8 text held as data). Nothing is kept in
// memory: every call reads the value again. Main thread only.
//
// Records are camelCase objects; optional members are left out when empty;
// dates are seconds since 2001-01-01 00:00:00 UTC. Decoding is all or
// nothing: one bad record makes the whole value read as no records, and such
// a value is set aside under a dated key ("backups.v1.unreadable-...") before
// anything is saved over it.

#include "model/backuprules/BackupRecord.h"
#include "model/phone/BackupStoreInterface.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <optional>

namespace vantorell {

class BackupStore {
public:
  // The stored records as the remembered phones use them; the shell installs
  // it as the shared BackupStoreInterface.
  static BackupStoreInterface &records();

  static inline const QString kDefaultsKey = QStringLiteral("backups.v1");

  // Every record by store key; empty when none are stored or the value does
  // not decode.
  static QHash<QString, BackupRecord> all();
  static std::optional<BackupRecord> record(const QString &storeKey);
  // Files `record` under its serial, replacing an earlier one; the backup
  // center's revision moves on.
  static void save(const BackupRecord &record);
  // Removes the record of `storeKey` (if any), rewrites the value and moves
  // the revision on.
  static void forget(const QString &storeKey);
  // Brings the record of `storeKey` up to date from its folder's manifest
  // (and the file system the folder lies on) and saves it. A folder or manifest that cannot be read or decoded, or
  // that names another phone, leaves the record as it is, unsaved. None when
  // there is no record. The folder is read on a worker thread: a drive that
  // doesn't answer within a moment leaves the record as stored for now, and
  // its answer refreshes it when it comes.
  static std::optional<BackupRecord> refresh(const QString &storeKey);

  // The folder itself at `folder` (a link there is not followed) as a record
  // keeps it, "device:inode"; none when no folder is there.
  static std::optional<QString> folderIdentity(const QString &folder);

  // The stored form.
  static std::optional<QHash<QString, BackupRecord>> decode(const QByteArray &json);
  static std::optional<QByteArray> encode(const QHash<QString, BackupRecord> &records);

private:
  static void write(const QHash<QString, BackupRecord> &records);
};

} // namespace vantorell
