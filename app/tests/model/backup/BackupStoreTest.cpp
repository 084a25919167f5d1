/*
 * Exercises how backup records are saved, read back, refreshed and forgotten, along with the
 * snoozes, reminder interval and per-window sheets kept by a shared center. Most tests write a
 * record or raw JSON into a scoped defaults store, or a manifest into a temporary folder, call the
 * store, then check both the returned record and the stored bytes. A fake clock supplies the
 * present, so times can be compared exactly. The center outlives the individual tests, so change
 * notifications are counted by a spy created inside the test rather than read from the revision
 * number.
 */
#include "model/backup/BackupStore.h"

#include "model/backup/BackupCenter.h"
#include "model/backup/BackupSheetModel.h"
#include "model/backuprules/BackupRules.h"
#include "model/browser/BrowserModel.h"
#include "model/phone/PhoneRecords.h"
#include "support/FakeClock.h"
#include "support/ScopedDefaults.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <climits>
#include <functional>

using namespace vantorell;
using namespace std::chrono_literals;
using vantorell::testing::FakeClock;
using vantorell::testing::ScopedDefaults;

namespace {

// Stored times count seconds from this instant, not from 1970, so a time 1500 ms after it is
// expected in the JSON as 1.5.
const QDateTime kStoreTestReference(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);

// Gives each test its own clock, defaults and backup folder, so nothing saved by one test is
// visible to the next.
struct BackupStoreTest : ::testing::Test {
  FakeClock clock;
  ScopedDefaults defaults;
  QTemporaryDir folder;

