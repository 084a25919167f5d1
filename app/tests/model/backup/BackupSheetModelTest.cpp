// The backup sheet's model over the simulated phone, with a fake volume
// root, free space, writability and clock.
#include "model/backup/BackupSheetModel.h"

#include "bridge/PhoneManager.h"
#include "model/backup/BackupCenter.h"
#include "model/backup/BackupStore.h"
#include "model/backuprules/BackupManifest.h"
#include "model/jobs/TransferJob.h"
#include "model/jobs/TransferJobTexts.h"
#include "model/phone/ConnectedPhone.h"
#include "model/phone/PhoneKey.h"
#include "model/phone/PhoneState.h"
#include "model/transfer/TransferCenter.h"
#include "platform/FileSystemFacts.h"
#include "platform/MountWatcher.h"
#include "platform/VolumePaths.h"

#include "support/FakeBackupAwake.h"
#include "support/FakeClock.h"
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
#include "support/SilentFileSystemFacts.h"
#include "support/Wait.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace vantorell {
namespace {

using testing::openedPhone;
using testing::settle;
using ScanKind = BackupSheetModel::Scan::Kind;
using Case = BackupRules::Destination::Case;

class BackupSheetModelTest : public ::testing::Test {
protected:
  static constexpr std::uint32_t kSheetInternal = 0x00010001;
  static constexpr std::uint32_t kSheetCard = 0x00020001;
  static inline const char *const kSheetOneFile =
      R"({"bare":true,"model":"Test Phone","manufacturer":"Maker","files":[{"path":"DCIM/a.jpg","size":1024}]})";

  void TearDown() override {
    center.detach(QStringLiteral("mock-1"));
    settle();
  }

  void useFixture(const char *fixture) { manager = PhoneManager::createMock(QString::fromUtf8(fixture)); }

  std::unique_ptr<BackupSheetModel> makeSheet() {
    BackupSheetModel::Environment environment;
    environment.transfers = &center;
    environment.phoneReady = [this] { return ready; };
    environment.defaultParent = parent();
    return std::make_unique<BackupSheetModel>(std::move(environment));
  }

  QString parent() const { return root.filePath(QStringLiteral("Phone Backups")); }

