#pragma once
// The rules and texts of backups: pure functions of the facts they are
// given. Nothing here keeps state, touches the phone or writes files; the
// current time and the time zone are arguments.
//
// - the verdict on a chosen backup folder and the sentence that blocks it;
// - the name of a new backup folder and where new ones are made;
// - every sentence about a backup job, a backup folder or a history, and the
//   backup sheet's footer;
// - when the backup reminder is due;
// - the backup checklist: top folders, the folders never offered, rows,
//   checkbox states, totals and the exclusions a backup job receives.
//
// Folder paths are compared exactly after lexical cleaning ("." and ".."
// resolved): names that differ in their bytes are different folders here.

#include "bridge/Decoder.h"
#include "bridge/JobRequest.h"
#include "model/backuprules/BackupFolder.h"
#include "model/backuprules/BackupManifest.h"
#include "model/backuprules/BackupRecord.h"
#include "model/backuprules/BackupScan.h"
#include "model/backuprules/CheckState.h"
#include "model/backuprules/StorageIdentity.h"

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimeZone>

#include <cstdint>
#include <optional>
#include <vector>

namespace vantorell {

struct BackupRules {
  // What is known of a chosen backup folder.
  struct FolderFacts {
    bool exists = false;                          // the path exists and is a folder
    bool isEmpty = true;                          // it lists nothing but ".DS_Store" (or cannot be listed)
    bool writable = true;                         // its nearest existing folder can be written
    std::optional<QString> writeProblem;          // why not, in the system's words
    std::optional<BackupManifest::Head> manifest; // the head of its manifest
    std::optional<QDateTime> lastBackup;          // newest completed run of that manifest
    QSet<QString> mounted;                        // UUIDs of the mounted volumes
    std::optional<QString> volumeName;            // for a path on a removable volume, its name
    bool volumeMounted = true;                    // false only when that volume is neither mounted nor a folder
    std::optional<QString> mountPoint;            // where the file system that holds the folder now is mounted
    std::optional<QString> identity;              // the folder itself, as BackupRecord::folderIdentity
    bool operator==(const FolderFacts &) const = default;
  };

  // The verdict on a chosen folder.
  class Destination {
  public:
    enum class Case { continues, otherPhone, unwritable, driveMissing, fresh, notEmpty, newer, folderGone };

    static Destination continues(std::optional<QDateTime> lastBackup) { return {Case::continues, {}, lastBackup}; }
    static Destination otherPhone(QString name) { return {Case::otherPhone, std::move(name), {}}; }
    static Destination unwritable(QString message) { return {Case::unwritable, std::move(message), {}}; }
    static Destination driveMissing(QString drive) { return {Case::driveMissing, std::move(drive), {}}; }
    static Destination fresh() { return {Case::fresh, {}, {}}; }
    static Destination notEmpty() { return {Case::notEmpty, {}, {}}; }
    static Destination newer() { return {Case::newer, {}, {}}; }
    static Destination folderGone() { return {Case::folderGone, {}, {}}; }

    Case kind() const { return m_case; }
    // The other phone's name, the message or the drive's name.
    const QString &text() const { return m_text; }
    // The last backup of `continues`.
    const std::optional<QDateTime> &lastBackup() const { return m_lastBackup; }

    bool operator==(const Destination &) const = default;

  private:
    Destination(Case kind, QString text, std::optional<QDateTime> lastBackup)
        : m_case(kind), m_text(std::move(text)), m_lastBackup(std::move(lastBackup)) {}
    Case m_case;
    QString m_text;
    std::optional<QDateTime> m_lastBackup;
  };

  // What a backup job's texts need.
  struct JobFacts {
    struct State {
      enum class Case {
        scanning,
        copying,
        paused,
        waitingUnplugged,
        waitingLocked,
        waitingBusy,
        done,
        cancelled,
        diskFull,
        driveGone,
        folderGone,
        stopped
      };
      Case kind = Case::scanning;
      QString text; // of waitingBusy (who holds the phone) and stopped (the error's message)
      bool operator==(const State &) const = default;
    };

    State state;
    QString phone;
    QString label; // the backup folder as the job names it
    std::int64_t filesDone = 0;
    std::int64_t filesTotal = 0;
    std::int64_t checked = 0;
    std::int64_t copied = 0;
    std::int64_t copiedBytes = 0;
    std::int64_t replaced = 0;
    std::int64_t failed = 0;
    std::optional<QString> firstFailure;
    std::optional<QDateTime> finished;
    std::optional<QDateTime> previousBackup;
    QString volume;
    bool operator==(const JobFacts &) const = default;
  };

  // The backup sheet's footer.
  struct Footer {
    std::optional<QString> status;
    std::optional<QString> note;
    std::optional<QString> error;
    bool counting = false;
    QString primary;
    bool enabled = false;
    std::optional<QString> help;
    bool nothingNew = false;
    bool operator==(const Footer &) const = default;
  };

