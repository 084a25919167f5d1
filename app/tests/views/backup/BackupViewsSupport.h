#pragma once
// What the backup views' tests share: the platform fakes a backup sheet
// model reads (volumes, free space, writability, keep-awake, notices), a
// transfer center of its own for the count runs and backups, and two
// fixtures: a sheet model over the simulated phone opened directly, for the
// sections; and a browser window with its sheet host over the phone center,
// for the sheet itself.

#include "model/browser/WindowSheets.h"
#include "views/sheets/SheetsSupport.h"

#include "bridge/PhoneManager.h"
#include "model/backup/BackupSheetModel.h"
#include "model/backup/BackupStore.h"
#include "model/phone/ConnectedPhone.h"
#include "model/transfer/TransferCenter.h"
#include "views/backup/BackupSheet.h"

#include "support/FakeBackupAwake.h"
#include "support/FakeFileSystemFacts.h"
#include "support/FakeNotifications.h"
#include "support/FakeReveal.h"
#include "support/FakeTaskbarSink.h"
#include "support/FakeVolumePaths.h"
#include "support/OpenedPhone.h"
#include "support/ScopedLocale.h"
#include "support/Wait.h"

#include <QFrame>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

namespace vantorell::testing {

// The dividers (horizontal lines) below `widget`.
inline int dividersBelow(const QWidget &widget) {
  int count = 0;
  for (const QFrame *frame : widget.findChildren<QFrame *>())
    if (frame->frameShape() == QFrame::HLine)
      ++count;
  return count;
}

// The platform around a backup sheet model.
struct BackupViewsPlatform {
  ScopedLocale english;
  FakeNotifications notifications;
  FakeBackupAwake awake;
  FakeTaskbarSink taskbar;
  FakeReveal reveal;
  FakeVolumePaths volumes;
  FakeFileSystemFacts files;
  QTemporaryDir root;

  QString parent() const { return root.filePath(QStringLiteral("Phone Backups")); }

  // A manifest of `key` with `runs` (a JSON array) in `folder`.
  static void writeManifest(const QString &folder, const QString &key, const QByteArray &runs) {
    QDir().mkpath(folder + QStringLiteral("/.vantorell"));
    QFile file(folder + QStringLiteral("/.vantorell/manifest.json"));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
      ADD_FAILURE() << "cannot write the manifest";
    file.write(R"({"version":1,"device":{"key":")" + key.toUtf8() + R"(","name":"Test Phone"},"runs":)" + runs + "}");
  }

  // One run of a manifest.
  static QByteArray run(qint64 finished, const char *state = "completed", int failed = 0) {
    QByteArray failures = "[";
    for (int i = 0; i < std::min(failed, 3); ++i)
      failures += QByteArray(i ? "," : "") + R"({"storage_id":65537,"path":"/DCIM/f)" + QByteArray::number(i) +
                  R"(.jpg","error":{"code":5,"kind":"io","message":"Broken"}})";
    failures += "]";
    return R"({"started":)" + QByteArray::number(finished - 120) + R"(,"finished":)" + QByteArray::number(finished) +
           R"(,"state":")" + state +
           R"(","found":4,"found_bytes":4000,"copied":3,"copied_bytes":3000,)"
           R"("replaced":0,"unchanged":1,"missing":0,"missing_bytes":0,"failed_count":)" +
           QByteArray::number(failed) + R"(,"failed":)" + failures + R"(,"stopped":null})";
  }

  // A finished count run's snapshot: one row per (top, files, bytes), and
  // `missing` backed-up files no longer on the phone.
  // With `toCopy` false nothing of them is new.
  static JobSnapshot counted(const std::vector<std::tuple<const char *, int, qint64>> &rows, qint64 missing = 0,
                             qint64 missingBytes = 0, bool toCopy = true) {
    JobSnapshot snapshot;
    snapshot.state = JobSnapshot::State::completed;
    QByteArray folders = "[";
    qint64 found = 0, foundBytes = 0;
    for (const auto &[top, files, bytes] : rows) {
      folders += QByteArray(folders.size() > 1 ? "," : "") + R"({"storage_id":65537,"path":")" + top + R"(","files":)" +
                 QByteArray::number(files) + R"(,"bytes":)" + QByteArray::number(bytes) + R"(,"to_copy_files":)" +
                 QByteArray::number(toCopy ? files : 0) + R"(,"to_copy_bytes":)" +
                 QByteArray::number(toCopy ? bytes : 0) + "}";
      found += files;
      foundBytes += bytes;
    }
    folders += "]";
    const QByteArray report =
        R"({"found":)" + QByteArray::number(found) + R"(,"found_bytes":)" + QByteArray::number(foundBytes) +
        R"(,"missing":)" + QByteArray::number(missing) + R"(,"missing_bytes":)" + QByteArray::number(missingBytes) +
        R"(,"missing_folders":[{"storage_id":65537,"path":"/Gone","files":)" + QByteArray::number(missing) +
        R"(,"bytes":)" + QByteArray::number(missingBytes) + R"(}],"folders":)" + folders + "}";
    snapshot.report = Decoder::decode<JSONValue>(report.toStdString());
    return snapshot;
  }
};