  static void writeManifest(const QString &folder, const QString &key, const QByteArray &runs = "[]") {
    QDir().mkpath(folder + QStringLiteral("/.vantorell"));
    QFile file(folder + QStringLiteral("/.vantorell/manifest.json"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(R"({"version":1,"device":{"key":")" + key.toUtf8() + R"(","name":"Other"},"runs":)" + runs + "}");
  }

  static QByteArray completedRun(qint64 finished) {
    return QByteArray(R"([{"started":0,"finished":)") + QByteArray::number(finished) +
           R"(,"state":"completed","found":1,"found_bytes":1024,"copied":1,"copied_bytes":1024,"replaced":0,)"
           R"("unchanged":0,"missing":0,"missing_bytes":0,"failed_count":0,"failed":[],"stopped":null}])";
  }

  // A finished count run's snapshot with one folder row.
  static JobSnapshot countedSnapshot(std::int64_t bytes, std::int64_t toCopyFiles, std::int64_t toCopyBytes) {
    JobSnapshot snapshot;
    snapshot.state = JobSnapshot::State::completed;
    const QByteArray report = R"({"found":1,"found_bytes":)" + QByteArray::number(bytes) +
                              R"(,"folders":[{"storage_id":65537,"path":"/DCIM","files":1,"bytes":)" +
                              QByteArray::number(bytes) + R"(,"to_copy_files":)" + QByteArray::number(toCopyFiles) +
                              R"(,"to_copy_bytes":)" + QByteArray::number(toCopyBytes) + "}]}";
    snapshot.report = Decoder::decode<JSONValue>(report.toStdString());
    return snapshot;
  }

  testing::FakeClock clock;
  testing::FakeToasts toasts;
  testing::FakeNotifications notifications;
  testing::FakeBackupAwake awake;
  testing::FakeTaskbarSink taskbar;
  testing::FakeReveal reveal;
  testing::ScopedDefaults defaults;
  testing::FakeVolumePaths volumes;
  testing::FakeFreeSpace space;
  testing::FakeFileSystemFacts files;
  QTemporaryDir root;
  QTemporaryDir data;
  testing::ScopedEnv dataDir{"VANTORELL_DATA_DIR", data.path().toUtf8()};
  std::shared_ptr<PhoneManager> manager = PhoneManager::createMock(QString::fromUtf8(kSheetOneFile));
  TransferCenter center;
  bool ready = true;
};

TEST_F(BackupSheetModelTest, ChoosesTheFolderByRecordAndManifest) {
  const auto phone = openedPhone(*manager);
  const QString name = BackupRules::folderName(phone->name());
  {
    const auto sheet = makeSheet();
    sheet->load(phone);
    EXPECT_EQ(sheet->folder(), parent() + QLatin1Char('/') + name);
    EXPECT_EQ(sheet->record(), std::nullopt);
    EXPECT_EQ(sheet->destination().kind(), Case::fresh);
    EXPECT_FALSE(QFileInfo::exists(sheet->folder())); // looking makes nothing
  }
  // Another phone's backup lies there: the serial's last four digits tell
  // this phone's folder apart.
  writeManifest(parent() + QLatin1Char('/') + name, QStringLiteral("Other|Model|999"));
  {
    const auto sheet = makeSheet();
    sheet->load(phone);
    EXPECT_EQ(sheet->folder(), parent() + QLatin1Char('/') + name + QStringLiteral(" (1234)"));
  }
  // A record under this serial made for another model is not this phone's.
  BackupRecord other;
  other.serial = QStringLiteral("SN1234");
  other.key = QStringLiteral("Maker|Other model|SN1234");
  other.name = QStringLiteral("Other");
  other.folder = root.filePath(QStringLiteral("elsewhere"));
  other.unticked = {QStringLiteral("65537:/DCIM")};
  BackupStore::save(other);
  {
    const auto sheet = makeSheet();
    sheet->load(phone);
    EXPECT_EQ(sheet->record(), std::nullopt);
    EXPECT_TRUE(sheet->unticked().isEmpty());
    EXPECT_EQ(sheet->folder(), parent() + QLatin1Char('/') + name + QStringLiteral(" (1234)"));
  }
  // Its own record wins over every default.
  BackupRecord own = other;
  own.key = phoneKey(*phone);
  BackupStore::save(own);
  const auto sheet = makeSheet();
  sheet->load(phone);
  ASSERT_TRUE(sheet->record());
  EXPECT_EQ(sheet->folder(), own.folder);
  EXPECT_EQ(sheet->unticked(), QSet<QString>{QStringLiteral("65537:/DCIM")});
}

// A phone whose name holds a character that reverses text backs up into a
// folder whose name shows as it is; its backup that an earlier version began
// in a folder named with that character goes on there, another phone's
// backup there is not taken for it.
TEST_F(BackupSheetModelTest, AFolderNamedWithHiddenCharactersIsStillThePhonesBackup) {
  useFixture(R"({"bare":true,"model":"Pixel \u202Eenohp","manufacturer":"Maker",)"
             R"("files":[{"path":"DCIM/a.jpg","size":1024}]})");
  const auto phone = openedPhone(*manager);
  ASSERT_EQ(phone->name(), QStringLiteral("Pixel \u202Eenohp"));
  const QString earlier = parent() + QStringLiteral("/Pixel \u202Eenohp");
  const QString today = parent() + QStringLiteral("/Pixel _enohp");
  {
    const auto sheet = makeSheet();
    sheet->load(phone);
    EXPECT_EQ(sheet->folder(), today);
  }
  writeManifest(earlier, QStringLiteral("Other|Model|999"));
  {
    const auto sheet = makeSheet();
    sheet->load(phone);
    EXPECT_EQ(sheet->folder(), today);
  }
  writeManifest(earlier, phoneKey(*phone), completedRun(1'700'000'000));
  {
    const auto sheet = makeSheet();
    sheet->load(phone);
    EXPECT_EQ(sheet->folder(), earlier);
    EXPECT_EQ(sheet->destination().kind(), Case::continues);
  }
  // A backup of it under today's name comes first.
  writeManifest(today, phoneKey(*phone));
  const auto sheet = makeSheet();
  sheet->load(phone);
  EXPECT_EQ(sheet->folder(), today);
}

// A phone that tells no serial for a while (its key is only a fallback) is
// not taken for another phone of its make and model: its own folder and
// record stay its, and Back Up Now is open (the run tells by its files). A
// backup of another model is still another phone's.
TEST_F(BackupSheetModelTest, APhoneWithoutItsSerialForAWhileKeepsItsBackup) {
  const auto known = openedPhone(*manager);
  const QString named = parent() + QLatin1Char('/') + BackupRules::folderName(known->name());
  writeManifest(named, phoneKey(*known), completedRun(1'700'000'000));
  const auto silent = openedPhone(*manager, QString());
  {
    const auto sheet = makeSheet();
    sheet->load(silent);
    EXPECT_EQ(sheet->folder(), named);
    EXPECT_EQ(sheet->destination().kind(), Case::continues);
    EXPECT_EQ(BackupRules::blocks(sheet->destination()), std::nullopt);
  }
  // Its record, filed under the serial its USB entry carries too, with a
  // folder of the user's choice.
  BackupRecord own;
  own.serial = QStringLiteral("SN1234");
  own.key = phoneKey(*known);
  own.name = known->name();
  own.folder = root.filePath(QStringLiteral("chosen"));
  BackupStore::save(own);
  writeManifest(own.folder, phoneKey(*known), completedRun(1'700'000'000));
  {
    const auto usbOnly = std::make_shared<ConnectedPhone>(silent->id, silent->device, silent->details, silent->storages,
                                                          QStringLiteral("SN1234"));
    const auto sheet = makeSheet();
    sheet->load(usbOnly);
    ASSERT_TRUE(sheet->record());
    EXPECT_EQ(sheet->folder(), own.folder);
    EXPECT_EQ(sheet->destination().kind(), Case::continues);
  }
  writeManifest(named, QStringLiteral("Maker|Other model|SN1234"));
  const auto sheet = makeSheet();
  sheet->load(silent);
  EXPECT_NE(sheet->folder(), named);
}

// A backup another user of this computer keeps on a shared drive is theirs,
// even of a phone with this phone's key (a family phone): the sheet refuses
// it in words that name them, and none of its runs becomes this user's last
// backup, also where this user's record names the folder. Needs root, to
// give the backup another owner.
TEST_F(BackupSheetModelTest, AnotherUsersBackupOnASharedDriveIsTheirs) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "only root can give a file another owner";
  constexpr uid_t kOther = 65534;
  const passwd *other = ::getpwuid(kOther);
  ASSERT_NE(other, nullptr);
  const auto phone = openedPhone(*manager);
  const QString folder = root.filePath(QStringLiteral("Shared/Family"));
  writeManifest(folder, phoneKey(*phone), completedRun(1'700'000'000));
  ASSERT_EQ(::chown(QFile::encodeName(BackupManifest::manifestPath(folder)).constData(), kOther, kOther), 0);
  BackupRecord mine;
  mine.serial = storeKey(*phone);
  mine.key = phoneKey(*phone);
  mine.name = phone->name();
  mine.folder = folder;
  BackupStore::save(mine);

  const auto sheet = makeSheet();
  sheet->load(phone);
  ASSERT_EQ(sheet->folder(), folder);
  EXPECT_EQ(sheet->destination().kind(), Case::unwritable);
  const std::optional<QString> refusal = BackupRules::blocks(sheet->destination());
  ASSERT_TRUE(refusal);
  EXPECT_TRUE(refusal->startsWith(QStringLiteral("This folder holds a backup of another user of this computer, ")));
  EXPECT_TRUE(refusal->contains(QString::fromLocal8Bit(other->pw_name), Qt::CaseInsensitive)) << refusal->toStdString();
  EXPECT_EQ(sheet->start(), refusal);
  EXPECT_FALSE(sheet->subtitle().startsWith(QStringLiteral("Last backup"))) << sheet->subtitle().toStdString();
  const std::optional<BackupRecord> kept = BackupStore::refresh(storeKey(*phone));
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->lastRun, std::nullopt);
  EXPECT_EQ(kept->lastCompleted, std::nullopt);
}

// A manifest whose members have the wrong types is this phone's record,
// damaged, as one cut short is: it is not told as another phone's backup,
// and the count says that the record can't be read and what to do.
TEST_F(BackupSheetModelTest, AManifestOfWrongTypesIsADamagedRecordNotAnotherPhones) {
  center.attach(openedPhone(*manager));
  const auto phone = center.phone();
  const QByteArray cut = R"({"version":1,"device":{"key":")" + phoneKey(*phone).toUtf8() + R"(","na)";
  int n = 0;
  for (const QByteArray &text : {cut, QByteArray(R"({"version":1,"device":{"key":7,"name":["x"]},"runs":{}})"),
                                 QByteArray(R"({"version":"1","device":[],"storages":7,"runs":"x"})")}) {
    SCOPED_TRACE(text.toStdString());
    const QString folder = root.filePath(QStringLiteral("Damaged ") + QString::number(++n));
    QDir().mkpath(folder + QStringLiteral("/.vantorell"));
    QFile file(BackupManifest::manifestPath(folder));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
    file.close();
    BackupRecord mine;
    mine.serial = storeKey(*phone);
    mine.key = phoneKey(*phone);
    mine.name = phone->name();
    mine.folder = folder;
    BackupStore::save(mine);

    const auto sheet = makeSheet();
    sheet->load(phone);
    ASSERT_EQ(sheet->folder(), folder);
    EXPECT_NE(sheet->destination().kind(), Case::otherPhone);
    ASSERT_TRUE(testing::waitUntil([&] { return sheet->scan().is(ScanKind::failed); }));
    const QString error = sheet->footer().error.value_or(QString());
    EXPECT_TRUE(error.startsWith(QStringLiteral("The backup record at ")) &&
                error.contains(QStringLiteral(" can't be read (")) &&
                error.endsWith(QStringLiteral("). Move the folder “.vantorell” away to start over.")))
        << error.toStdString();
  }
}

// Phones of one model that all tell one placeholder serial share their key
// and their backup record. Phone B, holding none of phone A's files, is told
// nothing of A's backup on any road that tells one: no last backup in the
// header, no "Continues", no earlier backups, no reminder; its count refuses
// the folder. A plugged in again gets its own last backup back once its
// count held the folder as its own.
TEST_F(BackupSheetModelTest, PhonesOfOnePlaceholderSerialShareNoLastBackup) {
  const QString placeholder = QStringLiteral("0123456789ABCDEF");
  const auto fixture = [](const char *file) {
    return QStringLiteral(R"({"bare":true,"model":"Test Phone","manufacturer":"Maker","serial":"0123456789ABCDEF",)"
                          R"("files":[{"path":"%1","size":1024}]})")
        .arg(QLatin1String(file));
  };
  const QDateTime today = QDateTime::currentDateTimeUtc();
  clock.setWallNow(today);
  manager = PhoneManager::createMock(fixture("DCIM/a.jpg"));
  const std::shared_ptr<PhoneManager> managerB = PhoneManager::createMock(fixture("DCIM/b.jpg"));

  // Phone A backs up.
  center.attach(openedPhone(*manager, placeholder));
  const std::shared_ptr<ConnectedPhone> a = center.phone();
  const QString storeKeyA = storeKey(*a);
  QString folder;
  {
    const auto sheet = makeSheet();
    sheet->load(a);
    folder = sheet->folder();
    ASSERT_TRUE(testing::waitUntil([&] { return sheet->scan().is(ScanKind::done); }));
    ASSERT_EQ(sheet->start(), std::nullopt);
    const std::shared_ptr<TransferJob> backup = sheet->running();
    ASSERT_TRUE(backup);
    ASSERT_TRUE(testing::waitUntil([&] { return backup->snapshot().isFinished(); }));
    ASSERT_EQ(backup->snapshot().state, JobSnapshot::State::completed);
  }
  const std::optional<BackupRecord> recorded = BackupStore::refresh(storeKeyA);
  ASSERT_TRUE(recorded && recorded->lastCompleted);
  const auto reminderDays = [&](const std::shared_ptr<ConnectedPhone> &phone) {
    clock.setWallNow(today.addDays(40));
    const auto reminder = BackupCenter::reminderFor(PhoneState::ready(), phone, {});
    clock.setWallNow(today);
    return reminder ? std::optional<qint64>(reminder->days) : std::nullopt;
  };
  // What the sheet tells of the phone's last backup, on each road.
  const auto toldOfARun = [](const BackupSheetModel &sheet) {
    QStringList told;
    if (sheet.subtitle().startsWith(QStringLiteral("Last backup")))
      told << sheet.subtitle();
    if (const std::optional<QString> line = sheet.caption(Clock::shared().wallNow()))
      told << *line;
    if (sheet.lastBackup())
      told << QStringLiteral("lastBackup");
    if (sheet.destination().lastBackup())
      told << QStringLiteral("continues on a date");
    return told;
  };

  // Phone B, of that serial, comes in its place.
  center.detach(QStringLiteral("mock-1"));
  center.attach(openedPhone(*managerB, placeholder));
  const std::shared_ptr<ConnectedPhone> b = center.phone();
  ASSERT_EQ(storeKey(*b), storeKeyA);
  ASSERT_EQ(phoneKey(*b), phoneKey(*a));
  {
    const auto sheet = makeSheet();
    sheet->load(b);
    ASSERT_EQ(sheet->folder(), folder);
    EXPECT_EQ(toldOfARun(*sheet), QStringList()) << "while counting";
    EXPECT_FALSE(sheet->runsHeld());
    ASSERT_TRUE(testing::waitUntil([&] { return sheet->scan().is(ScanKind::failed); }));
    EXPECT_EQ(sheet->footer().error,
              QStringLiteral("The files in this folder don't match this phone's, and phones of this model share one "
                             "serial number: it may hold another phone's backup. Choose another folder."));
    EXPECT_EQ(toldOfARun(*sheet), QStringList()) << "once refused";
    EXPECT_EQ(sheet->subtitle(), QStringLiteral("To this computer, over USB"));
    EXPECT_FALSE(sheet->runsHeld());
    // Another folder chosen: phone A's backup is no earlier one of B's.
    sheet->setFolder(root.filePath(QStringLiteral("Elsewhere")));
    sheet->inspect();
    EXPECT_EQ(sheet->destination().kind(), Case::fresh);
    EXPECT_EQ(sheet->caption(today), std::nullopt);
  }
  EXPECT_EQ(reminderDays(b), std::nullopt);

  // Phone A, plugged in again: its own last backup, once its count held the
  // folder as its own.
  center.detach(QStringLiteral("mock-1"));
  center.attach(openedPhone(*manager, placeholder));
  const std::shared_ptr<ConnectedPhone> again = center.phone();
  EXPECT_EQ(reminderDays(again), std::nullopt) << "not checked yet";
  const auto sheet = makeSheet();
  sheet->load(again);
  ASSERT_TRUE(testing::waitUntil([&] { return sheet->scan().is(ScanKind::done); }));
  EXPECT_TRUE(sheet->runsHeld());
  EXPECT_TRUE(sheet->subtitle().startsWith(QStringLiteral("Last backup today · 1 file")))
      << sheet->subtitle().toStdString();
  EXPECT_EQ(sheet->caption(today), QStringLiteral("Continues the backup from today."));
  EXPECT_TRUE(sheet->lastBackup());
  EXPECT_EQ(reminderDays(again), 40);
  sheet->setFolder(root.filePath(QStringLiteral("Elsewhere")));
  sheet->inspect();
  EXPECT_TRUE(sheet->caption(today).value_or(QString()).startsWith(
      QStringLiteral("A new backup starts in this folder. The earlier one stays in ")));
  // The phone B's check didn't hold stays unheld, also beside A's.
  EXPECT_EQ(reminderDays(b), std::nullopt);
}

// Phones of one placeholder serial share their store key and so their
// record: after B backed up into a folder of its own, A's sheet still finds
// A's backup (B's folder refused by its count, A's own taken), and the other
// way round after A backed up again. Nothing of either is forgotten.
TEST_F(BackupSheetModelTest, EachPhoneOfOnePlaceholderSerialFindsItsOwnFolder) {
  const QString placeholder = QStringLiteral("0123456789ABCDEF");
  const auto fixture = [](const char *file) {
    return QStringLiteral(R"({"bare":true,"model":"Test Phone","manufacturer":"Maker","serial":"0123456789ABCDEF",)"
                          R"("files":[{"path":"%1","size":1024}]})")
        .arg(QLatin1String(file));
  };
  manager = PhoneManager::createMock(fixture("DCIM/a.jpg"));
  const std::shared_ptr<PhoneManager> managerB = PhoneManager::createMock(fixture("DCIM/b.jpg"));
  const QString elsewhere = root.filePath(QStringLiteral("Elsewhere"));
  // Plugs in a phone, opens its sheet, waits for its count and backs up,
  // into `into` when given; answers the folder backed up into.
  const auto backUp = [&](PhoneManager &phoneManager, const std::optional<QString> &into) {
    center.detach(QStringLiteral("mock-1"));
    center.attach(openedPhone(phoneManager, placeholder));
    const auto sheet = makeSheet();
    sheet->load(center.phone());
    if (into) {
      sheet->setFolder(*into);
      sheet->inspect();
      sheet->rescan();
    }
    EXPECT_TRUE(testing::waitUntil([&] { return sheet->scan().is(ScanKind::done); }))
        << sheet->footer().error.value_or(QString()).toStdString();
    EXPECT_EQ(sheet->start(), std::nullopt);
    const std::shared_ptr<TransferJob> backup = sheet->running();
    EXPECT_TRUE(backup);
    if (backup) {
      EXPECT_TRUE(testing::waitUntil([&] { return backup->snapshot().isFinished(); }));
    }
    return sheet->folder();
  };
  // The folder a phone's sheet settles on once its count is done.
  const auto opensOn = [&](PhoneManager &phoneManager) {
    center.detach(QStringLiteral("mock-1"));
    center.attach(openedPhone(phoneManager, placeholder));
    const auto sheet = makeSheet();
    sheet->load(center.phone());
    EXPECT_TRUE(testing::waitUntil([&] { return sheet->scan().is(ScanKind::done); }))
        << sheet->footer().error.value_or(QString()).toStdString();
    EXPECT_TRUE(sheet->runsHeld());
    return sheet->folder();
  };

  const QString folderA = backUp(*manager, std::nullopt);
  ASSERT_NE(folderA, elsewhere);
  ASSERT_EQ(backUp(*managerB, elsewhere), elsewhere);
  EXPECT_EQ(opensOn(*manager), folderA);
  EXPECT_EQ(opensOn(*managerB), elsewhere);
  ASSERT_EQ(backUp(*manager, std::nullopt), folderA);
  EXPECT_EQ(opensOn(*managerB), elsewhere);
  EXPECT_EQ(opensOn(*manager), folderA);
  // Both backups hold their phone's file.
  EXPECT_TRUE(QFileInfo::exists(folderA + QStringLiteral("/Internal storage/DCIM/a.jpg")));
  EXPECT_TRUE(QFileInfo::exists(elsewhere + QStringLiteral("/Internal storage/DCIM/b.jpg")));
}

// A phone may number its internal storage and its memory card the other way
// round after a restart or a card put back. A folder left out of the backup
// stays out on its own storage, and the folder of that name on the other
// storage is backed up; so too for a record of an earlier version, which
// kept the folder by the number its storage had then.
TEST_F(BackupSheetModelTest, AnUntickedFolderStaysWithItsStorageWhenTheStoragesExchangeNumbers) {
  // Each opening brings one more file into the Music folder of each storage.
  const auto plug = [&](bool exchanged, const QStringList &names) {
    QString files;
    for (const QString &name : names)
      files += QStringLiteral(R"({"path":"Music/%1.mp3","size":10},{"path":"Music/%1.mp3","size":20,"storage":"sd"},)")
                   .arg(name);
    files.chop(1);
    center.detach(QStringLiteral("mock-1"));
    useFixture(QStringLiteral(R"({"bare":true,"model":"Test Phone","manufacturer":"Maker","serial":"SN1234",)"
                              R"("sd_card":true,"storages_exchanged":%1,"files":[%2]})")
                   .arg(QLatin1String(exchanged ? "true" : "false"), files)
                   .toUtf8()
                   .constData());
    center.attach(openedPhone(*manager));
    const std::shared_ptr<ConnectedPhone> phone = center.phone();
    std::uint32_t card = 0;
    for (const Storage &storage : phone->storages)
      if (storage.removable)
        card = storage.id;
    EXPECT_EQ(card, exchanged ? kSheetInternal : kSheetCard);
    auto sheet = makeSheet();
    sheet->load(phone);
    EXPECT_TRUE(testing::waitUntil([&] { return sheet->scan().is(ScanKind::done); }))
        << sheet->footer().error.value_or(QString()).toStdString();
    return std::pair{std::move(sheet), card};
  };
  // Backs up and answers the storages whose newest file the backup holds.
  const auto backUp = [&](BackupSheetModel &sheet, const QString &name) {
    EXPECT_EQ(sheet.start(), std::nullopt);
    const std::shared_ptr<TransferJob> backup = sheet.running();
    EXPECT_TRUE(backup);
    if (backup)
      EXPECT_TRUE(testing::waitUntil([&] { return backup->snapshot().isFinished(); }));
    QStringList held;
    for (const char *storage : {"Internal storage", "SD card"})
      if (QFileInfo::exists(sheet.folder() + QLatin1Char('/') + QLatin1String(storage) + QStringLiteral("/Music/") +
                            name + QStringLiteral(".mp3")))
        held << QLatin1String(storage);
    return held.join(QStringLiteral(", "));
  };
  const QString internalOnly = QStringLiteral("Internal storage");
  QString folder;
  {
    // The card's Music folder is left out.
    const auto [sheet, card] = plug(false, {"one"});
    sheet->toggle(BackupFolder{card, QStringLiteral("/Music")});
    EXPECT_EQ(backUp(*sheet, QStringLiteral("one")), internalOnly);
    folder = sheet->folder();
  }
  {
    // The storages exchanged their numbers: the card's folder is still out.
    const auto [sheet, card] = plug(true, {"one", "two"});
    EXPECT_EQ(sheet->unticked(), QSet<QString>{BackupFolder::key(card, QStringLiteral("/Music"))});
    EXPECT_EQ(backUp(*sheet, QStringLiteral("two")), internalOnly);
  }
  // A record of an earlier version keeps the folder by the number the card
  // had at that backup.
  const QString store = storeKey(*center.phone());
  BackupRecord earlier = *BackupStore::record(store);
  earlier.unticked = {BackupFolder::key(kSheetInternal, QStringLiteral("/Music"))};
  BackupStore::save(earlier);
  {
    const auto [sheet, card] = plug(false, {"one", "two", "three"});
    ASSERT_EQ(sheet->folder(), folder);
    EXPECT_EQ(sheet->unticked(), QSet<QString>{BackupFolder::key(card, QStringLiteral("/Music"))});
    EXPECT_EQ(backUp(*sheet, QStringLiteral("three")), internalOnly);
  }
  // Its next save keeps the folder with what the card is.
  EXPECT_EQ(BackupStore::record(store)->unticked.join(QLatin1Char(' ')),
            QStringLiteral("131073||SD card|64000000000:/Music"));
  {
    const auto [sheet, card] = plug(true, {"one", "two", "three", "four"});
    EXPECT_EQ(sheet->unticked(), QSet<QString>{BackupFolder::key(card, QStringLiteral("/Music"))});
    EXPECT_EQ(backUp(*sheet, QStringLiteral("four")), internalOnly);
  }
}

TEST_F(BackupSheetModelTest, ListsTopFoldersAndRootFilesPerStorage) {
  useFixture(R"({"bare":true,"model":"Test Phone","sd_card":true,"files":[)"
             R"({"path":"DCIM/a.jpg","size":1},{"path":"Android/media/m.ogg","size":1},)"
             R"({"path":".thumbnails/t.jpg","size":1},{"path":"LOST.DIR/l","size":1},)"
             R"({"path":".Trash-1000/x","size":1},{"path":"notes.txt","size":1},)"
             R"({"path":"Music/s.mp3","size":1,"storage":"sd"}]})");
  const auto sheet = makeSheet();
  sheet->load(openedPhone(*manager));
  ASSERT_TRUE(testing::waitUntil([&] { return !sheet->listed().empty(); }));

  // The phone's own standard folders come too; the caches, trash and
  // lost-files folders never do; the root files' row ends its storage.
  QStringList internal, card;
  for (const BackupFolder &row : sheet->listed())
    (row.storageId == kSheetInternal ? internal : card) << row.top;
  EXPECT_TRUE(internal.contains("/DCIM"));
  EXPECT_TRUE(internal.contains("/Android/media"));
  EXPECT_FALSE(internal.contains("/Android"));
  for (const char *skipped : {"/.thumbnails", "/LOST.DIR", "/.Trash-1000"})
    EXPECT_FALSE(internal.contains(skipped)) << skipped;
  EXPECT_EQ(internal.count("/"), 1);
  EXPECT_EQ(internal.back(), QStringLiteral("/"));
  EXPECT_EQ(sheet->listed().back().storageId, kSheetCard);
  EXPECT_TRUE(card.contains("/Music"));
  EXPECT_FALSE(card.contains("/"));
  EXPECT_EQ(sheet->rootFiles().value(kSheetInternal), QStringList{"/notes.txt"});
  ASSERT_TRUE(sheet->rootFiles().contains(kSheetCard));
  EXPECT_TRUE(sheet->rootFiles().value(kSheetCard).isEmpty());

  EXPECT_EQ(sheet->title(BackupFolder{kSheetInternal, "/DCIM"}), QStringLiteral("Internal storage › DCIM"));
  EXPECT_EQ(sheet->title(BackupFolder{kSheetInternal, "/"}), QStringLiteral("Internal storage › Files at the top"));
  EXPECT_EQ(sheet->folderLabel(kSheetInternal, "/DCIM/Camera"), QStringLiteral("Internal storage › DCIM › Camera"));
  EXPECT_EQ(sheet->folderLabel(7, "/x"), QStringLiteral("Phone › x"));

  // Loading the same phone again once its folders are listed changes nothing.
  const auto job = sheet->scanJob();
  sheet->load(sheet->phone());
  EXPECT_EQ(sheet->scanJob(), job);
}

TEST_F(BackupSheetModelTest, FollowsTheCountRun) {
  center.attach(openedPhone(*manager));
  const auto sheet = makeSheet();
  sheet->load(center.phone());
  EXPECT_EQ(sheet->scan(), BackupSheetModel::Scan::counting(0));
  EXPECT_EQ(sheet->footer().status, QStringLiteral("Counting files… 0 so far"));
  EXPECT_TRUE(sheet->footer().counting);
  EXPECT_FALSE(sheet->footer().enabled);
  ASSERT_TRUE(sheet->scanJob());
  const auto *request = std::get_if<BackupRequest>(&sheet->scanJob()->request());
  ASSERT_TRUE(request);
  EXPECT_TRUE(request->scanOnly);
  EXPECT_EQ(request->destination, sheet->folder());
  EXPECT_TRUE(sheet->scanJob()->hidden());

  ASSERT_TRUE(testing::waitUntil([&] { return sheet->scan().is(ScanKind::done); }));
  EXPECT_EQ(sheet->footer().status, QStringLiteral("1 file · 1 KB"));
  EXPECT_TRUE(sheet->footer().enabled);
  EXPECT_EQ(sheet->footer().primary, QStringLiteral("Back Up Now"));
  EXPECT_FALSE(QFileInfo::exists(sheet->folder())); // counting makes no folder

  // A failure without an error, then a cancellation that changes nothing.
  sheet->rescan();
  const auto failing = sheet->scanJob();
  JobSnapshot failed = failing->snapshot();
  failed.state = JobSnapshot::State::failed;
  failed.error.reset();
  failing->update(failed);
  EXPECT_EQ(sheet->scan(), BackupSheetModel::Scan::failed(QStringLiteral("The phone didn't answer.")));
  EXPECT_EQ(sheet->footer().primary, QStringLiteral("Try Again"));
  JobSnapshot cancelled = failed;
  cancelled.state = JobSnapshot::State::cancelled;
  failing->update(cancelled);
  EXPECT_TRUE(sheet->scan().is(ScanKind::failed));

  // A late snapshot of a replaced run changes nothing.
  sheet->rescan();
  failing->update(countedSnapshot(5, 5, 5));
  EXPECT_TRUE(sheet->scan().is(ScanKind::counting));

  // Locked, or with a backup of the phone under way: no count run.
  ready = false;
  sheet->rescan();
  EXPECT_TRUE(sheet->scan().is(ScanKind::idle));
  EXPECT_FALSE(sheet->scanJob());
  ready = true;
  const auto backup = center.backUp(center.phone(), QUrl::fromLocalFile(root.filePath("b")), {}, {});
  ASSERT_TRUE(backup);
  EXPECT_EQ(sheet->running(), backup);
  EXPECT_EQ(sheet->subtitle(), QStringLiteral("Backing up now"));
  sheet->rescan();
  EXPECT_TRUE(sheet->scan().is(ScanKind::idle));
  EXPECT_FALSE(sheet->scanJob());
  center.cancel(*backup);
  ASSERT_TRUE(testing::waitUntil([&] { return backup->snapshot().isFinished(); }));
  // The sheet follows the transfer center's jobs itself: the backup's end
  // has the folder counted again.
  EXPECT_TRUE(testing::waitUntil([&] { return sheet->scanJob() != nullptr; }));

  // Without the phone's lanes no job is made.
  center.detach(QStringLiteral("mock-1"));
  sheet->rescan();
  EXPECT_EQ(sheet->scan(), BackupSheetModel::Scan::failed(QStringLiteral("Connect the phone to back it up.")));
}

TEST_F(BackupSheetModelTest, FooterAndStartWeighTheRoomNeeded) {
  center.attach(openedPhone(*manager));
  const auto sheet = makeSheet();
  sheet->load(center.phone());
  space.otherwise = 2'000'000'000;
  volumes.names.insert(QDir::cleanPath(root.path()), QStringLiteral("Data"));
  sheet->inspect();
  EXPECT_EQ(sheet->volume(), QStringLiteral("Data"));

  sheet->scanJob()->update(countedSnapshot(1'600'000'000, 1, 1'600'000'000));
  const QString noRoom = QStringLiteral("Not enough room: 1.6 GB needed, 2 GB free on Data, and a backup leaves "
                                        "500 MB free. Choose another folder or untick folders.");
  EXPECT_EQ(sheet->footer().error, noRoom);
  EXPECT_FALSE(sheet->footer().enabled);
  EXPECT_EQ(sheet->start(), noRoom);
  EXPECT_FALSE(BackupStore::record(QStringLiteral("SN1234")));
  EXPECT_FALSE(QFileInfo::exists(sheet->folder()));

  sheet->rescan();
  sheet->scanJob()->update(countedSnapshot(1'499'999'999, 1, 1'499'999'999));
  EXPECT_EQ(sheet->footer().error, std::nullopt);
  EXPECT_EQ(sheet->footer().note, QStringLiteral("2 GB free on Data"));
  EXPECT_TRUE(sheet->footer().enabled);

  sheet->toggle(BackupFolder{kSheetInternal, "/Pictures"});
  sheet->toggle(BackupFolder{kSheetInternal, "/Alarms"});
  sheet->rescan();
  ASSERT_TRUE(sheet->scanJob());
  const auto *countRun = std::get_if<BackupRequest>(&sheet->scanJob()->request());
  ASSERT_TRUE(countRun);
  const BackupRequest counted = *countRun;
  sheet->scanJob()->update(countedSnapshot(1'499'999'999, 1, 1'499'999'999));
  EXPECT_EQ(sheet->start(), std::nullopt);
  // The backup asks what its count run asked, copying this time.
  ASSERT_TRUE(sheet->running());
  const auto *backedUp = std::get_if<BackupRequest>(&sheet->running()->request());
  ASSERT_TRUE(backedUp);
  EXPECT_FALSE(backedUp->scanOnly);
  EXPECT_EQ(backedUp->exclude, (std::vector<ExcludeRule>{{kSheetInternal, "/Alarms"}, {kSheetInternal, "/Pictures"}}));
  EXPECT_EQ(backedUp->name, counted.name);
  BackupRequest asCounted = *backedUp;
  asCounted.scanOnly = true;
  EXPECT_EQ(asCounted, counted);
  EXPECT_TRUE(QFileInfo(sheet->folder()).isDir());
  const std::optional<BackupRecord> saved = BackupStore::record(QStringLiteral("SN1234"));
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->unticked,
            (QStringList{"65537||Internal shared storage|0:/Alarms", "65537||Internal shared storage|0:/Pictures"}));
  EXPECT_EQ(saved->folder, sheet->folder());
  // The folder itself is kept: another one put at its path later is not it.
  EXPECT_TRUE(saved->folderIdentity);
  EXPECT_EQ(saved->folderIdentity, BackupStore::folderIdentity(sheet->folder()));
  EXPECT_EQ(saved->key, phoneKey(*center.phone()));
  EXPECT_EQ(sheet->record(), saved);
  ASSERT_TRUE(sheet->running());
  center.cancel(*sheet->running());
}

TEST_F(BackupSheetModelTest, FooterCases) {
  center.attach(openedPhone(*manager));
  const auto sheet = makeSheet();
  sheet->load(center.phone());
  ASSERT_TRUE(testing::waitUntil([&] { return !sheet->listed().empty(); }));

  // Every row unticked: nothing to start, even while counting.
  sheet->setAll(false);
  EXPECT_EQ(sheet->footer().status, QStringLiteral("Tick at least one folder"));
  EXPECT_FALSE(sheet->footer().enabled);
  sheet->setAll(true);
  EXPECT_TRUE(sheet->unticked().isEmpty());

  // This phone's backup with a run completed today and nothing new.
  clock.setWallNow(QDateTime::currentDateTimeUtc());
  writeManifest(sheet->folder(), phoneKey(*center.phone()), completedRun(clock.wallNow().toSecsSinceEpoch() - 60));
  sheet->inspect();
  EXPECT_EQ(sheet->destination().kind(), Case::continues);
  sheet->scanJob()->update(countedSnapshot(1024, 0, 0));
  EXPECT_EQ(sheet->footer().status,
            QStringLiteral("Everything is backed up. Nothing has changed since today's backup."));
  EXPECT_EQ(sheet->footer().primary, QStringLiteral("Done"));
  EXPECT_TRUE(sheet->footer().nothingNew);

  // The earlier backup went away: offered again once the count is done.
  BackupRecord record;
  record.serial = QStringLiteral("SN1234");
  record.key = phoneKey(*center.phone());
  record.folder = root.filePath(QStringLiteral("gone"));
  record.lastRun = BackupRecord::LastRun{clock.wallNow(), QStringLiteral("completed"), 1, 1, 1, 1, 0};
  BackupStore::save(record);
  const auto again = makeSheet();
  again->load(center.phone());
  EXPECT_EQ(again->destination().kind(), Case::folderGone);
  EXPECT_EQ(again->footer().primary, QStringLiteral("Back Up Now"));
  EXPECT_FALSE(again->footer().enabled);
  ASSERT_TRUE(testing::waitUntil([&] { return again->scan().is(ScanKind::done); }));
  EXPECT_EQ(again->footer().primary, QStringLiteral("Back Up Again"));
  EXPECT_TRUE(again->footer().enabled);
  EXPECT_EQ(again->footer().error, BackupRules::blocks(BackupRules::Destination::folderGone()));

  again->forget();
  EXPECT_EQ(again->record(), std::nullopt);
  EXPECT_EQ(again->folder(), parent());
  // The parent folder is counted, so that the footer can describe it.
  EXPECT_TRUE(again->scan().is(ScanKind::counting));
  EXPECT_FALSE(BackupStore::record(QStringLiteral("SN1234")));
}

// A first backup that ended without recording its run (the process quit or
// was killed while it copied) left some files whole in the folder: the next
// sheet offers only what is not yet in the backup.
TEST_F(BackupSheetModelTest, AFirstBackupThatLeftNoRunCountsOnlyWhatIsMissing) {
  useFixture(R"({"bare":true,"model":"Test Phone","manufacturer":"Maker","files":[)"
             R"({"path":"DCIM/a.jpg","size":1000},{"path":"DCIM/b.jpg","size":2000},)"
             R"({"path":"DCIM/c.jpg","size":3000}]})");
  // The serial the phone itself gives, which its backup's manifest names.
  center.attach(openedPhone(*manager, QStringLiteral("MOCK0001")));
  const auto first = makeSheet();
  first->load(center.phone());
  ASSERT_TRUE(testing::waitUntil([&] { return first->scan().is(ScanKind::done); }));
  EXPECT_EQ(first->footer().status, QStringLiteral("3 files · 6 KB"));
  const QString folder = first->folder();
  const auto backup = center.backUp(center.phone(), QUrl::fromLocalFile(folder), {}, {});
  ASSERT_TRUE(backup);
  ASSERT_TRUE(testing::waitUntil([&] { return backup->snapshot().isFinished(); }));
  first->close();

  // What a kill after the first file leaves: its copy, a manifest without
  // runs and an index whose buffered lines never reached the disk.
  QFile manifestFile(folder + QStringLiteral("/.vantorell/manifest.json"));
  ASSERT_TRUE(manifestFile.open(QIODevice::ReadOnly));
  QJsonObject manifest = QJsonDocument::fromJson(manifestFile.readAll()).object();
  manifestFile.close();
  manifest.insert(QStringLiteral("runs"), QJsonArray());
  ASSERT_TRUE(manifestFile.open(QIODevice::WriteOnly | QIODevice::Truncate));
  manifestFile.write(QJsonDocument(manifest).toJson());
  manifestFile.close();
  ASSERT_TRUE(QFile::remove(folder + QStringLiteral("/.vantorell/files.jsonl")));
  QStringList copies;
  for (QDirIterator it(folder, {QStringLiteral("*.jpg")}, QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
    copies << it.next();
  copies.sort();
  ASSERT_EQ(copies.size(), 3);
  ASSERT_TRUE(QFile::remove(copies[1]));
  ASSERT_TRUE(QFile::remove(copies[2]));

  const auto next = makeSheet();
  next->load(center.phone());
  ASSERT_EQ(next->folder(), folder);
  ASSERT_TRUE(testing::waitUntil([&] { return next->scan().is(ScanKind::done); }));
  EXPECT_EQ(next->footer().status, QStringLiteral("2 new or changed files · 5 KB"));
  EXPECT_TRUE(next->footer().enabled);
}

TEST_F(BackupSheetModelTest, WriteProblemNamesTheNearestExistingFolder) {
  const auto sheet = makeSheet();
  ASSERT_TRUE(QDir().mkpath(parent()));
  sheet->setFolder(parent() + QStringLiteral("/New/Deeper"));
  sheet->inspect();
  EXPECT_TRUE(sheet->facts().writable);
  EXPECT_EQ(sheet->facts().writeProblem, std::nullopt);

  files.unwritable.insert(parent());
  sheet->inspect();
  EXPECT_FALSE(sheet->facts().writable);
  const QString problem = QStringLiteral("You don't have permission to save in \u201C") +
                          QFileInfo(parent()).fileName() + QStringLiteral("\u201D.");
  EXPECT_EQ(sheet->facts().writeProblem, problem);
  EXPECT_EQ(sheet->destination(), BackupRules::Destination::unwritable(problem));
}

// A drive that goes read-only while the sheet shows (the kernel does so after
// an error, and access(2) still answers that it may be written) is named and
// refused from then on, before and after a count, and not offered again while
// it stays so.
TEST_F(BackupSheetModelTest, ADriveThatWentReadOnlyIsNamedAndRefusedWhileItStaysSo) {
  const QString drive = root.filePath(QStringLiteral("media/alice/T7"));
  const QString folder = drive + QStringLiteral("/Pixel backup");
  ASSERT_TRUE(QDir().mkpath(folder));
  volumes.roots = {root.filePath(QStringLiteral("media/alice/"))};
  volumes.mountPoints.insert(drive);
  volumes.fileSystems.insert(drive, VolumePaths::FileSystem{QStringLiteral("8:17"), drive});
  space.byFolder.insert(drive, 9'000'000'000);
  center.attach(openedPhone(*manager));
  const auto sheet = makeSheet();
  sheet->load(center.phone());
  sheet->setFolder(folder);
  sheet->inspect();
  sheet->rescan();
  ASSERT_TRUE(testing::waitUntil([&] { return sheet->scan().is(ScanKind::done); }));
  ASSERT_TRUE(sheet->footer().enabled);
  EXPECT_EQ(sheet->volume(), QStringLiteral("T7"));

  files.readOnly.insert(folder);
  const QString problem = QStringLiteral("\u201CT7\u201D is read-only now, so the backup can't be saved on it. If it "
                                         "went read-only after an error, check the drive, or choose another folder.");
  EXPECT_EQ(sheet->start(), problem);
  EXPECT_EQ(sheet->destination(), BackupRules::Destination::unwritable(problem));
  EXPECT_FALSE(sheet->footer().enabled);
  sheet->rescan();
  ASSERT_TRUE(testing::waitUntil([&] { return !sheet->scan().is(ScanKind::counting); }));
  EXPECT_FALSE(sheet->footer().enabled) << "offered again while read-only";
  EXPECT_EQ(sheet->start(), problem);

  files.readOnly.clear();
  sheet->inspect();
  sheet->rescan();
  ASSERT_TRUE(testing::waitUntil([&] { return sheet->scan().is(ScanKind::done); }));
  EXPECT_TRUE(sheet->footer().enabled);
}

TEST(BackupSheetWords, TheDriveAndItsStateAreNamed) {
  struct Case {
    const char *folder;
    std::optional<QString> drive;
    int error;
    QString words;
  };
  const Case cases[] = {
      {"/srv/nas/Backups", QStringLiteral("nas"), EROFS,
       QStringLiteral(
           "\u201Cnas\u201D is read-only now, so the backup can't be saved on it. If it went read-only after "
           "an error, check the drive, or choose another folder.")},
      {"/home/kim/Phone Backups", std::nullopt, EROFS,
       QStringLiteral("This computer's disk is read-only now, so the backup can't be saved on it. If it went read-only "
                      "after an error, check the drive, or choose another folder.")},
      {"/home/kim/Phone Backups", std::nullopt, EACCES,
       QStringLiteral("You don't have permission to save in \u201CPhone Backups\u201D.")},
      {"/media/kim/T7", QStringLiteral("T7"), EIO,
       QStringLiteral("\u201CT7\u201D can't be written: ") + QString::fromLocal8Bit(std::strerror(EIO)) +
           QStringLiteral(". Check \u201CT7\u201D, or choose another folder.")},
  };
  for (const Case &c : cases)
    EXPECT_EQ(BackupSheetModel::writeProblemText(QString::fromUtf8(c.folder), c.drive, c.error), c.words) << c.folder;
}

// The drive of the backup goes away: nothing reaches the folder, whether the
// unmount was heard or not, and a remount counts again.
TEST_F(BackupSheetModelTest, AnUnmountedDriveIsNeverWrittenTo) {
  const QString media = root.filePath(QStringLiteral("media/alice/"));
  const QString drive = media + QStringLiteral("T7");
  ASSERT_TRUE(QDir().mkpath(drive));
  volumes.roots = {media};
  volumes.mountPoints = {drive};
  space.byFolder.insert(drive, 9'000'000'000);
  center.attach(openedPhone(*manager));
  const auto sheet = makeSheet();
  sheet->load(center.phone());
  const QString folder = drive + QStringLiteral("/Backups/Phone");
  sheet->setFolder(folder);
  sheet->inspect();
  sheet->rescan();
  EXPECT_EQ(sheet->free(), 9'000'000'000);
  ASSERT_TRUE(sheet->scan().is(ScanKind::counting));

  // Unplugged without a word from the mount table: the next count and start
  // find out for themselves.
  volumes.mountPoints.clear();
  sheet->rescan();
  EXPECT_TRUE(sheet->scan().is(ScanKind::idle));
  EXPECT_FALSE(sheet->scanJob());
  EXPECT_EQ(sheet->destination(), BackupRules::Destination::driveMissing(QStringLiteral("T7")));
  EXPECT_EQ(sheet->free(), std::nullopt);
  EXPECT_EQ(sheet->start(), BackupRules::blocks(BackupRules::Destination::driveMissing(QStringLiteral("T7"))));
  EXPECT_FALSE(QFileInfo::exists(drive + QStringLiteral("/Backups")));
  EXPECT_FALSE(BackupStore::record(QStringLiteral("SN1234")));

  // Plugged in again: the mount table's change brings a new count.
  EXPECT_TRUE(MountWatcher::shared().watching());
  volumes.mountPoints = {drive};
  Q_EMIT MountWatcher::shared().changed();
  EXPECT_EQ(sheet->destination().kind(), Case::fresh);
  EXPECT_TRUE(sheet->scan().is(ScanKind::counting));

  // Closed: mounts no longer reach it.
  sheet->close();
  EXPECT_FALSE(sheet->scanJob());
  volumes.mountPoints.clear();
  Q_EMIT MountWatcher::shared().changed();
  EXPECT_EQ(sheet->destination().kind(), Case::fresh);
}

// Every open sheet hears every change of the mount table, however many
// windows show one: a drive plugged in counts again in each, a drive pulled
// out is missing in each.
TEST_F(BackupSheetModelTest, EveryOpenSheetHearsAMountChange) {
  const QString media = root.filePath(QStringLiteral("media/alice/"));
  const QString drive = media + QStringLiteral("T7");
  ASSERT_TRUE(QDir().mkpath(drive));
  volumes.roots = {media};
  space.byFolder.insert(drive, 9'000'000'000);
  center.attach(openedPhone(*manager));
  struct Change {
    const char *name;
    bool mountedBefore;
    bool mountedAfter;
    Case destination;
    ScanKind scan;
  };
  for (const Change &change : {Change{"plugged in", false, true, Case::fresh, ScanKind::counting},
                               Change{"pulled out", true, false, Case::driveMissing, ScanKind::idle}}) {
    SCOPED_TRACE(change.name);
    volumes.mountPoints = change.mountedBefore ? QSet<QString>{drive} : QSet<QString>{};
    std::vector<std::unique_ptr<BackupSheetModel>> sheets;
    for (int window = 0; window < 2; ++window) {
      sheets.push_back(makeSheet());
      sheets.back()->load(center.phone());
      sheets.back()->setFolder(drive + QStringLiteral("/Backups/Phone"));
      sheets.back()->inspect();
      ASSERT_EQ(sheets.back()->destination().kind() == Case::driveMissing, !change.mountedBefore);
    }
    volumes.mountPoints = change.mountedAfter ? QSet<QString>{drive} : QSet<QString>{};
    Q_EMIT MountWatcher::shared().changed();
    for (std::size_t i = 0; i < sheets.size(); ++i) {
      EXPECT_EQ(sheets[i]->destination().kind(), change.destination) << "sheet " << i;
      EXPECT_TRUE(sheets[i]->scan().is(change.scan)) << "sheet " << i;
    }
    sheets.clear();
    settle();
  }
}

// A drive mounted on a folder of /mnt that goes away leaves its empty mount
// folder on the system's disk: the backup recorded the file system it was
// made on, and a folder that now lies on another one is a drive that isn't
// connected, never a place to start over.
TEST_F(BackupSheetModelTest, AnUnmountedDriveNeverBecomesTheSystemDisk) {
  const QString mnt = root.filePath(QStringLiteral("mnt/"));
  const QString drive = mnt + QStringLiteral("usb");
  ASSERT_TRUE(QDir().mkpath(drive));
  volumes.roots = {mnt};
  volumes.mountPoints = {drive};
  volumes.fileSystems.insert(QDir::cleanPath(root.path()), {QStringLiteral("8:1"), QStringLiteral("/")});
  volumes.fileSystems.insert(drive, {QStringLiteral("0:52"), drive});
  space.byFolder.insert(drive, 9'000'000'000);
  center.attach(openedPhone(*manager));
  const auto sheet = makeSheet();
  sheet->load(center.phone());
  const QString folder = drive + QStringLiteral("/Phone");
  sheet->setFolder(folder);
  sheet->inspect();
  ASSERT_EQ(sheet->start(), std::nullopt);
  std::optional<BackupRecord> record = BackupStore::record(QStringLiteral("SN1234"));
  ASSERT_TRUE(record);
  EXPECT_EQ(record->fileSystem, QStringLiteral("0:52"));
  EXPECT_EQ(record->mountPoint, drive);
  ASSERT_TRUE(vantorell::testing::waitUntil([&] { return !center.isRunning(); }));
  ASSERT_TRUE(QFileInfo::exists(folder + QStringLiteral("/.vantorell/manifest.json")));
  EXPECT_EQ(BackupStore::record(QStringLiteral("SN1234"))->mountPoint, drive) << "kept after the run";

  // Unmounted: the folder of the mount point stays behind, empty.
  ASSERT_TRUE(QDir(drive).removeRecursively());
  ASSERT_TRUE(QDir().mkpath(drive));
  volumes.mountPoints.clear();
  volumes.folders = {drive};
  volumes.fileSystems.remove(drive);
  Q_EMIT MountWatcher::shared().changed();
  EXPECT_EQ(sheet->destination(), BackupRules::Destination::driveMissing(QStringLiteral("usb")));
  EXPECT_TRUE(sheet->scan().is(ScanKind::idle));
  EXPECT_EQ(sheet->start(), BackupRules::blocks(BackupRules::Destination::driveMissing(QStringLiteral("usb"))));
  EXPECT_FALSE(QFileInfo::exists(folder));

  // Mounted again: the backup continues there.
  volumes.mountPoints = {drive};
  volumes.folders.clear();
  volumes.fileSystems.insert(drive, {QStringLiteral("0:61"), drive});
  Q_EMIT MountWatcher::shared().changed();
  EXPECT_NE(sheet->destination().kind(), Case::driveMissing);

  // A record made before file systems were recorded judges as before.
  sheet->close();
  record = BackupStore::record(QStringLiteral("SN1234"));
  record->fileSystem.reset();
  record->mountPoint.reset();
  EXPECT_FALSE(BackupRules::movedToAnotherFileSystem(*record, QStringLiteral("/")));
}

// A folder below /mnt that is a plain folder of the system's own disk is no
// drive that went away.
TEST_F(BackupSheetModelTest, APlainFolderUnderARemovableRootIsNoMissingDrive) {
  volumes.folders = {QStringLiteral("/mnt/backups")};
  const auto sheet = makeSheet();
  sheet->setFolder(QStringLiteral("/mnt/backups/Phone"));
  sheet->inspect();
  EXPECT_TRUE(sheet->facts().volumeMounted);
  EXPECT_EQ(sheet->destination().kind(), Case::fresh);

  sheet->setFolder(QStringLiteral("/mnt/T7/Phone"));
  sheet->inspect();
  EXPECT_EQ(sheet->destination(), BackupRules::Destination::driveMissing(QStringLiteral("T7")));
}

// A sheet torn down without close() (its window closed with it open) stops
// its count.
TEST_F(BackupSheetModelTest, ATornDownSheetStopsItsCount) {
  QByteArray fixture = R"({"bare":true,"model":"Test Phone","manufacturer":"Maker","files":[)";
  for (int i = 0; i < 3000; ++i)
    fixture += (i ? "," : "") + QByteArray(R"({"path":"DCIM/f)") + QByteArray::number(i) + R"(.jpg","size":10})";
  fixture += "]}";
  useFixture(fixture.constData());
  center.attach(openedPhone(*manager));
  auto sheet = makeSheet();
  sheet->load(center.phone());
  const std::shared_ptr<TransferJob> job = sheet->scanJob();
  ASSERT_TRUE(job);
  sheet.reset();
  ASSERT_TRUE(testing::waitUntil([&] { return job->snapshot().isFinished(); }));
  EXPECT_EQ(job->snapshot().state, JobSnapshot::State::cancelled);
}

TEST_F(BackupSheetModelTest, ReminderAfterTheIntervalOnly) {
  const auto phone = openedPhone(*manager);
  const QDateTime now = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);
  clock.setWallNow(now);
  BackupRecord record;
  record.serial = QStringLiteral("SN1234");
  record.key = phoneKey(*phone);
  record.folder = root.path();
  const auto remindAfter = [&](qint64 seconds) {
    record.lastCompleted = now.addSecs(-seconds);
    BackupStore::save(record);
    const auto reminder = BackupCenter::reminderFor(PhoneState::ready(), phone, {});
    return reminder ? std::optional<qint64>(reminder->days) : std::nullopt;
  };
  EXPECT_EQ(remindAfter(34 * 86400), 34);
  EXPECT_EQ(remindAfter(29 * 86400 + 23 * 3600), std::nullopt);

  remindAfter(34 * 86400);
  EXPECT_FALSE(BackupCenter::reminderFor(PhoneState::locked(QStringLiteral("P")), phone, {}));
  EXPECT_FALSE(BackupCenter::reminderFor(PhoneState::ready(), nullptr, {}));

  TransferJob::Fixed fixed;
  fixed.direction = TransferJob::Direction::backup;
  fixed.phoneKey = phoneKey(*phone);
  const auto waiting = std::make_shared<TransferJob>(fixed);
  waiting->setWaiting(TransferJob::Waiting::unplugged);
  JobSnapshot failed;
  failed.state = JobSnapshot::State::failed;
  waiting->setSnapshot(failed);
  EXPECT_EQ(BackupCenter::activeJobIn(fixed.phoneKey, {waiting}), waiting);
  EXPECT_FALSE(BackupCenter::reminderFor(PhoneState::ready(), phone, {waiting}));

  BackupCenter::snooze(QStringLiteral("SN1234"), 7);
  EXPECT_FALSE(BackupCenter::reminderFor(PhoneState::ready(), phone, {}));
  clock.setWallNow(now.addDays(8));
  EXPECT_EQ(BackupCenter::reminderFor(PhoneState::ready(), phone, {})->days, 42);

  defaults.store().set(BackupCenter::kReminderDaysKey, 0.0);
  EXPECT_FALSE(BackupCenter::reminderFor(PhoneState::ready(), phone, {}));
}

TEST_F(BackupSheetModelTest, ADriveThatDoesNotAnswerNeverHoldsTheWindow) {
  center.attach(openedPhone(*manager));
  const auto sheet = makeSheet();
  sheet->load(center.phone());
  ASSERT_FALSE(sheet->checking());
  testing::SilentFileSystemFacts silent;
  FileSystemFacts::setShared(&silent);
  BackupSheetModel::setInspectionWait(std::chrono::milliseconds(50));

  // Asked to start, the sheet asks the drive, doesn't wait for it, and
  // starts nothing while it is checking.
  const QString checking = QStringLiteral("Checking \u201C") + QFileInfo(sheet->folder()).fileName() +
                           QStringLiteral("\u201D\u2026 Its drive hasn't answered yet.");
  EXPECT_EQ(sheet->start(), checking);
  EXPECT_TRUE(sheet->checking());
  EXPECT_EQ(sheet->footer().error, checking);
  EXPECT_FALSE(sheet->footer().enabled);
  EXPECT_FALSE(BackupStore::record(QStringLiteral("SN1234")));

  // The answer, when it comes, is taken in and the count starts.
  silent.release();
  ASSERT_TRUE(testing::waitUntil([&] { return !sheet->checking(); }));
  EXPECT_TRUE(sheet->facts().writable);
  EXPECT_TRUE(sheet->scan().is(ScanKind::counting) || sheet->scan().is(ScanKind::done));
  BackupSheetModel::setInspectionWait(std::chrono::milliseconds(300));
  FileSystemFacts::setShared(&files);
}

// A drive that answers where a folder is not there yet, but whose folders,
// once there, no longer answer for their label or file system (a share whose
// server went as the backup started) until let go, or for 5 s at most.
class SilentVolumes final : public VolumePaths {
public:
  SilentVolumes(const VolumePaths &answers, QString root) : m_answers(answers), m_root(std::move(root)) {}

  QStringList removableRoots() const override { return m_answers.removableRoots(); }
  bool isMountPoint(const QString &path) const override { return m_answers.isMountPoint(path); }
  bool isFolder(const QString &path) const override { return m_answers.isFolder(path); }
  QSet<QString> mountedUUIDs() const override { return m_answers.mountedUUIDs(); }
  std::optional<QString> uuidOf(const QString &path) const override { return m_answers.uuidOf(path); }
  std::optional<QString> nameOf(const QString &path) const override {
    wait(path);
    return m_answers.nameOf(path);
  }
  std::optional<FileSystem> fileSystemOf(const QString &path) const override {
    wait(path);
    return m_answers.fileSystemOf(path);
  }

  // How many questions this drive was asked while silent.
  int asked() const {
    const std::lock_guard lock(m_mutex);
    return m_asked;
  }

  void silence() {
    const std::lock_guard lock(m_mutex);
    m_silent = true;
  }
  // Lets every waiting question go and waits until they have answered.
  void release() {
    std::unique_lock lock(m_mutex);
    m_silent = false;
    m_changed.notify_all();
    m_changed.wait_for(lock, std::chrono::seconds(10), [this] { return m_waiting == 0; });
  }

private:
  void wait(const QString &path) const {
    if (!path.startsWith(m_root) || !QFileInfo::exists(path))
      return;
    std::unique_lock lock(m_mutex);
    if (m_silent)
      ++m_asked;
    ++m_waiting;
    m_changed.wait_for(lock, std::chrono::seconds(5), [this] { return !m_silent; });
    --m_waiting;
    m_changed.notify_all();
  }

  const VolumePaths &m_answers;
  const QString m_root;
  mutable std::mutex m_mutex;
  mutable std::condition_variable m_changed;
  mutable int m_waiting = 0;
  mutable int m_asked = 0;
  bool m_silent = true;
};

// The drive stops answering as a backup starts: the start, the record's
// refresh as the sheet opens, and the name a stopped job gives its drive
// each wait a moment at most, and the late answers are taken in.
TEST_F(BackupSheetModelTest, ADriveThatStopsAnsweringAsABackupStartsNeverHoldsTheWindow) {
  center.attach(openedPhone(*manager));
  const auto sheet = makeSheet();
  sheet->load(center.phone());
  ASSERT_FALSE(sheet->checking());
  const QString folder = sheet->folder();
  SilentVolumes silent(volumes, folder);
  VolumePaths::setShared(&silent);
  BackupSheetModel::setInspectionWait(std::chrono::milliseconds(50));
  QElapsedTimer held;

  held.start();
  const std::optional<QString> started = sheet->start();
  EXPECT_LT(held.elapsed(), 2000);
  EXPECT_EQ(started, QStringLiteral("Checking \u201C") + QFileInfo(folder).fileName() +
                         QStringLiteral("\u201D\u2026 Its drive hasn't answered yet."));
  EXPECT_FALSE(BackupStore::record(QStringLiteral("SN1234")));
  EXPECT_TRUE(std::none_of(center.jobs().begin(), center.jobs().end(),
                           [](const auto &job) { return job->direction() == TransferJob::Direction::backup; }));
  silent.release();

  // The record of a backup there is brought up to date when the drive
  // answers, not while the sheet opens.
  BackupRecord record;
  record.serial = QStringLiteral("SN1234");
  record.key = phoneKey(*center.phone());
  record.name = QStringLiteral("Phone");
  record.folder = folder;
  BackupStore::save(record);
  writeManifest(folder, record.key, completedRun(1700000000));
  silent.silence();
  held.restart();
  const auto later = makeSheet();
  later->load(center.phone());
  EXPECT_LT(held.elapsed(), 2000);
  EXPECT_FALSE(BackupStore::record(QStringLiteral("SN1234"))->lastRun);

  // A stopped job names its drive without waiting for it.
  TransferJob::Fixed fixed;
  fixed.direction = TransferJob::Direction::toComputer;
  fixed.destination = QUrl::fromLocalFile(folder);
  const TransferJob job(fixed);
  const int asked = silent.asked();
  held.restart();
  EXPECT_EQ(TransferJobTexts::volumeName(job), QStringLiteral("the computer's disk"));
  EXPECT_LT(held.elapsed(), 2000);
  // Every redraw names it: the drive still asked is not asked again.
  EXPECT_EQ(TransferJobTexts::volumeName(job), QStringLiteral("the computer's disk"));
  EXPECT_TRUE(testing::waitUntil([&] { return silent.asked() > asked; }));
  EXPECT_EQ(silent.asked(), asked + 1);

  silent.release();
  EXPECT_TRUE(testing::waitUntil([] { return BackupStore::record(QStringLiteral("SN1234"))->lastRun.has_value(); }));
  VolumePaths::setShared(&volumes);
  BackupSheetModel::setInspectionWait(std::chrono::milliseconds(300));
}

// The sheet of a phone without a record opens while the drive of its backup
// folder doesn't answer (its manifest can't be opened: a pipe with no writer
// stands in for a share whose server is gone): the window goes on with the
// folder named after the phone and says it is checking.
TEST_F(BackupSheetModelTest, AFirstBackupsSheetOpensWhileItsFolderDoesNotAnswer) {
  const auto phone = openedPhone(*manager);
  const QString folder = parent() + QLatin1Char('/') + BackupRules::folderName(phone->name());
  ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/.vantorell")));
  const QByteArray manifest = QFile::encodeName(folder + QStringLiteral("/.vantorell/manifest.json"));
  ASSERT_EQ(::mkfifo(manifest.constData(), 0600), 0);
  // The pipe answers every reader once let go, or after 3 s (a window held
  // that long has failed already).
  std::atomic<bool> letGo = false;
  std::atomic<bool> done = false;
  std::thread writers([&] {
    for (int waited = 0; waited < 150 && !letGo; ++waited)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    while (!done) {
      const int writer = ::open(manifest.constData(), O_WRONLY | O_NONBLOCK);
      if (writer >= 0)
        ::close(writer);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
  BackupSheetModel::setInspectionWait(std::chrono::milliseconds(50));
  const auto sheet = makeSheet();
  QElapsedTimer held;
  held.start();
  sheet->load(phone);
  EXPECT_LT(held.elapsed(), 2000);
  EXPECT_EQ(sheet->folder(), folder);
  EXPECT_TRUE(sheet->checking());

  letGo = true;
  EXPECT_TRUE(testing::waitUntil([&] { return !sheet->checking(); }));
  // The count that follows reads it too; then a plain file takes its place.
  for (int turn = 0; turn < 25; ++turn) {
    QCoreApplication::processEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  QFile plain(folder + QStringLiteral("/.vantorell/plain"));
  ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
  plain.close();
  ASSERT_EQ(::rename(QFile::encodeName(plain.fileName()).constData(), manifest.constData()), 0);
  done = true;
  writers.join();
  BackupSheetModel::setInspectionWait(std::chrono::milliseconds(300));
}

} // namespace
} // namespace vantorell
