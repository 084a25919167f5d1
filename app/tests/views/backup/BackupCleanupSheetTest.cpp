// The clean-up sheet over a backup sheet's model bound to the simulated
// phone, with the count run's report given by the test, scripted alerts,
// fake file operations, volumes and notices.
#include "views/backup/BackupCleanupSheet.h"

#include "automation/Automation.h"
#include "automation/AutomationDialogs.h"
#include "bridge/PhoneManager.h"
#include "model/ConnectedPhone.h"
#include "model/backup/BackupSheetModel.h"
#include "model/transfer/TransferCenter.h"
#include "model/transfer/TransferJob.h"
#include "views/backup/BackupCleanupAutomation.h"
#include "views/backup/BackupCleanupRow.h"
#include "views/design/IconButton.h"

#include "support/FakeBackupAwake.h"
#include "support/FakeClock.h"
#include "support/FakeDialogs.h"
#include "support/FakeDockSink.h"
#include "support/FakeFileOps.h"
#include "support/FakeFileSystemFacts.h"
#include "support/FakeFreeSpace.h"
#include "support/FakeNotifications.h"
#include "support/FakeReveal.h"
#include "support/FakeToasts.h"
#include "support/FakeVolumePaths.h"
#include "support/OpenedPhone.h"
#include "support/ScopedDefaults.h"
#include "support/ScopedEnv.h"
#include "support/TouchFile.h"
#include "support/Wait.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace vantorell {
namespace {

using testing::openedPhone;
using testing::settle;
using testing::touch;
using ScanKind = BackupSheetModel::Scan::Kind;

class BackupCleanupSheetTest : public ::testing::Test {
protected:
  static constexpr std::uint32_t kCleanupInternal = 0x00010001;

  void SetUp() override {
    center.attach(openedPhone(*manager));
    model = makeModel();
    model->load(center.phone());
    ASSERT_TRUE(model->scan().is(ScanKind::counting));
  }

  void TearDown() override {
    sheet.reset();
    model.reset();
    BackupCleanupAutomation::tickAll = false;
    BackupCleanupAutomation::trash = false;
    BackupCleanupAutomation::polled = false;
    Dialogs::setShared(&dialogs);
    center.detach(QStringLiteral("mock-1"));
    settle();
  }

  std::unique_ptr<BackupSheetModel> makeModel() {
    BackupSheetModel::Environment environment;
    environment.transfers = &center;
    environment.phoneReady = [] { return true; };
    environment.defaultParent = root.filePath(QStringLiteral("Phone Backups"));
    return std::make_unique<BackupSheetModel>(std::move(environment));
  }

  void openSheet() {
    sheet = std::make_unique<BackupCleanupSheet>(model.get(), nullptr);
    sheet->show();
    sheet->activateWindow();
    (void)QTest::qWaitForWindowActive(sheet.get());
    settle();
  }

  // A folder of the report: `count` files "<folder>/f<n>.jpg" of one byte
  // each, made in the backup folder too when `make`.
  struct ReportFolder {
    QString path;
    int count = 1;
    bool make = true;
  };

  // Lets the count run finish, then gives it a report that misses `folders`.
  void finishScan(const std::vector<ReportFolder> &folders) {
    ASSERT_TRUE(testing::waitUntil([&] { return model->scan().is(ScanKind::done); }));
    ASSERT_TRUE(model->scanJob());
    Json missingFolders = Json::array();
    Json missingFiles = Json::array();
    std::int64_t total = 0;
    for (const ReportFolder &folder : folders) {
      missingFolders.push_back({{"storage_id", kCleanupInternal},
                                {"path", folder.path.toStdString()},
                                {"files", folder.count},
                                {"bytes", folder.count}});
      for (int n = 0; n < folder.count; ++n) {
        const QString phonePath = folder.path + QStringLiteral("/f%1.jpg").arg(n);
        const QString local = phonePath.mid(1);
        missingFiles.push_back({{"storage_id", kCleanupInternal},
                                {"path", phonePath.toStdString()},
                                {"bytes", 1},
                                {"local", local.toStdString()}});
        if (folder.make)
          touch(model->folder() + QLatin1Char('/') + local);
      }
      total += folder.count;
    }
    JobSnapshot snapshot = model->scanJob()->snapshot();
    snapshot.state = JobSnapshot::State::completed;
    const Json report = {{"found", 1},
                         {"missing", total},
                         {"missing_bytes", total},
                         {"folders", Json::array()},
                         {"missing_folders", missingFolders},
                         {"missing_files", missingFiles}};
    snapshot.report = Decoder::decode<JSONValue>(report.dump());
    model->scanJob()->update(snapshot);
    ASSERT_TRUE(model->scan().is(ScanKind::done));
    ASSERT_EQ(model->scan().report().missingFolders.size(), folders.size());
  }