// A backup sheet model over the simulated phone, opened without a phone
// center, with its count runs on `center`.
class BackupSectionTest : public ::testing::Test, protected BackupViewsPlatform {
protected:
  static inline const char *const kSectionPhone =
      R"({"bare":true,"model":"Test Phone","manufacturer":"Maker","files":[)"
      R"({"path":"DCIM/Camera/a.jpg","size":1200000},{"path":"Pictures/b.png","size":10},)"
      R"({"path":"Download/d.pdf","size":5},{"path":"notes.txt","size":1}]})";

  void TearDown() override {
    sheet.reset();
    center.detach(QStringLiteral("mock-1"));
    settle();
  }

  // The model, bound to the phone, its top folders listed; its count run
  // is then stopped so that the test says what it found.
  BackupSheetModel &loadSheet() {
    center.attach(openedPhone(*manager));
    BackupSheetModel::Environment environment;
    environment.transfers = &center;
    environment.phoneReady = [] { return true; };
    environment.defaultParent = parent();
    sheet = std::make_unique<BackupSheetModel>(std::move(environment));
    sheet->load(center.phone());
    if (!waitUntil([&] { return !sheet->listed().empty(); }))
      ADD_FAILURE() << "the top folders were not listed";
    return *sheet;
  }

  // Ends the model's count run with `snapshot`.
  void finishCount(const JobSnapshot &snapshot) {
    if (!sheet->scanJob()) {
      ADD_FAILURE() << "no count run";
      return;
    }
    sheet->scanJob()->update(snapshot);
  }

  FakeClock clock;
  FakeToasts toasts;
  ScopedDefaults defaults;
  FakeDialogs dialogs;
  FakeFreeSpace space;
  QTemporaryDir data;
  ScopedEnv dataDir{"VANTORELL_DATA_DIR", data.path().toUtf8()};
  std::shared_ptr<PhoneManager> manager = PhoneManager::createMock(QString::fromUtf8(kSectionPhone));
  TransferCenter center;
  std::unique_ptr<BackupSheetModel> sheet;
};

// A window's sheet host over the phone center and the simulated phone; the
// backup sheets it opens count on `backups`.
class BackupSheetTest : public SheetsTest, protected BackupViewsPlatform {
protected:
  BackupSheetTest() {
    BackupSheetModel::Environment environment;
    environment.transfers = &backups;
    environment.phoneReady = [this] { return center && center->state().is(PhoneState::Kind::ready); };
    environment.defaultParent = parent();
    BackupSheet::setModelEnvironment(environment);
  }
  ~BackupSheetTest() override { BackupSheet::setModelEnvironment(std::nullopt); }

  void TearDown() override {
    if (center && center->phone())
      backups.detach(center->phone()->id);
    SheetsTest::TearDown();
  }

  // Opens the backup sheet on the window (the phone attached to `backups`
  // first when one is open) and lets it bind.
  BackupSheet *openBackup() {
    if (center->phone() && !backups.phone())
      backups.attach(center->phone());
    model->sheets().setSheet(BrowserSheet::backup());
    spin();
    return shown<BackupSheet>();
  }

  // A window over a phone center started on `fixture` that never becomes
  // ready (its state is whatever the fixture gives).
  void openUnready(const QByteArray &fixture) {
    start(fixture);
    model = std::make_unique<BrowserModel>(*center);
    window = std::make_unique<QWidget>();
    window->resize(900, 700);
    window->show();
    host = std::make_unique<SheetHost>(model.get(), window.get());
  }

  static QStringList texts(const QList<QPushButton *> &buttons) {
    QStringList list;
    for (const QPushButton *button : buttons)
      list << button->text();
    return list;
  }

  TransferCenter backups;
};

} // namespace vantorell::testing