  // Sums over the ticked folders.
  struct Totals {
    std::int64_t files = 0;
    std::int64_t bytes = 0;
    std::int64_t toCopyFiles = 0;
    std::int64_t toCopyBytes = 0;
    // Files counted whose size the phone can't tell; a copy never matches
    // such a size, so each is among the files to copy as well.
    std::int64_t unknownSizes = 0;
    bool operator==(const Totals &) const = default;
  };

  // What the backup sheet's footer tells from.
  struct FooterFacts {
    // The count run.
    enum class Scan { counting, done, failed, idle };
    Scan scan = Scan::idle;
    std::int64_t checked = 0; // files found so far, while counting
    QString scanError;        // what to show, when failed
    Destination destination = Destination::fresh();
    bool fresh = true;                   // the folder's manifest holds no run yet
    bool nothingTicked = false;          // there are rows and every one is unticked
    bool someUnticked = false;           // at least one row is unticked
    Totals totals;                       // over the ticked rows
    std::optional<std::int64_t> free;    // free bytes of the folder's volume, when known
    QString volume;                      // that volume as the footer names it
    std::optional<QDateTime> lastBackup; // newest completed run in the folder
    // Memory cards that proved to be others than the ones of their make and
    // size in the backup: the folder each goes to and the other card's.
    std::vector<std::pair<QString, QString>> otherCards = {};
  };

  // The free space a backup needs beyond what it copies.
  static constexpr std::int64_t kSpaceAllowance = 500'000'000;

  // ---- the chosen folder ----

  // The verdict on `folder` (an absolute path) for the phone with
  // `phoneKey` (empty without a phone), with its stored record, if any.
  // `serialKnown` false: the key's serial is only a fallback (see
  // mayBeThisPhone()).
  static Destination destination(const QString &folder, const std::optional<BackupRecord> &record,
                                 const QString &phoneKey, const FolderFacts &facts, bool serialKnown = true);
  // Whether a backup or record naming the phone key `keyThere` may be the
  // phone's with `phoneKey`: the same key, or, while the phone's serial is
  // not known (`serialKnown` false, its key only a fallback), the same make
  // and model. The run itself then tells by the phone's files whether the
  // backup is its own.
  static bool mayBeThisPhone(const QString &keyThere, const QString &phoneKey, bool serialKnown);
  // Whether the record's folder, now on the file system mounted at
  // `mountPoint`, left the file system the record was made on (a record
  // without one never did).
  static bool movedToAnotherFileSystem(const BackupRecord &record, const std::optional<QString> &mountPoint);
  // Whether the folder `identity` tells is another one than the record's
  // backup folder: another inode number (a drive plugged in again may come
  // back with another device number, never with other inode numbers).
  static bool anotherFolder(const BackupRecord &record, const std::optional<QString> &identity);
  // The sentence that stops a backup into that folder; none when one may
  // start.
  static std::optional<QString> blocks(const Destination &destination);
  // A name from a phone's name that is safe as one folder name, and that a
  // file manager shows as it is (ShownText::withoutHidden()).
  static QString folderName(const QString &phoneName);
  // "~/Phone Backups", worked out once.
  static QString defaultParent();
  // Where the first backup of a phone named `phoneName` goes in `parent`:
  // the folder named after the phone, or, when that folder holds the backup
  // of a phone other than `phoneKey` (`keyThere`, the key its manifest
  // names), the same name with " (" + the serial's last four characters + ")".
  static QString defaultFolder(const QString &parent, const QString &phoneName, const QString &serial,
                               const QString &phoneKey, const std::optional<QString> &keyThere);
  // The folders in `parent` that earlier versions named after a phone whose
  // name holds characters that folderName() now replaces or leaves out: the
  // phone's own name and its name with the serial's last four characters,
  // each as those versions made it, where that differs from today's. A
  // backup of this phone in one of them is still this phone's backup.
  static QStringList earlierDefaultFolders(const QString &parent, const QString &phoneName, const QString &serial);

  // ---- texts ----

