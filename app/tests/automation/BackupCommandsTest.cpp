// The script's backup commands over the simulated phone, on the fake clock.
#include "PhoneCommandsSupport.h"
#include "model/browser/WindowSheets.h"

#include "automation/AutomationCommands.h"
#include "automation/CleanupRequests.h"
#include "automation/TransferCommands.h"

#include "model/backup/BackupCenter.h"
#include "model/backup/BackupSheetModel.h"
#include "model/backup/BackupStore.h"
#include "model/browser/BrowserModelSupport.h"
#include "model/phone/PhoneKey.h"
#include "model/transfer/TransferCenter.h"

#include "support/FakeBackupAwake.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>

using namespace std::chrono_literals;

namespace vantorell::testing {
namespace {

// Runs single words through automation::backupCommand and looks at three things: whether the word
// was known, how long it took on the fake clock, and what it printed or changed. The commands
// reach the test's transfers and output through process-wide hooks, which the constructor sets and
// the destructor takes back.
class BackupCommandsTest : public CommandSetTest {
protected:
  BackupCommandsTest() {
    automation::setScriptTransferCenter(&transfers);
    automation::setPrintSink([this](const QString &text) { printed << text; });
  }
  // Both hooks lead into this object: the sink captures it and the transfer centre is its member.
  // They are cleared here because the members are destroyed only after this body. Waiting cleanup
  // requests are shared as well and would otherwise be met by the next test.
  ~BackupCommandsTest() override {
    automation::setPrintSink(nullptr);
    automation::setScriptTransferCenter(nullptr);
    automation::CleanupRequests::shared().clear();
  }

  void TearDown() override {
    // The sheet was made for the fixture's window, so it goes before the base class takes its own
    // state down.
    sheet.reset();
    CommandSetTest::TearDown();
  }

  Outcome run(const QString &word, const QString &argument = {}) {
    return runWith(automation::backupCommand, word, argument);
  }

  // The backup sheet's model as an open sheet over the window of `window`
  // (the test's own window when none) makes it, without a scan.
  std::unique_ptr<BackupSheetModel> makeSheet(const BrowserModel *window) {
    // The phone is always reported ready, so the sheet's state does not depend on the simulated
    // phone's progress.
    BackupSheetModel::Environment environment;
    environment.transfers = &transfers;
    environment.phoneReady = [] { return true; };
    environment.defaultParent = backups.path();
    auto made = std::make_unique<BackupSheetModel>(std::move(environment));
    // Commands find a sheet by its window, so the sheet is registered under that window's model.
    // The centre is handed a plain pointer; the caller owns the sheet and ends it by destroying
    // it.
    BackupCenter::shared().setWindowSheet(window, made.get());
    return made;
  }
  BackupSheetModel &openSheet() {
    sheet = makeSheet(model.get());
    return *sheet;
  }

  // A record of the window's phone, its last backup `days` days ago.
  BackupRecord storeRecord(int days) {
    // Needs a connected phone, as the pointer is used unchecked: call openWindow first.
    const ConnectedPhone &phone = *center->phone();
    BackupRecord record;
    record.serial = storeKey(phone);
    record.key = phoneKey(phone);
    record.name = phone.name();
    record.folder = backups.filePath(QStringLiteral("Test Phone"));
    // An unticked folder is stored as the storage's number, a colon and the path from its root.
    record.unticked = {QStringLiteral("65537:/Movies")};
    record.lastCompleted = clock.wallNow().addDays(-days);
    BackupRecord::LastRun last;
    // The finish of the last run and the last completed backup start out equal, and the reminder
    // test relies on that to see both moved together.
    last.finished = *record.lastCompleted;
    last.state = QStringLiteral("completed");
    last.files = 4;
    last.totalFiles = 5;
    record.lastRun = last;
    BackupStore::save(record);
    return record;
  }

