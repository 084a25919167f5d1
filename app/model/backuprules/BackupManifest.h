#pragma once
// What the application reads back of a backup folder's hidden ".vantorell"
// folder, which the core's backup job writes: the manifest (the phone whose
// backup the folder holds and every run into it) and the file index (one line
// per backed-up file). Nothing here writes or reports an error: a file that
// cannot be read or decoded counts as absent.

#include "bridge/Decoder.h"
#include "bridge/PhoneError.h"
#include "model/backuprules/StorageIdentity.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace vantorell {

struct BackupManifest {
  struct Device {
    QString key;                   // the phone key
    std::optional<QString> serial; // the phone's serial
    QString name;                  // the phone's display name
    bool operator==(const Device &) const = default;
  };

  struct Run {
    struct Failure {
      std::uint32_t storageId = 0;
      QString path;
      PhoneError error;
      bool operator==(const Failure &) const = default;
    };

    std::int64_t started = 0;  // seconds since 1970-01-01 UTC
    std::int64_t finished = 0; // same unit
    QString state;             // "completed", "cancelled" or "stopped"
    std::int64_t found = 0;
    std::int64_t foundBytes = 0;
    std::int64_t copied = 0;
    std::int64_t copiedBytes = 0;
    std::int64_t replaced = 0;
    std::int64_t unchanged = 0;
    std::int64_t missing = 0;
    std::int64_t missingBytes = 0;
    std::int64_t failedCount = 0;
    std::vector<Failure> failed; // at most the first 500 of failedCount
    std::optional<PhoneError> stopped;
    bool operator==(const Run &) const = default;
  };

  // One line of the file index.
  struct File {
    std::uint32_t s = 0; // the phone storage
    QString p;           // the path on that storage
    std::int64_t z = 0;  // size in bytes
    QString l;           // where its copy lies, relative to the backup folder
    std::optional<std::int64_t> x;
    bool operator==(const File &) const = default;
  };

  // The quick reading of a manifest: format version, phone key and name.
  struct Head {
    std::int64_t version = 0;
    QString key;
    QString name;
    bool operator==(const Head &) const = default;
  };

  std::int64_t version = 0;
  Device device;
  std::vector<Run> runs; // oldest first
  // The phone's storages the backup holds, with the numbers of its last run;
  // empty when the manifest lists none that can be read.
  std::vector<StorageIdentity> storages = {};
  bool operator==(const BackupManifest &) const = default;

  // "<folder>/.vantorell/manifest.json" and "<folder>/.vantorell/files.jsonl".
  static QString manifestPath(const QString &folder);
  static QString filesPath(const QString &folder);

  // The manifest of `folder`, decoded strictly; none when the file cannot be
  // read or does not decode.
  static std::optional<BackupManifest> read(const QString &folder);
  // The same from the file's bytes.
  static std::optional<BackupManifest> decode(const QByteArray &json);

  // Version, key and name from the manifest read as any JSON, so that a
  // manifest whose runs do not decode still names its phone. None when the
  // file cannot be read, is not JSON or is not an object at its top, and,
  // below version 2, when its device or the device's key or name is not
  // told as text: such a record is damaged, as one cut short is, and names
  // no phone.
  static std::optional<Head> head(const QString &folder);
  static std::optional<Head> headOf(const QByteArray &json);

  // The user of this computer whose backup `folder` holds, when it is not
  // this process's user: the owner of its manifest or file index, by the
  // full name the account gives, else its login name. None for a folder
  // without them, or one of this user's.
  static std::optional<QString> otherUser(const QString &folder);
  // The sentence that refuses such a folder.
  static QString otherUserText(const QString &user);

  // The file index of `folder`, one entry per local path in the order of its
  // first line, with the values of its last; lines that do not decode are
  // skipped. Empty when the index cannot be read.
  static std::vector<File> files(const QString &folder);
  static std::vector<File> filesOf(const QByteArray &jsonl);
};

template <> struct JsonRead<BackupManifest::Device> { static BackupManifest::Device read(const Json &value); };
template <> struct JsonRead<BackupManifest::Run::Failure> {
  static BackupManifest::Run::Failure read(const Json &value);
};
template <> struct JsonRead<BackupManifest::Run> { static BackupManifest::Run read(const Json &value); };
template <> struct JsonRead<BackupManifest::File> { static BackupManifest::File read(const Json &value); };
template <> struct JsonRead<BackupManifest> { static BackupManifest read(const Json &value); };

} // namespace vantorell
