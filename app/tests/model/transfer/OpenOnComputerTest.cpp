// Opening phone files here and file promises, over the simulated phone.
#include "model/transfer/OpenOnComputer.h"

#include "bridge/PhoneDevice.h"
#include "bridge/PhoneError.h"
#include "bridge/PhoneManager.h"
#include "model/AppPaths.h"
#include "model/desktop/FilePreview.h"
#include "model/desktop/PhonePromiseProvider.h"
#include "model/desktop/PreviewPresenter.h"
#include "model/phone/ConnectedPhone.h"
#include "model/transfer/FilePromiseHandOver.h"
#include "model/transfer/TransferCenter.h"

#include "support/FakeBackupAwake.h"
#include "support/FakeClock.h"
#include "support/FakeFileOpener.h"
#include "support/FakeNotifications.h"
#include "support/FakeOpenOnComputer.h"
#include "support/FakeReveal.h"
#include "support/FakeTaskbarSink.h"
#include "support/FakeToasts.h"
#include "support/ScopedEnv.h"
#include "support/Wait.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace vantorell {
namespace {

class OpenOnComputerTest : public ::testing::Test {
protected:
  static constexpr std::uint32_t kOpenInternal = 0x00010001;

  ~OpenOnComputerTest() override {
    center.detach(QStringLiteral("mock-1"));
    vantorell::testing::settle();
  }

  std::shared_ptr<PhoneDevice> attach() {
    auto device = manager->open(QStringLiteral("mock-1"));
    center.attach(std::make_shared<ConnectedPhone>(QStringLiteral("mock-1"), device, device->details(),
                                                   device->storages(), std::nullopt));
    return device;
  }

  static Entry phoneFile(const char *path, const QString &name = {}) {
    Entry entry;
    entry.storageId = kOpenInternal;
    entry.path = QString::fromUtf8(path);
    entry.name = name.isNull() ? entry.path.section('/', -1) : name;
    entry.size = 10;
    entry.kind = QStringLiteral("image");
    return entry;
  }

  // fulfil on a thread of its own while the main thread keeps turning;
  // `during` runs on the main thread once the copy's job is listed.
  std::exception_ptr fulfilWhile(const Entry &item, const QString &destination,
                                 const std::function<void(TransferJob &)> &during = {}, const FulfilStop &stop = {}) {
    const std::size_t before = center.jobs().size();
    const QStringList foldersBefore = promiseFolders();
    std::atomic<bool> done = false;
    std::exception_ptr result;
    std::thread worker([&] {
      result = center.fulfil(item, QUrl::fromLocalFile(destination), stop);
      done = true;
    });
    if (during && testing::waitUntil([&] { return done || center.jobs().size() > before; }) && !done)
      during(*center.jobs().front());
    const bool finished = testing::waitUntil([&] { return done.load(); });
    worker.join();
    EXPECT_TRUE(finished);
    leftBehind = promiseFolders();
    for (const QString &folder : foldersBefore)
      leftBehind.removeAll(folder);
    return result;
  }

  static QString messageOf(const std::exception_ptr &error) {
    try {
      std::rethrow_exception(error);
    } catch (const PhoneError &e) {
      return e.message;
    } catch (const std::exception &e) {
      return QString::fromUtf8(e.what());
    }
    return {};
  }

  // The per-call folders in the temporary folder.
  static QStringList promiseFolders() {
    return QDir(AppPaths::temporary()).entryList({QStringLiteral("promise-*")}, QDir::Dirs | QDir::NoDotAndDotDot);
  }