  FakeBackupAwake awake;
  QTemporaryDir backups;
  TransferCenter transfers;
  // Declared after the transfers it points to, so it is destroyed before them.
  std::unique_ptr<BackupSheetModel> sheet;
  QStringList printed;
};

// The words are near misses: one with the right beginning, one with a capital, one from another
// command set and one without its prefix. A false answer must cost no time and print nothing, so
// that the word can be offered to another set.
TEST_F(BackupCommandsTest, OtherWordsAnswerFalseAtOnceWithoutOutput) {
  model = std::make_unique<BrowserModel>(*center);
  for (const char *word : {"backup-now", "Backup-sheet", "print-state", "sheet"}) {
    const Outcome outcome = run(QString::fromUtf8(word));
    EXPECT_FALSE(outcome.known) << word;
    EXPECT_EQ(outcome.took, 0ms) << word;
  }
  EXPECT_TRUE(printed.isEmpty());
}

TEST_F(BackupCommandsTest, PrintBackupWithoutAPhoneOrSheet) {
  model = std::make_unique<BrowserModel>(*center);
  const Outcome outcome = run(QStringLiteral("print-backup"));
  EXPECT_TRUE(outcome.known);
  EXPECT_EQ(outcome.took, 0ms);
  // Without a sheet there are just two lines, the record's and the one about staying awake. The
  // value after "system=" is left open and only the text around it is compared; a reminder of -1
  // means none is due.
  ASSERT_EQ(printed.size(), 2) << printed.join(QLatin1Char('\n')).toStdString();
  EXPECT_EQ(printed[0], QStringLiteral("backup record=none"));
  EXPECT_TRUE(printed[1].startsWith(QStringLiteral("backup awake=false system=")));
  EXPECT_TRUE(printed[1].endsWith(QStringLiteral(" reminder=-1")));
}

TEST_F(BackupCommandsTest, UntickAndTickUseTheChecklistsFolderKey) {
  openWindow();
  // The number is spelled out in the keys below, so a different storage would make them fail for a
  // reason that has nothing to do with ticking.
  ASSERT_EQ(firstStorage(), 65537u);
  BackupSheetModel &open = openSheet();
  EXPECT_EQ(run(QStringLiteral("backup-untick"), QStringLiteral("DCIM")).took, 300ms);
  EXPECT_EQ(open.unticked(), QSet<QString>{QStringLiteral("65537:/DCIM")});
  // A path that already begins with "/" names the same row.
  run(QStringLiteral("backup-untick"), QStringLiteral("/DCIM"));
  // After this the set holds two keys and not three, since "DCIM" and "/DCIM" gave the same one.
  // Ticking DCIM then leaves Movies alone.
  run(QStringLiteral("backup-untick"), QStringLiteral("Movies"));
  EXPECT_EQ(open.unticked(), (QSet<QString>{QStringLiteral("65537:/DCIM"), QStringLiteral("65537:/Movies")}));
  EXPECT_EQ(run(QStringLiteral("backup-tick"), QStringLiteral("DCIM")).took, 300ms);
  EXPECT_EQ(open.unticked(), QSet<QString>{QStringLiteral("65537:/Movies")});

  // The panel switches: only "off" hides.
  run(QStringLiteral("backup-folders"));
  // A missing argument shows the panel.
  EXPECT_TRUE(open.showFolders());
  EXPECT_EQ(run(QStringLiteral("backup-folders"), QStringLiteral("off")).took, 400ms);
  EXPECT_FALSE(open.showFolders());
  run(QStringLiteral("backup-history"), QStringLiteral("yes"));
  EXPECT_TRUE(open.showHistory());

  // Without the sheet they change nothing and still pause.
  sheet.reset();
  EXPECT_EQ(run(QStringLiteral("backup-untick"), QStringLiteral("DCIM")).took, 300ms);
}

// Each window has its own backup sheet: a command acts on the sheet of the
// window it is given, whichever sheet was opened last.
TEST_F(BackupCommandsTest, CommandsActOnTheSheetOfTheirOwnWindow) {
  openWindow();
  BackupSheetModel &mine = openSheet();
  BrowserModel other(*center);
  // Registered after the window's own sheet, so a command that took the latest sheet would change
  // this one.
  const std::unique_ptr<BackupSheetModel> theirs = makeSheet(&other);
  theirs->setFolder(backups.filePath(QStringLiteral("Theirs")));
  run(QStringLiteral("backup-untick"), QStringLiteral("DCIM"));
  run(QStringLiteral("backup-folders"));
  EXPECT_EQ(mine.unticked(), QSet<QString>{QStringLiteral("65537:/DCIM")});
  EXPECT_TRUE(mine.showFolders());
  EXPECT_TRUE(theirs->unticked().isEmpty());
  EXPECT_FALSE(theirs->showFolders());
  run(QStringLiteral("print-backup"));
  // The blank after the folder makes the match end there, so a longer path that begins the same
  // way would not pass.
  EXPECT_TRUE(printed.join(QLatin1Char('\n')).contains(QStringLiteral("backup sheet folder=") + mine.folder() + ' '))
      << printed.join(QLatin1Char('\n')).toStdString();

  // The window whose sheet went has none, though the other's is open.
  sheet.reset();
  // The earlier output has a "backup sheet" line, which would spoil the search below.
  printed.clear();
  run(QStringLiteral("backup-folders"), QStringLiteral("off"));
  run(QStringLiteral("print-backup"));
  EXPECT_FALSE(printed.join(QLatin1Char('\n')).contains(QStringLiteral("backup sheet")))
      << printed.join(QLatin1Char('\n')).toStdString();
  EXPECT_FALSE(theirs->showFolders());
}

TEST_F(BackupCommandsTest, ReminderMakesTheLastBackupOlderAndIgnoresWhatIsNotANumber) {
  openWindow();
  storeRecord(2);
  // Read back from the store instead of using the returned record, so the comparisons below are
  // between two stored versions.
  const BackupRecord stored = *BackupStore::record(storeKey(*center->phone()));
  run(QStringLiteral("print-backup"));
  ASSERT_EQ(printed.size(), 2);
  // The record line joins the folder, the unticked keys as a string list, and the last run's state
  // with its files out of the total, here 4 of 5.
  EXPECT_EQ(printed[0], QStringLiteral("backup record=") + stored.folder +
                            QStringLiteral(R"( unticked=["65537:/Movies"] last=completed 4/5)"));
  EXPECT_TRUE(printed[1].endsWith(QStringLiteral(" reminder=-1")));

  // Some of these do parse: "inf" and "1e400" give infinity and "nan" gives NaN, but none is a
  // usable count of days. "31 " fails on its trailing blank. The pause is the same as for a good
  // number, and the record must stay equal in every field.
  for (const char *notDays : {"soon", "inf", "nan", "1e400", "", "31 "}) {
    EXPECT_EQ(run(QStringLiteral("backup-reminder"), QString::fromUtf8(notDays)).took, 500ms) << notDays;
    EXPECT_EQ(BackupStore::record(stored.serial), stored) << notDays;
  }

  // Taken before the command, whose own 500 ms pause moves the clock on.
  const QDateTime now = clock.wallNow();
  EXPECT_EQ(run(QStringLiteral("backup-reminder"), QStringLiteral("31")).took, 500ms);
  const std::optional<BackupRecord> older = BackupStore::record(stored.serial);
  ASSERT_TRUE(older && older->lastCompleted && older->lastRun);
  // The new date is counted back from now and not from the old date: 31 times 86400 seconds, with
  // the earlier two days not added.
  EXPECT_EQ(*older->lastCompleted, now.addSecs(-31 * 86400));
  EXPECT_EQ(older->lastRun->finished, *older->lastCompleted);
  printed.clear();
  run(QStringLiteral("print-backup"));
  ASSERT_EQ(printed.size(), 2);
  // The half second that has passed since does not show, as the reminder gives whole days.
  EXPECT_TRUE(printed[1].endsWith(QStringLiteral(" reminder=31"))) << printed[1].toStdString();

  // Forgetting removes the record, at once.
  EXPECT_EQ(run(QStringLiteral("backup-forget")).took, 0ms);
  EXPECT_FALSE(BackupStore::record(stored.serial));
}

TEST_F(BackupCommandsTest, PrintBackupWithTheSheetOpen) {
  openWindow();
  BackupSheetModel &open = openSheet();
  open.setFolder(backups.filePath(QStringLiteral("Elsewhere")));
  run(QStringLiteral("print-backup"));
  // An open sheet puts two lines, its state and its footer, between the record and the awake line.
  ASSERT_EQ(printed.size(), 4) << printed.join(QLatin1Char('\n')).toStdString();
  EXPECT_EQ(printed[0], QStringLiteral("backup record=none"));
  // No scan was started, so the scan is idle, the folder list is empty and the missing count is
  // -1, which keeps "not known" apart from 0.
  EXPECT_EQ(printed[1], QStringLiteral("backup sheet folder=") + open.folder() +
                            QStringLiteral(" destination=fresh scan=idle folders=[] missing=-1 cleanup=false"));
  EXPECT_TRUE(printed[2].startsWith(QStringLiteral("backup footer status=")));
  EXPECT_TRUE(printed[2].contains(QStringLiteral(" primary=")));
  EXPECT_TRUE(printed[3].startsWith(QStringLiteral("backup awake=false")));
}

// The limits come to 15.4 s for the scan and 30.4 s for a job. They pass on the fake clock, so the
// test does not really wait that long.
TEST_F(BackupCommandsTest, WaitsAreBounded) {
  model = std::make_unique<BrowserModel>(*center);
  // No sheet: 150 checks and their pauses, then 0.4 s.
  EXPECT_EQ(run(QStringLiteral("backup-scan-wait")).took, 150 * 100ms + 400ms);
  // No backup job, whatever the argument: 300 checks.
  for (const char *argument : {"", "running", "waiting"})
    EXPECT_EQ(run(QStringLiteral("backup-wait"), QString::fromUtf8(argument)).took, 300 * 100ms + 400ms) << argument;
  // A sheet whose scan is not counting ends the wait at the first check.
  openSheet();
  // Confirms the reason for the short wait: without it, 400 ms could also come from a sheet in
  // some other state that ends the wait.
  ASSERT_TRUE(sheet->scan().is(BackupSheetModel::Scan::Kind::idle));
  EXPECT_EQ(run(QStringLiteral("backup-scan-wait")).took, 400ms);
}

TEST_F(BackupCommandsTest, CleanupRequestsWaitWithoutASheet) {
  model = std::make_unique<BrowserModel>(*center);
  EXPECT_EQ(run(QStringLiteral("backup-cleanup")).took, 900ms);
  // A reference to the shared object, so the checks further down see requests made after this
  // line.
  const automation::CleanupRequests &requests = automation::CleanupRequests::shared();
  EXPECT_FALSE(requests.tickAllWaits());
  // With "all" the command takes 500 ms more than the plain 900, and with no sheet to act on, the
  // request to tick everything is kept waiting.
  EXPECT_EQ(run(QStringLiteral("backup-cleanup"), QStringLiteral("all")).took, 1400ms);
  EXPECT_TRUE(requests.tickAllWaits());
  EXPECT_EQ(run(QStringLiteral("backup-trash")).took, 900ms);
  EXPECT_TRUE(requests.trashWaits());

  // With a sheet registered for the window, the same command opens the cleanup on it directly.
  openSheet();
  run(QStringLiteral("backup-cleanup"));
  EXPECT_TRUE(sheet->showCleanup());
  EXPECT_EQ(run(QStringLiteral("backup-sheet")).took, 900ms);
  // "backup-sheet" goes through the window's own sheets and not through the model registered
  // above, so the result is looked up there, and its presence is asserted before its kind is read.
  ASSERT_TRUE(model->sheets().sheet());
  EXPECT_EQ(model->sheets().sheet()->kind, BrowserSheet::Kind::backup);
}

} // namespace
} // namespace vantorell::testing