  QString key(const QString &path) const { return QStringLiteral("65537:") + path; }

  void click(QWidget *widget) {
    ASSERT_TRUE(widget);
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
    settle();
  }

  testing::FakeClock clock;
  testing::FakeToasts toasts;
  testing::FakeNotifications notifications;
  testing::FakeBackupAwake awake;
  testing::FakeDockSink dock;
  testing::FakeReveal reveal;
  testing::ScopedDefaults defaults;
  testing::FakeVolumePaths volumes;
  testing::FakeFreeSpace space;
  testing::FakeFileSystemFacts facts;
  testing::FakeFileOps ops;
  testing::FakeDialogs dialogs;
  testing::ScopedEnv script{"VANTORELL_AUTOMATION", std::nullopt};
  QTemporaryDir root;
  QTemporaryDir data;
  testing::ScopedEnv dataDir{"VANTORELL_DATA_DIR", data.path().toUtf8()};
  std::shared_ptr<PhoneManager> manager = PhoneManager::createMock(QStringLiteral(
      R"({"bare":true,"model":"Test Phone","manufacturer":"Maker","files":[{"path":"DCIM/a.jpg","size":1}]})"));
  TransferCenter center;
  std::unique_ptr<BackupSheetModel> model;
  std::unique_ptr<BackupCleanupSheet> sheet;
};

TEST_F(BackupCleanupSheetTest, AnUnfinishedScanOffersNothingUntilItIsDone) {
  openSheet();
  EXPECT_EQ(sheet->title(), QStringLiteral("No longer on Test Phone"));
  EXPECT_EQ(sheet->subtitle(), QStringLiteral("0 files · 0 bytes in the backup"));
  EXPECT_TRUE(sheet->rows().isEmpty());
  EXPECT_EQ(sheet->status(), QStringLiteral("Nothing chosen"));
  EXPECT_EQ(sheet->moveButton()->text(), QStringLiteral("Move 0 Files to Trash"));
  EXPECT_FALSE(sheet->moveButton()->isEnabled());
  EXPECT_EQ(sheet->moveButton()->toolTip(), QStringLiteral("Tick the folders to remove"));
  EXPECT_EQ(sheet->cancelButton()->text(), QStringLiteral("Cancel"));
  EXPECT_EQ(sheet->showButton()->text(), QStringLiteral("Show in File Manager"));

  // The scan finishes while the sheet is open: the sheet takes its list.
  finishScan({{"/DCIM/Camera", 3}, {"/Music", 1}});
  EXPECT_EQ(sheet->subtitle(), QStringLiteral("4 files · 4 bytes in the backup"));
  ASSERT_EQ(sheet->rows().size(), 2);
  EXPECT_EQ(sheet->rows()[0]->title(), QStringLiteral("Internal storage › DCIM › Camera"));
  EXPECT_EQ(sheet->rows()[0]->detail(), QStringLiteral("3 files"));
  EXPECT_EQ(sheet->rows()[1]->detail(), QStringLiteral("1 file"));
  EXPECT_EQ(sheet->filesFolder(), model->folder());
  EXPECT_EQ(sheet->files().value(key("/DCIM/Camera")).size(), 3u);
}

TEST_F(BackupCleanupSheetTest, TicksWholeFoldersAndCountsThem) {
  finishScan({{"/DCIM", 1}, {"/Music", 2}});
  openSheet();
  EXPECT_FALSE(sheet->focusKey()); // no row starts with the focus
  click(sheet->row(key("/DCIM")));
  EXPECT_EQ(sheet->row(key("/DCIM"))->state(), CheckState::on);
  EXPECT_EQ(sheet->row(key("/DCIM"))->accessibleValue(), QStringLiteral("ticked, 1 byte"));
  EXPECT_EQ(sheet->status(), QStringLiteral("1 file · 1 byte chosen"));
  EXPECT_EQ(sheet->moveButton()->text(), QStringLiteral("Move 1 File to Trash"));
  EXPECT_TRUE(sheet->moveButton()->isEnabled());
  EXPECT_TRUE(sheet->moveButton()->toolTip().isEmpty());

  // Space on the focused row ticks it as a click does.
  sheet->row(key("/Music"))->setFocus();
  QTest::keyClick(sheet->row(key("/Music")), Qt::Key_Space);
  settle();
  EXPECT_EQ(sheet->focusKey(), key("/Music"));
  EXPECT_EQ(sheet->status(), QStringLiteral("3 files · 3 bytes chosen"));
  EXPECT_TRUE(sheet->row(key("/Music"))->hasFocus());

  click(sheet->row(key("/DCIM")));
  click(sheet->row(key("/Music")));
  EXPECT_EQ(sheet->status(), QStringLiteral("Nothing chosen"));
  EXPECT_EQ(sheet->row(key("/Music"))->accessibleValue(), QStringLiteral("not ticked"));
}

TEST_F(BackupCleanupSheetTest, AnOpenFolderListsAtMostTwoHundredFiles) {
  finishScan({{"/DCIM", 201, false}, {"/Music", 2, false}});
  openSheet();
  IconButton *chevron = sheet->disclosure(key("/DCIM"));
  ASSERT_TRUE(chevron);
  EXPECT_EQ(chevron->help(), QStringLiteral("Show the files"));
  EXPECT_TRUE(sheet->fileNames(key("/DCIM")).isEmpty());
  click(chevron);
  EXPECT_EQ(sheet->disclosure(key("/DCIM"))->help(), QStringLiteral("Hide the files"));
  const QStringList names = sheet->fileNames(key("/DCIM"));
  ASSERT_EQ(names.size(), 200);
  EXPECT_EQ(names.front(), QStringLiteral("f0.jpg"));
  EXPECT_EQ(sheet->moreLine(key("/DCIM")), QStringLiteral("And 1 more."));
  EXPECT_TRUE(sheet->open().contains(key("/DCIM")));
  EXPECT_TRUE(sheet->ticked().isEmpty()); // opening ticks nothing

  click(sheet->disclosure(key("/Music")));
  EXPECT_EQ(sheet->fileNames(key("/Music")).size(), 2);
  EXPECT_TRUE(sheet->moreLine(key("/Music")).isEmpty());
  click(sheet->disclosure(key("/DCIM")));
  EXPECT_TRUE(sheet->fileNames(key("/DCIM")).isEmpty());
}

TEST_F(BackupCleanupSheetTest, MovesToTheTrashThenPostsClosesAndCountsAgain) {
  finishScan({{"/DCIM", 5}, {"/Music", 1}});
  openSheet();
  click(sheet->row(key("/DCIM")));
  const auto counted = model->scanJob();
  click(sheet->moveButton());
  EXPECT_TRUE(dialogs.asked.empty());
  EXPECT_EQ(ops.trashed.size(), 5);
  ASSERT_EQ(toasts.posted.size(), 1u);
  EXPECT_EQ(toasts.posted[0].symbol, QStringLiteral("trash"));
  EXPECT_EQ(toasts.posted[0].title, QStringLiteral("Moved 5 files to the Trash"));
  EXPECT_EQ(toasts.posted[0].tone, ToastTone::success);
  EXPECT_FALSE(sheet->isVisible());
  EXPECT_EQ(sheet->result(), QDialog::Accepted);
  EXPECT_NE(model->scanJob(), counted); // counted again
  EXPECT_TRUE(QFile::exists(model->folder() + QStringLiteral("/Music/f0.jpg")));
}

TEST_F(BackupCleanupSheetTest, WithoutATrashAsksOnceAndCancelChangesNothing) {
  ops.hasTrash = false;
  finishScan({{"/DCIM", 5}});
  volumes.names.insert(model->folder(), QStringLiteral("Backup Disk"));
  openSheet();
  click(sheet->row(key("/DCIM")));
  dialogs.answers = {AlertAnswer{0, false}};
  click(sheet->moveButton());
  ASSERT_EQ(dialogs.asked.size(), 1u);
  EXPECT_EQ(dialogs.asked[0].alert.message,
            QStringLiteral("\u201CBackup Disk\u201D has no Trash. Delete 5 files right away?"));
  EXPECT_TRUE(ops.removeAsked.isEmpty());
  EXPECT_TRUE(toasts.posted.empty());
  EXPECT_TRUE(sheet->isVisible());
  EXPECT_EQ(sheet->ticked().size(), 1);

  dialogs.answers = {AlertAnswer{1, false}};
  click(sheet->moveButton());
  EXPECT_EQ(dialogs.asked.size(), 2u);
  EXPECT_EQ(ops.removed.size(), 5);
  ASSERT_EQ(toasts.posted.size(), 1u);
  EXPECT_EQ(toasts.posted[0].title, QStringLiteral("Deleted 5 files"));
  EXPECT_FALSE(sheet->isVisible());
}

TEST_F(BackupCleanupSheetTest, ReturnNeverPressesMoveAndEscapeCloses) {
  finishScan({{"/DCIM", 2}});
  openSheet();
  click(sheet->row(key("/DCIM")));
  QTest::keyClick(sheet->row(key("/DCIM")), Qt::Key_Return);
  sheet->moveButton()->setFocus();
  QTest::keyClick(sheet->moveButton(), Qt::Key_Return);
  QTest::keyClick(sheet.get(), Qt::Key_Enter);
  settle();
  EXPECT_TRUE(ops.trashAsked.isEmpty());
  EXPECT_TRUE(sheet->isVisible());
  QTest::keyClick(sheet.get(), Qt::Key_Escape);
  settle();
  EXPECT_FALSE(sheet->isVisible());
  EXPECT_EQ(sheet->result(), QDialog::Rejected);
  EXPECT_TRUE(ops.trashAsked.isEmpty());
}

// The list stays with the folder it was taken for: a change of folder or
// phone while the sheet is open leaves nothing to remove until a finished
// scan of the new folder is in.
TEST_F(BackupCleanupSheetTest, AFolderChangeWhileOpenRemovesNothing) {
  finishScan({{"/DCIM", 3}});
  const QString first = model->folder();
  openSheet();
  click(sheet->row(key("/DCIM")));
  click(sheet->disclosure(key("/DCIM")));
  const auto chosen = sheet->chosen();
  ASSERT_EQ(chosen.size(), 1u);

  // Another backup in another folder, with the same relative paths.
  const QString second = root.filePath(QStringLiteral("Other Backup"));
  for (int n = 0; n < 3; ++n)
    touch(second + QStringLiteral("/DCIM/f%1.jpg").arg(n));
  model->setFolder(second);
  EXPECT_TRUE(sheet->ticked().isEmpty());
  EXPECT_TRUE(sheet->open().isEmpty());
  EXPECT_TRUE(sheet->files().isEmpty());
  EXPECT_TRUE(sheet->rows().isEmpty());
  sheet->trash(chosen); // what a press in flight would do
  BackupCleanupAutomation::tickAll = true;
  BackupCleanupAutomation::trash = true;
  sheet->automationPass();
  EXPECT_TRUE(ops.trashAsked.isEmpty());
  EXPECT_TRUE(toasts.posted.empty());
  for (int n = 0; n < 3; ++n) {
    EXPECT_TRUE(QFile::exists(first + QStringLiteral("/DCIM/f%1.jpg").arg(n)));
    EXPECT_TRUE(QFile::exists(second + QStringLiteral("/DCIM/f%1.jpg").arg(n)));
  }

  // The phone goes and comes back: the scan starts over, the list waits.
  model->setFolder(first);
  model->load(nullptr);
  EXPECT_TRUE(sheet->files().isEmpty());
  EXPECT_EQ(sheet->title(), QStringLiteral("No longer on your phone"));
}

TEST_F(BackupCleanupSheetTest, TheScriptTicksAllAndMovesOnlyWhileItRuns) {
  finishScan({{"/DCIM", 2}, {"/Music", 1}});
  {
    // Without a script the flags are neither read nor reset.
    openSheet();
    EXPECT_FALSE(sheet->polling());
    BackupCleanupAutomation::tickAll = true;
    clock.advance(std::chrono::seconds(1));
    settle();
    EXPECT_TRUE(BackupCleanupAutomation::tickAll);
    EXPECT_TRUE(sheet->ticked().isEmpty());
    sheet->close();
    BackupCleanupAutomation::tickAll = false;
  }
  // What a scripted run installs: the poll and its dialogs over the
  // application's.
  BackupCleanupAutomation::polled = true;
  automation::AutomationDialogs scripted(dialogs);
  Dialogs::setShared(&scripted);
  openSheet();
  EXPECT_TRUE(sheet->polling());
  BackupCleanupAutomation::tickAll = true;
  sheet->automationPass();
  EXPECT_FALSE(BackupCleanupAutomation::tickAll);
  EXPECT_EQ(sheet->ticked().size(), 2);

  // No Trash under a script: the question is read, answered "Cancel".
  ops.hasTrash = false;
  Automation::setLastAlert(std::nullopt);
  BackupCleanupAutomation::trash = true;
  sheet->automationPass();
  EXPECT_FALSE(BackupCleanupAutomation::trash);
  EXPECT_TRUE(dialogs.asked.empty());
  ASSERT_TRUE(Automation::lastAlert());
  EXPECT_TRUE(Automation::lastAlert()->message.endsWith(QStringLiteral("has no Trash. Delete 3 files right away?")));
  EXPECT_TRUE(ops.removeAsked.isEmpty());
  EXPECT_TRUE(sheet->isVisible());
  Automation::setLastAlert(std::nullopt);

  // Both at once: everything is ticked, then moved; the poll ends with the sheet.
  ops.hasTrash = true;
  sheet->close();
  sheet.reset();
  openSheet();
  BackupCleanupAutomation::tickAll = true;
  BackupCleanupAutomation::trash = true;
  ASSERT_TRUE(testing::waitUntil([&] { return !sheet->isVisible(); }));
  EXPECT_EQ(ops.trashed.size(), 3);
  ASSERT_EQ(toasts.posted.size(), 1u);
  EXPECT_EQ(toasts.posted[0].title, QStringLiteral("Moved 3 files to the Trash"));
  EXPECT_FALSE(sheet->polling());
  Dialogs::setShared(&dialogs);
}

TEST_F(BackupCleanupSheetTest, ShowInFinderOpensTheFolderOfTheFirstChosenFile) {
  finishScan({{"/DCIM/Camera", 2}, {"/Music", 1}});
  openSheet();
  click(sheet->showButton());
  ASSERT_EQ(reveal.opened.size(), 1u);
  EXPECT_EQ(reveal.opened[0], QUrl::fromLocalFile(model->folder()));
  click(sheet->row(key("/Music")));
  click(sheet->row(key("/DCIM/Camera")));
  click(sheet->showButton());
  ASSERT_EQ(reveal.opened.size(), 2u);
  // The first chosen folder in the scan's order, whatever the ticking order.
  EXPECT_EQ(reveal.opened[1],
            QUrl::fromLocalFile(QFileInfo(model->folder()).canonicalFilePath() + QStringLiteral("/DCIM/Camera")));
}

} // namespace
} // namespace vantorell