  testing::FakeClock clock;
  testing::FakeToasts toasts;
  testing::FakeNotifications notifications;
  testing::FakeBackupAwake awake;
  testing::FakeTaskbarSink taskbar;
  testing::FakeReveal reveal;
  testing::FakeOpenOnComputer outlet;
  QTemporaryDir data;
  QTemporaryDir target;
  testing::ScopedEnv dataDir{"VANTORELL_DATA_DIR", data.path().toUtf8()};
  // The per-call folders are counted: those of tests running in other
  // processes at the same time must not be among them.
  QTemporaryDir temp;
  testing::ScopedEnv tempDir{"TMPDIR", temp.path().toUtf8()};
  std::shared_ptr<PhoneManager> manager = PhoneManager::createMock(
      QStringLiteral(R"({"bare":true,"model":"Test Phone","speed":2000000,"files":[)"
                     R"({"path":"DCIM/a.jpg","size":10},{"path":"DCIM/slow.mp4","size":400000},)"
                     R"({"path":"Trip/a.jpg","size":10},{"path":"Trip/Day 2/b.jpg","size":20}]})"));
  TransferCenter center;
  QStringList leftBehind; // the folders the last fulfilWhile left
};

TEST_F(OpenOnComputerTest, OpensOrPreviewsTheReportedCopy) {
  attach();
  center.openOnComputer(phoneFile("/DCIM/a.jpg"), false);
  ASSERT_EQ(toasts.posted.size(), 1u);
  EXPECT_EQ(toasts.posted[0].title, QStringLiteral("Opening a.jpg · 10 bytes…"));
  EXPECT_EQ(toasts.posted[0].id, QStringLiteral("open"));
  EXPECT_TRUE(center.jobs().front()->hidden());
  ASSERT_TRUE(testing::waitUntil([&] { return !outlet.opened.isEmpty(); }));
  EXPECT_EQ(outlet.dismissed, QStringList{"open"});
  const QFileInfo copy(outlet.opened[0].toLocalFile());
  EXPECT_EQ(copy.fileName(), QStringLiteral("a.jpg"));
  EXPECT_EQ(copy.size(), 10);
  EXPECT_TRUE(copy.absoluteFilePath().startsWith(AppPaths::temporary() + QLatin1Char('/')));

  // Names the phone gave that are no file name here: the copy is still the
  // one the report names.
  for (const QString &name : {QStringLiteral(".."), QStringLiteral("a/b"), QStringLiteral("renamed.jpg")}) {
    OpenOnComputer::removePreviewCopies(); // else the first copy shows again
    outlet.previewed.clear();
    center.openOnComputer(phoneFile("/DCIM/a.jpg", name), true);
    ASSERT_TRUE(testing::waitUntil([&] { return !outlet.previewed.isEmpty(); })) << name.toStdString();
    EXPECT_EQ(QFileInfo(outlet.previewed[0].toLocalFile()).size(), 10);
  }
  EXPECT_EQ(toasts.posted.size(), 4u); // only the "Opening" notices
}

// A preview's copy is of use only while the application runs: it goes at
// quit, and a start sweeps those of a run that ended abruptly. A file opened
// in another application keeps its copy, which that application reads.
TEST_F(OpenOnComputerTest, PreviewCopiesGoAtQuitAndLeftoversAtStart) {
  attach();
  center.openOnComputer(phoneFile("/DCIM/a.jpg"), true);
  ASSERT_TRUE(testing::waitUntil([&] { return !outlet.previewed.isEmpty(); }));
  center.openOnComputer(phoneFile("/DCIM/a.jpg"), false);
  ASSERT_TRUE(testing::waitUntil([&] { return !outlet.opened.isEmpty(); }));
  const QString preview = outlet.previewed[0].toLocalFile();
  const QString opened = outlet.opened[0].toLocalFile();
  ASSERT_TRUE(QFileInfo::exists(preview));

  OpenOnComputer::removePreviewCopies();
  EXPECT_FALSE(QFileInfo::exists(preview));
  EXPECT_FALSE(QFileInfo::exists(QFileInfo(preview).path()));
  EXPECT_TRUE(QFileInfo::exists(opened));

  // What a run that was killed left: its preview copy goes at the next start.
  outlet.previewed.clear();
  center.openOnComputer(phoneFile("/DCIM/a.jpg"), true);
  ASSERT_TRUE(testing::waitUntil([&] { return !outlet.previewed.isEmpty(); }));
  const QString folder = QFileInfo(outlet.previewed[0].toLocalFile()).path();
  const QString left = QFileInfo(folder).dir().filePath(
      QFileInfo(folder).fileName().replace(QString::number(QCoreApplication::applicationPid()), "1073741822"));
  ASSERT_TRUE(QDir().rename(folder, left));
  PhonePromiseProvider::sweepLeftovers();
  EXPECT_FALSE(QFileInfo::exists(left));
}

// Space again on a file copied for a preview shows that copy; while its
// copy is still under way, the copy shows once it arrives. One copy a file.
TEST_F(OpenOnComputerTest, AFileIsCopiedOnceForItsPreviews) {
  attach();
  Entry video = phoneFile("/DCIM/slow.mp4");
  video.size = 400000;
  video.kind = QStringLiteral("video");
  center.openOnComputer(video, true);
  center.openOnComputer(video, true);
  ASSERT_TRUE(testing::waitUntil([&] { return !outlet.previewed.isEmpty(); }));
  center.openOnComputer(video, true);
  EXPECT_EQ(center.jobs().size(), 1u);
  ASSERT_EQ(outlet.previewed.size(), 2);
  EXPECT_EQ(outlet.previewed[1], outlet.previewed[0]);
  EXPECT_EQ(QFileInfo(outlet.previewed[0].toLocalFile()).size(), 400000);

  // Another file, or this one changed on the phone, or its copy gone: a copy.
  center.openOnComputer(phoneFile("/DCIM/a.jpg"), true);
  ASSERT_TRUE(testing::waitUntil([&] { return outlet.previewed.size() == 3; }));
  EXPECT_EQ(center.jobs().size(), 2u);
  video.modified = 1700000000;
  center.openOnComputer(video, true);
  ASSERT_TRUE(testing::waitUntil([&] { return outlet.previewed.size() == 4; }));
  EXPECT_EQ(center.jobs().size(), 3u);
  QFile::remove(outlet.previewed[3].toLocalFile());
  center.openOnComputer(video, true);
  ASSERT_TRUE(testing::waitUntil([&] { return outlet.previewed.size() == 5; }));
  EXPECT_EQ(center.jobs().size(), 4u);

  // After the copies went (at quit), a preview copies again.
  OpenOnComputer::removePreviewCopies();
  center.openOnComputer(video, true);
  ASSERT_TRUE(testing::waitUntil([&] { return outlet.previewed.size() == 6; }));
  EXPECT_EQ(center.jobs().size(), 5u);
  EXPECT_TRUE(QFileInfo::exists(outlet.previewed[5].toLocalFile()));
}

// The copy of a file opened in another application stays while the run
// lasts, in an "open-…" folder that a start after this run sweeps.
TEST_F(OpenOnComputerTest, AnOpenedFilesCopyLiesInAFolderTheSweepKnows) {
  attach();
  center.openOnComputer(phoneFile("/DCIM/a.jpg"), false);
  ASSERT_TRUE(testing::waitUntil([&] { return !outlet.opened.isEmpty(); }));
  const QString folder = QFileInfo(outlet.opened[0].toLocalFile()).path();
  const QString pid = QString::number(QCoreApplication::applicationPid());
  EXPECT_TRUE(QFileInfo(folder).fileName().startsWith("open-" + pid + "-")) << folder.toStdString();
  OpenOnComputer::removePreviewCopies();
  EXPECT_TRUE(QFileInfo::exists(outlet.opened[0].toLocalFile())) << "kept at quit";
  const QString left = QFileInfo(folder).dir().filePath(QFileInfo(folder).fileName().replace(pid, "1073741822"));
  ASSERT_TRUE(QDir().rename(folder, left));
  PhonePromiseProvider::sweepLeftovers();
  EXPECT_FALSE(QFileInfo::exists(left));
}

// A file no application here opens: a notice says so, and its button shows
// the file in the file manager. Opened and previewed alike.
TEST_F(OpenOnComputerTest, AFileNoApplicationOpensGetsANotice) {
  testing::FakeFileOpener opener;
  opener.opens = false;
  QFile file(target.filePath("clip.mp4"));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("not really a video");
  file.close();
  const QUrl url = QUrl::fromLocalFile(file.fileName());

  OpenOnComputer desktop;
  desktop.open(url);
  FilePreview::shared().show(url);
  ASSERT_EQ(opener.opened, (QList<QUrl>{url, url}));
  ASSERT_EQ(toasts.posted.size(), 2u);
  for (const auto &notice : toasts.posted) {
    EXPECT_EQ(notice.title, "clip.mp4 didn't open: no application on this computer opens this kind of file");
    EXPECT_EQ(notice.tone, ToastTone::failure);
    EXPECT_EQ(notice.reveal, QList<QUrl>{url});
  }

  opener.opens = true;
  desktop.open(url);
  EXPECT_EQ(toasts.posted.size(), 2u);
}

// A file whose kind nothing here opens is not copied first (a 518 MB video
// for a minute) to fail at the end: the notice says so at once, and no job
// starts. A preview copies as before: the preview window shows any kind.
TEST_F(OpenOnComputerTest, AFileOfAKindNothingOpensIsNotCopiedToFail) {
  attach();
  outlet.opensKinds = false;
  center.openOnComputer(phoneFile("/DCIM/a.jpg"), false);
  EXPECT_EQ(outlet.asked, QStringList{"a.jpg"});
  EXPECT_TRUE(center.jobs().empty());
  ASSERT_EQ(toasts.posted.size(), 1u);
  EXPECT_EQ(toasts.posted[0].title, "a.jpg didn't open: no application on this computer opens this kind of file");
  EXPECT_EQ(toasts.posted[0].tone, ToastTone::failure);
  EXPECT_TRUE(outlet.opened.isEmpty());

  center.openOnComputer(phoneFile("/DCIM/a.jpg"), true);
  ASSERT_TRUE(testing::waitUntil([&] { return outlet.previewed.size() == 1; }));
  EXPECT_EQ(outlet.asked.size(), 1) << "a preview asks nothing";

  outlet.opensKinds = true;
  center.openOnComputer(phoneFile("/DCIM/a.jpg"), false);
  ASSERT_TRUE(testing::waitUntil([&] { return outlet.opened.size() == 1; }));
}

TEST_F(OpenOnComputerTest, AFailedOrRefusedCopyOpensNothing) {
  // No phone: the transfer center tells why, and "Opening" goes.
  center.openOnComputer(phoneFile("/DCIM/a.jpg"), false);
  EXPECT_EQ(outlet.dismissed, QStringList{"open"});
  ASSERT_EQ(toasts.posted.size(), 2u);
  EXPECT_EQ(toasts.posted[1].title, QStringLiteral("Connect the phone to copy files"));

  attach();
  center.openOnComputer(phoneFile("/DCIM/missing.jpg"), true);
  ASSERT_TRUE(testing::waitUntil([&] { return toasts.posted.size() == 4u; }));
  EXPECT_TRUE(toasts.posted[3].title.startsWith(QStringLiteral("missing.jpg didn't open: ")));
  EXPECT_EQ(toasts.posted[3].tone, ToastTone::failure);
  EXPECT_TRUE(outlet.previewed.isEmpty());
}

TEST_F(OpenOnComputerTest, OnlyAFileInsideTheCallsFolderCounts) {
  QTemporaryDir folder;
  QFile inside(folder.filePath("x.jpg"));
  ASSERT_TRUE(inside.open(QIODevice::WriteOnly));
  inside.close();
  const struct {
    QString destination;
    bool counts;
  } cases[] = {
      {folder.filePath("x.jpg"), true},
      {folder.path() + "/sub/../x.jpg", true},
      {folder.path(), false},
      {folder.path() + "/..", false},
      {folder.path() + "/../" + QFileInfo(folder.path()).fileName() + "/x.jpg", true},
      {folder.path() + "-other/x.jpg", false},
      {folder.filePath("gone.jpg"), false},
  };
  for (const auto &test : cases) {
    JobSnapshot snapshot;
    snapshot.state = JobSnapshot::State::completed;
    snapshot.report = Decoder::decode<JSONValue>(
        Json{{"files", Json::array({{{"source", "/DCIM/x.jpg"}, {"destination", test.destination.toStdString()}}})}}
            .dump());
    EXPECT_EQ(OpenOnComputer::copiedFile(snapshot, folder.path()).has_value(), test.counts)
        << test.destination.toStdString();
  }
}

TEST_F(OpenOnComputerTest, FulfilReplacesTheDestination) {
  attach();
  const QString destination = target.filePath("a.jpg");
  QFile old(destination);
  ASSERT_TRUE(old.open(QIODevice::WriteOnly));
  old.write("old file, longer than the new one");
  old.close();

  EXPECT_FALSE(fulfilWhile(phoneFile("/DCIM/a.jpg", QStringLiteral("..")), destination));
  EXPECT_EQ(QFileInfo(destination).size(), 10);
  // The copy goes to a folder of ours: no listed job names it.
  EXPECT_TRUE(center.jobs().front()->hidden());
  EXPECT_TRUE(QFileInfo(AppPaths::temporary()).isDir());
  EXPECT_TRUE(leftBehind.isEmpty());
  EXPECT_EQ(QDir(target.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList{"a.jpg"});

  // From the main thread it refuses at once instead of waiting forever.
  EXPECT_TRUE(center.fulfil(phoneFile("/DCIM/a.jpg"), QUrl::fromLocalFile(destination), {}));
}

static QByteArray openTestBytes(const QString &path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

TEST_F(OpenOnComputerTest, FulfilHandsOverAFolderWithItsWholeTree) {
  const std::shared_ptr<PhoneDevice> device = attach();
  device->mkdir(kOpenInternal, QStringLiteral("/Empty"));
  const auto folder = [](const char *path) {
    Entry entry = phoneFile(path);
    entry.isFolder = true;
    entry.kind = QStringLiteral("folder");
    return entry;
  };
  // The files alone, to compare the folder's copies with.
  ASSERT_FALSE(fulfilWhile(phoneFile("/Trip/a.jpg"), target.filePath("a.jpg")));
  ASSERT_FALSE(fulfilWhile(phoneFile("/Trip/Day 2/b.jpg"), target.filePath("b.jpg")));

  // Something already at the destination is replaced by the whole folder.
  ASSERT_TRUE(QDir().mkpath(target.filePath("Trip/old")));
  EXPECT_FALSE(fulfilWhile(folder("/Trip"), target.filePath("Trip")));
  EXPECT_TRUE(leftBehind.isEmpty());
  EXPECT_EQ(QDir(target.filePath("Trip")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            (QStringList{"a.jpg", "Day 2"}));
  EXPECT_EQ(QDir(target.filePath("Trip/Day 2")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList{"b.jpg"});
  EXPECT_EQ(openTestBytes(target.filePath("Trip/a.jpg")), openTestBytes(target.filePath("a.jpg")));
  EXPECT_EQ(openTestBytes(target.filePath("Trip/Day 2/b.jpg")), openTestBytes(target.filePath("b.jpg")));
  EXPECT_EQ(QFileInfo(target.filePath("Trip/Day 2/b.jpg")).size(), 20);

  // An empty folder arrives as an empty folder.
  EXPECT_FALSE(fulfilWhile(folder("/Empty"), target.filePath("Empty")));
  EXPECT_TRUE(QFileInfo(target.filePath("Empty")).isDir());
  EXPECT_TRUE(QDir(target.filePath("Empty")).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
  EXPECT_EQ(QDir(target.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            (QStringList{"a.jpg", "b.jpg", "Empty", "Trip"}));
}

// A folder copied onto another file system is written beside the target.
TEST_F(OpenOnComputerTest, HandOverOfAFolderAcrossFileSystems) {
  QTemporaryDir other(QStringLiteral("/dev/shm/vantorell-test-XXXXXX"));
  if (!other.isValid() || QStorageInfo(other.path()).device() == QStorageInfo(target.path()).device())
    GTEST_SKIP() << "no second file system here";
  ASSERT_TRUE(QDir().mkpath(other.filePath("Trip/Day 2/empty")));
  QFile file(other.filePath("Trip/Day 2/b.jpg"));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("12345");
  file.close();
  EXPECT_EQ(FilePromiseHandOver::move(other.filePath("Trip"), target.filePath("Trip")), std::nullopt);
  EXPECT_FALSE(QFileInfo::exists(other.filePath("Trip")));
  EXPECT_EQ(openTestBytes(target.filePath("Trip/Day 2/b.jpg")), QByteArray("12345"));
  EXPECT_TRUE(QFileInfo(target.filePath("Trip/Day 2/empty")).isDir());
  EXPECT_EQ(QDir(target.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{"Trip"});
}

TEST_F(OpenOnComputerTest, AStoppedHandOverCancelsItsCopyAndLeavesNothing) {
  attach();
  const QString destination = target.filePath("slow.mp4");
  // Stopped while the copy runs, and stopped before it could start.
  const FulfilStop during;
  EXPECT_EQ(messageOf(fulfilWhile(
                phoneFile("/DCIM/slow.mp4"), destination, [&](TransferJob &) { during.stop(); }, during)),
            QStringLiteral("Stopped"));
  EXPECT_EQ(center.jobs().front()->snapshot().state, JobSnapshot::State::cancelled);
  const FulfilStop before;
  before.stop();
  const std::size_t jobs = center.jobs().size();
  EXPECT_EQ(messageOf(fulfilWhile(phoneFile("/DCIM/a.jpg"), target.filePath("a.jpg"), {}, before)),
            QStringLiteral("Stopped"));
  EXPECT_EQ(center.jobs().size(), jobs);
  EXPECT_TRUE(leftBehind.isEmpty());
  EXPECT_TRUE(QDir(target.path()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
}

TEST_F(OpenOnComputerTest, FulfilReportsCancellingAndUnpluggingAndServesTheNext) {
  const QString destination = target.filePath("slow.mp4");
  EXPECT_EQ(messageOf(fulfilWhile(phoneFile("/DCIM/slow.mp4"), destination)),
            QStringLiteral("The phone isn't connected"));

  attach();
  const auto cancel = [&](TransferJob &job) { center.cancel(job); };
  EXPECT_EQ(messageOf(fulfilWhile(phoneFile("/DCIM/slow.mp4"), destination, cancel)), QStringLiteral("Stopped"));
  EXPECT_TRUE(leftBehind.isEmpty());

  const auto unplug = [&](TransferJob &) {
    manager->mockCommand(QStringLiteral(R"({"cmd":"unplug"})"));
    center.detach(QStringLiteral("mock-1"));
  };
  EXPECT_EQ(messageOf(fulfilWhile(phoneFile("/DCIM/slow.mp4"), destination, unplug)),
            QStringLiteral("The phone was disconnected"));
  EXPECT_FALSE(QFileInfo::exists(destination));
  EXPECT_TRUE(leftBehind.isEmpty());

  manager->mockCommand(QStringLiteral(R"({"cmd":"plug"})"));
  attach();
  EXPECT_FALSE(fulfilWhile(phoneFile("/DCIM/a.jpg"), target.filePath("a.jpg")));
  EXPECT_EQ(QFileInfo(target.filePath("a.jpg")).size(), 10);
}

TEST_F(OpenOnComputerTest, AFailedHandOverKeepsTheFileThere) {
  QTemporaryDir from;
  const QString source = from.filePath("copy.jpg");
  QFile file(source);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("new");
  file.close();
  // A folder stands where the file should go: nothing is lost on either side.
  ASSERT_TRUE(QDir().mkpath(target.filePath("taken/inner")));
  EXPECT_TRUE(FilePromiseHandOver::move(source, target.filePath("taken")));
  EXPECT_TRUE(QFileInfo(target.filePath("taken/inner")).isDir());
  EXPECT_TRUE(QFileInfo::exists(source));
  EXPECT_EQ(QDir(target.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList{"taken"});

  EXPECT_EQ(FilePromiseHandOver::move(source, target.filePath("new.jpg")), std::nullopt);
  EXPECT_FALSE(QFileInfo::exists(source));
  EXPECT_EQ(QFileInfo(target.filePath("new.jpg")).size(), 3);
}

// Between file systems the copy is written beside the target, then renamed.
TEST_F(OpenOnComputerTest, HandOverAcrossFileSystems) {
  QTemporaryDir other(QStringLiteral("/dev/shm/vantorell-test-XXXXXX"));
  if (!other.isValid() || QStorageInfo(other.path()).device() == QStorageInfo(target.path()).device())
    GTEST_SKIP() << "no second file system here";
  const QString source = other.filePath("copy.jpg");
  QFile file(source);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("12345");
  file.close();
  QFile old(target.filePath("a.jpg"));
  ASSERT_TRUE(old.open(QIODevice::WriteOnly));
  old.write("old");
  old.close();
  EXPECT_EQ(FilePromiseHandOver::move(source, target.filePath("a.jpg")), std::nullopt);
  EXPECT_FALSE(QFileInfo::exists(source));
  EXPECT_EQ(QFileInfo(target.filePath("a.jpg")).size(), 5);
  EXPECT_EQ(QDir(target.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList{"a.jpg"});
}

} // namespace
} // namespace vantorell
