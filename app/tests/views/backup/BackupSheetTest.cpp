// The backup sheet over the phone center: its screen for each phone state,
// the backups listed without a phone, the ready form's status and actions,
// and the sub-sheets it presents.
#include "model/browser/FolderListing.h"
#include "model/browser/WindowSheets.h"
#include "views/backup/BackupViewsSupport.h"

#include "model/backup/BackupCenter.h"
#include "model/jobs/TransferJob.h"
#include "model/phone/PhoneKey.h"
#include "model/text/CopyProgressText.h"
#include "platform/MountWatcher.h"
#include "views/backup/ChecklistRow.h"
#include "views/backup/SavedBackupRow.h"
#include "views/backup/SavedBackups.h"
#include "views/backup/WhatSection.h"
#include "views/backup/WhereSection.h"
#include "views/design/ElidedLabel.h"
#include "views/design/EmptyStateView.h"
#include "views/design/MoreMenu.h"
#include "views/design/SheetStatus.h"
#include "views/design/Theme.h"

#include <QAbstractScrollArea>
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QSignalSpy>

#include <algorithm>

using namespace std::chrono_literals;
namespace vantorell::testing {

namespace {

// Drives the backup sheet over a simulated phone, a clock moved by hand and dialogs answered from
// a queue. JSON describes the phone, and commands such as unlock or unplug change it later; the
// phone center's state then decides which screen the sheet shows. The texts and the choice of
// screen are first checked from tables, without a phone. The other tests open the phone, then the
// sheet, and wait for a condition before they read what comes from the count. Where a test feeds a
// job its own snapshots, the event loop must not turn in between.
const QByteArray kBackupSheetPhone =
    R"({"bare":true,"model":"Test Phone","manufacturer":"Maker","files":[{"path":"DCIM/a.jpg","size":1024}]})";

// Only some screens have an empty state. For the others this gives an empty string, so a
// comparison fails with a readable message and no null pointer is followed.
QString backupSheetMessage(const BackupSheet &sheet) {
  return sheet.emptyState() ? sheet.emptyState()->messageLabel()->text() : QString();
}

QString backupSheetTitle(const BackupSheet &sheet) {
  return sheet.emptyState() ? sheet.emptyState()->titleLabel()->text() : QString();
}

} // namespace

TEST(BackupSheetTexts, ChargingTitleUpperCasesOnlyTheFirstCharacter) {
  // "pixel 8 PRO" becomes "Pixel 8 PRO": the rest of the name keeps its case. "ölphone" has a
  // first letter outside ASCII, which must be raised as well, and "Galaxy" has nothing to raise.
  const struct {
    const char *name;
    const char *title;
  } cases[] = {{"pixel 8 PRO", "Pixel 8 PRO is charging, not sharing files"},
               {"ölphone", "Ölphone is charging, not sharing files"},
               {"Galaxy", "Galaxy is charging, not sharing files"}};
  for (const auto &c : cases)
    EXPECT_EQ(BackupSheet::chargingTitle(QString::fromUtf8(c.name)), QString::fromUtf8(c.title)) << c.name;
}

TEST(BackupSheetTexts, ProgressOfABackupUnderWay) {
  // The last case writes 1200 as "1,200", which needs a locale that groups digits this way.
  const ScopedLocale english;
  // Each progress begins with bytes done, bytes in all, files done and files in all. The bytes
  // give the percentage when their total is known, so 999 of 1000 is 99 % although 0 of 1 file is
  // done, and it isn't rounded up to 100. Without a byte total the files give it: 1 of 4 is 25 %.
  // When both totals are 0 the result is 0 %. While scanning, the fourth number is told as files
  // checked, without a percentage.
  const struct {
    TransferProgress progress;
    const char *text;
  } cases[] = {
      {{250, 1000, 3, 12, {}, QStringLiteral("copying"), {}}, "3 of 12 files · 25 %"},
      {{0, 0, 1, 4, {}, std::nullopt, {}}, "1 of 4 files · 25 %"},
      {{0, 0, 0, 0, {}, std::nullopt, {}}, "0 of 0 files · 0 %"},
      {{999, 1000, 0, 1, {}, std::nullopt, {}}, "0 of 1 file · 99 %"},
      {{0, 0, 0, 1200, {}, QStringLiteral("scanning"), {}}, "Looking for new files… 1,200 checked"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(BackupSheet::progressText(c.progress), QString::fromUtf8(c.text)) << c.text;
}

TEST(BackupSheetTexts, ScreenAndTitleByState) {
  // A ready state alone isn't enough for the form: without a bound phone the sheet shows the
  // no-phone screen, though its title still names the phone. Failed and closed states carry a name
  // too, yet their title says "Phone".
  const struct {
    PhoneState state;
    bool bound;
    BackupSheet::Screen screen;
    const char *title;
  } cases[] = {
      {PhoneState::chargingOnly("pixel", false), false, BackupSheet::Screen::waiting, "Back Up Pixel"},
      {PhoneState::locked("Pixel"), false, BackupSheet::Screen::waiting, "Back Up Pixel"},
      {PhoneState::busy("Pixel", std::nullopt), false, BackupSheet::Screen::waiting, "Back Up Pixel"},
      {PhoneState::ready(), true, BackupSheet::Screen::ready, "Back Up Pixel"},
      {PhoneState::ready(), false, BackupSheet::Screen::noPhone, "Back Up Pixel"},
      {PhoneState::failed("Pixel", "x"), false, BackupSheet::Screen::noPhone, "Back Up Phone"},
      {PhoneState::closed("Pixel"), false, BackupSheet::Screen::noPhone, "Back Up Phone"},
      {PhoneState::cableTrouble(), false, BackupSheet::Screen::noPhone, "Back Up Phone"},
      {PhoneState::noPhone(), false, BackupSheet::Screen::noPhone, "Back Up Phone"},
      {PhoneState::starting(), false, BackupSheet::Screen::noPhone, "Back Up Phone"},
  };
  for (const auto &c : cases) {
    // Some cases share a title, so the title printed on failure narrows down the row but doesn't
    // always name a single one.
    EXPECT_EQ(BackupSheet::screenFor(c.state, c.bound), c.screen) << c.title;
    EXPECT_EQ(BackupSheet::titleFor(c.state, QStringLiteral("Pixel")), QString::fromUtf8(c.title));
  }
}

TEST_F(BackupSheetTest, WaitingScreensForLockedAndBusyPhones) {
  openUnready(R"({"bare":true,"model":"Test Phone","manufacturer":"Maker","locked":true})");
  // The sheet is opened only once the center has seen the lock, so that its first screen is
  // already the waiting one.
  ASSERT_TRUE(waitUntil([&] { return center->state().is(PhoneState::Kind::locked); }));
  settle();
  BackupSheet *sheet = openBackup();
  ASSERT_TRUE(sheet);
  EXPECT_EQ(sheet->screen(), BackupSheet::Screen::waiting);
  EXPECT_EQ(sheet->title(), "Back Up Test Phone");
  EXPECT_EQ(sheet->subtitle(), std::nullopt);
  EXPECT_EQ(backupSheetTitle(*sheet), "Unlock Test Phone");
  EXPECT_EQ(backupSheetMessage(*sheet),
            "Your phone shows its files only while it's unlocked. Unlock it and the backup can start.");
  ASSERT_TRUE(sheet->emptyState()->actions());
  const auto labels = sheet->emptyState()->actions()->findChildren<QLabel *>();
  ASSERT_EQ(labels.size(), 1);
  EXPECT_EQ(labels.front()->text(), "Waiting for the phone…");
  EXPECT_EQ(texts(sheet->actionButtons()), QStringList{"Cancel"});
  // With Cancel as the only button there is no default, so Return has nothing to press while the
  // sheet waits.
  EXPECT_EQ(sheet->defaultAction(), nullptr);
  // A locked phone isn't bound to the model, which therefore has no phone to count on.
  EXPECT_EQ(sheet->sheetModel()->phone(), nullptr);

  // Unlocked: the ready form, bound to the phone, with a fresh count.
  mock(R"({"cmd":"unlock"})");
  // This clock moves only when a test advances it, so a retry timed by it would not come due
  // without these two seconds.
  clock.advance(2s);
  ASSERT_TRUE(waitUntil([&] { return center->state() == PhoneState::ready(); }));
  // The test hands the ready phone to the backups itself, before the sheet's form is waited for.
  backups.attach(center->phone());
  settle();
  // The sheet follows on a later turn, after the change.
  ASSERT_TRUE(waitUntil([&] { return sheet->screen() == BackupSheet::Screen::ready; }));
  EXPECT_EQ(sheet->sheetModel()->phone(), center->phone());
  EXPECT_TRUE(sheet->whatSection());

  // Escape closes it; the model stops its count run when the sheet hides.
  QTest::keyClick(sheet, Qt::Key_Escape);
  // Both the host and the window's model must have let go of the sheet once the event loop has
  // turned.
  spin();
  EXPECT_FALSE(host->shown());
  EXPECT_FALSE(model->sheets().sheet());
}

TEST_F(BackupSheetTest, BusyPhoneOffersTryAgainAndStaysOpen) {
  openUnready(R"({"bare":true,"model":"Test Phone","manufacturer":"Maker","busy_process":"mtp-helper"})");
  ASSERT_TRUE(waitUntil([&] { return center->state().is(PhoneState::Kind::busy); }));
  settle();
  BackupSheet *sheet = openBackup();
  ASSERT_TRUE(sheet);
  EXPECT_EQ(backupSheetTitle(*sheet), "Another app is using Test Phone");
  ASSERT_TRUE(center->state().owner());
  // The expected words come from the center's own function and the owner it reports, so this
  // checks that the sheet passes them on unchanged, whatever the platform calls the process.
  EXPECT_EQ(backupSheetMessage(*sheet), PhoneCenter::ownerMessage(*center->state().owner(), center->devices()));
  EXPECT_EQ(texts(sheet->actionButtons()), (QStringList{"Cancel", "Try Again"}));
  ASSERT_TRUE(sheet->defaultAction());
  EXPECT_EQ(sheet->defaultAction()->text(), "Try Again");

  // Read before the click, so that only a request for the devices made after it can end the wait.
  const int refreshes = gate.count("devices");
  sheet->defaultAction()->click();
  ASSERT_TRUE(waitUntil([&] { return gate.count("devices") > refreshes; }));
  settle();
  EXPECT_EQ(host->shown(), sheet) << "Try Again leaves the sheet open";
  EXPECT_TRUE(sheet->isVisible());
  // The phone is still held by the other app after the new look, so the screen must be the same as
  // before.
  EXPECT_EQ(sheet->screen(), BackupSheet::Screen::waiting);
}

TEST_F(BackupSheetTest, AChargingOnlyPhoneShowsTheWaitingScreen) {
  // The MTP phone goes; the charging-only one beside it stays.
  openSheets(R"({"bare":true,"model":"Test Phone","manufacturer":"Maker","charging_only":true})");
  BackupSheet *sheet = openBackup();
  ASSERT_TRUE(sheet);
  // The form has to be there first; otherwise the waiting screen below could be the one the sheet
  // opened with and not the result of the unplugging.
  ASSERT_TRUE(waitUntil([&] { return sheet->screen() == BackupSheet::Screen::ready; }));
  mock(R"({"cmd":"unplug"})");
  ASSERT_TRUE(waitUntil([&] { return sheet->screen() == BackupSheet::Screen::waiting; }));
  // The name has changed: "Test Phone" was unplugged, and the title and message now speak of the
  // phone that is left.
  EXPECT_EQ(sheet->title(), "Back Up Galaxy (mock)");
  EXPECT_EQ(backupSheetTitle(*sheet), "Galaxy (mock) is charging, not sharing files");
  EXPECT_EQ(backupSheetMessage(*sheet),
            "On the phone, pull down the notifications, tap “Charging this device via USB”, "
            "then choose File transfer.");
  EXPECT_EQ(texts(sheet->actionButtons()), QStringList{"Cancel"});
  EXPECT_EQ(sheet->sheetModel()->phone(), nullptr) << "unbound";
}

TEST_F(BackupSheetTest, APhoneClosedByTheUserShowsTheNoPhoneScreen) {
  // Alone on the bus, so that no other phone takes its place once closed.
  openSheets();
  BackupSheet *sheet = openBackup();
  ASSERT_TRUE(sheet);
  ASSERT_TRUE(waitUntil([&] { return sheet->screen() == BackupSheet::Screen::ready; }));
  // This closes the phone in the center only; no unplug is sent to the simulated phone, so the
  // state becomes closed and not noPhone.
  center->disconnect();
  ASSERT_TRUE(waitUntil([&] { return sheet->screen() == BackupSheet::Screen::noPhone; }));
  // The state keeps the phone's name, but the sheet's title below doesn't use it.
  EXPECT_EQ(center->state(), PhoneState::closed("Test Phone"));
  EXPECT_EQ(sheet->title(), "Back Up Phone");
  EXPECT_EQ(backupSheetTitle(*sheet), "No phone connected");
}

TEST_F(BackupSheetTest, AFailedPhoneShowsTheNoPhoneScreen) {
  // "tru" is no JSON value, so the phone can't be opened and the center's state is failed.
  openUnready(R"({"bare":tru})");
  ASSERT_TRUE(center->state().is(PhoneState::Kind::failed));
  BackupSheet *sheet = openBackup();
  ASSERT_TRUE(sheet);
  EXPECT_EQ(sheet->screen(), BackupSheet::Screen::noPhone);
  EXPECT_EQ(sheet->title(), "Back Up Phone");
  EXPECT_EQ(backupSheetTitle(*sheet), "No phone connected");
}

TEST_F(BackupSheetTest, CableTroubleShowsTheNoPhoneScreen) {
  openSheets();
  BackupSheet *sheet = openBackup();
  ASSERT_TRUE(sheet);
  // Arrivals count toward cable trouble only within a window of time. Were the one from start-up
  // still inside it, the trouble could show a round early, and the wait for noPhone in the loop
  // would fail.
  clock.advance(31s); // the start-up arrival has left the window
  // Three rounds give three arrivals, each followed by a ready phone. The unplug after the loop is
  // the fourth, and the first that ends in cableTrouble instead of noPhone.
  for (int i = 0; i < 3; ++i) {
    mock(R"({"cmd":"unplug"})");
    // Each change is waited for before the next command, so that an unplug and the plug after it
    // are seen as two changes.
    ASSERT_TRUE(waitUntil([&] { return center->state() == PhoneState::noPhone(); }));
    mock(R"({"cmd":"plug"})");
    ASSERT_TRUE(waitUntil([&] { return center->state() == PhoneState::ready(); }));
  }
  mock(R"({"cmd":"unplug"})");
  ASSERT_TRUE(waitUntil([&] { return center->state() == PhoneState::cableTrouble(); }));
  ASSERT_TRUE(waitUntil([&] { return sheet->screen() == BackupSheet::Screen::noPhone; }));
  EXPECT_EQ(sheet->title(), "Back Up Phone");
  EXPECT_EQ(texts(sheet->actionButtons()), QStringList{"Done"});
}

TEST_F(BackupSheetTest, NoPhoneScreenListsTheRecordsOnlyWhenThereAreSome) {
  // The phone can't be opened and no record is saved yet, so the sheet starts with the plain
  // message and not with the list.
  openUnready(R"({"bare":tru})");
  BackupSheet *sheet = openBackup();
  ASSERT_TRUE(sheet);
  EXPECT_EQ(backupSheetTitle(*sheet), "No phone connected");
  EXPECT_EQ(backupSheetMessage(*sheet),
            "Plug your Android phone into this computer with a USB cable, then choose Back Up.");
  EXPECT_EQ(sheet->subtitle(), std::nullopt);
  EXPECT_EQ(sheet->statusText(), QString());
  EXPECT_EQ(texts(sheet->actionButtons()), QStringList{"Done"});
  EXPECT_EQ(sheet->defaultAction()->text(), "Done");
  EXPECT_EQ(sheet->cancelAction(), sheet->defaultAction()) << "Escape closes it as Done does";

  // Records saved meanwhile: the list, newest first, and the status line.
  const QDateTime now = QDateTime::currentDateTimeUtc();
  // The clock is set to the moment the records are dated from, so that they are 7 days and 1 day
  // old for the sheet as well.
  clock.setWallNow(now);
  BackupRecord older;
  older.serial = QStringLiteral("A");
  older.name = QStringLiteral("Old Phone");
  older.folder = root.path();
  older.lastRun = BackupRecord::LastRun{now.addDays(-7), QStringLiteral("completed"), 1, 1, 1, 1, 0};
  // The copy takes over the folder and the run's numbers; only the serial, the name and the time
  // of the last run differ. The serial has to, as records are looked up by it.
  BackupRecord newer = older;
  newer.serial = QStringLiteral("B");
  newer.name = QStringLiteral("New Phone");
  newer.lastRun->finished = now.addDays(-1);
  // Saved oldest first, so a list in the order of saving would have the wrong phone on top.
  BackupStore::save(older);
  BackupStore::save(newer);
  // The open sheet learns of the new records by itself; nothing here tells it to look again.
  spin();
  ASSERT_TRUE(sheet->savedBackups());
  EXPECT_EQ(sheet->subtitle(), "No phone connected");
  EXPECT_EQ(sheet->statusText(), "Plug in a phone to back it up.");
  ASSERT_EQ(sheet->savedBackups()->rows().size(), 2);
  EXPECT_EQ(sheet->savedBackups()->rows()[0]->nameLabel()->text(), "New Phone");
  EXPECT_EQ(sheet->savedBackups()->rows()[1]->nameLabel()->text(), "Old Phone");

  QTest::keyClick(sheet, Qt::Key_Escape);
  spin();
  EXPECT_FALSE(host->shown());
}

// A drive plugged in while the list shows: its backup is connected and can
// be shown at once.
TEST_F(BackupSheetTest, NoPhoneScreenFollowsTheMounts) {
  // Only the path is made here. The folder doesn't exist until mkpath() below, so the backup
  // counts as being on a drive that isn't connected.
  const QString folder = root.filePath(QStringLiteral("T7/Backups/Old Phone"));
  BackupRecord record;
  record.serial = QStringLiteral("A");
  record.name = QStringLiteral("Old Phone");
  record.folder = folder;
  record.volumeName = QStringLiteral("T7");
  // Saved before the sheet opens, so the list is there from the start and the plain message is
  // skipped.
  BackupStore::save(record);
  openUnready(R"({"bare":tru})");
  BackupSheet *sheet = openBackup();
  ASSERT_TRUE(sheet && sheet->savedBackups());
  ASSERT_EQ(sheet->savedBackups()->rows().size(), 1);
  // Kept as a pointer to check later that the row is updated in place and not replaced; a new row
  // would lose the focus, for one.
  const SavedBackupRow *row = sheet->savedBackups()->rows().front();
  EXPECT_EQ(row->statusLabel()->text(), "On “T7”, which isn't connected");
  EXPECT_FALSE(row->showButton()->isEnabled());

  ASSERT_TRUE(QDir().mkpath(folder));
  // The folder is made first and the signal sent after it, since the sheet looks at the disk when
  // it hears of the change. The checks follow without a turn of the event loop, so the row must be
  // up to date when the emit returns.
  Q_EMIT MountWatcher::shared().changed();
  ASSERT_EQ(sheet->savedBackups()->rows().front(), row);
  // The record has no last run, so a connected backup reads as not finished.
  EXPECT_EQ(row->statusLabel()->text(), "Not finished yet");
  EXPECT_TRUE(row->showButton()->isEnabled());
}

TEST_F(BackupSheetTest, ReadyFormCountsStartsAndShowsARefusalUntilTheTicksChange) {
  openSheets(kBackupSheetPhone);
  BackupSheet *sheet = openBackup();
  ASSERT_TRUE(sheet);
  ASSERT_EQ(sheet->screen(), BackupSheet::Screen::ready);
  EXPECT_EQ(sheet->title(), "Back Up Test Phone");
  EXPECT_EQ(sheet->subtitle(), "To this computer, over USB");
  sheet->sheetModel()->rescan(); // the count is quick: see it while it runs
  EXPECT_TRUE(sheet->statusSpins());
  EXPECT_EQ(sheet->statusText(), "Counting files… 0 so far");
  QPushButton *primary = sheet->actionButton("Back Up Now");
  ASSERT_TRUE(primary);
  EXPECT_FALSE(primary->isEnabled());
  // A disabled button tells why it is off; once enabled it has no tool tip, as checked below.
  EXPECT_EQ(shownHelp(primary), "Still counting the phone's files");

  ASSERT_TRUE(waitUntil([&] { return sheet->sheetModel()->scan().is(BackupSheetModel::Scan::Kind::done); }));
  EXPECT_FALSE(sheet->statusSpins());
  // The phone's only file has 1024 bytes, which the sheet tells as 1 KB.
  EXPECT_EQ(sheet->statusText(), "1 file · 1 KB");
  EXPECT_TRUE(primary->isEnabled());
  EXPECT_EQ(primary->toolTip(), QString()) << "an enabled button has no help";
  EXPECT_EQ(texts(sheet->actionButtons()), (QStringList{"Cancel", "Back Up Now"}));
  EXPECT_EQ(sheet->defaultAction(), primary);
  EXPECT_EQ(sheet->cancelAction()->text(), "Cancel");
  EXPECT_EQ(shownHelp(sheet->moreMenu()), "There is no backup yet");
  // Named for what it is, the reason its items are off told as its help.
  EXPECT_EQ(sheet->moreMenu()->accessibleName(), "More");
  // All three items need an existing backup, and there is neither a record nor a folder yet.
  EXPECT_FALSE(sheet->menuItem("Show in File Manager")->isEnabled());
  EXPECT_FALSE(sheet->menuItem("Copy Back to Phone…")->isEnabled());
  EXPECT_FALSE(sheet->menuItem("Forget This Backup…")->isEnabled());

  // Where the folder should go lies a file: the start is refused with the
  // system's words, in red, and the sheet stays.
  {
    // Opening for writing creates the file, and the end of the block closes it. With a file at
    // this path, no folder can be made under the same name.
    QFile blocker(parent());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  }
  primary->click();
  spin();
  EXPECT_EQ(host->shown(), sheet);
  ASSERT_TRUE(sheet->problem());
  EXPECT_TRUE(sheet->statusIsError());
  EXPECT_EQ(sheet->statusText(), *sheet->problem());
  // A refused start must leave no record behind, under either of the two serials looked up here.
  EXPECT_FALSE(BackupStore::record(QStringLiteral("mock-1")) || BackupStore::record(QStringLiteral("SN1234")));

  // A tick clears it.
  ChecklistRow *group = sheet->whatSection()->rows().front();
  // The click takes the tick off. With nothing ticked any more, the status gives up the refusal
  // and asks for a folder.
  QTest::mouseClick(group, Qt::LeftButton);
  EXPECT_FALSE(sheet->problem());
  EXPECT_FALSE(sheet->statusIsError());
  EXPECT_EQ(sheet->statusText(), "Tick at least one folder");
}

// A refusal is told until what it was about changes: another folder, its
// facts or the count.
TEST_F(BackupSheetTest, ARefusalGoesWhenTheFolderChanges) {
  openSheets(kBackupSheetPhone);
  BackupSheet *sheet = openBackup();
  ASSERT_TRUE(sheet);
  BackupSheetModel *state = sheet->sheetModel();
  // The button works only after the count, so the click below would do nothing without this wait.
  ASSERT_TRUE(waitUntil([&] { return state->scan().is(BackupSheetModel::Scan::Kind::done); }));
  {
    QFile blocker(parent());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  }
  sheet->actionButton("Back Up Now")->click();
  // Read straight after the click: the refusal is set while the click is handled, not on a later
  // turn.
  ASSERT_TRUE(sheet->problem());
  ASSERT_TRUE(sheet->statusIsError());

  // Another folder chosen, as the destination section does it.
  state->setFolder(root.filePath(QStringLiteral("Elsewhere")));
  // The order matters: the model has the new folder by now, so its facts are read for that folder
  // and the count compares the phone with it.
  state->inspect();
  state->rescan();
  EXPECT_FALSE(sheet->problem());
  EXPECT_FALSE(sheet->statusIsError());
  ASSERT_TRUE(waitUntil([&] { return state->scan().is(BackupSheetModel::Scan::Kind::done); }));
  EXPECT_TRUE(sheet->actionButton("Back Up Now")->isEnabled());
}

// Minimising the window hides the sheet without closing it: the count goes
// on, mounts are still followed, and the button works once it is back. A
// real close stops the count, and showing the sheet again counts anew.
TEST_F(BackupSheetTest, AMinimisedSheetKeepsCountingAndAClosedOneCountsAgain) {
  openSheets(kBackupSheetPhone);
  BackupSheet *sheet = openBackup();
  ASSERT_TRUE(sheet);
  ASSERT_EQ(sheet->screen(), BackupSheet::Screen::ready);
  BackupSheetModel *state = sheet->sheetModel();
  state->rescan(); // counting until the event loop turns
  // Holding the job itself lets the check below tell the same count from a new one started in its
  // place.
  const std::shared_ptr<TransferJob> counting = state->scanJob();
  ASSERT_TRUE(counting);

  // Only the minimised flag is set here and cleared below; the window's other state flags stay as
  // they were.
  sheet->setWindowState(sheet->windowState() | Qt::WindowMinimized);
  EXPECT_EQ(state->scanJob(), counting) << "a minimised sheet keeps its count";
  sheet->setWindowState(sheet->windowState() & ~Qt::WindowMinimized);
  ASSERT_TRUE(waitUntil([&] { return state->scan().is(BackupSheetModel::Scan::Kind::done); }));
  EXPECT_FALSE(sheet->statusSpins());
  EXPECT_EQ(sheet->statusText(), "1 file · 1 KB");
  EXPECT_TRUE(sheet->actionButton("Back Up Now")->isEnabled());
  // The spy starts after the count is done, so it sees only what the mount signal brings about.
  QSignalSpy inspected(state, &BackupSheetModel::factsChanged);
  Q_EMIT MountWatcher::shared().changed();
  EXPECT_EQ(inspected.count(), 1) << "mounts are still followed";

  // A count has to be under way for hide() to have something to stop.
  state->rescan();
  ASSERT_TRUE(state->scanJob());
  sheet->hide();
  // The job is gone as soon as hide() returns, without a turn of the event loop.
  EXPECT_FALSE(state->scanJob());
  EXPECT_FALSE(sheet->statusSpins()) << "a stopped count no longer counts";
  sheet->show();
  // Nothing calls rescan() here: showing the sheet starts the new count.
  ASSERT_TRUE(waitUntil([&] { return state->scan().is(BackupSheetModel::Scan::Kind::done); }));
  EXPECT_EQ(sheet->statusText(), "1 file · 1 KB");
  EXPECT_TRUE(sheet->actionButton("Back Up Now")->isEnabled());
  // Showing the sheet may have read the facts as well; those signals are dropped, so that only the
  // next one counts.
  inspected.clear();
  Q_EMIT MountWatcher::shared().changed();
  // One signal must give one reading. A second connection made on showing, beside one that was
  // never dropped, would give two.
  EXPECT_EQ(inspected.count(), 1) << "mounts are followed again";
}

// The footer's buttons have the large size and its status the secondary
// colour.
// Opened and met by the keys, the sheet's focus is on a control that a
// screen reader can name, never on the area that scrolls its content; Tab
// goes through named controls only, and meets the footer's controls together,
// left to right, after the check boxes the scan brought.
TEST_F(BackupSheetTest, TheKeysMeetOnlyNamedControls) {
  openSheets(kBackupSheetPhone);
  BackupSheet *sheet = openBackup();
  ASSERT_TRUE(sheet);
  // The check boxes come with the scan, so the walk starts after it.
  ASSERT_TRUE(waitUntil([&] { return sheet->sheetModel()->scan().is(BackupSheetModel::Scan::Kind::done); }));
  sheet->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(sheet));
  settle();
  QStringList met;
  QWidget *first = nullptr;
  QList<QWidget *> order;
  // The walk ends when the focus comes round to the first control or is nowhere. Forty steps are
  // the limit, so that a focus that never comes round can't keep the test running.
  for (int step = 0; step < 40; ++step) {
    QWidget *focused = QApplication::focusWidget();
    if (!focused || focused == first)
      break;
    if (!first)
      first = focused;
    order << focused;
    QAccessibleInterface *element = QAccessible::queryAccessibleInterface(focused);
    // A bad stop is noted by its class name and the walk goes on, so that one failure lists all of
    // them. A scroll area is bad even with a name.
    if (qobject_cast<QAbstractScrollArea *>(focused) || !element || element->text(QAccessible::Name).isEmpty())
      met << QString::fromLatin1(focused->metaObject()->className());
    // The key goes to the control that has the focus, which moves it on as a user's Tab would.
    QTest::keyClick(focused, Qt::Key_Tab);
  }
  EXPECT_TRUE(first);
  EXPECT_EQ(met, QStringList());

  // Shared by the steps below: a control belongs to the footer if it is the More menu or one of
  // the current action buttons.
  const auto inFooter = [sheet](QWidget *widget) {
    return widget == sheet->moreMenu() || sheet->actionButtons().contains(widget);
  };
  // Without a check box among the stops, an order that leaves out the form would pass as well.
  ASSERT_TRUE(
      std::any_of(order.begin(), order.end(), [](QWidget *widget) { return qobject_cast<ChecklistRow *>(widget); }));
  // Read round from the control after the footer's last.
  const auto start = std::find_if(order.begin(), order.end(), inFooter);
  ASSERT_NE(start, order.end());
  // The walk may start anywhere, even inside the footer. Take F2 c a b F1, where F1 and F2 are the
  // footer's: the list already starts with a footer control, and the loop below moves F2 to the
  // end, giving c a b F1 F2.
  std::rotate(order.begin(), start, order.end());
  // This ends because a control outside the footer is sure to be in the list: the check box
  // asserted above. A list of footer controls alone would go round for ever.
  while (!order.isEmpty() && inFooter(order.front()))
    order.push_back(order.takeFirst());
  QList<QWidget *> footer;
  // Once a footer control is met, every later stop must be one too; a control in between fails
  // with its class name.
  for (QWidget *widget : std::as_const(order)) {
    if (inFooter(widget))
      footer << widget;
    else
      EXPECT_TRUE(footer.isEmpty()) << widget->metaObject()->className() << " after the footer";
  }
  // The loop compares neighbours, so it starts at the second. Positions are taken in the sheet's
  // coordinates, because x() alone is relative to each control's own parent.
  for (qsizetype index = 1; index < footer.size(); ++index)
    EXPECT_LT(footer[index - 1]->mapTo(sheet, QPoint()).x(), footer[index]->mapTo(sheet, QPoint()).x());
}

// Opened, the keys start on the first folder to back up, not on Choose…;
// from there Tab meets every check box before the footer, and the footer's
// controls together, at the end, before it comes round to Choose….
TEST_F(BackupSheetTest, TheKeysStartOnTheFoldersAndTheFooterComesLast) {
  openSheets(kBackupSheetPhone);
  BackupSheet *sheet = openBackup();
  ASSERT_TRUE(sheet);
  sheet->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(sheet));
  // The sheet is active before the count is waited for, so the focus must end on the first folder
  // even when the rows are filled in afterwards.
  ASSERT_TRUE(waitUntil([&] { return sheet->sheetModel()->scan().is(BackupSheetModel::Scan::Kind::done); }));
  settle();
  ASSERT_FALSE(sheet->whatSection()->rows().isEmpty());
  EXPECT_EQ(QApplication::focusWidget(), sheet->whatSection()->rows().front());

  const auto inFooter = [sheet](QWidget *widget) {
    return widget == sheet->moreMenu() || sheet->actionButtons().contains(widget);
  };
  QList<QWidget *> order;
  for (int step = 0; step < 40; ++step) {
    QWidget *focused = QApplication::focusWidget();
    // Any control met twice ends the walk, not just the first one, so each is in the list once.
    if (!focused || order.contains(focused))
      break;
    order << focused;
    QTest::keyClick(focused, Qt::Key_Tab);
  }
  // The list is read in three parts: what comes before the footer, the footer's own run, and what
  // follows it.
  const auto firstFooter = std::find_if(order.begin(), order.end(), inFooter);
  ASSERT_NE(firstFooter, order.end());
  // By the choice of firstFooter no stop before it is the footer's; the part after the run is
  // where an order gone wrong shows.
  for (auto at = order.begin(); at != firstFooter; ++at)
    EXPECT_FALSE(inFooter(*at));
  auto at = firstFooter;
  while (at != order.end() && inFooter(*at))
    ++at;
  // After the footer only what comes before the folders (Choose…).
  for (; at != order.end(); ++at)
    EXPECT_FALSE(qobject_cast<ChecklistRow *>(*at)) << "a check box after the footer";
  // The walk started below Choose…, so it is met only when Tab comes round past the footer.
  EXPECT_TRUE(std::any_of(order.begin(), order.end(),
                          [sheet](QWidget *widget) { return widget == sheet->whereSection()->chooseButton(); }));
}

TEST_F(BackupSheetTest, TheFooterHasLargeButtonsAndASecondaryStatus) {
  openSheets(kBackupSheetPhone);
  BackupSheet *sheet = openBackup();
  ASSERT_TRUE(sheet);
  ASSERT_TRUE(waitUntil([&] { return sheet->sheetModel()->scan().is(BackupSheetModel::Scan::Kind::done); }));
  // The height is asked of the theme and not written as a number, so the test follows a change of
  // the design.
  const int large = Theme::controlHeight(ControlSize::large);
  for (const QPushButton *button : sheet->actionButtons())
    EXPECT_GE(button->minimumHeight(), large) << button->text().toStdString();
  EXPECT_GE(sheet->moreMenu()->minimumHeight(), large);

  const QLabel *status = nullptr;
  // The status label is found by the text it shows. The check for visibility passes over a hidden
  // label that still holds the same words.
  for (const QLabel *label : sheet->findChildren<QLabel *>())
    if (label->isVisibleTo(sheet) && label->text() == sheet->statusText())
      status = label;
  ASSERT_TRUE(status);
  // The colours are compared, not the roles, so the label may get the secondary colour through any
  // role of its palette.
  EXPECT_EQ(status->palette().color(status->foregroundRole()), status->palette().color(QPalette::PlaceholderText));
}

TEST_F(BackupSheetTest, ABackupUnderWayShowsItsProgressAndShowTransfers) {
  openSheets(kBackupSheetPhone);
  BackupSheet *sheet = openBackup();
  ASSERT_TRUE(sheet);
  ASSERT_TRUE(waitUntil([&] { return sheet->sheetModel()->scan().is(BackupSheetModel::Scan::Kind::done); }));

  // Nothing below spins the event loop, so only the snapshots given here
  // reach the job.
  const auto job =
      backups.backUp(center->phone(), QUrl::fromLocalFile(sheet->sheetModel()->folder()), {}, std::nullopt);
  ASSERT_TRUE(job);
  // snapshot() gives a value that is changed here and handed back whole, so the fields not set
  // keep what the job had.
  JobSnapshot snapshot = job->snapshot();
  snapshot.state = JobSnapshot::State::running;
  snapshot.progress = TransferProgress{0, 0, 0, 1200, {}, QStringLiteral("scanning"), {}};
  job->update(snapshot);
  // The sheet is read right after update(): it follows the job directly and needs no turn of the
  // event loop.
  EXPECT_EQ(sheet->subtitle(), "Backing up now");
  EXPECT_EQ(sheet->statusText(), "Looking for new files… 1,200 checked");
  // The form is off as a whole while the backup runs, so the folder and the ticks can't change
  // under it.
  EXPECT_FALSE(sheet->form()->isEnabled());
  EXPECT_EQ(sheet->form()->toolTip(), "Wait for the backup to finish");
  EXPECT_EQ(texts(sheet->actionButtons()), (QStringList{"Done", "Show Transfers"}));
  EXPECT_FALSE(sheet->moreMenu()->isVisibleTo(sheet));
  EXPECT_EQ(sheet->defaultAction()->text(), "Show Transfers");
  EXPECT_EQ(sheet->cancelAction()->text(), "Done");
  // No byte total is given, so the files decide: 1 of 4 is 25 %.
  snapshot.progress = TransferProgress{0, 0, 1, 4, {}, QStringLiteral("copying"), {}};
  job->update(snapshot);
  EXPECT_EQ(sheet->statusText(), "1 of 4 files · 25 %");

  sheet->actionButton("Show Transfers")->click();
  EXPECT_TRUE(model->showTransfers());
  spin();
  EXPECT_FALSE(host->shown());
  // Closing the sheet leaves the backup going. It is cancelled and waited for, so that no work is
  // left when the fixture is taken down.
  backups.cancel(*job);
  ASSERT_TRUE(waitUntil([&] { return job->snapshot().isFinished(); }));
}

TEST_F(BackupSheetTest, CopyBackOpensTheChooserInTheBackupFolderAfterTheSheetCloses) {
  openSheets(kBackupSheetPhone);
  const QString folder = parent() + QStringLiteral("/Test Phone");
  // No record is saved: the backup is found through its manifest, which carries this phone's key
  // and lies in the folder named after the phone.
  writeManifest(folder, phoneKey(*center->phone()), "[" + run(1'700'000'000) + "]");
  BackupSheet *sheet = openBackup();
  ASSERT_TRUE(sheet);
  // The later steps depend on the sheet having picked this folder, so a wrong one stops the test
  // here.
  ASSERT_EQ(sheet->sheetModel()->folder(), folder);
  EXPECT_EQ(shownHelp(sheet->moreMenu()), "More");
  EXPECT_EQ(sheet->moreMenu()->accessibleName(), "More");
  ASSERT_TRUE(sheet->earlierBackups()) << "a manifest with runs";
  QAction *show = sheet->menuItem("Show in File Manager");
  ASSERT_TRUE(show && show->isEnabled());
  show->trigger();
  ASSERT_EQ(reveal.opened.size(), 1u);
  EXPECT_EQ(reveal.opened.front(), QUrl::fromLocalFile(folder));

  QAction *copyBack = sheet->menuItem("Copy Back to Phone…");
  ASSERT_TRUE(copyBack && copyBack->isEnabled());
  copyBack->trigger();
  // The sheet closes on this turn, and the wait before the chooser runs on the fake clock from
  // then on.
  spin();
  EXPECT_FALSE(host->shown()) << "the sheet closes first";
  // The chooser is due 300 ms after the sheet closes: at 299 ms there must be none, and the one
  // millisecond below brings it.
  clock.advance(299ms);
  spin();
  EXPECT_TRUE(dialogs.panels.empty());
  clock.advance(1ms);
  spin();
  ASSERT_EQ(dialogs.panels.size(), 1u);
  EXPECT_EQ(dialogs.panels.front().directory, QUrl::fromLocalFile(folder));
  EXPECT_EQ(dialogs.panels.front().prompt, "Copy to Phone");
}

// A phone telling its model's placeholder serial, before a backup of that
// serial whose files it doesn't hold: the sheet shows none of that backup's
// runs (no last backup in the header, no "Continues", no earlier backups and
// so no way to its clean-up), and says why the folder is refused, whole.
TEST_F(BackupSheetTest, APhoneOfAPlaceholderSerialSeesNoneOfAnothersBackup) {
  openSheets(R"({"bare":true,"model":"Test Phone","manufacturer":"Maker","serial":"0123456789ABCDEF",)"
             R"("files":[{"path":"DCIM/a.jpg","size":1024}]})");
  const QString folder = parent() + QStringLiteral("/Test Phone");
  // The manifest carries this very phone's key and a run that ended just now, so by the key alone
  // the backup would pass as this phone's. Only the list of files can tell that it isn't.
  writeManifest(folder, phoneKey(*center->phone()), "[" + run(clock.wallNow().toSecsSinceEpoch()) + "]");
  {
    // The list names b.jpg, while the phone holds only a.jpg. Size and folder are the same, so the
    // name alone makes the difference.
    QFile index(folder + QStringLiteral("/.vantorell/files.jsonl"));
    ASSERT_TRUE(index.open(QIODevice::WriteOnly));
    index.write(R"({"s":65537,"p":"/DCIM/b.jpg","z":1024,"m":0,"l":"Internal storage/DCIM/b.jpg","t":0})"
                "\n");
  }
  BackupSheet *sheet = openBackup();
  ASSERT_TRUE(sheet);
  BackupSheetModel *state = sheet->sheetModel();
  ASSERT_EQ(state->folder(), folder);
  // The three places where the sheet would speak of an earlier backup are checked together, and
  // the argument names the moment in a failure's message.
  const auto toldNothing = [&](const char *when) {
    EXPECT_FALSE(sheet->earlierBackups()) << when;
    EXPECT_EQ(sheet->whereSection()->caption(), QString()) << when;
    EXPECT_EQ(sheet->subtitle(), QStringLiteral("To this computer, over USB")) << when;
  };
  // The refusal is the outcome of the count, which therefore ends as failed and never reaches
  // done.
  ASSERT_TRUE(waitUntil([&] { return state->scan().is(BackupSheetModel::Scan::Kind::failed); }));
  spin();
  toldNothing("once refused");
  EXPECT_TRUE(sheet->statusIsError());
  const QString refusal =
      QStringLiteral("The files in this folder don't match this phone's, and phones of this model share one "
                     "serial number: it may hold another phone's backup. Choose another folder.");
  EXPECT_EQ(sheet->statusText(), refusal);
  // Shown whole: the sheet grows to the refusal's every line.
  SheetStatus *status = nullptr;
  // The sheet may hold more than one status; the one wanted is visible and shows an error.
  for (SheetStatus *shown : sheet->findChildren<SheetStatus *>())
    if (shown->isVisible() && shown->showsError())
      status = shown;
  ASSERT_TRUE(status);
  const ElidedLabel *text = status->textLabel();
  // The lines are joined with spaces and then simplified, because wrapping cuts the text at its
  // spaces. If the result equals the refusal, nothing was cut off.
  EXPECT_EQ(text->visibleLines().join(QLatin1Char(' ')).simplified(), refusal);
  EXPECT_GT(text->visibleLines().size(), 1);
  // The label must be as high as its text needs at the width it really has, or the last line would
  // be clipped.
  EXPECT_GE(text->height(), text->heightForWidth(text->width()));

  // The same backup, once its files are this phone's: all of it shows.
  {
    // The old line is replaced by one for a.jpg, which the phone does hold, with the same size.
    // Key and manifest stay as they were.
    QFile index(folder + QStringLiteral("/.vantorell/files.jsonl"));
    ASSERT_TRUE(index.open(QIODevice::WriteOnly | QIODevice::Truncate));
    index.write(R"({"s":65537,"p":"/DCIM/a.jpg","z":1024,"m":0,"l":"Internal storage/DCIM/a.jpg","t":0})"
                "\n");
  }
  // The folder itself hasn't changed for the model, so the new list is read only because a count
  // is asked for.
  state->rescan();
  ASSERT_TRUE(waitUntil([&] { return state->scan().is(BackupSheetModel::Scan::Kind::done); }));
  spin();
  EXPECT_TRUE(sheet->earlierBackups());
  EXPECT_TRUE(sheet->whereSection()->caption().startsWith(QStringLiteral("Continues the backup from ")))
      << sheet->whereSection()->caption().toStdString();
  EXPECT_TRUE(sheet->subtitle().value_or(QString()).startsWith(QStringLiteral("Last backup ")));
}

// At a shortcut the files would have no folder to go to: Copy Back is
// disabled there, so it never ends in the window's "open a folder first" bar.
TEST_F(BackupSheetTest, CopyBackIsDisabledAtAShortcut) {
  openSheets(kBackupSheetPhone);
  const QString folder = parent() + QStringLiteral("/Test Phone");
  writeManifest(folder, phoneKey(*center->phone()), "[" + run(1'700'000'000) + "]");
  // The window goes to the shortcut before the sheet opens, so Copy Back is off from the start.
  model->go(Location::shortcut(Shortcut::photos));
  spin();
  BackupSheet *sheet = openBackup();
  ASSERT_TRUE(sheet);
  // Showing the folder works, so the backup is found and Copy Back can be off only because of the
  // place the window is in.
  ASSERT_TRUE(sheet->menuItem("Show in File Manager")->isEnabled()) << "the backup is there";
  QAction *copyBack = sheet->menuItem("Copy Back to Phone…");
  ASSERT_TRUE(copyBack);
  EXPECT_FALSE(copyBack->isEnabled());
  // Choosing it does nothing: no chooser, no bar.
  copyBack->trigger();
  // QAction::trigger() does nothing on a disabled action, so this turn must bring neither a closed
  // sheet nor a waiting chooser.
  spin();
  // The full delay has to pass; before that, an empty list would only mean that the chooser isn't
  // due yet.
  clock.advance(BackupSheet::copyBackDelay);
  spin();
  EXPECT_TRUE(dialogs.panels.empty());
  EXPECT_EQ(model->listing().readError(), std::nullopt);
}

TEST_F(BackupSheetTest, ForgetAsksFirstAndACancelChangesNothing) {
  openSheets(kBackupSheetPhone);
  const QString folder = root.filePath(QStringLiteral("Kept"));
  QDir().mkpath(folder);
  BackupRecord record;
  record.key = phoneKey(*center->phone());
  record.name = QStringLiteral("Test Phone");
  record.folder = folder;
  // The call is qualified because the new variable hides the function of the same name already
  // within its own initializer.
  const QString storeKey = vantorell::storeKey(*center->phone());
  record.serial = storeKey;
  BackupStore::save(record);
  BackupSheet *sheet = openBackup();
  ASSERT_TRUE(sheet);
  ASSERT_TRUE(sheet->sheetModel()->record());
  QAction *forget = sheet->menuItem("Forget This Backup…");
  ASSERT_TRUE(forget && forget->isEnabled());

  // The answer is queued before the question comes. Its first value is the index of the button: 0
  // is Cancel and 1 is Forget, in the order of the alert's buttons.
  dialogs.answers.push_back(AlertAnswer{0, false});
  forget->trigger();
  spin();
  ASSERT_EQ(dialogs.asked.size(), 1u);
  // This refers to an entry in the recorder's list and is read only before the second question,
  // which adds another entry and could move this one.
  const Alert &asked = dialogs.asked.front().alert;
  EXPECT_EQ(asked.message, "Forget the backup of Test Phone?");
  EXPECT_EQ(asked.informativeText, "The files stay in " + CopyProgressText::computerLabel(QUrl::fromLocalFile(folder)) +
                                       ". The next backup of this phone starts in a folder you choose.");
  EXPECT_EQ(asked.buttons, (QStringList{"Cancel", "Forget"}));
  EXPECT_EQ(dialogs.asked.front().window, sheet);
  EXPECT_TRUE(BackupStore::record(storeKey));
  EXPECT_EQ(sheet->sheetModel()->folder(), folder);

  // The same menu item is used again, this time with Forget as the answer.
  dialogs.answers.push_back(AlertAnswer{1, false});
  forget->trigger();
  spin();
  EXPECT_FALSE(BackupStore::record(storeKey));
  EXPECT_FALSE(sheet->sheetModel()->record());
  // With the record gone, the folder falls back to the parent, neither the forgotten one nor a
  // subfolder named after the phone.
  EXPECT_EQ(sheet->sheetModel()->folder(), parent());
  EXPECT_EQ(host->shown(), sheet) << "the sheet stays on the ready form";
  EXPECT_EQ(sheet->screen(), BackupSheet::Screen::ready);
  // The item is the one fetched before the question: it is switched off and not replaced.
  EXPECT_FALSE(forget->isEnabled());
  // The sheet describes the parent folder as a whole: it is counted, its rows
  // get their sizes, and Back Up Now backs up into it.
  ASSERT_TRUE(waitUntil([&] { return sheet->sheetModel()->scan().is(BackupSheetModel::Scan::Kind::done); }));
  EXPECT_FALSE(sheet->statusSpins());
  EXPECT_EQ(sheet->statusText(), "1 file · 1 KB");
  // A row still uncounted would mean that the new count left out part of the phone.
  for (const BackupFolder &row : sheet->sheetModel()->folders())
    EXPECT_TRUE(row.counted) << row.top.toStdString();
  QPushButton *primary = sheet->actionButton("Back Up Now");
  ASSERT_TRUE(primary);
  ASSERT_TRUE(primary->isEnabled());
  primary->click();
  spin();
  EXPECT_FALSE(host->shown()) << "the backup started and the sheet closed";
  const std::optional<BackupRecord> saved = BackupStore::record(storeKey);
  ASSERT_TRUE(saved);
  // Both paths are cleaned first, so a trailing slash or a doubled one doesn't make equal folders
  // differ.
  EXPECT_EQ(QDir::cleanPath(saved->folder), QDir::cleanPath(parent()));
  // The backup that has just started would go on after the test; other jobs are left alone.
  for (const auto &job : backups.jobs())
    if (job->direction() == TransferJob::Direction::backup)
      backups.cancel(*job);
}

// A backup that ends while the sheet shows it leaves the sheet counting what
// is left, not asking for a folder or showing the count from before it.
TEST_F(BackupSheetTest, ABackupThatEndsWithTheSheetOpenIsCountedAgain) {
  openSheets(kBackupSheetPhone);
  BackupSheet *sheet = openBackup();
  ASSERT_TRUE(sheet);
  BackupSheetModel *state = sheet->sheetModel();
  ASSERT_TRUE(waitUntil([&] { return state->scan().is(BackupSheetModel::Scan::Kind::done); }));
  // Started through the service and not with the sheet's button, which would close the sheet.
  const auto job = backups.backUp(center->phone(), QUrl::fromLocalFile(state->folder()), {}, std::nullopt);
  ASSERT_TRUE(job);
  JobSnapshot snapshot = job->snapshot();
  snapshot.state = JobSnapshot::State::running;
  job->update(snapshot);
  // Counting is refused while the backup runs (a mount or a reopened sheet
  // asks for it then).
  state->rescan();
  // Idle means that no count is running or finished, so the done seen below must come from a new
  // one.
  ASSERT_TRUE(state->scan().is(BackupSheetModel::Scan::Kind::idle));
  // The job's own run goes on once the event loop turns, and this waits for it to end.
  ASSERT_TRUE(waitUntil([&] { return job->snapshot().isFinished(); }));
  // The test doesn't ask for this count: the sheet starts it when the job ends.
  ASSERT_TRUE(waitUntil([&] { return state->scan().is(BackupSheetModel::Scan::Kind::done); }));
  EXPECT_NE(sheet->statusText(), "Choose a folder for the backup.");
  EXPECT_TRUE(sheet->statusText().startsWith("Everything is backed up.")) << sheet->statusText().toStdString();
}

TEST_F(BackupSheetTest, SubSheetsFollowTheirFlagsAndResetThemWhenClosed) {
  openSheets(kBackupSheetPhone);
  BackupSheet *sheet = openBackup();
  ASSERT_TRUE(sheet);
  BackupSheetModel *state = sheet->sheetModel();

  // Setting the flag is all it takes: the sub-sheet exists when the call returns, without a turn
  // of the event loop.
  state->setShowCleanup(true);
  ASSERT_TRUE(sheet->cleanupSheet());
  EXPECT_EQ(sheet->cleanupSheet()->windowModality(), Qt::WindowModal);
  EXPECT_EQ(sheet->cleanupSheet()->parentWidget(), sheet);
  QPointer<QDialog> cleanup = sheet->cleanupSheet();
  // The dialog is closed from its own side, as a user would, and the flag must follow; left set,
  // it would keep the next request from being a change.
  cleanup->reject();
  spin();
  EXPECT_FALSE(state->showCleanup());
  EXPECT_FALSE(sheet->cleanupSheet());

  BackupManifest::Run first;
  first.finished = 1;
  first.failedCount = 2;
  // The failures sheet has no separate flag: the run stored in the model opens it, and its absence
  // means closed.
  state->setFailuresRun(first);
  ASSERT_TRUE(sheet->failuresSheet());
  EXPECT_EQ(sheet->failuresSheet()->windowModality(), Qt::WindowModal);
  sheet->failuresSheet()->reject();
  spin();
  EXPECT_EQ(state->failuresRun(), std::nullopt);
  EXPECT_FALSE(sheet->failuresSheet());

  // Cleared by the model: the sub-sheet closes.
  state->setShowCleanup(true);
  // Opening it again after a reject gives a new dialog, and the pointer is set to that one.
  cleanup = sheet->cleanupSheet();
  ASSERT_TRUE(cleanup);
  state->setShowCleanup(false);
  EXPECT_FALSE(sheet->cleanupSheet());
  // There is no turn of the event loop since the flag was cleared: a deletion put off until then
  // would leave this pointer null.
  EXPECT_FALSE(cleanup->isVisible());
}

TEST_F(BackupSheetTest, NothingNewOffersShowInFileManagerAndDone) {
  openSheets(kBackupSheetPhone);
  const QString folder = parent() + QStringLiteral("/Test Phone");
  writeManifest(folder, phoneKey(*center->phone()), "[" + run(1'700'000'000) + "]");
  BackupSheet *sheet = openBackup();
  ASSERT_TRUE(sheet);
  ASSERT_TRUE(waitUntil([&] { return sheet->sheetModel()->scan().is(BackupSheetModel::Scan::Kind::done); }));
  // A count that finds nothing new; nothing below spins the event loop.
  sheet->sheetModel()->rescan();
  // The snapshot tells of one file of 1024 bytes under /DCIM and of nothing new to copy. It goes
  // to the count just started, so the real result must not come in between.
  sheet->sheetModel()->scanJob()->update(counted({{"/DCIM", 1, 1024}}, 0, 0, false));
  ASSERT_TRUE(sheet->sheetModel()->footer().nothingNew);
  // With nothing to copy there is no Back Up Now, and Done is the default and the cancel action at
  // once.
  EXPECT_EQ(texts(sheet->actionButtons()), (QStringList{"Show in File Manager", "Done"}));
  EXPECT_EQ(sheet->cancelAction(), sheet->actionButton("Done"));
  EXPECT_EQ(sheet->defaultAction()->text(), "Done");
  EXPECT_TRUE(sheet->statusText().startsWith("Everything is backed up."));

  sheet->actionButton("Show in File Manager")->click();
  ASSERT_EQ(reveal.opened.size(), 1u);
  EXPECT_EQ(reveal.opened.front(), QUrl::fromLocalFile(folder));
  // Escape closes it as Done does.
  QTest::keyClick(sheet, Qt::Key_Escape);
  spin();
  EXPECT_FALSE(host->shown());
  // The sheet is closed by now, and no job of any kind left in the list may be a backup.
  for (const auto &job : backups.jobs())
    EXPECT_NE(job->direction(), TransferJob::Direction::backup) << "Done starts nothing";
}

} // namespace vantorell::testing

namespace vantorell::testing {
namespace {

// The form is met in the order it shows: Choose… (above the check boxes)
// comes before them, so Shift+Tab from the first check box reaches the
// section's own button and then Choose…, never the footer first.
TEST_F(BackupSheetTest, ChooseComesBeforeTheCheckBoxesBelowIt) {
  openSheets(kBackupSheetPhone);
  BackupSheet *sheet = openBackup();
  ASSERT_TRUE(sheet);
  sheet->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(sheet));
  ASSERT_TRUE(waitUntil([&] { return sheet->sheetModel()->scan().is(BackupSheetModel::Scan::Kind::done); }));
  settle();
  ASSERT_FALSE(sheet->whatSection()->rows().isEmpty());
  // The walk back is counted from the first check box, so a different start would make the steps
  // below meaningless.
  ASSERT_EQ(QApplication::focusWidget(), sheet->whatSection()->rows().front());
  QList<QWidget *> back;
  // Four steps leave room for the section's own button, Choose… and a little more; the steps after
  // Choose… aren't checked.
  for (int step = 0; step < 4; ++step) {
    // A keyboard sends Shift+Tab as Backtab with Shift held, so the test sends the same.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    back << QApplication::focusWidget();
  }
  const auto choose = std::find(back.begin(), back.end(), sheet->whereSection()->chooseButton());
  ASSERT_NE(choose, back.end());
  // Only the stops before Choose… matter. Meeting the footer there would mean that Choose… comes
  // after it in the order.
  for (auto at = back.begin(); at != choose; ++at)
    EXPECT_FALSE(sheet->actionButtons().contains(*at) || *at == sheet->moreMenu()) << "the footer before Choose…";
}

} // namespace
} // namespace vantorell::testing
