// The backups recorded on this computer, as listed without a phone: their
// order and each row's status line and button.
#include "views/backup/BackupViewsSupport.h"

#include "model/backuprules/BackupRules.h"
#include "views/backup/SavedBackupRow.h"
#include "views/backup/SavedBackups.h"

#include "support/FakeClock.h"

#include <QLabel>
#include <QPushButton>

namespace vantorell::testing {

namespace {

// Makes a record whose serial equals its name, so names must differ where records are keyed by
// serial. Without a finish time lastRun stays empty, which stands for a phone never backed up. The
// folder lies under /nowhere, and tests that need a real one replace it.
BackupRecord savedRecord(const char *name, std::optional<QDateTime> finished, const char *state = "completed") {
  BackupRecord record;
  record.serial = QString::fromUtf8(name);
  record.name = QString::fromUtf8(name);
  record.folder = QStringLiteral("/nowhere/") + record.name;
  if (finished)
    record.lastRun = BackupRecord::LastRun{*finished, QString::fromUtf8(state), 1, 10, 2, 20, 0};
  return record;
}

QStringList savedNames(const std::vector<BackupRecord> &records) {
  QStringList names;
  for (const BackupRecord &record : records)
    names << record.name;
  return names;
}

} // namespace

// The records go in unsorted. Only the finish time ranks them, so the stopped run keeps its place
// between the completed ones, and the two without a run stay in the order given: "Never", then
// "Also never".
TEST(SavedBackupsOrder, LatestLastRunFirstAndRecordsWithoutARunLast) {
  const QDateTime now = QDateTime::currentDateTimeUtc();
  const std::vector<BackupRecord> records{savedRecord("Never", std::nullopt), savedRecord("Last week", now.addDays(-7)),
                                          savedRecord("Stopped yesterday", now.addDays(-1), "stopped"),
                                          savedRecord("Also never", std::nullopt), savedRecord("Today", now)};
  EXPECT_EQ(savedNames(SavedBackups::ordered(records)),
            (QStringList{"Today", "Stopped yesterday", "Last week", "Never", "Also never"}));

  QHash<QString, BackupRecord> stored;
  for (const BackupRecord &record : records)
    stored.insert(record.serial, record);
  const QStringList byMap = savedNames(SavedBackups::ordered(stored));
  // QHash has no defined iteration order, so the two records without a run may come out either way
  // round. Only the three dated ones are compared with fixed names.
  EXPECT_EQ(byMap.mid(0, 3), (QStringList{"Today", "Stopped yesterday", "Last week"}));
  EXPECT_EQ(byMap, savedNames(SavedBackups::ordered(stored))) << "the same order every time";
}

TEST(SavedBackupRowTest, StatusLineByFolderAndRun) {
  const ScopedLocale english;
  const QDateTime now = QDateTime::currentDateTimeUtc();
  BackupRecord onDrive = savedRecord("Phone", now);
  onDrive.volumeName = QStringLiteral("Backup Disk");
  // The second argument has three answers: false is not connected, nullopt is no answer, and true
  // means the folder is there. Only true lets the line speak of the last run.
  EXPECT_EQ(SavedBackupRow::statusLine(onDrive, false, now), "On “Backup Disk”, which isn't connected");
  EXPECT_EQ(SavedBackupRow::statusLine(onDrive, std::nullopt, now), "On “Backup Disk”, which isn't answering");
  onDrive.volumeName.reset();
  // Without a stored volume name the line falls back to "a drive".
  EXPECT_EQ(SavedBackupRow::statusLine(onDrive, false, now), "On “a drive”, which isn't connected");
  EXPECT_EQ(SavedBackupRow::statusLine(onDrive, true, now), BackupRules::lastLine(onDrive, now));
  EXPECT_TRUE(SavedBackupRow::statusLine(onDrive, true, now).startsWith("Last backup today"));
  EXPECT_EQ(SavedBackupRow::statusLine(savedRecord("Phone", std::nullopt), true, now), "Not finished yet");
}

TEST(SavedBackupRowTest, ShowInFileManagerOpensAnExistingFolderOnly) {
  const ScopedLocale english;
  FakeReveal reveal;
  QTemporaryDir folder;
  BackupRecord here = savedRecord("Here", std::nullopt);
  here.folder = folder.path();
  BackupRecord gone = savedRecord("Gone", std::nullopt);
  gone.volumeName = QStringLiteral("Backup Disk");
  // One folder exists and the other does not. Neither record has a run, so the rows are expected
  // in the order given here.
  SavedBackups list({here, gone});
  ASSERT_EQ(list.rows().size(), 2);
  EXPECT_EQ(dividersBelow(list), 1) << "one divider between two rows";
  SavedBackupRow *first = list.rows()[0];
  EXPECT_EQ(first->statusLabel()->text(), "Not finished yet");
  // Asserted first, because a click on a disabled button does nothing and the checks on `reveal`
  // would then fail for a less obvious reason.
  ASSERT_TRUE(first->showButton()->isEnabled());
  QTest::mouseClick(first->showButton(), Qt::LeftButton);
  ASSERT_EQ(reveal.opened.size(), 1u);
  EXPECT_EQ(reveal.opened.front(), QUrl::fromLocalFile(folder.path()));

  SavedBackupRow *second = list.rows()[1];
  EXPECT_EQ(second->statusLabel()->text(), "On “Backup Disk”, which isn't connected");
  EXPECT_FALSE(second->showButton()->isEnabled());

  SavedBackups single({here});
  EXPECT_EQ(dividersBelow(single), 0);
}

// A share whose server comes back (or a drive that answers again) mounts
// nothing: a row that says its drive isn't there asks again while it shows.
TEST(SavedBackupRowTest, ADriveThatComesBackWithoutAMountIsSeen) {
  const ScopedLocale english;
  FakeClock clock;
  QTemporaryDir top;
  BackupRecord record = savedRecord("Phone", QDateTime::currentDateTimeUtc());
  // The temporary directory exists but share/Pixel does not yet, which makes the row start out as
  // not connected.
  record.folder = top.filePath(QStringLiteral("share/Pixel"));
  record.volumeName = QStringLiteral("nas");
  SavedBackups list({record});
  list.show();
  SavedBackupRow *row = list.rows().front();
  EXPECT_EQ(row->statusLabel()->text(), "On “nas”, which isn't connected");

  // Creating the folder stands for the server coming back: the path appears with no mount taking
  // place, so only asking again can notice it.
  ASSERT_TRUE(QDir().mkpath(record.folder));
  // Moves the fake clock on by the full interval, so the test need not sit through it. The result
  // may still arrive later, hence the wait on the button.
  clock.advance(SavedBackupRow::kAskAgain);
  EXPECT_TRUE(waitUntil([&] { return row->showButton()->isEnabled(); }));
  EXPECT_TRUE(row->statusLabel()->text().startsWith("Last backup today")) << row->statusLabel()->text().toStdString();
}

} // namespace vantorell::testing
