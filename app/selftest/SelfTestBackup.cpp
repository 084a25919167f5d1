// The backup sections: the checklist and folder rules, the backup texts,
// seven backup jobs through the core, and keeping the computer awake.

#include "selftest/SelfTest.h"
#include "selftest/SelfTestSections.h"

#include "bridge/JobSnapshot.h"
#include "bridge/PhoneDevice.h"
#include "bridge/PhoneManager.h"
#include "bridge/PhoneQueue.h"
#include "bridge/TransferReport.h"
#include "model/backup/BackupGroup.h"
#include "model/backuprules/BackupFolder.h"
#include "model/backuprules/BackupManifest.h"
#include "model/backuprules/BackupRecord.h"
#include "model/backuprules/BackupRules.h"
#include "model/backuprules/BackupScan.h"
#include "model/backuprules/CheckState.h"
#include "model/text/Formatting.h"
#include "platform/SystemBackupAwake.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSemaphore>
#include <QThread>
#include <QTimeZone>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <set>

namespace vantorell {

namespace {

using SelfTestDestination = BackupRules::Destination;

// Groups digits by the locale that the application's sentences use, so expected texts don't fix
// one separator: 12480 becomes "12,480" under English rules.
QString selfTestGrouped(std::int64_t count) { return sentenceLocale().toString(qint64(count)); }

// Builds one counted row. The storage id is the same one that selfTestListed() and the folder keys
// below use; with another id the rows and the listed folders would not belong to the same storage.
BackupScan::Row selfTestRow(const QString &path, std::int64_t files, std::int64_t bytes, std::int64_t toCopyFiles,
                            std::int64_t toCopyBytes) {
  BackupScan::Row row;
  row.storageId = 65537;
  row.path = path;
  row.files = files;
  row.bytes = bytes;
  row.toCopyFiles = toCopyFiles;
  row.toCopyBytes = toCopyBytes;
  return row;
}

// A folder known only from a listing: its counts stay at their defaults, as nothing has been
// counted yet.
BackupFolder selfTestListed(const QString &top) {
  BackupFolder folder;
  folder.storageId = 65537;
  folder.top = top;
  return folder;
}

// The three flags come in the order exists, isEmpty, writable. The drive's name, its mounted flag
// and the write problem keep their defaults; the checks that need them set them afterwards.
BackupRules::FolderFacts selfTestFacts(bool exists, bool isEmpty, bool writable,
                                       std::optional<BackupManifest::Head> manifest,
                                       std::optional<QDateTime> lastBackup, QSet<QString> mounted) {
  BackupRules::FolderFacts facts;
  facts.exists = exists;
  facts.isEmpty = isEmpty;
  facts.writable = writable;
  facts.manifest = std::move(manifest);
  facts.lastBackup = std::move(lastBackup);
  facts.mounted = std::move(mounted);
  return facts;
}

// What the backup jobs' callbacks share with the main thread; the callbacks
// hold it too, so one that comes after the section ended finds it alive.
struct SelfTestBackupShared {
  std::mutex lock;
  std::optional<JobSnapshot> latest; // guarded by lock
  std::set<QString> phases;          // guarded by lock; first queue only
  // Released once for each finished snapshot, after `latest` is stored, so a waiter that acquires
  // it finds a finished job there.
  QSemaphore finished;
};

// Turns the event loop until `done` holds or 5 s have passed.
void selfTestAwait(const std::function<bool()> &done) {
  QElapsedTimer timer;
  timer.start();
  // The condition is tested before the first turn, so one that already holds returns at once.
  // Running out of time is not reported: callers must test the condition again themselves.
  while (!done() && !timer.hasExpired(5000)) {
    // The self-test has no running event loop, so calls queued for this thread are delivered only
    // here.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    QThread::msleep(10);
  }
}

} // namespace

// Checks the rules on made-up facts, without a phone or a real backup folder. Later checks build
// on the rows, the record and the facts set up earlier, some of which are changed in place, so the
// order of the statements matters.
void SelfTestSections::backupRules(SelfTest &test) {
  using Case = SelfTestDestination::Case;
  test.check(QStringLiteral("groups by top folder"), [] {
    // Matched by index with the expected groups below, so both lists must grow together. The
    // lower-case "/android/media" has to land in the same group as the usual spelling would.
    const QStringList tops{QStringLiteral("/DCIM"), QStringLiteral("/android/media"), QStringLiteral("/Downloads"),
                           QStringLiteral("/Voice Recorder"), QStringLiteral("/Foo")};
    const std::vector<BackupGroup::Value> expected{BackupGroup::photos, BackupGroup::chats, BackupGroup::documents,
                                                   BackupGroup::music, BackupGroup::other};
    for (qsizetype i = 0; i < tops.size(); ++i)
      if (BackupGroup::Value(BackupGroup::of(tops[i])) != expected[std::size_t(i)])
        return false;
    return true;
  });
  // A path is cut to its first level, except under /Android/media, which counts as a top folder of
  // its own; /Android/obb still falls to /Android. A file lying directly in the storage, passed
  // with false, belongs to "/".
  test.check(QStringLiteral("top folder of a path"),
             BackupRules::top(QStringLiteral("/Android/media/com.whatsapp/x"), true) ==
                     QStringLiteral("/Android/media") &&
                 BackupRules::top(QStringLiteral("/DCIM/Camera"), true) == QStringLiteral("/DCIM") &&
                 BackupRules::top(QStringLiteral("/notes.txt"), false) == QStringLiteral("/") &&
                 BackupRules::top(QStringLiteral("/Android/obb"), true) == QStringLiteral("/Android"));
  test.check(QStringLiteral("junk folders aren't offered"),
             BackupRules::leftOut(QStringLiteral(".thumbnails")) && BackupRules::leftOut(QStringLiteral("LOST.DIR")) &&
                 BackupRules::leftOut(QStringLiteral(".Trash-1000")) && !BackupRules::leftOut(QStringLiteral("DCIM")));

  // Together the rows hold 3 + 2 + 4 + 1 = 10 files. The two under /DCIM must merge into one
  // folder with 5 files, 320 bytes and 1 file to copy.
  const std::vector<BackupScan::Row> rows{
      selfTestRow(QStringLiteral("/DCIM/Camera"), 3, 300, 1, 100),
      selfTestRow(QStringLiteral("/DCIM/Screenshots"), 2, 20, 0, 0),
      selfTestRow(QStringLiteral("/Android/media/com.whatsapp/Media"), 4, 40, 4, 40),
      selfTestRow(QStringLiteral("/"), 1, 5, 1, 5)};
  // /Alarms has no row above, so it has to vanish once rows are there, and to show while there are
  // none.
  const std::vector<BackupFolder> listed{selfTestListed(QStringLiteral("/DCIM")),
                                         selfTestListed(QStringLiteral("/Alarms")),
                                         selfTestListed(QStringLiteral("/Android/media"))};
  const std::vector<BackupFolder> merged = BackupRules::folders(rows, listed);
  test.check(QStringLiteral("rows summed by top folder, empty ones dropped"), [&] {
    QStringList tops;
    for (const BackupFolder &folder : merged)
      tops << folder.top;
    const auto dcim = std::find_if(merged.begin(), merged.end(),
                                   [](const BackupFolder &folder) { return folder.top == QStringLiteral("/DCIM"); });
    // The expected order follows neither the rows nor the listing, both of which start with /DCIM,
    // so it checks the sorting in folders() too.
    return tops == QStringList{QStringLiteral("/Android/media"), QStringLiteral("/DCIM"), QStringLiteral("/")} &&
           dcim != merged.end() && dcim->files == 5 && dcim->bytes == 320 && dcim->toCopyFiles == 1;
  });
  // Without rows nothing is known to be empty, so all three listed folders stay, /Alarms included.
  test.check(QStringLiteral("before counting, listed folders show"), BackupRules::folders({}, listed).size() == 3);
  const QString dcimKey = BackupFolder::key(65537, QStringLiteral("/DCIM"));
  // The set holds the keys of unticked folders, not of ticked ones: an empty set therefore means
  // on, one of the three keys means mixed, and all of them mean off.
  test.check(QStringLiteral("group checkbox: on, mixed, off"), [&] {
    QSet<QString> all;
    for (const BackupFolder &folder : merged)
      all.insert(BackupFolder::key(folder.storageId, folder.top));
    return BackupRules::state(merged, {}) == CheckState::on &&
           BackupRules::state(merged, {dcimKey}) == CheckState::mixed &&
           BackupRules::state(merged, all) == CheckState::off;
  });
  // With /DCIM unticked, /Android/media and "/" remain: 4 + 1 = 5 files, the same 5 to copy, and
  // 40 + 5 = 45 bytes to copy.
  test.check(QStringLiteral("totals leave unticked folders out"), [&] {
    const BackupRules::Totals totals = BackupRules::totals(merged, {dcimKey});
    return totals.files == 5 && totals.toCopyFiles == 5 && totals.toCopyBytes == 45;
  });
  // An unticked "/" stands for the loose files at the top, not for the whole storage, so it turns
  // into one rule for each file given for that storage. With the rule for /DCIM that makes 1 + 2 =
  // 3.
  test.check(QStringLiteral("exclude rules, top-level files one by one"), [&] {
    const std::vector<ExcludeRule> rules =
        BackupRules::excludeRules({dcimKey, BackupFolder::key(65537, QStringLiteral("/"))},
                                  {{65537u, {QStringLiteral("/a.txt"), QStringLiteral("/b.pdf")}}});
    if (rules.size() != 3)
      return false;
    const auto hasPath = [&](const char *path) {
      return std::any_of(rules.begin(), rules.end(), [&](const ExcludeRule &rule) {
        return rule.path == QLatin1String(path) && rule.storageId == 65537u;
      });
    };
    return hasPath("/DCIM") && hasPath("/b.pdf");
  });
  test.check(QStringLiteral("the backup rules run"), true);
  // Characters that can't stand in a folder name become underscores, one for one. A name such as
  // "..", which would point at the parent folder, is replaced as a whole by "Phone".
  test.check(QStringLiteral("folder names are safe"),
             BackupRules::folderName(QStringLiteral("Pixel: 8/Pro")) == QStringLiteral("Pixel_ 8_Pro") &&
                 BackupRules::folderName(QStringLiteral("..")) == QStringLiteral("Phone"));
  test.check(QStringLiteral("default folder"),
             QDir(QStringLiteral("/tmp/pb")).filePath(BackupRules::folderName(QStringLiteral("Pixel 8 Pro"))) ==
                 QStringLiteral("/tmp/pb/Pixel 8 Pro"));
  // The last two arguments are compared with each other: when they differ, as "k" and "other" do,
  // the last four characters of the serial, here 3F2A, set the new folder apart. When they are
  // equal the plain name is used.
  test.check(QStringLiteral("another phone's folder: serial suffix"), [] {
    const auto last = [](const QString &path) { return QFileInfo(path).fileName(); };
    return last(BackupRules::defaultFolder(QStringLiteral("/tmp/pb"), QStringLiteral("Pixel 8 Pro"),
                                           QStringLiteral("2A11FDH3F2A"), QStringLiteral("k"),
                                           QStringLiteral("other"))) == QStringLiteral("Pixel 8 Pro (3F2A)") &&
           last(BackupRules::defaultFolder(QStringLiteral("/tmp/pb"), QStringLiteral("Pixel 8 Pro"),
                                           QStringLiteral("2A11FDH3F2A"), QStringLiteral("k"), QStringLiteral("k"))) ==
               QStringLiteral("Pixel 8 Pro");
  });

  // This moment is noon UTC on 13 November 2026, so an hour earlier is still the same day. Going
  // back 864,000 s is 10 days, to 3 Nov; 32,400,000 s is 375 days, to 3 Nov of the year before,
  // which is why that text carries the year.
  const QDateTime now = QDateTime::fromSecsSinceEpoch(1'794'571'200, QTimeZone::utc());
  // Passed explicitly so that the day limits don't depend on the time zone of the computer.
  const QTimeZone utc = QTimeZone::utc();
  test.check(QStringLiteral("days in words"),
             BackupRules::day(now.addSecs(-3600), now, utc) == QStringLiteral("today") &&
                 BackupRules::day(now.addSecs(-86'400), now, utc) == QStringLiteral("yesterday") &&
                 BackupRules::day(now.addSecs(-864'000), now, utc) == QStringLiteral("3 Nov") &&
                 BackupRules::day(now.addSecs(-32'400'000), now, utc) == QStringLiteral("3 Nov 2025"));

  // The phone's remembered backup, on the external drive T7. The destination checks below set it
  // against different facts about the folder and the mounted drives; its key must equal `key`, or
  // the manifest in `ours` would belong to another phone.
  BackupRecord record;
  record.serial = QStringLiteral("S");
  record.key = QStringLiteral("K");
  record.name = QStringLiteral("Pixel 8 Pro");
  record.folder = QStringLiteral("/Volumes/T7/Phone Backups/Pixel 8 Pro");
  record.volumeUUID = QStringLiteral("UUID-T7");
  record.volumeName = QStringLiteral("T7");
  record.lastRun = BackupRecord::LastRun{now, QStringLiteral("completed"), 10, 100, 10, 100, 0};
  const QString t7 = record.folder;
  const QString other = QStringLiteral("/Users/x/Backups");
  const QString key = QStringLiteral("K");
  const QSet<QString> mountedT7{QStringLiteral("UUID-T7")};
  const BackupManifest::Head ours{1, key, QStringLiteral("Pixel 8 Pro")};

  // The folder doesn't exist and the record's volume, UUID-T7, is not among the mounted ones. The
  // drive is to blame then, and the text names it from the record, as these facts carry no drive
  // name.
  test.check(
      QStringLiteral("drive missing"),
      BackupRules::destination(t7, record, key,
                               selfTestFacts(false, true, true, {}, {}, {QStringLiteral("UUID-HD")})) ==
              SelfTestDestination::driveMissing(QStringLiteral("T7")) &&
          BackupRules::blocks(SelfTestDestination::driveMissing(QStringLiteral("T7"))) ==
              QStringLiteral("The backup is on “T7”, which isn't connected. Connect it, or choose another folder "
                             "to start a new backup."));
  // Same facts as before, except that the drive is mounted: now the folder itself must be missing.
  test.check(QStringLiteral("folder gone (drive present)"),
             BackupRules::destination(t7, record, key, selfTestFacts(false, true, true, {}, {}, mountedT7)).kind() ==
                 Case::folderGone);
  // A manifest with the right key decides the case, even though the facts also call the folder
  // empty. The last backup and the current time are the same moment, so the caption says "today"
  // in whatever time zone it is read.
  test.check(QStringLiteral("continues"),
             BackupRules::destination(t7, record, key, selfTestFacts(true, true, true, ours, now, mountedT7)) ==
                     SelfTestDestination::continues(now) &&
                 BackupRules::caption(SelfTestDestination::continues(now), record, t7, now) ==
                     QStringLiteral("Continues the backup from today."));
  // The manifest's key is not this phone's, so the folder is refused although the record points to
  // it. The name in the message comes from the manifest.
  test.check(QStringLiteral("another phone's backup"),
             BackupRules::blocks(BackupRules::destination(
                 t7, record, key,
                 selfTestFacts(true, true, true,
                               BackupManifest::Head{1, QStringLiteral("OTHER"), QStringLiteral("Galaxy A13")}, now,
                               mountedT7))) ==
                 QStringLiteral("This folder holds the backup of Galaxy A13. Choose another folder."));
  // The key matches and only the format version is higher than the 1 in `ours`; a matching key
  // must not be enough to continue a backup in a newer format.
  test.check(
      QStringLiteral("newer format"),
      BackupRules::destination(t7, record, key,
                               selfTestFacts(true, true, true, BackupManifest::Head{2, key, QString()}, now, mountedT7))
              .kind() == Case::newer);
  // An existing folder with other files in it and no manifest. It is changed in place further
  // down, after the check that needs it writable.
  BackupRules::FolderFacts crowded = selfTestFacts(true, false, true, {}, {}, {});
  test.check(QStringLiteral("not empty, and a new backup elsewhere"), [&] {
    const QDateTime current = QDateTime::currentDateTimeUtc();
    // The record's backup lies on T7 while the chosen path is another one, so the caption must
    // mention the earlier backup. Without a record, in the last comparison, it speaks only of the
    // files in the folder.
    const std::optional<QString> elsewhere =
        BackupRules::caption(SelfTestDestination::notEmpty(), record, other, current);
    return BackupRules::destination(other, record, key, crowded).kind() == Case::notEmpty && elsewhere &&
           elsewhere->startsWith(QStringLiteral("A new backup starts in this folder. The earlier one stays in")) &&
           BackupRules::caption(SelfTestDestination::notEmpty(), std::nullopt, other, current) ==
               QStringLiteral("Files already in this folder are kept.");
  });
  // The folder is still not empty, but being unable to write outranks that, and the given problem
  // reaches the user word for word.
  crowded.writable = false;
  crowded.writeProblem = QStringLiteral("You don't have permission to save in “Backups”.");
  test.check(QStringLiteral("can't be written"),
             BackupRules::blocks(BackupRules::destination(other, std::nullopt, key, crowded)) ==
                 QStringLiteral("You don't have permission to save in “Backups”."));
  // Here there is no record to take the drive from, so its name and its absence must come from the
  // facts alone.
  BackupRules::FolderFacts away = selfTestFacts(false, true, true, {}, {}, {});
  away.volumeName = QStringLiteral("T7");
  away.volumeMounted = false;
  test.check(QStringLiteral("a new folder on a drive that isn't there"),
             BackupRules::destination(t7, std::nullopt, key, away) ==
                 SelfTestDestination::driveMissing(QStringLiteral("T7")));

  // 2,937,600 s are 34 days. The reminder returns the days since the last completed backup, 34,
  // and not the 4 days by which the interval of 30 is exceeded.
  record.lastCompleted = now.addSecs(-2'937'600);
  test.check(QStringLiteral("reminder after 30 days"),
             BackupRules::reminderDue(record, 30, std::nullopt, false, now) == 34);
  test.check(QStringLiteral("no reminder: never, snoozed, running, never backed up"), [&] {
    BackupRecord never = record;
    never.lastCompleted.reset();
    // Each line changes one thing that must silence the reminder: a snooze that ends an hour from
    // now, an interval of 60 days that 34 don't reach, an interval of 0 for never, a backup that
    // is running, and a phone without any completed backup.
    return !BackupRules::reminderDue(record, 30, now.addSecs(3600), false, now) &&
           !BackupRules::reminderDue(record, 60, std::nullopt, false, now) &&
           !BackupRules::reminderDue(record, 0, std::nullopt, false, now) &&
           !BackupRules::reminderDue(record, 30, std::nullopt, true, now) &&
           !BackupRules::reminderDue(never, 30, std::nullopt, false, now);
  });
}

// Checks the sentences shown before, during and after a backup. Numbers and sizes in the expected
// texts mostly go through the application's own formatting, so the checks are about the wording
// and the choice of sentence, not about separators.
void SelfTestSections::backupWords(SelfTest &test) {
  using Inputs = BackupRules::FooterFacts;
  using State = BackupRules::JobFacts::State::Case;
  // The texts with "today" rest on `start` and the later readings of the clock falling on the same
  // calendar day.
  const QDateTime start = QDateTime::currentDateTime();
  const auto fresh = [] { return QDateTime::currentDateTime(); };
  const auto g = selfTestGrouped;

  const auto footerOf = [&](const Inputs &inputs) { return BackupRules::footer(inputs, fresh()); };
  // The base for several cases below, which copy it and change only what they are about. For a
  // first run the footer speaks of all files and bytes, so the two to-copy fields can stay at 0.
  Inputs first;
  first.scan = Inputs::Scan::done;
  first.destination = SelfTestDestination::fresh();
  first.fresh = true;
  first.totals = BackupRules::Totals{12'480, 48'200'000'000, 0, 0};
  first.free = 362'000'000'000;
  first.volume = QStringLiteral("Macintosh HD");
  const BackupRules::Footer firstFooter = footerOf(first);
  // Either form will do: the literal one holds under English formatting, the composed one under
  // whatever formatting the application uses.
  test.check(QStringLiteral("footer, first run"),
             firstFooter.status == QStringLiteral("12,480 files · 48.2 GB") ||
                 firstFooter.status == g(12'480) + QStringLiteral(" files · ") + byteString(48'200'000'000));
  test.check(QStringLiteral("footer, free space"),
             firstFooter.note == byteString(362'000'000'000) + QStringLiteral(" free on Macintosh HD") &&
                 firstFooter.enabled && firstFooter.primary == QStringLiteral("Back Up Now"));

  Inputs changed = first;
  changed.destination = SelfTestDestination::continues(start);
  changed.fresh = false;
  // The reverse of the first run: the whole-phone fields are 0, so the status can only come from
  // the to-copy fields.
  changed.totals = BackupRules::Totals{0, 0, 312, 1'900'000'000};
  test.check(QStringLiteral("footer, new or changed"),
             footerOf(changed).status == QStringLiteral("312 new or changed files · ") + byteString(1'900'000'000));

  // While counting, the number so far is shown and the button stays off, with its reason in the
  // help text. 480 is below a thousand, so the expected text needs no grouping.
  Inputs counting;
  counting.scan = Inputs::Scan::counting;
  counting.checked = 480;
  counting.destination = SelfTestDestination::fresh();
  counting.fresh = true;
  const BackupRules::Footer countingFooter = footerOf(counting);
  test.check(QStringLiteral("footer, counting"),
             countingFooter.counting && countingFooter.status == QStringLiteral("Counting files… 480 so far") &&
                 !countingFooter.enabled && countingFooter.help == QStringLiteral("Still counting the phone's files"));

  Inputs noRoom = first;
  // A first run needs room for all 48.2 GB, but 21.4 GB are free. The text also names the 500 MB
  // that a backup leaves free, which is why the limit is reached before the drive is quite full.
  noRoom.totals = BackupRules::Totals{0, 48'200'000'000, 0, 0};
  noRoom.free = 21'400'000'000;
  const BackupRules::Footer noRoomFooter = footerOf(noRoom);
  test.check(QStringLiteral("footer, not enough room"),
             noRoomFooter.error ==
                     QStringLiteral("Not enough room: ") + byteString(48'200'000'000) + QStringLiteral(" needed, ") +
                         byteString(21'400'000'000) + QStringLiteral(" free on Macintosh HD, and a backup leaves ") +
                         byteString(500'000'000) + QStringLiteral(" free. Choose another folder or untick folders.") &&
                 !noRoomFooter.enabled);

  Inputs nothingNew;
  nothingNew.scan = Inputs::Scan::done;
  nothingNew.destination = SelfTestDestination::continues(start);
  nothingNew.fresh = false;
  // A single free byte must not matter here: with nothing to copy, the footer still says that
  // everything is backed up and the button becomes "Done".
  nothingNew.free = 1;
  nothingNew.volume = QString();
  nothingNew.lastBackup = start;
  const BackupRules::Footer nothingNewFooter = footerOf(nothingNew);
  test.check(QStringLiteral("footer, nothing new"),
             nothingNewFooter.nothingNew && nothingNewFooter.primary == QStringLiteral("Done") &&
                 nothingNewFooter.status ==
                     QStringLiteral("Everything is backed up. Nothing has changed since today's backup."));

  Inputs unticked;
  unticked.scan = Inputs::Scan::done;
  unticked.destination = SelfTestDestination::fresh();
  unticked.nothingTicked = true;
  const BackupRules::Footer untickedFooter = footerOf(unticked);
  test.check(QStringLiteral("footer, nothing ticked"),
             untickedFooter.status == QStringLiteral("Tick at least one folder") && !untickedFooter.enabled);

  // Unlike a lack of room, this error leaves the button on, as backing up again is the way out.
  // The free space is reset to unknown along with it.
  Inputs gone = first;
  gone.destination = SelfTestDestination::folderGone();
  gone.free.reset();
  const BackupRules::Footer goneFooter = footerOf(gone);
  test.check(QStringLiteral("footer, folder gone"),
             goneFooter.primary == QStringLiteral("Back Up Again") && goneFooter.enabled && goneFooter.error &&
                 goneFooter.error->startsWith(QStringLiteral("The backup folder was moved or deleted.")));

  // One set of facts is moved from state to state below. Fields that a check doesn't set keep the
  // values of the one before, so moving a check can change what it tests.
  BackupRules::JobFacts facts;
  facts.state.kind = State::copying;
  facts.phone = QStringLiteral("Pixel 8 Pro");
  facts.label = QStringLiteral("~/Phone Backups/Pixel 8 Pro");
  facts.filesDone = 214;
  facts.filesTotal = 1316;
  facts.volume = QStringLiteral("the computer's disk");
  // Captures the facts by reference, so each call describes the state they have at that moment.
  const auto detail = [&] { return BackupRules::detail(facts, fresh()); };
  const QString copiedOf = QStringLiteral("214 of ") + g(1316);

  test.check(QStringLiteral("job: copying"),
             BackupRules::title(facts) == QStringLiteral("Backing up to ~/Phone Backups/Pixel 8 Pro"));
  facts.state.kind = State::paused;
  // The counts are the same 214 of 1,316 in the paused, waiting, cancelled and full-disk texts, so
  // `copiedOf` is shared by them.
  test.check(QStringLiteral("job: paused"),
             detail() == QStringLiteral("Paused · ") + copiedOf + QStringLiteral(" files copied"));
  facts.state.kind = State::waitingUnplugged;
  test.check(QStringLiteral("job: waiting, unplugged"),
             BackupRules::title(facts) == QStringLiteral("Backup of Pixel 8 Pro is waiting") &&
                 detail() ==
                     QStringLiteral("Pixel 8 Pro was disconnected. Plug it in again and the backup continues. ") +
                         copiedOf + QStringLiteral(" files are copied."));
  // Both waiting states promise that the backup continues by itself, but each names what the user
  // has to do: plug in the phone, or unlock it.
  facts.state.kind = State::waitingLocked;
  test.check(QStringLiteral("job: waiting, locked"),
             detail() == QStringLiteral("Unlock Pixel 8 Pro and the backup continues. ") + copiedOf +
                             QStringLiteral(" files are copied."));
  facts.state.kind = State::cancelled;
  test.check(
      QStringLiteral("job: cancelled"),
      BackupRules::title(facts) == QStringLiteral("Backup stopped: ") + copiedOf + QStringLiteral(" files copied") &&
          detail() == QStringLiteral("They stay in ~/Phone Backups/Pixel 8 Pro. The next backup continues from here."));
  // The volume's name stands bare in this title, while the title for a drive that went away puts
  // it in quotation marks.
  facts.state.kind = State::diskFull;
  facts.volume = QStringLiteral("Macintosh HD");
  test.check(QStringLiteral("job: disk full"),
             BackupRules::title(facts) == QStringLiteral("Backup stopped: Macintosh HD is full") &&
                 detail() == copiedOf + QStringLiteral(" files are copied. Free up space, then back up again."));
  facts.state.kind = State::driveGone;
  facts.volume = QStringLiteral("T7");
  test.check(QStringLiteral("job: drive gone"),
             BackupRules::title(facts) == QStringLiteral("Backup stopped: “T7” was disconnected"));
  facts.state.kind = State::done;
  facts.copied = 312;
  facts.copiedBytes = 1'900'000'000;
  facts.replaced = 3;
  facts.finished = start;
  // Only the end of the detail is compared, so its beginning is left open here. The 3 older
  // versions come from `replaced`.
  test.check(QStringLiteral("job: done"), [&] {
    const std::optional<QString> text = detail();
    return BackupRules::title(facts) == QStringLiteral("Backed up 312 files to ~/Phone Backups/Pixel 8 Pro") && text &&
           text->endsWith(QStringLiteral("· 3 older versions kept"));
  });
  // The title counts against all files that were tried: 309 copied + 3 failed = 312. The first
  // failure's text closes the detail and takes the place of the older versions, though `replaced`
  // is still 3.
  facts.copied = 309;
  facts.failed = 3;
  facts.firstFailure = QStringLiteral("General error (0x2002)");
  test.check(QStringLiteral("job: done with failures"), [&] {
    const std::optional<QString> text = detail();
    return BackupRules::title(facts) == QStringLiteral("3 of 312 files weren't backed up") && text &&
           text->endsWith(QStringLiteral("· General error (0x2002)"));
  });
  // With nothing copied and nothing failed, the leftover `replaced` and `firstFailure` must not
  // show; the detail ends with the day of the previous backup instead.
  facts.failed = 0;
  facts.copied = 0;
  facts.previousBackup = start;
  test.check(QStringLiteral("job: nothing new"), [&] {
    const std::optional<QString> text = detail();
    return BackupRules::title(facts) == QStringLiteral("Everything on Pixel 8 Pro is backed up") && text &&
           text->endsWith(QStringLiteral("nothing new since today"));
  });

  // Started at 0 and finished at 240 seconds, hence "4 minutes". The counts agree with each other:
  // 312 copied + 12,168 unchanged = 12,480 found.
  BackupManifest::Run run;
  run.started = 0;
  run.finished = 240;
  run.state = QStringLiteral("completed");
  run.found = 12'480;
  run.foundBytes = 1;
  run.copied = 312;
  run.copiedBytes = 1'900'000'000;
  run.unchanged = 12'168;
  test.check(QStringLiteral("history: finished run"),
             BackupRules::runLine(run, QStringLiteral("Pixel 8 Pro")) ==
                 QStringLiteral("312 files · ") + byteString(1'900'000'000) + QStringLiteral(" · 4 minutes"));
  BackupManifest::Run stopped = run;
  stopped.state = QStringLiteral("stopped");
  // A stopped run counts unchanged files as backed up too: 46 + 12,168 = 12,214 of 12,480. The
  // error speaks of "the phone", and the line puts the phone's name there.
  stopped.copied = 46;
  stopped.stopped = PhoneError(StatusCode::disconnected, QStringLiteral("disconnected"),
                               QStringLiteral("The phone was disconnected"));
  test.check(QStringLiteral("history: stopped run"), BackupRules::runLine(stopped, QStringLiteral("Pixel 8 Pro")) ==
                                                         QStringLiteral("Stopped: Pixel 8 Pro was disconnected · ") +
                                                             g(12'214) + QStringLiteral(" of ") + g(12'480) +
                                                             QStringLiteral(" files"));

  BackupRecord record;
  record.serial = QStringLiteral("S");
  record.key = QStringLiteral("K");
  record.name = QStringLiteral("P");
  record.folder = QStringLiteral("/x");
  // A record without a last run has a sentence for the settings, but no last-backup line at all,
  // which differs from an empty one.
  test.check(QStringLiteral("never backed up"),
             BackupRules::settingsLine(record, fresh()) == QStringLiteral("Never backed up") &&
                 !BackupRules::lastLine(record, fresh()).has_value());
  record.lastRun =
      BackupRecord::LastRun{start, QStringLiteral("completed"), 12'480, 48'200'000'000, 12'480, 48'200'000'000, 0};
  test.check(QStringLiteral("last backup line"),
             BackupRules::lastLine(record, fresh()) == QStringLiteral("Last backup today · ") + g(12'480) +
                                                           QStringLiteral(" files · ") + byteString(48'200'000'000));
  // Only the state and the number of files change. The total found stays at 12,480, so the
  // unfinished line can say how far the run came: 8,214 of 12,480.
  record.lastRun->state = QStringLiteral("stopped");
  record.lastRun->files = 8'214;
  test.check(QStringLiteral("last backup, not finished"),
             BackupRules::lastLine(record, fresh()) == QStringLiteral("Last backup today, not finished · ") + g(8'214) +
                                                           QStringLiteral(" of ") + g(12'480) +
                                                           QStringLiteral(" files"));
}

// Runs real jobs, one after the other, against simulated phones and one backup folder. Each job
// relies on what the earlier ones left there: the copies, the manifest and its list of runs.
// Leaving one out or moving it changes the numbers that the later checks expect.
void SelfTestSections::backupThroughTheCore(SelfTest &test, const QString &folder) {
  auto shared = std::make_shared<SelfTestBackupShared>();
  // Declared in this order so that queues go before devices and devices
  // before managers.
  std::shared_ptr<PhoneManager> manager, otherManager;
  std::shared_ptr<PhoneDevice> device, otherDevice;
  std::shared_ptr<PhoneQueue> queue, otherQueue;
  // Lies inside the folder of the self-test, so it goes when the run ends.
  const QString backup = QDir(folder).filePath(QStringLiteral("Phone Backups/Pixel 8 Pro"));
  const QDir backupDir(backup);

  // Adds one backup job to the first phone's queue and waits for it to finish. Jobs are never
  // added while another is awaited, so the semaphore's release belongs to the job just added.
  const auto runJob = [&](Json options) -> std::optional<JobSnapshot> {
    Json request{{"type", "backup"}, {"destination", backup.toStdString()}, {"options", std::move(options)}};
    try {
      queue->add(request);
    } catch (...) {
      // Left to the wait: it runs out and the job's checks fail.
    }
    // After 15 s without a finished job the result is empty. The helpers below accept that, so a
    // job that hangs shows up as failed checks and not as a crash.
    if (!shared->finished.tryAcquire(1, 15000))
      return std::nullopt;
    const std::lock_guard<std::mutex> guard(shared->lock);
    return shared->latest;
  };
  const auto scanOf = [](const std::optional<JobSnapshot> &result) {
    return BackupScan(result ? result->report : std::nullopt);
  };
  const auto state = [](const std::optional<JobSnapshot> &result, JobSnapshot::State wanted) {
    return result && result->state == wanted;
  };

  try {
    manager = PhoneManager::createMock(QStringLiteral(R"({"model":"Pixel 8 Pro"})"));
    device = manager->open(QStringLiteral("mock-1"));
    queue = PhoneQueue::create(device, [shared](JobSnapshot snapshot) {
      // Read before the snapshot is moved into `latest`; afterwards its contents could no longer
      // be relied on. The phase is taken out before the move for the same reason.
      const bool finished = snapshot.isFinished();
      {
        const std::lock_guard<std::mutex> guard(shared->lock);
        if (snapshot.progress.phase)
          shared->phases.insert(*snapshot.progress.phase);
        shared->latest = std::move(snapshot);
      }
      // Released after the lock is given back, so the woken main thread can read `latest` without
      // waiting for this callback.
      if (finished)
        shared->finished.release();
    });

    // Counts without copying and leaves out /Documents. The phone holds 6 files, as the next job
    // shows, and one of them is notes.txt in that folder, so 5 remain.
    const std::optional<JobSnapshot> job1 =
        runJob({{"scan_only", true}, {"exclude", Json::array({{{"storage_id", 65537u}, {"path", "/Documents"}}})}});
    // exists() follows links and is false for one that leads nowhere, so the second question makes
    // sure that no such link was left either.
    test.check(QStringLiteral("backup: counting writes nothing"), state(job1, JobSnapshot::State::completed) &&
                                                                      !QFileInfo(backup).exists() &&
                                                                      !QFileInfo(backup).isSymLink());
    // The excluded folder still gets a row, marked as excluded, though its file isn't in the
    // count.
    test.check(QStringLiteral("backup: count"), [&] {
      const BackupScan scan = scanOf(job1);
      return scan.found == 5 && scan.newFiles == 5 &&
             std::any_of(scan.folders.begin(), scan.folders.end(), [](const BackupScan::Row &row) {
               return row.path == QStringLiteral("/Documents") && row.excluded;
             });
    });

    // The first job that writes, now without exclusions, so all 6 files are copied. The name given
    // here is the one that the manifest is later expected to hold.
    const std::optional<JobSnapshot> job2 = runJob({{"name", "Pixel 8 Pro"}});
    test.check(QStringLiteral("backup: copied"),
               state(job2, JobSnapshot::State::completed) && TransferReport(job2->report).copied().size() == 6 &&
                   QFileInfo::exists(
                       backupDir.filePath(QStringLiteral("Internal storage/DCIM/Camera/PXL_20231114_221320123.jpg"))));
    // The set has gathered the phases of both jobs so far and must match exactly, so an unexpected
    // further phase fails the check too. The lock is needed because the queue's callback writes
    // the same set.
    test.check(QStringLiteral("backup: phases reported"), [&] {
      const std::lock_guard<std::mutex> guard(shared->lock);
      return shared->phases == std::set<QString>{QStringLiteral("scanning"), QStringLiteral("copying")};
    });

    // Nothing changed on the phone, so all 6 files are recognised from the record and none is new
    // or changed.
    const std::optional<JobSnapshot> job3 = runJob(Json::object());
    test.check(QStringLiteral("backup: nothing new the second time"), [&] {
      const BackupScan scan = scanOf(job3);
      return scan.unchanged == 6 && scan.newFiles == 0 && scan.changedFiles == 0;
    });

    manager->mockCommand(QStringLiteral(R"({"cmd":"remove_file","path":"Documents/notes.txt"})"));
    // Nothing here tells when the simulated phone's change has taken effect, so the next job is
    // started only after a short pause.
    QThread::msleep(200);
    const std::optional<JobSnapshot> job4 = runJob({{"scan_only", true}});
    test.check(QStringLiteral("backup: counting lists files that left the phone"), [&] {
      const BackupScan scan = scanOf(job4);
      // A file deleted on the phone is reported as missing, but its copy must still be in the
      // backup. The local path starts with the storage's name, which the command's path doesn't
      // have.
      return scan.missing == 1 && !scan.missingFiles.empty() &&
             scan.missingFiles.front().local == QStringLiteral("Internal storage/Documents/notes.txt") &&
             QFileInfo::exists(backupDir.filePath(scan.missingFiles.front().local));
    });
    test.check(QStringLiteral("backup: the app reads the record"), [&] {
      QFile file(BackupManifest::manifestPath(backup));
      if (!file.open(QIODevice::ReadOnly))
        return false;
      const std::optional<BackupManifest> manifest = BackupManifest::decode(file.readAll());
      const std::optional<BackupManifest::Head> head = BackupManifest::head(backup);
      // Two runs, from the second and third jobs: those that only counted leave no run behind. The
      // list still has 6 files, as the one that left the phone stays recorded.
      return manifest && manifest->device.name == QStringLiteral("Pixel 8 Pro") && manifest->runs.size() == 2 &&
             manifest->runs[1].state == QStringLiteral("completed") && BackupManifest::files(backup).size() == 6 &&
             head && head->version == 1;
    });

    // The new file is put there before the phone is locked. The job that follows can't copy it, so
    // it is what the job after unlocking has left to do.
    manager->mockCommand(QStringLiteral(R"({"cmd":"add_file","path":"DCIM/Camera/new.jpg","size":5000})"));
    manager->mockCommand(QStringLiteral(R"({"cmd":"lock"})"));
    const std::optional<JobSnapshot> job5 = runJob(Json::object());
    // The job must end as failed with the code for a locked phone; any other error would not pass.
    test.check(QStringLiteral("backup: locked phone stops the job"),
               state(job5, JobSnapshot::State::failed) && job5->error && job5->error->is(StatusCode::locked));

    manager->mockCommand(QStringLiteral(R"({"cmd":"unlock"})"));
    QThread::msleep(200);
    const std::optional<JobSnapshot> job6 = runJob(Json::object());
    test.check(QStringLiteral("backup: continues after unlocking"), [&] {
      if (!state(job6, JobSnapshot::State::completed))
        return false;
      QStringList sources;
      for (const TransferReport::File &file : TransferReport(job6->report).copied())
        sources << file.source;
      // Exactly the new file: the ones backed up before are not copied again, and the stopped job
      // has not made the backup start over.
      return sources == QStringList{QStringLiteral("/DCIM/Camera/new.jpg")};
    });

    // A second phone with a manager, device and queue of its own, pointed at the first phone's
    // backup folder. Both managers call their phone "mock-1", so the identifier alone doesn't tell
    // them apart.
    otherManager = PhoneManager::createMock(QStringLiteral(R"({"model":"Galaxy A13","manufacturer":"Samsung"})"));
    otherDevice = otherManager->open(QStringLiteral("mock-1"));
    otherQueue = PhoneQueue::create(otherDevice, [shared](JobSnapshot snapshot) {
      // Snapshots of a running job are dropped here. Only the finished one replaces `latest`, and
      // the phases stay those of the first queue.
      if (!snapshot.isFinished())
        return;
      {
        const std::lock_guard<std::mutex> guard(shared->lock);
        shared->latest = std::move(snapshot);
      }
      shared->finished.release();
    });
    otherQueue->add(Json{{"type", "backup"}, {"destination", backup.toStdString()}});
    // The result of the wait needs no test of its own: if the job doesn't finish within 10 s, the
    // expected message isn't found and the check below fails.
    shared->finished.tryAcquire(1, 10000);
    QString message;
    {
      const std::lock_guard<std::mutex> guard(shared->lock);
      if (shared->latest && shared->latest->error)
        message = shared->latest->error->message;
    }
    // The name in the message is that of the phone that owns the backup, not of the Galaxy A13
    // that asked. The wording equals the one that BackupRules::blocks() gives for this case.
    test.check(QStringLiteral("backup: another phone's folder refused"),
               message == QStringLiteral("This folder holds the backup of Pixel 8 Pro. Choose another folder."));
  } catch (...) {
    // Caught here, so the error is counted and printed while the queues and devices still exist;
    // they are taken down when the function returns.
    test.sectionFailed(QStringLiteral("backup bridge"), std::current_exception());
  }
}

void SelfTestSections::backupAwake(SelfTest &test) {
  // Held as the application holds it: through the first road of the desktop
  // session that answers, else logind; the output says which road held.
  // Where logind holds, its own list is read back.
  using Road = SystemBackupAwake::Road;
  SystemBackupAwake awake;
  awake.update(true, QStringLiteral("Vantorell self-test"));
  // A service started by the bus may take a while to answer.
  for (int round = 0; round < 6 && awake.asking(); ++round)
    selfTestAwait([&] { return !awake.asking(); });
  // Named once, so that a skipped check and a counted one carry the same words in the output.
  const QString keeps = QStringLiteral("keeps the computer awake while copying");
  const QString sleeps = QStringLiteral("lets it sleep again");
  const std::optional<Road> road = awake.road();
  if (!road) {
    // Still asking after up to six rounds of 5 s, 30 s in all, means that no answer came;
    // otherwise every road has answered no.
    const QString why = awake.asking() ? QStringLiteral("not held: no answer yet")
                                       : QStringLiteral("not held: no desktop session or logind answered");
    // Withdraws the request before leaving, as an answer might still be on its way.
    awake.release();
    // Both parts are reported as skipped, which counts neither as passed nor as failed: a computer
    // without such a service doesn't fail the self-test.
    test.skipped(keeps, why);
    test.skipped(sleeps, why);
    return;
  }
  test.print(QStringLiteral("Keep awake: held through ") + SystemBackupAwake::roadName(*road));
  const bool logind = *road == Road::logind;
  // The list is read back only when logind holds. On another road systemSees() isn't called, and
  // the object's own state has to do.
  test.check(keeps, [&] { return awake.isOn() && (!logind || SystemBackupAwake::systemSees()); });

  awake.update(false, QString());
  // logind lets go once it sees the descriptor closed.
  if (logind)
    selfTestAwait([] { return !SystemBackupAwake::systemSees(); });
  // Asks the system again, since the wait above ends in the same way whether logind let go or the
  // time ran out.
  test.check(sleeps, [&] { return !awake.isOn() && (!logind || !SystemBackupAwake::systemSees()); });
}

} // namespace vantorell