  // The smallest useful record: optional members are unset and the folder is the temporary one,
  // where writeManifest puts its file. The key has to equal the device key in a manifest for
  // refresh to take that manifest's runs.
  BackupRecord pixelRecord() const {
    return BackupRecord{"SER1", "Google|Pixel|SER1", "Pixel",      folder.path(), std::nullopt, std::nullopt,
                        {},     std::nullopt,        std::nullopt, std::nullopt,  std::nullopt};
  }
  // Reads the raw JSON past BackupStore, so the stored format itself can be checked. It
  // dereferences the stored value unchecked, so something must have been saved first.
  QJsonObject storedObject() { return QJsonDocument::fromJson(*defaults.store().dataValue("backups.v1")).object(); }
  // Replaces any earlier manifest. The file is closed when the helper returns, so the bytes are on
  // disk before a refresh reads them. A failed assertion here leaves this helper but does not stop
  // the calling test.
  void writeManifest(const QByteArray &json) {
    QDir().mkpath(folder.filePath(".vantorell"));
    QFile file(folder.filePath(".vantorell/manifest.json"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(json);
  }
  // Builds one run entry of a manifest. The placeholders are numbered by their place in the JSON,
  // which differs from the parameter order, so the chained arg calls must keep their sequence:
  // finished, state, found, found bytes, copied, unchanged.
  static QByteArray storeRunJson(const char *state, qint64 finished, int copied, int unchanged, int found,
                                 qint64 foundBytes) {
    return QStringLiteral(R"({"started":0,"finished":%1,"state":"%2","found":%3,"found_bytes":%4,"copied":%5,)"
                          R"("copied_bytes":1,"replaced":0,"unchanged":%6,"missing":0,"missing_bytes":0,)"
                          R"("failed_count":0,"failed":[],"stopped":null})")
        .arg(finished)
        .arg(QString::fromLatin1(state))
        .arg(found)
        .arg(foundBytes)
        .arg(copied)
        .arg(unchanged)
        .toUtf8();
  }
};

} // namespace

TEST_F(BackupStoreTest, SavesCompactRecordsWithoutEmptyMembersAndReadsThemBack) {
  EXPECT_TRUE(BackupStore::all().isEmpty());
  EXPECT_FALSE(BackupStore::record("SER1"));
  EXPECT_FALSE(BackupStore::refresh("SER1"));

  QSignalSpy revisions(&BackupCenter::shared(), &BackupCenter::revisionChanged);
  BackupRecord full = pixelRecord();
  full.serial = "SER2";
  full.volumeUUID = "1234-ABCD";
  full.volumeName = "T7";
  full.unticked = {"65537:/DCIM"};
  full.lastRun = BackupRecord::LastRun{kStoreTestReference.addMSecs(1500), "stopped", 1, 2, 3, 4, 5};
  full.lastCompleted = kStoreTestReference.addSecs(60);
  full.fileSystem = "8:17";
  full.mountPoint = "/media/alice/T7";
  full.folderIdentity = "2049:1200";
  BackupStore::save(pixelRecord());
  BackupStore::save(full);
  EXPECT_EQ(revisions.count(), 2);

  const QJsonObject bare = storedObject().value("SER1").toObject();
  // Unset optional members leave no key at all, but the empty unticked list is still written,
  // because a record without it counts as unreadable when read back.
  EXPECT_EQ(bare.keys(), (QStringList{"folder", "key", "name", "serial", "unticked"}));
  EXPECT_FALSE(defaults.store().dataValue("backups.v1")->contains('\n')) << "compact";
  const QJsonObject stored = storedObject().value("SER2").toObject();
  EXPECT_DOUBLE_EQ(stored.value("lastRun").toObject().value("finished").toDouble(), 1.5);
  EXPECT_DOUBLE_EQ(stored.value("lastCompleted").toDouble(), 60);
  EXPECT_EQ(stored.value("fileSystem").toString(), "8:17");
  EXPECT_EQ(stored.value("mountPoint").toString(), "/media/alice/T7");
  EXPECT_EQ(stored.value("folderIdentity").toString(), "2049:1200");
  EXPECT_EQ(BackupStore::record("SER2"), full);

  BackupRecord replaced = pixelRecord();
  replaced.name = "Renamed";
  BackupStore::save(replaced);
  EXPECT_EQ(BackupStore::all().size(), 2);
  EXPECT_EQ(BackupStore::record("SER1")->name, "Renamed");
  EXPECT_EQ(BackupStore::record("SER2"), full) << "the other record stays";

  BackupStore::forget("SER2");
  BackupStore::forget("unknown");
  EXPECT_EQ(BackupStore::all().keys(), QStringList{"SER1"});
  // Three saves and two forgets make five.
  EXPECT_EQ(revisions.count(), 5) << "forgetting an unknown key still moves the revision on";
}

TEST_F(BackupStoreTest, OneUnreadableRecordHidesAllAndIsSetAsideAtTheNextSave) {
  // In order: a second record without unticked beside a good one, a lastRun without failed, a time
  // too large for a date, a fractional file count, a number in the unticked list, a missing
  // closing brace, and an array where an object is expected.
  const char *broken[] = {
      R"({"A":{"serial":"A","key":"k","name":"n","folder":"/f","unticked":[]},"B":{"serial":"B","key":"k","name":"n","folder":"/f"}})",
      R"({"A":{"serial":"A","key":"k","name":"n","folder":"/f","unticked":[],"lastRun":{"finished":1,"state":"completed","files":1,"bytes":1,"totalFiles":1,"totalBytes":1}}})",
      R"({"A":{"serial":"A","key":"k","name":"n","folder":"/f","unticked":[],"lastCompleted":1e300}})",
      R"({"A":{"serial":"A","key":"k","name":"n","folder":"/f","unticked":[],"lastRun":{"finished":1,"state":"completed","files":1.5,"bytes":1,"totalFiles":1,"totalBytes":1,"failed":0}}})",
      R"({"A":{"serial":"A","key":"k","name":"n","folder":"/f","unticked":[3]}})",
      R"({"A":{"serial":"A","key":"k","name":"n","folder":"/f","unticked":[]})",
      "[]",
  };
  for (const char *json : broken) {
    // A new store for each case keeps the copy set aside by the previous one out of the way; the
    // clock stands still, so both would get the same name.
    ScopedDefaults fresh;
    fresh.store().set("backups.v1", QByteArray(json));
    EXPECT_TRUE(BackupStore::all().isEmpty()) << json;
    BackupStore::save(pixelRecord());
    EXPECT_EQ(BackupStore::all().keys(), QStringList{"SER1"}) << json;
    // The name carries the time of the save to the second, which matches here because the fake
    // clock has not moved since.
    const QString aside = "backups.v1.unreadable-" + clock.wallNow().toString("yyyyMMdd-HHmmss");
    EXPECT_EQ(fresh.store().dataValue(aside), QByteArray(json)) << "kept, not overwritten";
  }

  ScopedDefaults nulls;
  nulls.store().set("backups.v1", QByteArray(R"({"A":{"serial":"A","key":"k","name":"n","folder":"/f","unticked":[],)"
                                             R"("volumeUUID":null,"lastRun":null,"other":1}})"));
  ASSERT_EQ(BackupStore::all().size(), 1) << "null members are absent and unknown ones ignored";
  EXPECT_FALSE(BackupStore::record("A")->volumeUUID);
}

TEST_F(BackupStoreTest, RefreshTakesTheLastRunAndTheNewestCompletedOne) {
  BackupRecord record = pixelRecord();
  record.unticked = {"65537:/Music"};
  BackupStore::save(record);

  // The completed run is the older by ten minutes, so lastRun and lastCompleted must come from
  // different entries.
  const qint64 completedAt = 1700000000, stoppedAt = 1700000600;
  writeManifest(QByteArray(R"({"version":1,"device":{"key":"Google|Pixel|SER1","name":"Pixel 8"},"runs":[)") +
                storeRunJson("completed", completedAt, 1, 1, 2, 10) + "," +
                storeRunJson("stopped", stoppedAt, 3, 10, 13, 5000) + "]}");
  QSignalSpy revisions(&BackupCenter::shared(), &BackupCenter::revisionChanged);
  const std::optional<BackupRecord> refreshed = BackupStore::refresh("SER1");
  ASSERT_TRUE(refreshed);
  EXPECT_EQ(revisions.count(), 1);
  const QDateTime stopped = QDateTime::fromSecsSinceEpoch(stoppedAt, Qt::UTC);
  // The 13 files are 3 copied plus 10 unchanged. The 5000 bytes match the found total, not the
  // run's copied_bytes of 1, so files already in place count towards what the backup holds.
  EXPECT_EQ(refreshed->lastRun, (BackupRecord::LastRun{stopped, "stopped", 13, 5000, 13, 5000, 0}));
  EXPECT_EQ(refreshed->lastCompleted, QDateTime::fromSecsSinceEpoch(completedAt, Qt::UTC));
  EXPECT_EQ(refreshed->name, "Pixel 8");
  EXPECT_EQ(refreshed->unticked, record.unticked);
  // The folder that holds the phone's backup is the backup folder itself.
  EXPECT_EQ(refreshed->folderIdentity, BackupStore::folderIdentity(record.folder));
  EXPECT_TRUE(refreshed->folderIdentity);
  EXPECT_EQ(BackupStore::record("SER1"), refreshed);
  EXPECT_DOUBLE_EQ(storedObject().value("SER1").toObject().value("lastRun").toObject().value("finished").toDouble(),
                   double(stoppedAt) - 978307200.0)
      << "seconds since 2001";

  // Another phone's manifest, and one that does not decode: nothing is written.
  for (const QByteArray &other : {QByteArray(R"({"version":1,"device":{"key":"Other|Phone|X","name":""},"runs":[]})"),
                                  QByteArray(R"({"version":1,"device":{"key":"Google|Pixel|SER1","name":"Y"}})")}) {
    writeManifest(other);
    const QByteArray before = *defaults.store().dataValue("backups.v1");
    revisions.clear();
    // The second manifest has the right key but lacks runs, so its name "Y" must not be taken over
    // either. Refresh still returns the stored record instead of nothing.
    EXPECT_EQ(BackupStore::refresh("SER1"), refreshed);
    EXPECT_EQ(*defaults.store().dataValue("backups.v1"), before);
    EXPECT_EQ(revisions.count(), 0);
  }
}

// A backup made while the computer's clock was a century ahead: its run is
// taken as made when first seen, keeps that time at every later refresh, and
// the reminder falls due from it as from any other.
TEST_F(BackupStoreTest, ARunDatedInTheFutureIsTakenAsMadeWhenFirstSeen) {
  const QDateTime seen(QDate(2026, 12, 15), QTime(9, 0), Qt::UTC);
  clock.setWallNow(seen);
  BackupStore::save(pixelRecord());
  // A century and a day after the moment the run is first seen.
  const qint64 ahead = QDateTime(QDate(2126, 12, 16), QTime(9, 0), Qt::UTC).toSecsSinceEpoch();
  writeManifest(QByteArray(R"({"version":1,"device":{"key":"Google|Pixel|SER1","name":""},"runs":[)") +
                storeRunJson("completed", ahead, 4, 6, 10, 500) + "]}");
  // Day 0 records the time; days 3 and 40 show that it stays put. Replacing a future date with the
  // present at each refresh would move it along, and the reminder would not fall due.
  for (const int days : {0, 3, 40}) {
    clock.setWallNow(seen.addDays(days));
    const std::optional<BackupRecord> record = BackupStore::refresh("SER1");
    ASSERT_TRUE(record);
    EXPECT_EQ(record->lastCompleted, seen) << days;
    ASSERT_TRUE(record->lastRun);
    EXPECT_EQ(record->lastRun->finished, seen) << days;
    // With an interval of 30 days, nothing is due at 0 or 3 days, while at 40 the result is the 40
    // days elapsed.
    EXPECT_EQ(BackupRules::reminderDue(record, 30, std::nullopt, false, clock.wallNow()),
              days >= 30 ? std::optional<std::int64_t>(days) : std::nullopt)
        << days;
    EXPECT_EQ(BackupRules::lastLine(record, clock.wallNow()).value_or(QString()).contains("2126"), false) << days;
  }

  // A new run, dated ahead as well, is again taken as made when seen.
  writeManifest(QByteArray(R"({"version":1,"device":{"key":"Google|Pixel|SER1","name":""},"runs":[)") +
                storeRunJson("completed", ahead, 4, 6, 10, 500) + "," +
                storeRunJson("completed", ahead + 60, 1, 10, 11, 600) + "]}");
  const std::optional<BackupRecord> record = BackupStore::refresh("SER1");
  ASSERT_TRUE(record);
  // The clock still stands at day 40 from the loop, so the new run gets that day and not the time
  // kept for the earlier one.
  EXPECT_EQ(record->lastCompleted, clock.wallNow());
}

TEST_F(BackupStoreTest, ForgettingARememberedPhoneForgetsItsBackupRecord) {
  BackupStore::save(pixelRecord());
  PhoneRecords::remember({"usb-1", "Google", "Pixel", "SER1", std::nullopt});
  // The serial links the two stores: forgetting the phone under SER1 also removes the backup
  // record saved under SER1.
  PhoneRecords::forget("SER1");
  EXPECT_FALSE(BackupStore::record("SER1"));
}

TEST_F(BackupStoreTest, SnoozesAndTheReminderIntervalReadOnlyTheirOwnTypes) {
  QSignalSpy revisions(&BackupCenter::shared(), &BackupCenter::revisionChanged);
  EXPECT_FALSE(BackupCenter::snoozedUntil("SER1"));
  BackupCenter::snooze("SER1", 7);
  EXPECT_EQ(BackupCenter::snoozedUntil("SER1"), clock.wallNow().addSecs(7 * 86400));
  clock.advance(1h);
  BackupCenter::snooze("SER1", 1);
  // The new end is counted from the present and wins although it is earlier than the seven-day
  // one.
  EXPECT_EQ(BackupCenter::snoozedUntil("SER1"), clock.wallNow().addSecs(86400)) << "replaces the first";
  EXPECT_EQ(revisions.count(), 2);
  EXPECT_FALSE(BackupCenter::snoozedUntil("SER2"));
  // A stored value of the wrong type reads as no snooze.
  defaults.store().set("backup.snoozedUntil.SER2", QStringLiteral("tomorrow"));
  EXPECT_FALSE(BackupCenter::snoozedUntil("SER2"));

  struct Case {
    std::function<void()> store;
    int days;
  };
  // A missing value, a string, a boolean or a fraction gives the default of 30. Zero is kept as a
  // value of its own, and a number too large for an int is capped at INT_MAX.
  const Case cases[] = {
      {[&] { defaults.store().remove("backup.reminderDays"); }, 30},
      {[&] { defaults.store().set("backup.reminderDays", QStringLiteral("14")); }, 30},
      {[&] { defaults.store().set("backup.reminderDays", true); }, 30},
      {[&] { defaults.store().set("backup.reminderDays", 2.5); }, 30},
      {[&] { defaults.store().set("backup.reminderDays", 0); }, 0},
      {[&] { defaults.store().set("backup.reminderDays", 14); }, 14},
      {[&] { defaults.store().set("backup.reminderDays", 1e300); }, INT_MAX},
  };
  for (const Case &c : cases) {
    c.store();
    EXPECT_EQ(BackupCenter::reminderDays(), c.days);
  }

  // Drops the notifications from the two snoozes, so the count below covers just the setRevision
  // call.
  revisions.clear();
  BackupCenter::shared().setRevision(BackupCenter::shared().revision());
  EXPECT_EQ(revisions.count(), 0) << "the same value notifies nobody";
}

TEST(BackupCenterTest, EachWindowsSheetLapsesWithItsModelsAndTheRequestDoesNotNotify) {
  BackupCenter &center = BackupCenter::shared();
  QSignalSpy revisions(&center, &BackupCenter::revisionChanged);
  BackupSheetModel::Environment environment;
  // A path that does not exist keeps the sheets away from any real backup folder.
  environment.defaultParent = QStringLiteral("/nonexistent/Phone Backups");
  BrowserModel one;
  BackupSheetModel kept(environment);
  {
    // Locals are destroyed in reverse order, so both sheets go before their window does, while the
    // other window and its sheet live on.
    BrowserModel two;
    BackupSheetModel first(environment);
    BackupSheetModel second(environment);
    center.setWindowSheet(&one, &kept);
    center.setWindowSheet(&two, &first);
    center.setWindowSheet(&two, &second); // a window shows one sheet at a time
    EXPECT_EQ(center.windowSheet(&one), &kept);
    EXPECT_EQ(center.windowSheet(&two), &second);
    EXPECT_EQ(center.windowSheet(nullptr), nullptr);
  }
  EXPECT_EQ(center.windowSheet(&one), &kept);
  {
    BackupSheetModel gone(environment);
    center.setWindowSheet(&one, &gone);
  }
  // The destroyed sheet leaves no dangling pointer, and the replaced sheet does not come back,
  // although it still exists.
  EXPECT_EQ(center.windowSheet(&one), nullptr);
  center.setPendingSheet(true);
  EXPECT_TRUE(center.pendingSheet());
  // The center is shared by the whole process, so the request is withdrawn before other tests run.
  center.setPendingSheet(false);
  EXPECT_EQ(revisions.count(), 0);
}
