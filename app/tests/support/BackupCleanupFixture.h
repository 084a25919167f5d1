/*
 * Lets a test choose what a finished backup count reports, then drive the clean-up sheet with it.
 * SetUp() attaches the mock phone and loads the model, which starts a count run; finishScan()
 * waits for that run to end and puts a report built from the test's folders in its place;
 * openSheet() shows the sheet over the same model. The sheet is given a plain pointer to the
 * model, and the model one to the transfer centre, so TearDown() takes them down in that order.
 */
#pragma once
// A backup sheet's model bound to the simulated phone, with the count run's
// report given by the test, and the clean-up sheet over it; scripted alerts,
// fake file operations, volumes and notices.

#include "bridge/PhoneManager.h"
#include "model/backup/BackupCleanup.h"
#include "model/backup/BackupSheetModel.h"
#include "model/jobs/TransferJob.h"
#include "model/phone/ConnectedPhone.h"
#include "model/transfer/TransferCenter.h"
#include "views/backup/BackupCleanupSheet.h"

#include "support/FakeBackupAwake.h"
#include "support/FakeClock.h"
#include "support/FakeDialogs.h"
#include "support/FakeFileOps.h"
#include "support/FakeFileSystemFacts.h"
#include "support/FakeFreeSpace.h"
#include "support/FakeNotifications.h"
#include "support/FakeReveal.h"
#include "support/FakeTaskbarSink.h"
#include "support/FakeToasts.h"
#include "support/FakeVolumePaths.h"
#include "support/OpenedPhone.h"
#include "support/ScopedDefaults.h"
#include "support/ScopedEnv.h"
#include "support/TouchFile.h"
#include "support/Wait.h"

#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace vantorell::testing {

class CleanupFixture : public ::testing::Test {
protected:
  using ScanKind = BackupSheetModel::Scan::Kind;

  // 65537 in decimal, which key() spells out; the two must change together.
  static constexpr std::uint32_t kCleanupInternal = 0x00010001;

  void SetUp() override {
    center.attach(openedPhone(*manager));
    model = makeModel();
    model->load(center.phone());
    // finishScan() relies on this run having been started by load().
    ASSERT_TRUE(model->scan().is(ScanKind::counting));
  }

  void TearDown() override {
    sheet.reset();
    model.reset();
    // A test may have installed other dialogs; the detach and the last events run with this
    // fixture's own again.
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

  // A folder of the report: `count` files "<folder>/f<n>.jpg" (`name` with
  // n for %1) of one byte each, made in the backup folder too when `make`.
  struct ReportFolder {
    QString path;
    int count = 1;
    bool make = true;
    // Without %1 every file of the folder gets the same path, so use such a name only with a count
    // of 1.
    QString name = QStringLiteral("f%1.jpg");
  };

  // Lets the count run finish, then gives it a report that misses `folders`
  // and lists `storages` with their folders in the backup.
  void finishScan(const std::vector<ReportFolder> &folders, const Json &storages = Json::array()) {
    // A failed ASSERT here leaves only finishScan(), not the test that called it.
    ASSERT_TRUE(waitUntil([&] { return model->scan().is(ScanKind::done); }));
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
        const QString phonePath =
            folder.path + QLatin1Char('/') + QString(folder.name).replace("%1", QString::number(n));
        // Drops the leading slash to get the path below the backup folder: "/DCIM" with n = 0
        // gives "/DCIM/f0.jpg" on the phone and "DCIM/f0.jpg" locally. A folder path given without
        // the slash would lose its first letter.
        const QString local = phonePath.mid(1);
        missingFiles.push_back({{"storage_id", kCleanupInternal},
                                {"path", phonePath.toStdString()},
                                {"bytes", 1},
                                {"local", local.toStdString()}});
        if (folder.make)
          touch(model->folder() + QLatin1Char('/') + local);
      }
      // Files and bytes share this sum because each file is one byte: folders of 2 and 3 files
      // report 5 missing and 5 missing bytes.
      total += folder.count;
    }
    // Works on a copy of the job's own snapshot, so only the state and the report differ from what
    // the run left.
    JobSnapshot snapshot = model->scanJob()->snapshot();
    snapshot.state = JobSnapshot::State::completed;
    const Json report = {{"found", 1},
                         {"storages", storages},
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

  // The fakes are declared before the centre, model and sheet: they are installed before those are
  // built and, as members go in reverse order, removed after them.
  FakeClock clock;
  FakeToasts toasts;
  FakeNotifications notifications;
  FakeBackupAwake awake;
  FakeTaskbarSink taskbar;
  FakeReveal reveal;
  ScopedDefaults defaults;
  FakeVolumePaths volumes;
  FakeFreeSpace space;
  FakeFileSystemFacts facts;
  FakeFileOps ops;
  FakeDialogs dialogs;
  ScopedEnv script{"VANTORELL_AUTOMATION", std::nullopt};
  QTemporaryDir root;
  QTemporaryDir data;
  // Must follow `data`, whose path it reads while being constructed.
  ScopedEnv dataDir{"VANTORELL_DATA_DIR", data.path().toUtf8()};
  std::shared_ptr<PhoneManager> manager = PhoneManager::createMock(QStringLiteral(
      R"({"bare":true,"model":"Test Phone","manufacturer":"Maker","files":[{"path":"DCIM/a.jpg","size":1}]})"));
  TransferCenter center;
  std::unique_ptr<BackupSheetModel> model;
  std::unique_ptr<BackupCleanupSheet> sheet;
};

} // namespace vantorell::testing