  // The size of `files` counted files of which `unknownSizes` have no known
  // size, `bytes` the sum of the others: "3.5 KB", "3.5 KB (some sizes
  // unknown)" or "Size unknown".
  static QString sizeText(std::int64_t bytes, std::int64_t files, std::int64_t unknownSizes);
  static QString title(const JobFacts &facts);
  static std::optional<QString> detail(const JobFacts &facts, const QDateTime &now,
                                       const QTimeZone &zone = QTimeZone::systemTimeZone());
  static std::optional<QString> caption(const Destination &destination, const std::optional<BackupRecord> &record,
                                        const QString &folder, const QDateTime &now,
                                        const QTimeZone &zone = QTimeZone::systemTimeZone());
  static QString runLine(const BackupManifest::Run &run, const QString &phone);
  static std::optional<QString> lastLine(const std::optional<BackupRecord> &record, const QDateTime &now,
                                         const QTimeZone &zone = QTimeZone::systemTimeZone());
  static QString settingsLine(const std::optional<BackupRecord> &record, const QDateTime &now,
                              const QTimeZone &zone = QTimeZone::systemTimeZone());
  // "today", "yesterday", "3 Nov" or "3 Nov 2025", by the calendar days of
  // `zone`. A date later than `now` counts as `now`.
  static QString day(const QDateTime &date, const QDateTime &now, const QTimeZone &zone);
  // A backup made at `date`: "today's backup", "yesterday's backup" or "the
  // backup on 3 Nov".
  static QString sinceBackup(const QDateTime &date, const QDateTime &now, const QTimeZone &zone);
  // "3 Nov 2025, 14:05" in `zone`. A date later than `now` counts as `now`.
  static QString dayAndTime(const QDateTime &date, const QDateTime &now, const QTimeZone &zone);
  // The backup sheet's footer: its line, note or error and its button.
  // A card kept apart from another of its make and size is said in the note.
  static Footer footer(const FooterFacts &facts, const QDateTime &now,
                       const QTimeZone &zone = QTimeZone::systemTimeZone());

  // The footer without what it says of cards kept apart.
  static Footer footerOf(const FooterFacts &facts, const QDateTime &now, const QTimeZone &zone);

  // ---- the reminder ----

  // The whole days since the record's last completed backup when a reminder
  // is due `every` days after it (below 1: never), unless snoozed past `now`
  // or while a backup of the phone is under way; none otherwise.
  static std::optional<std::int64_t> reminderDue(const std::optional<BackupRecord> &record, int every,
                                                 const std::optional<QDateTime> &snoozedUntil, bool backingUp,
                                                 const QDateTime &now);

  // ---- the checklist ----

  // The top folder of a phone path: "/" for the root and its files,
  // "/Android/media" (in the path's own letter case) for the media folder,
  // else "/" and the first folder.
  static QString top(const QString &path, bool isFolder);
  // Folder names the checklist never offers (caches, trash, lost files),
  // in any letter case.
  static bool leftOut(const QString &folderName);
  // The checklist rows: the listed folders merged with the rows of a count
  // run, folders without files dropped once there was a count, sorted by
  // storage and then by lower-cased top folder with the root files last.
  static std::vector<BackupFolder> folders(const std::vector<BackupScan::Row> &rows,
                                           const std::vector<BackupFolder> &listed);
  static CheckState state(const std::vector<BackupFolder> &folders, const QSet<QString> &unticked);
  static Totals totals(const std::vector<BackupFolder> &folders, const QSet<QString> &unticked);
  // What a backup leaves out: the unticked folder keys in ascending order;
  // the root key stands for the storage's root files.
  static std::vector<ExcludeRule> excludeRules(const QSet<QString> &unticked,
                                               const QHash<std::uint32_t, QStringList> &rootFiles);

  // ---- the unticked folders a record keeps ----
  //
  // A record keeps an unticked folder with what its storage is, so that it
  // stays with that storage whatever number the phone gives it:
  // "<number>|<volume label>|<description>|<capacity>:<top>", as
  // "65537||Internal shared storage|0:/DCIM", with "%", "|" and ":" in the
  // label and description percent-encoded. Records of earlier versions hold
  // folder keys ("65537:/DCIM"): the number the storage had then.

  // What a record keeps of the unticked folder keys, in ascending order: a
  // key of one of the phone's `storages` with what that storage is, any
  // other key as it is.
  static QStringList storedUnticked(const QSet<QString> &unticked, const std::vector<Storage> &storages);

  struct UntickedNow {
    QSet<QString> keys; // the folder keys unticked now
    // What applies to none of the phone's storages now (a card taken out),
    // as it was kept.
    QStringList aside;
    // Folder keys of earlier records applied by their number, while no
    // manifest told which storage had that number.
    QStringList byNumber;
    bool operator==(const UntickedNow &) const = default;
  };
  // The folder keys of a record's `stored` unticked folders among the
  // phone's `storages`: each with the storage it was kept with. A folder
  // key of an earlier record is of the storage that the backup's `manifest`
  // (the storages with the numbers they had when that record was kept)
  // numbered so, by what it is; of the storage of that number where the
  // manifest numbers none so; by its number alone without a manifest.
  static UntickedNow untickedNow(const QStringList &stored, const std::vector<Storage> &storages,
                                 const std::optional<std::vector<StorageIdentity>> &manifest);

  // ---- the job ----

  // The core's request to back the phone named `phoneName` up into `folder`
  // (a local path), leaving out `exclude`; with `scanOnly`, the count run
  // that copies nothing and tells what that backup would copy. The backup
  // sheet's count run and the transfer center's backup both ask this, so
  // that the count is of what the backup copies.
  static BackupRequest request(const QString &folder, const QString &phoneName, const std::vector<ExcludeRule> &exclude,
                               bool scanOnly);
};

} // namespace vantorell
