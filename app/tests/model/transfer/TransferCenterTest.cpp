// The transfer center over the simulated phone: lanes, attach and detach,
// waiting backups and the job requests.
#include "model/transfer/TransferCenter.h"

#include "automation/ScriptedRun.h"
#include "bridge/PhoneDevice.h"
#include "bridge/PhoneManager.h"
#include "model/AppPaths.h"
#include "model/jobs/TransferJobTexts.h"
#include "model/notices/TransferJobCards.h"
#include "model/phone/ConnectedPhone.h"
#include "model/transfer/TransferRules.h"

#include "support/FakeBackupAwake.h"
#include "support/FakeClock.h"
#include "support/FakeNotifications.h"
#include "support/FakeReveal.h"
#include "support/FakeTaskbarSink.h"
#include "support/FakeToasts.h"
#include "support/RawTextWalk.h"
#include "support/ScopedEnv.h"
#include "support/Wait.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

namespace vantorell {

// Applies a snapshot as the current lane of `lane` would send it.
struct TransferCenterAccess {
  static void apply(TransferCenter &center, const JobSnapshot &snapshot, TransferJob::Lane lane) {
    const auto &token = center.m_tokens[std::size_t(lane)];
    ASSERT_TRUE(token);
    center.update(snapshot, *token);
  }
  // Hands a snapshot to the current lane of `lane` as its queue's callback
  // does, on whatever thread calls.
  static void receive(TransferCenter &center, JobSnapshot snapshot, TransferJob::Lane lane) {
    const auto token = center.m_tokens[std::size_t(lane)];
    ASSERT_TRUE(token);
    TransferCenter::receive(token, std::move(snapshot));
  }
  // Lists a job with core id `coreId` on the attached phone's `lane` that its
  // core queue does not know, so only the snapshots a test sends reach it.
  static std::shared_ptr<TransferJob> listJob(TransferCenter &center, std::uint64_t coreId, TransferJob::Lane lane) {
    TransferJob::Fixed fixed;
    fixed.id = center.m_nextId++;
    fixed.coreId = coreId;
    fixed.lane = lane;
    fixed.phoneId = center.m_phone->id;
    fixed.phoneName = center.m_phone->name();
    fixed.destinationLabel = QStringLiteral("L");
    fixed.noun = QStringLiteral("file");
    auto job = std::make_shared<TransferJob>(std::move(fixed));
    center.m_jobAttachment.insert(job->id(), center.m_attachments);
    auto jobs = center.m_jobs;
    jobs.insert(jobs.begin(), job);
    center.setJobs(std::move(jobs));
    return job;
  }
};

namespace {

using State = JobSnapshot::State;
using Direction = TransferJob::Direction;

// What the core received for the job.
Json sent(const TransferJob &job) { return jobRequestJson(job.request()); }

class TransferCenterTest : public ::testing::Test {
protected:
  static inline const char *const kTransferFixture =
      R"({"bare":true,"model":"Test Phone","manufacturer":"Maker","sd_card":true,"files":[)"
      R"({"path":"DCIM/a.jpg","size":10},)"
      R"({"path":"DCIM/b.jpg","size":20,"storage":"sd"},)"
      R"({"path":"Download/notes.txt","size":30}]})";

  TransferCenterTest() {
    TransferCenter::Environment environment;
    environment.applicationActive = [this] { return active; };
    environment.countNew = [this] { ++countedNew; };
    environment.phoneChanged = [this] { ++phoneChanges; };
    environment.phoneHolder = [this] { return holder; };
    environment.addToPhotos = [this](const QList<QUrl> &urls) { addedToPhotos.push_back(urls); };
    center.setEnvironment(std::move(environment));
  }

  void TearDown() override {
    center.detach(QStringLiteral("mock-1"));
    settleTransfers();
  }

  // The simulated phone opened as `id`.
  std::shared_ptr<ConnectedPhone> openPhone(const QString &id = QStringLiteral("mock-1")) {
    auto device = manager->open(QStringLiteral("mock-1"));
    return std::make_shared<ConnectedPhone>(id, device, device->details(), device->storages(), std::nullopt);
  }

  static void settleTransfers() { vantorell::testing::settle(); }

  // A file of this computer in the test's folder, holding `bytes`.
  QString localFile(const QString &name, const QByteArray &bytes) {
    QFile file(folder.filePath(name));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return file.fileName();
  }

  static Entry item(std::uint32_t storage, const char *path, const char *kind = "image") {
    Entry entry;
    entry.storageId = storage;
    entry.path = QString::fromUtf8(path);
    entry.name = entry.path.section('/', -1);
    entry.kind = QString::fromUtf8(kind);
    return entry;
  }

  static void setProgress(TransferJob &job, State state, std::int64_t filesDone, std::int64_t filesTotal) {
    JobSnapshot snapshot = job.snapshot();
    snapshot.state = state;
    snapshot.progress.filesDone = filesDone;
    snapshot.progress.filesTotal = filesTotal;
    job.setSnapshot(snapshot);
  }

  static constexpr std::uint32_t kInternal = 0x00010001;
  static constexpr std::uint32_t kCard = 0x00020001;

  testing::FakeClock clock;
  testing::FakeToasts toasts;
  testing::FakeNotifications notifications;
  testing::FakeBackupAwake awake;
  testing::FakeTaskbarSink taskbar;
  testing::FakeReveal reveal;
  QTemporaryDir folder;
  QTemporaryDir data;
  testing::ScopedEnv dataDir{"VANTORELL_DATA_DIR", data.path().toUtf8()};
  std::shared_ptr<PhoneManager> manager = PhoneManager::createMock(QString::fromUtf8(kTransferFixture));
  TransferCenter center;
  bool active = false;
  int countedNew = 0;
  std::vector<QList<QUrl>> addedToPhotos;
  int phoneChanges = 0;
  std::optional<QString> holder;
};

TEST_F(TransferCenterTest, WithoutPhoneNothingIsQueued) {
  EXPECT_EQ(center.add(DownloadRequest{}, Direction::toComputer, "L", std::nullopt, "file", false), nullptr);
  ASSERT_EQ(toasts.posted.size(), 1u);
  EXPECT_EQ(toasts.posted[0].title, QStringLiteral("Connect the phone to copy files"));
  EXPECT_EQ(toasts.posted[0].tone, ToastTone::failure);
  EXPECT_EQ(center.nextId(), 1u);
  EXPECT_FALSE(center.everStarted());
  EXPECT_TRUE(center.jobs().empty());
}

TEST_F(TransferCenterTest, SnapshotsLandAfterTheCallerSetTheFlags) {
  center.attach(openPhone());
  const auto job =
      center.copyToComputer({.items = {item(kInternal, "/DCIM/a.jpg")}, .into = QUrl::fromLocalFile(folder.path())});
  ASSERT_TRUE(job);
  // The core's "queued" snapshot came inside the add call; it waits in the
  // event queue, so handlers set now still see every snapshot.
  EXPECT_EQ(job->snapshot().title, QString());
  std::vector<State> seen;
  job->setOnProgress([&seen](const JobSnapshot &snapshot) { seen.push_back(snapshot.state); });
  std::optional<State> ended;
  job->addOnFinish([&ended](const JobSnapshot &snapshot) { ended = snapshot.state; });
  ASSERT_TRUE(testing::waitUntil([&] { return ended.has_value(); }));
  EXPECT_EQ(*ended, State::completed);
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.front(), State::queued);
  EXPECT_TRUE(center.everStarted());
  EXPECT_EQ(center.nextId(), 2u);
  EXPECT_TRUE(QFile::exists(folder.filePath("a.jpg")));
}

// Items on two storages are one copy and one job: each path goes with its
// own storage, the answers with the paths they are about, and the copy shows
// its files once, all of them.
TEST_F(TransferCenterTest, CopyToComputerOfItemsOnTwoStoragesIsOneJob) {
  center.attach(openPhone());
  const QHash<QString, SameNames> perFile{{"/DCIM/b.jpg", SameNames::replace}, {"/DCIM/a.jpg", SameNames::skip}};
  const auto job =
      center.copyToComputer({.items = {item(kCard, "/DCIM/b.jpg"), item(kInternal, "/DCIM/a.jpg", "video")},
                             .into = QUrl::fromLocalFile(folder.path()),
                             .sameNames = SameNames::ask,
                             .perFile = perFile,
                             .reveal = true});
  ASSERT_EQ(center.jobs().size(), 1u);
  ASSERT_EQ(job, center.jobs()[0]);
  const Json request = sent(*job);
  EXPECT_EQ(request["storage_id"], kCard);
  EXPECT_EQ(request["paths"], Json::array({"/DCIM/b.jpg", "/DCIM/a.jpg"}));
  EXPECT_EQ(request["storage_ids"], Json::array({kCard, kInternal}));
  EXPECT_EQ(request["options"]["per_file"], (Json{{"/DCIM/b.jpg", "replace"}, {"/DCIM/a.jpg", "skip"}}));
  EXPECT_EQ(request["options"]["collision"], "keep_both");
  EXPECT_TRUE(job->reveal());
  EXPECT_EQ(job->noun(), QStringLiteral("photo and video"));
  ASSERT_TRUE(testing::waitUntil([&] { return job->snapshot().isFinished(); }));
  EXPECT_EQ(job->snapshot().state, State::completed);
  EXPECT_EQ(job->snapshot().progress.filesDone, 2);
  EXPECT_EQ(QFileInfo(folder.filePath("a.jpg")).size(), 10);
  EXPECT_EQ(QFileInfo(folder.filePath("b.jpg")).size(), 20);
  settleTransfers();
  ASSERT_EQ(reveal.shown.size(), 1u);
  QList<QUrl> shown = reveal.shown[0];
  std::sort(shown.begin(), shown.end());
  EXPECT_EQ(shown, (QList<QUrl>{QUrl::fromLocalFile(folder.filePath("a.jpg")),
                                QUrl::fromLocalFile(folder.filePath("b.jpg"))}));
  EXPECT_TRUE(reveal.opened.empty());

  // Items of one storage name no storage of their own.
  const auto single =
      center.copyToComputer({.items = {item(kInternal, "/DCIM/a.jpg")}, .into = QUrl::fromLocalFile(folder.path())});
  ASSERT_TRUE(single);
  EXPECT_FALSE(sent(*single).contains("storage_ids"));
}

// A copy of items on two storages, paused, resumed and cancelled once from
// its row, stops whole: every job it made is cancelled, no file arrives, and
// it ends once, with one count.
TEST_F(TransferCenterTest, OneCancelStopsACopyFromTwoStorages) {
  // Slow enough that nothing is whole before the cancel.
  manager = PhoneManager::createMock(
      QStringLiteral(R"({"bare":true,"model":"Test Phone","sd_card":true,"speed":2000,"files":[)"
                     R"({"path":"DCIM/Camera/a.jpg","size":40000},{"path":"DCIM/Camera/c.jpg","size":40000},)"
                     R"({"path":"DCIM/Trip/b.jpg","size":40000,"storage":"sd"}]})"));
  center.attach(openPhone());
  const auto job =
      center.copyToComputer({.items = {item(kInternal, "/DCIM/Camera/a.jpg"), item(kCard, "/DCIM/Trip/b.jpg"),
                                       item(kInternal, "/DCIM/Camera/c.jpg")},
                             .into = QUrl::fromLocalFile(folder.path())});
  ASSERT_TRUE(job);
  const std::vector<std::shared_ptr<TransferJob>> made = center.jobs();
  center.pauseOrResume(*job, true);
  center.pauseOrResume(*job, false);
  center.cancel(*job);
  ASSERT_TRUE(testing::waitUntil([&] {
    return std::all_of(made.begin(), made.end(), [](const auto &one) { return one->snapshot().isFinished(); });
  }));
  settleTransfers();
  for (const auto &one : made)
    EXPECT_EQ(one->snapshot().state, State::cancelled) << one->snapshot().title.toStdString();
  EXPECT_EQ(center.jobs().size(), 1u);
  EXPECT_TRUE(QDir(folder.path()).entryList(QDir::Files | QDir::NoDotAndDotDot).isEmpty());
  EXPECT_FALSE(center.isRunning());
  // A stopped copy posts nothing: no part of it goes on to say "Copied".
  EXPECT_TRUE(notifications.posted.empty());
  const QString title = TransferJobTexts::title(*job);
  EXPECT_TRUE(title.startsWith(QStringLiteral("Stopped: 0 photos copied"))) << title.toStdString();
}

// A phone folder may hold two files of one name: copying both brings each
// one's own bytes, under the name and the next free name.
TEST_F(TransferCenterTest, TwoFilesOfOneNameAreEachCopiedAsThemselves) {
  QTemporaryDir sources;
  auto source = [&](const char *name, const QByteArray &bytes) {
    QFile file(sources.filePath(QString::fromUtf8(name)));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return file.fileName().toUtf8();
  };
  manager = PhoneManager::createMock(
      QString::fromUtf8(R"({"bare":true,"files":[{"path":"Download/dup.txt","source":")" + source("a", "first\n") +
                        R"("},{"path":"Download/dup.txt","source":")" + source("b", "the second one\n") + R"("}]})"));
  const auto phone = openPhone();
  center.attach(phone);
  const std::vector<Entry> listed = phone->device->list(kInternal, QStringLiteral("/Download"));
  ASSERT_EQ(listed.size(), 2u);
  ASSERT_NE(listed[0].handle, listed[1].handle);

  const auto job = center.copyToComputer({.items = {listed[1], listed[0]}, .into = QUrl::fromLocalFile(folder.path())});
  ASSERT_TRUE(job);
  EXPECT_EQ(sent(*job)["paths"], Json::array({"/Download/dup.txt", "/Download/dup.txt"}));
  EXPECT_EQ(sent(*job)["handles"], Json::array({listed[1].handle, listed[0].handle}));
  ASSERT_TRUE(testing::waitUntil([&] { return job->snapshot().isFinished(); }));
  EXPECT_EQ(job->snapshot().state, State::completed);
  auto read = [&](const char *name) {
    QFile file(folder.filePath(QString::fromUtf8(name)));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
  };
  const QByteArray second = listed[1].size == 15 ? "the second one\n" : "first\n";
  const QByteArray first = listed[0].size == 15 ? "the second one\n" : "first\n";
  EXPECT_EQ(read("dup.txt"), second);
  EXPECT_EQ(read("dup 2.txt"), first);
}

// The same-name answers of a selected folder are about the files inside it:
// they go with the folder's request; answers outside it do not.
TEST_F(TransferCenterTest, CopyToComputerSendsTheAnswersAboutFilesInsideSelectedFolders) {
  center.attach(openPhone());
  const QHash<QString, SameNames> perFile{{"/DCIM/Camera/a.jpg", SameNames::replace},
                                          {"/DCIM/b.jpg", SameNames::skip},
                                          {"/DCIM2/c.jpg", SameNames::skip},
                                          {"/Music/d.mp3", SameNames::replace}};
  center.copyToComputer(
      {.items = {item(kInternal, "/DCIM")}, .into = QUrl::fromLocalFile(folder.path()), .perFile = perFile});
  ASSERT_EQ(center.jobs().size(), 1u);
  EXPECT_EQ(sent(*center.jobs()[0])["options"]["per_file"],
            (Json{{"/DCIM/Camera/a.jpg", "replace"}, {"/DCIM/b.jpg", "skip"}}));
}

// A completed job asked to add its files to Photos hands over the copies it
// made; a failed one hands over nothing.
TEST_F(TransferCenterTest, CompletedJobAddsItsCopiesToPhotos) {
  center.attach(openPhone());
  const auto job =
      center.copyToComputer({.items = {item(kInternal, "/DCIM/a.jpg")}, .into = QUrl::fromLocalFile(folder.path())});
  ASSERT_TRUE(job);
  job->setAddToPhotos(true);
  ASSERT_TRUE(testing::waitUntil([&] { return job->snapshot().isFinished(); }));
  ASSERT_EQ(addedToPhotos.size(), 1u);
  EXPECT_EQ(addedToPhotos[0], QList<QUrl>{QUrl::fromLocalFile(folder.filePath("a.jpg"))});

  const auto failing = center.copyToComputer(
      {.items = {item(kInternal, "/DCIM/missing.jpg")}, .into = QUrl::fromLocalFile(folder.path())});
  ASSERT_TRUE(failing);
  failing->setAddToPhotos(true);
  ASSERT_TRUE(testing::waitUntil([&] { return failing->snapshot().isFinished(); }));
  EXPECT_EQ(addedToPhotos.size(), 1u);
}

// A copy broken off by unplugging: it fails with the disconnection, the
// user hears of it, the freed queue's late snapshots are ignored, and the
// next attach sends it again skipping what is already here.
TEST_F(TransferCenterTest, UnpluggedCopyIsNotifiedAndRetriedOnAttach) {
  const auto phone = openPhone();
  center.attach(phone);
  const auto job = center.copyToComputer({.items = {item(kInternal, "/DCIM/a.jpg")},
                                          .into = QUrl::fromLocalFile(folder.path()),
                                          .perFile = {{"/DCIM/a.jpg", SameNames::replace}},
                                          .reveal = true});
  ASSERT_TRUE(job);
  setProgress(*job, State::running, 3, 10);
  manager->mockCommand(QStringLiteral(R"({"cmd":"unplug"})"));
  center.detach(QStringLiteral("mock-1"));

  EXPECT_EQ(job->snapshot().state, State::failed);
  ASSERT_TRUE(job->snapshot().error);
  EXPECT_EQ(job->snapshot().error->code, 5);
  EXPECT_EQ(job->snapshot().error->message, QStringLiteral("The phone was disconnected"));
  ASSERT_EQ(notifications.posted.size(), 1u);
  EXPECT_EQ(notifications.posted[0].first, QStringLiteral("Copy stopped: ") + phone->name() + " was disconnected");
  EXPECT_EQ(notifications.posted[0].second, QStringLiteral("3 of 10 files copied. Reconnect to continue."));
  EXPECT_FALSE(center.isRunning());

  // Whatever the dropped queue still sends (its worker's "cancelled") is
  // not taken for the job's end.
  settleTransfers();
  EXPECT_EQ(job->snapshot().error->code, 5);

  manager->mockCommand(QStringLiteral(R"({"cmd":"plug"})"));
  center.attach(openPhone());
  ASSERT_EQ(center.jobs().size(), 1u);
  const auto again = center.jobs()[0];
  EXPECT_NE(again, job);
  // The same rule, the same answers and the same copy: the core knows the
  // files the first job copied by the copy's name.
  EXPECT_EQ(sent(*again)["options"], sent(*job)["options"]);
  EXPECT_FALSE(sent(*again)["options"].value("copy", std::string()).empty());
  EXPECT_EQ(sent(*again)["paths"], sent(*job)["paths"]);
  EXPECT_TRUE(sent(*job).contains("handles"));
  EXPECT_FALSE(sent(*again).contains("handles")) << "handles of the earlier connection are not sent";
  EXPECT_TRUE(again->reveal());
  ASSERT_TRUE(testing::waitUntil([&] { return again->snapshot().isFinished(); }));
  EXPECT_EQ(again->snapshot().state, State::completed);
}

// A copy of many files that the phone cuts off by restarting (every object
// numbered afresh) goes on by itself once the phone is back: it keeps both
// where it was told to, for a file that was there before and for one that
// arrived meanwhile, and counts the files its first job copied as copied.
TEST_F(TransferCenterTest, ACopyAcrossAPhoneRestartKeepsItsRuleAndItsCounts) {
  const int files = qEnvironmentVariableIntValue("VANTORELL_RESTART_FILES") > 0
                        ? qEnvironmentVariableIntValue("VANTORELL_RESTART_FILES")
                        : 2000;
  const auto name = [](int i) { return QStringLiteral("f%1.txt").arg(i, 5, 10, QLatin1Char('0')); };
  const auto size = [](int i) { return 100 + i % 50; };
  std::string fixture = R"({"bare":true,"files":[)";
  for (int i = 0; i < files; ++i)
    fixture += std::string(i ? "," : "") + R"({"path":"Docs/)" + name(i).toStdString() + R"(","size":)" +
               std::to_string(size(i)) + "}";
  fixture += "]}";
  manager = PhoneManager::createMock(QString::fromStdString(fixture));
  const auto phone = openPhone();
  center.attach(phone);
  Entry docs;
  for (const Entry &entry : phone->device->list(kInternal, QStringLiteral("/")))
    if (entry.name == QStringLiteral("Docs"))
      docs = entry;
  ASSERT_TRUE(docs.isFolder);
  const QString into = folder.filePath(QStringLiteral("Docs"));
  ASSERT_TRUE(QDir().mkpath(into));
  const auto older = [](const QString &path, const QByteArray &bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.setFileTime(QDateTime(QDate(2020, 1, 1), QTime(12, 0)), QFileDevice::FileModificationTime);
  };
  // Someone else's f00010.txt is there before the copy.
  older(into + QLatin1Char('/') + name(10), "someone else's");

  const auto job = center.copyToComputer(
      {.items = {docs}, .into = QUrl::fromLocalFile(folder.path()), .sameNames = SameNames::keepBoth});
  ASSERT_TRUE(job);
  ASSERT_TRUE(testing::waitUntil([&] { return job->snapshot().progress.filesDone >= files / 4; }));
  manager->mockCommand(QStringLiteral(R"({"cmd":"restart"})"));
  center.detach(QStringLiteral("mock-1"));
  settleTransfers();
  const std::int64_t before = job->snapshot().progress.filesDone;
  ASSERT_LT(before, files - 10) << "the copy ended before the restart";
  // Another f<last - 9>.txt, older and different, arrives meanwhile.
  const int late = files - 10;
  older(into + QLatin1Char('/') + name(late), "another one");

  center.attach(openPhone());
  ASSERT_EQ(center.jobs().size(), 1u);
  const auto again = center.jobs()[0];
  ASSERT_NE(again, job);
  ASSERT_TRUE(testing::waitUntil([&] { return again->snapshot().isFinished(); }));
  EXPECT_EQ(again->snapshot().state, State::completed);
  const QString title = TransferJobTexts::title(*again);
  const QString detail = TransferJobTexts::detail(*again).value_or(QString());
  std::printf("stopped at %lld of %d files; then: %s / %s\n", static_cast<long long>(before), files, qPrintable(title),
              qPrintable(detail));
  EXPECT_TRUE(title.startsWith(QStringLiteral("Copied ") + QLocale(QLocale::English).toString(files) +
                               QStringLiteral(" files")))
      << title.toStdString();
  EXPECT_FALSE(detail.contains(QStringLiteral("skipped"))) << detail.toStdString();
  EXPECT_EQ(again->snapshot().progress.filesDone, files);

  // Every file once, the two others kept beside them.
  const QStringList here = QDir(into).entryList(QDir::Files | QDir::Hidden);
  EXPECT_EQ(here.size(), files + 2) << here.filter(QStringLiteral(" ")).join(QStringLiteral(", ")).toStdString();
  for (int i = 0; i < files; ++i) {
    const bool beside = i == 10 || i == late;
    const QString ours = beside ? name(i).replace(QStringLiteral(".txt"), QStringLiteral(" 2.txt")) : name(i);
    EXPECT_EQ(QFileInfo(into + QLatin1Char('/') + ours).size(), size(i)) << ours.toStdString();
  }
  EXPECT_EQ(QFileInfo(into + QLatin1Char('/') + name(10)).size(), qint64(sizeof "someone else's" - 1));
  EXPECT_EQ(QFileInfo(into + QLatin1Char('/') + name(late)).size(), qint64(sizeof "another one" - 1));
}

// The same on the way to the phone: an upload of many files cut off by the
// phone's restart goes on by itself once the phone is back, keeps both
// where it was told to, and counts the files its first job sent as sent.
TEST_F(TransferCenterTest, AnUploadAcrossAPhoneRestartKeepsItsRuleAndItsCounts) {
  const int files = qEnvironmentVariableIntValue("VANTORELL_RESTART_FILES") > 0
                        ? qEnvironmentVariableIntValue("VANTORELL_RESTART_FILES")
                        : 2000;
  const auto name = [](int i) { return QStringLiteral("f%1.txt").arg(i, 5, 10, QLatin1Char('0')); };
  const int late = files - 10;
  // Someone else's f00010.txt is on the phone before the copy.
  manager = PhoneManager::createMock(
      QStringLiteral(R"({"bare":true,"files":[{"path":"Download/Docs/f00010.txt","size":3}]})"));
  const auto phone = openPhone();
  center.attach(phone);
  const QString docs = folder.filePath(QStringLiteral("Docs"));
  ASSERT_TRUE(QDir().mkpath(docs));
  for (int i = 0; i < files; ++i) {
    QFile file(docs + QLatin1Char('/') + name(i));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(100 + i % 50, char('a' + i % 26)));
  }

  const auto job = center.copyFilesToPhone({QUrl::fromLocalFile(docs)}, phone, kInternal, QStringLiteral("/Download"),
                                           SameNames::keepBoth);
  ASSERT_TRUE(job);
  ASSERT_TRUE(testing::waitUntil([&] { return job->snapshot().progress.filesDone >= files / 4; }));
  manager->mockCommand(QStringLiteral(R"({"cmd":"restart"})"));
  center.detach(QStringLiteral("mock-1"));
  settleTransfers();
  const std::int64_t before = job->snapshot().progress.filesDone;
  ASSERT_LT(before, late) << "the copy ended before the restart";
  // Another file of a later one's name reaches the phone meanwhile.
  manager->mockCommand(QStringLiteral(R"({"cmd":"add_file","path":"Download/Docs/)") + name(late) +
                       QStringLiteral(R"(","size":5})"));

  center.attach(openPhone());
  ASSERT_EQ(center.jobs().size(), 1u);
  const auto resumed = center.jobs()[0];
  ASSERT_NE(resumed, job);
  ASSERT_TRUE(testing::waitUntil([&] { return resumed->snapshot().isFinished(); }));
  EXPECT_EQ(resumed->snapshot().state, State::completed);
  const QString title = TransferJobTexts::title(*resumed);
  const QString detail = TransferJobTexts::detail(*resumed).value_or(QString());
  std::printf("stopped at %lld of %d files; then: %s / %s\n", static_cast<long long>(before), files, qPrintable(title),
              qPrintable(detail));
  EXPECT_TRUE(title.startsWith(QStringLiteral("Copied ") + QLocale(QLocale::English).toString(files) +
                               QStringLiteral(" files")))
      << title.toStdString();
  EXPECT_FALSE(detail.contains(QStringLiteral("skipped"))) << detail.toStdString();

  // Every file once on the phone, the two others kept beside them.
  const std::vector<Entry> there = center.phone()->device->list(kInternal, QStringLiteral("/Download/Docs"));
  EXPECT_EQ(there.size(), std::size_t(files + 2));
  QHash<QString, qint64> sizes;
  for (const Entry &entry : there)
    sizes.insert(entry.name, entry.size);
  for (int i = 0; i < files; ++i) {
    const bool beside = i == 10 || i == late;
    const QString ours = beside ? name(i).replace(QStringLiteral(".txt"), QStringLiteral(" 2.txt")) : name(i);
    EXPECT_EQ(sizes.value(ours, -1), 100 + i % 50) << ours.toStdString();
  }
  EXPECT_EQ(sizes.value(name(10)), 3);
  EXPECT_EQ(sizes.value(name(late)), 5);
}

// A copy for opening or a drag-out, cut by an unplug, is not sent again into
// the private temporary folder where nothing would ever take it.
TEST_F(TransferCenterTest, ACutCopyIntoTheTemporaryFolderIsNotRetried) {
  center.attach(openPhone());
  QTemporaryDir own(AppPaths::temporary() + QStringLiteral("/open-XXXXXX"));
  ASSERT_TRUE(own.isValid());
  const auto job =
      center.copyToComputer({.items = {item(kInternal, "/DCIM/a.jpg")}, .into = QUrl::fromLocalFile(own.path())});
  ASSERT_TRUE(job);
  setProgress(*job, State::running, 0, 1);
  manager->mockCommand(QStringLiteral(R"({"cmd":"unplug"})"));
  center.detach(QStringLiteral("mock-1"));
  ASSERT_EQ(job->snapshot().state, State::failed);
  settleTransfers();

  manager->mockCommand(QStringLiteral(R"({"cmd":"plug"})"));
  center.attach(openPhone());
  settleTransfers();
  ASSERT_EQ(center.jobs().size(), 1u);
  EXPECT_EQ(center.jobs()[0], job);
  EXPECT_EQ(job->snapshot().state, State::failed);
}

TEST_F(TransferCenterTest, DetachNotifiesOnlyInTheBackgroundAndLeavesOtherPhonesAlone) {
  center.attach(openPhone());
  const auto job = center.copyToComputer(
      {.items = {item(kInternal, "/DCIM/a.jpg", "other")}, .into = QUrl::fromLocalFile(folder.path())});
  ASSERT_TRUE(job);
  center.detach(QStringLiteral("usb-9"));
  EXPECT_TRUE(job->running());
  EXPECT_TRUE(center.phone());

  active = true;
  center.detach(QStringLiteral("mock-1"));
  EXPECT_EQ(job->snapshot().state, State::failed);
  EXPECT_TRUE(notifications.posted.empty());
  EXPECT_FALSE(center.phone());
}

TEST_F(TransferCenterTest, ImportIsSentAgainUnchanged) {
  center.attach(openPhone());
  const auto job = center.importNew(QUrl::fromLocalFile(folder.path()), true, false, true, true);
  ASSERT_TRUE(job);
  EXPECT_EQ(sent(*job)["options"]["folders"], Json::array({"DCIM", "Pictures", "Movies", "Screenshots"}));
  center.detach(QStringLiteral("mock-1"));
  center.attach(openPhone());
  ASSERT_EQ(center.jobs().size(), 1u);
  const auto again = center.jobs()[0];
  EXPECT_NE(again, job);
  EXPECT_EQ(again->request(), job->request());
  EXPECT_TRUE(again->reveal());
  EXPECT_FALSE(again->addToPhotos());
}

// Sending a job again on the same connection: a copy either way goes again
// as it was, with its same-name rule, its answers per file and its copy's
// name (by which the core knows the files it made), and a copy to this
// computer with its items' handles; an import and a backup go again as they
// were.
TEST_F(TransferCenterTest, RetrySendsEachKindAgain) {
  const auto phone = openPhone();
  center.attach(phone);
  const QString notes = localFile(QStringLiteral("notes.txt"), "notes");
  const QUrl into = QUrl::fromLocalFile(folder.path());
  const auto named = [](Json &request) { EXPECT_FALSE(request["options"].value("copy", std::string()).empty()); };
  const struct {
    const char *name;
    std::function<TransferCenter::JobPtr()> start;
    std::function<void(Json &)> change; // from what the first run was sent
  } cases[] = {
      {"to this computer",
       [&] {
         return center.copyToComputer({.items = {item(kInternal, "/DCIM/a.jpg")},
                                       .into = into,
                                       .sameNames = SameNames::replace,
                                       .perFile = {{"/DCIM/a.jpg", SameNames::keepBoth}}});
       },
       named},
      {"to the phone",
       [&] {
         return center.copyFilesToPhone({QUrl::fromLocalFile(notes)}, phone, kInternal, QStringLiteral("/Download"),
                                        SameNames::replace, {{notes, SameNames::keepBoth}});
       },
       named},
      {"import", [&] { return center.importNew(into, false, false, false, false); }, [](Json &) {}},
      {"backup",
       [&] {
         return center.backUp(phone, QUrl::fromLocalFile(folder.filePath("backup")), {{kInternal, "/DCIM"}},
                              std::nullopt);
       },
       [](Json &) {}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const auto job = c.start();
    ASSERT_TRUE(job);
    ASSERT_TRUE(testing::waitUntil([&] { return job->snapshot().isFinished(); }));
    Json expected = sent(*job);
    c.change(expected);
    center.retry(job);
    const auto again = center.jobs()[0];
    ASSERT_NE(again, job);
    EXPECT_EQ(sent(*again), expected);
    ASSERT_TRUE(testing::waitUntil([&] { return again->snapshot().isFinished(); }));
    EXPECT_EQ(again->snapshot().state, State::completed);
  }
}

// Attaching another phone first detaches the one attached: its jobs end,
// so nothing waits for a queue that no longer reports.
TEST_F(TransferCenterTest, AttachingAnotherPhoneEndsTheOldJobs) {
  center.attach(openPhone());
  const auto job =
      center.copyToComputer({.items = {item(kInternal, "/DCIM/a.jpg")}, .into = QUrl::fromLocalFile(folder.path())});
  ASSERT_TRUE(job);
  std::optional<State> ended;
  job->addOnFinish([&ended](const JobSnapshot &snapshot) { ended = snapshot.state; });
  center.attach(openPhone(QStringLiteral("usb-2")));
  EXPECT_EQ(ended, State::failed);
  EXPECT_FALSE(center.isRunning());
  EXPECT_EQ(center.phone()->id, QStringLiteral("usb-2"));
  settleTransfers();
  EXPECT_EQ(job->snapshot().error->code, 5);
  center.detach(QStringLiteral("usb-2"));
}

// A count run cut off by a detach hears of it, leaves the list and is not
// sent again.
TEST_F(TransferCenterTest, DetachedScanIsNotRetried) {
  center.attach(openPhone());
  BackupRequest scan;
  scan.destination = folder.path();
  scan.scanOnly = true;
  const auto job = center.add(scan, Direction::backupScan, QString(), QUrl::fromLocalFile(folder.path()), "file", true);
  ASSERT_TRUE(job);
  EXPECT_FALSE(center.everStarted());
  std::optional<State> ended;
  job->addOnFinish([&ended](const JobSnapshot &snapshot) { ended = snapshot.state; });
  center.detach(QStringLiteral("mock-1"));
  EXPECT_EQ(ended, State::failed);
  EXPECT_TRUE(center.jobs().empty());
  center.attach(openPhone());
  EXPECT_TRUE(center.jobs().empty());
  EXPECT_EQ(center.nextId(), 2u);
  EXPECT_TRUE(notifications.posted.empty());
}

TEST_F(TransferCenterTest, BackupsWaitForTheSamePhone) {
  const auto phone = openPhone();
  center.attach(phone);
  const QDateTime previous = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
  const auto backup = center.backUp(phone, QUrl::fromLocalFile(folder.path()), {}, previous);
  ASSERT_TRUE(backup);
  setProgress(*backup, State::running, 3, 10);
  center.detach(QStringLiteral("mock-1"));
  EXPECT_EQ(backup->waiting(), TransferJob::Waiting::unplugged);
  ASSERT_EQ(notifications.posted.size(), 1u);
  EXPECT_EQ(notifications.posted[0].first, "Backup is waiting: " + phone->name() + " was disconnected");
  EXPECT_EQ(notifications.posted[0].second, QStringLiteral("3 of 10 files are copied. Plug it in again to continue."));
  EXPECT_FALSE(center.backupRunning());

  // Back on another port: the attach leaves it waiting, readiness restarts it.
  const auto back = openPhone(QStringLiteral("usb-7"));
  center.attach(back);
  ASSERT_EQ(center.jobs().size(), 1u);
  EXPECT_EQ(center.jobs()[0], backup);
  center.phoneReady(back);
  ASSERT_EQ(center.jobs().size(), 1u);
  const auto restarted = center.jobs()[0];
  EXPECT_NE(restarted, backup);
  EXPECT_EQ(restarted->request(), backup->request());
  EXPECT_EQ(restarted->previousBackup(), previous);
  EXPECT_EQ(restarted->phoneId(), QStringLiteral("usb-7"));

  // Locked: it waits for the unlock.
  JobSnapshot locked = restarted->snapshot();
  locked.state = State::failed;
  locked.error = PhoneError(3, "locked", "The phone is locked");
  TransferCenterAccess::apply(center, locked, TransferJob::Lane::down);
  EXPECT_EQ(restarted->waiting(), TransferJob::Waiting::locked);
  ASSERT_EQ(notifications.posted.size(), 2u);
  EXPECT_EQ(notifications.posted[1].first, "Backup is waiting: unlock " + phone->name());
  // A late snapshot changes nothing; a new backup replaces the waiting one.
  JobSnapshot late = locked;
  late.state = State::cancelled;
  TransferCenterAccess::apply(center, late, TransferJob::Lane::down);
  EXPECT_EQ(restarted->snapshot().state, State::failed);
  center.backUp(back, QUrl::fromLocalFile(folder.path()), {}, std::nullopt);
  ASSERT_EQ(center.jobs().size(), 1u);
  EXPECT_NE(center.jobs()[0], restarted);
  center.detach(QStringLiteral("usb-7"));
}

// The phone locked before the backup could read it: the core's job fails as
// locked, the backup waits and says so, and starts again once the phone is
// unlocked and ready.
TEST_F(TransferCenterTest, ABackupOfALockedPhoneWaitsForTheUnlock) {
  const auto phone = openPhone();
  center.attach(phone);
  manager->mockCommand(QStringLiteral(R"({"cmd":"lock"})"));
  const auto backup = center.backUp(phone, QUrl::fromLocalFile(folder.path()), {}, std::nullopt);
  ASSERT_TRUE(backup);
  ASSERT_TRUE(testing::waitUntil([&] { return backup->snapshot().isFinished(); }));
  ASSERT_TRUE(backup->snapshot().error);
  EXPECT_EQ(backup->snapshot().error->code, 3);
  EXPECT_EQ(backup->waiting(), TransferJob::Waiting::locked);
  ASSERT_EQ(notifications.posted.size(), 1u);
  EXPECT_EQ(notifications.posted[0].first, "Backup is waiting: unlock " + phone->name());
  EXPECT_TRUE(notifications.posted[0].second.endsWith(QStringLiteral(" Unlock it to continue.")));
  EXPECT_FALSE(center.backupRunning());
  EXPECT_FALSE(awake.isOn());

  manager->mockCommand(QStringLiteral(R"({"cmd":"unlock"})"));
  center.phoneReady(phone);
  ASSERT_EQ(center.jobs().size(), 1u);
  const auto again = center.jobs()[0];
  EXPECT_NE(again, backup);
  ASSERT_TRUE(testing::waitUntil([&] { return again->snapshot().isFinished(); }));
  EXPECT_EQ(again->snapshot().state, State::completed);
  EXPECT_FALSE(again->waiting());
}

// While another application holds the phone, a backup that lost it names
// that application; what holds the phone comes from the environment.
TEST_F(TransferCenterTest, AWaitingBackupNamesWhatHoldsThePhone) {
  const auto phone = openPhone();
  center.attach(phone);
  const auto backup = center.backUp(phone, QUrl::fromLocalFile(folder.path()), {}, std::nullopt);
  ASSERT_TRUE(backup);
  holder = QStringLiteral("Quit Other App to use the phone here.");
  center.detach(QStringLiteral("mock-1"));
  EXPECT_EQ(backup->waiting(), TransferJob::Waiting::unplugged);
  ASSERT_EQ(notifications.posted.size(), 1u);
  EXPECT_EQ(notifications.posted[0].first, "Backup of " + phone->name() + " is waiting");
  EXPECT_EQ(notifications.posted[0].second, *holder);
}

// A file-by-file burst reaches the job as the latest progress of each turn,
// while every change of state arrives, in order, and the end runs once.
TEST_F(TransferCenterTest, ABurstIsAppliedAsItsLatestProgressKeepingEveryStateChange) {
  center.attach(openPhone());
  const auto job = TransferCenterAccess::listJob(center, 900, TransferJob::Lane::down);
  const auto other = TransferCenterAccess::listJob(center, 901, TransferJob::Lane::down);
  std::vector<JobSnapshot> seen;
  job->setOnProgress([&seen](const JobSnapshot &snapshot) { seen.push_back(snapshot); });
  int ended = 0;
  job->addOnFinish([&ended](const JobSnapshot &) { ++ended; });
  const auto progress = [](std::uint64_t id, State state, std::int64_t done) {
    JobSnapshot snapshot;
    snapshot.id = id;
    snapshot.state = state;
    snapshot.progress.filesDone = done;
    snapshot.progress.filesTotal = 2000;
    snapshot.progress.current = QStringLiteral("f%1").arg(done);
    return snapshot;
  };
  std::thread worker([&] {
    for (int k = 0; k < 1000; ++k)
      TransferCenterAccess::receive(center, progress(900, State::running, k), TransferJob::Lane::down);
    TransferCenterAccess::receive(center, progress(900, State::paused, 999), TransferJob::Lane::down);
    TransferCenterAccess::receive(center, progress(901, State::running, 5), TransferJob::Lane::down);
    for (int k = 1000; k < 2000; ++k)
      TransferCenterAccess::receive(center, progress(900, State::running, k), TransferJob::Lane::down);
    TransferCenterAccess::receive(center, progress(900, State::completed, 2000), TransferJob::Lane::down);
    TransferCenterAccess::receive(center, progress(900, State::completed, 2000), TransferJob::Lane::down);
  });
  worker.join();
  settleTransfers();

  std::vector<std::pair<State, std::int64_t>> states;
  for (const JobSnapshot &snapshot : seen)
    states.emplace_back(snapshot.state, snapshot.progress.filesDone);
  EXPECT_EQ(states, (std::vector<std::pair<State, std::int64_t>>{{State::running, 999},
                                                                 {State::paused, 999},
                                                                 {State::running, 1999},
                                                                 {State::completed, 2000},
                                                                 {State::completed, 2000}}));
  EXPECT_EQ(ended, 1);
  EXPECT_TRUE(job->finishedAt());
  EXPECT_EQ(other->snapshot().progress.filesDone, 5);

  // What a lane sends after it was let go is dropped with it.
  TransferCenterAccess::receive(center, progress(901, State::completed, 6), TransferJob::Lane::down);
  center.detach(QStringLiteral("mock-1"));
  settleTransfers();
  EXPECT_EQ(other->snapshot().state, State::failed);
}

TEST_F(TransferCenterTest, KeepAwakeFollowsTheNewestRunningBackup) {
  const auto phone = openPhone();
  center.attach(phone);
  const auto backup = center.backUp(phone, QUrl::fromLocalFile(folder.path()), {}, std::nullopt);
  ASSERT_TRUE(backup);
  EXPECT_FALSE(awake.isOn()); // queued
  JobSnapshot running = backup->snapshot();
  running.state = State::running;
  running.progress.bytesTotal = 100;
  running.progress.bytesDone = 25;
  TransferCenterAccess::apply(center, running, TransferJob::Lane::down);
  EXPECT_TRUE(awake.isOn());
  EXPECT_EQ(awake.lastReason, "Backing up " + phone->name());
  EXPECT_EQ(center.fraction(), 0.25);
  EXPECT_EQ(taskbar.bar, 0.25);
  running.state = State::paused;
  TransferCenterAccess::apply(center, running, TransferJob::Lane::down);
  EXPECT_FALSE(awake.isOn());
  EXPECT_EQ(awake.lastReason, QStringLiteral("Backing up a phone"));
  EXPECT_TRUE(center.backupRunning());
  center.cancel(*backup);
  settleTransfers();
}

TEST_F(TransferCenterTest, CopyToPhoneLeavesOutWhatTheCardCannotHold) {
  auto phone = openPhone();
  ASSERT_EQ(phone->storages.size(), 2u);
  for (Storage &storage : phone->storages)
    if (storage.id == kCard)
      storage.maxFileSize = 4'294'967'295;
  center.attach(phone);
  QFile big(folder.filePath("big.mkv"));
  ASSERT_TRUE(big.open(QIODevice::WriteOnly));
  ASSERT_TRUE(big.resize(5'000'000'000));
  big.close();
  const QString small = localFile(QStringLiteral("small.txt"), "hello");
  const QUrl bigUrl = QUrl::fromLocalFile(big.fileName());
  const QUrl smallUrl = QUrl::fromLocalFile(small);

  // The files are measured away from the main thread: the answer comes on a
  // later turn.
  EXPECT_EQ(center.copyToPhone({bigUrl}, phone, kCard, "/Music"), nullptr);
  EXPECT_TRUE(toasts.posted.empty());
  ASSERT_TRUE(testing::waitUntil([&] { return !toasts.posted.empty(); }));
  ASSERT_EQ(toasts.posted.size(), 1u);
  EXPECT_EQ(toasts.posted[0].title,
            QStringLiteral("Files over 4 GB can't be copied to this SD card. Its FAT32 format doesn't allow them."));
  EXPECT_TRUE(center.jobs().empty());

  EXPECT_EQ(center.copyToPhone({bigUrl, smallUrl}, phone, kCard, "/Music"), nullptr);
  EXPECT_TRUE(center.jobs().empty());
  ASSERT_TRUE(testing::waitUntil([&] { return !center.jobs().empty(); }));
  ASSERT_EQ(center.jobs().size(), 1u);
  TransferJob *job = center.jobs()[0].get();
  EXPECT_EQ(job->refused(), QStringList{"big.mkv"});
  EXPECT_EQ(sent(*job)["sources"], Json::array({small.toStdString()}));
  Json options = sent(*job)["options"];
  EXPECT_FALSE(options.value("copy", std::string()).empty());
  options.erase("copy");
  EXPECT_EQ(options, (Json{{"collision", "keep_both"}, {"safe_names", true}}));
  EXPECT_EQ(job->destinationLabel(), phone->name() + " › SD card › Music");
  ASSERT_TRUE(testing::waitUntil([&] { return job->snapshot().isFinished(); }));
  EXPECT_EQ(job->snapshot().state, State::completed);
  EXPECT_EQ(phoneChanges, 1);
}

// Files that went into folders of their own (an import by month) show as
// those folders in the job's folder, so the whole copy shows, not one month.
TEST_F(TransferCenterTest, ShowingACopyByMonthShowsTheMonthFolders) {
  center.attach(openPhone());
  const QStringList placed{"2026-01/a.jpg", "2026-01/b.jpg", "2026-02/c.jpg", "d.jpg"};
  Json files = Json::array();
  for (const QString &name : placed) {
    const QString path = folder.filePath(name);
    QDir().mkpath(QFileInfo(path).path());
    QFile(path).open(QIODevice::WriteOnly);
    files.push_back(
        {{"source", "/DCIM/x.jpg"}, {"destination", path.toStdString()}, {"bytes", 1}, {"outcome", "copied"}});
  }
  const auto job = center.copyToComputer({.items = {item(kInternal, "/DCIM/a.jpg")},
                                          .into = QUrl::fromLocalFile(folder.path()),
                                          .deleteAfter = true,
                                          .reveal = true});
  ASSERT_TRUE(job);
  JobSnapshot done = job->snapshot();
  done.state = State::completed;
  done.progress.filesDone = done.progress.filesTotal = 4;
  done.report = Decoder::read<JSONValue>(Json{{"files", files}, {"failed", Json::array()}});
  TransferCenterAccess::apply(center, done, TransferJob::Lane::down);
  ASSERT_EQ(reveal.shown.size(), 1u);
  EXPECT_EQ(reveal.shown[0], (QList<QUrl>{QUrl::fromLocalFile(folder.filePath("2026-01")),
                                          QUrl::fromLocalFile(folder.filePath("2026-02")),
                                          QUrl::fromLocalFile(folder.filePath("d.jpg"))}));
  center.cancel(*job);
  settleTransfers();
}

// A copy to the phone that stops or fails has still put files there: the
// phone views move on and the new photos are counted again.
TEST_F(TransferCenterTest, ACopyToThePhoneThatStopsOrFailsStillShowsWhatArrived) {
  const auto phone = openPhone();
  center.attach(phone);
  const QString small = localFile(QStringLiteral("small.txt"), "hello");
  for (const State end : {State::cancelled, State::failed}) {
    const int changesBefore = phoneChanges;
    const int countsBefore = countedNew;
    TransferJob *job = center.copyToPhone({QUrl::fromLocalFile(small)}, phone, kInternal, "/Music");
    ASSERT_TRUE(job);
    JobSnapshot stopped = job->snapshot();
    stopped.state = end;
    stopped.progress.filesDone = 1;
    stopped.progress.filesTotal = 2;
    TransferCenterAccess::apply(center, stopped, TransferJob::Lane::up);
    EXPECT_EQ(phoneChanges, changesBefore + 1);
    EXPECT_EQ(countedNew, countsBefore + 1);
    center.cancel(*job);
    settleTransfers();
    Notifications::setShared(&notifications);
  }
}

// A phone that stops answering in the middle of a copy, an import or a backup
// ends the job: the counts its texts show are the files that reached the
// folder whole, and the phone center hears that the phone doesn't answer.
TEST_F(TransferCenterTest, APhoneThatStopsAnsweringEndsTheJobCountingWhatArrived) {
  constexpr int kFiles = 4;
  QByteArray fixture = R"({"bare":true,"model":"Test Phone","manufacturer":"Maker","speed":400000,"files":[)";
  for (int i = 0; i < kFiles; ++i)
    fixture += (i ? "," : "") + QByteArray(R"({"path":"DCIM/IMG_)") + QByteArray::number(i) + R"(.jpg","size":200000})";
  fixture += "]}";
  manager = PhoneManager::createMock(QString::fromUtf8(fixture));
  std::vector<std::pair<std::shared_ptr<ConnectedPhone>, QString>> silent;
  TransferCenter::Environment environment;
  environment.phoneSilent = [&](const std::shared_ptr<ConnectedPhone> &phone, const QString &message) {
    silent.emplace_back(phone, message);
  };
  center.setEnvironment(std::move(environment));
  const auto phone = openPhone();
  center.attach(phone);
  std::vector<Entry> items;
  for (int i = 0; i < kFiles; ++i)
    items.push_back(item(kInternal, ("/DCIM/IMG_" + QByteArray::number(i) + ".jpg").constData()));

  // The whole photos under a folder, its part files and records left out.
  const auto whole = [](const QString &path) {
    std::int64_t n = 0;
    QDirIterator it(path, {"IMG_*.jpg"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
      it.next();
      n += 1;
    }
    return n;
  };
  struct Case {
    const char *name;
    std::function<TransferCenter::JobPtr(const QString &)> start;
    const char *counted; // what the title counts
  };
  const Case cases[] = {
      {"copy",
       [&](const QString &into) { return center.copyToComputer({.items = items, .into = QUrl::fromLocalFile(into)}); },
       "photos"},
      {"import",
       [&](const QString &into) { return center.importNew(QUrl::fromLocalFile(into), false, false, false, false); },
       "photos and videos"},
      {"backup", [&](const QString &into) { return center.backUp(phone, QUrl::fromLocalFile(into), {}, std::nullopt); },
       nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    silent.clear();
    const QString into = folder.filePath(QString::fromUtf8(c.name));
    ASSERT_TRUE(QDir().mkpath(into));
    const auto job = c.start(into);
    ASSERT_TRUE(job);
    ASSERT_TRUE(
        testing::waitUntil([&] { return job->snapshot().progress.filesDone >= 1 || job->snapshot().isFinished(); }));
    manager->mockCommand(QStringLiteral(R"({"cmd":"silent"})"));
    ASSERT_TRUE(testing::waitUntil([&] { return job->snapshot().isFinished(); }));
    manager->mockCommand(QStringLiteral(R"({"cmd":"answer"})"));

    EXPECT_EQ(job->snapshot().state, State::failed);
    ASSERT_TRUE(job->snapshot().error);
    EXPECT_EQ(job->snapshot().error->code, 6);
    const std::int64_t copied = whole(into);
    ASSERT_GE(copied, 1);
    ASSERT_LT(copied, kFiles) << "the phone fell silent before the last file";
    EXPECT_EQ(job->snapshot().progress.filesDone, copied);
    if (job->direction() == TransferJob::Direction::backup) {
      EXPECT_EQ(TransferJobTexts::title(*job), QStringLiteral("Backup stopped"));
      EXPECT_EQ(TransferJobTexts::detail(*job, QDateTime::currentDateTime()),
                QStringLiteral("The phone didn't answer in time"));
    } else {
      EXPECT_EQ(TransferJobTexts::failedCount(*job), kFiles - copied);
      EXPECT_EQ(TransferJobTexts::title(*job), QString::number(kFiles - copied) + QStringLiteral(" of 4 ") +
                                                   QString::fromUtf8(c.counted) + QStringLiteral(" didn't copy to ") +
                                                   job->destinationLabel());
    }
    ASSERT_EQ(silent.size(), 1u);
    EXPECT_EQ(silent[0].first, phone);
    EXPECT_EQ(silent[0].second, QStringLiteral("The phone didn't answer in time"));
    center.clearFinished();
  }
}

// A copy to the phone that meets a name already taken does what "Same names"
// said, and its notice tells what became of the file.
TEST_F(TransferCenterTest, ACopyToThePhoneSaysWhatBecameOfANameTaken) {
  const auto phone = openPhone();
  center.attach(phone);
  const QString notes = localFile(QStringLiteral("notes.txt"), "new notes");
  const struct {
    SameNames rule;
    const char *collision;
    const char *title;    // before the destination's label
    const char *detail;   // the end of the second line
    std::int64_t onPhone; // the size of /Download/notes.txt afterwards
  } cases[] = {
      {SameNames::keepBoth, "keep_both", "Copied 1 file to ", "1 kept as \u201Cnotes 2.txt\u201D (same name)", 30},
      {SameNames::replace, "replace", "Copied 1 file to ", "1 replaced (same name)", 9},
      {SameNames::skip, "skip", "Nothing copied to ", "1 skipped (same name)", 9},
  };
  for (const auto &c : cases) {
    TransferJob *job =
        center.copyToPhone({QUrl::fromLocalFile(notes)}, phone, kInternal, QStringLiteral("/Download"), c.rule);
    ASSERT_TRUE(job) << c.collision;
    EXPECT_EQ(sent(*job)["options"]["collision"], c.collision);
    // The journal of its sends lies in the data folder, beside the import history.
    EXPECT_EQ(sent(*job)["journal"],
              QDir(AppPaths::data()).filePath(QStringLiteral("uploads-under-way.json")).toStdString());
    ASSERT_TRUE(testing::waitUntil([&] { return job->snapshot().isFinished(); })) << c.collision;
    ASSERT_EQ(job->snapshot().state, State::completed) << c.collision;
    EXPECT_EQ(TransferJobTexts::title(*job), QString::fromUtf8(c.title) + job->destinationLabel());
    const std::optional<QString> detail = TransferJobTexts::detail(*job);
    ASSERT_TRUE(detail) << c.collision;
    EXPECT_TRUE(detail->endsWith(QString::fromUtf8(c.detail))) << detail->toStdString();
    // The notice card keeps the line, so the user reads it there too.
    EXPECT_EQ(TransferJobCards::card(*job).detail, detail) << c.collision;
    EXPECT_EQ(phone->device->stat(kInternal, QStringLiteral("/Download/notes.txt")).size, c.onPhone) << c.collision;
  }
}

// A completed copy reveals what it copied (at most 200 items), moves the
// phone views on when it removed files, and notifies only from the
// background, from the installed application, without an automation script.
TEST_F(TransferCenterTest, CompletionRevealsAndNotifies) {
  center.attach(openPhone());
  Json files = Json::array();
  for (int k = 0; k < 250; ++k) {
    const QString path = folder.filePath(QStringLiteral("f%1.jpg").arg(k));
    QFile(path).open(QIODevice::WriteOnly);
    files.push_back({{"source", "/DCIM/a.jpg"},
                     {"destination", path.toStdString()},
                     {"bytes", 1},
                     {"outcome", "copied"},
                     {"removed", k == 0}});
  }
  // The tests run as a program of the build tree, not from an installed
  // folder: the desktop's notification service takes them all the same.
  struct Case {
    bool active, automation, notified;
  };
  const Case cases[] = {{false, false, true}, {true, false, false}, {false, true, false}};
  for (const Case &test : cases) {
    active = test.active;
    // A scripted run puts its own notifications over the application's.
    automation::ScriptNotifications scripted;
    Notifications::setShared(test.automation ? static_cast<Notifications *>(&scripted) : &notifications);
    notifications.posted.clear();
    reveal.shown.clear();
    const int changesBefore = phoneChanges;
    const auto job = center.copyToComputer({.items = {item(kInternal, "/DCIM/a.jpg")},
                                            .into = QUrl::fromLocalFile(folder.path()),
                                            .deleteAfter = true,
                                            .reveal = true});
    ASSERT_TRUE(job);
    JobSnapshot done = job->snapshot();
    done.state = State::completed;
    done.progress.filesDone = done.progress.filesTotal = 250;
    done.report = Decoder::read<JSONValue>(Json{{"files", files}, {"failed", Json::array()}});
    TransferCenterAccess::apply(center, done, TransferJob::Lane::down);
    ASSERT_EQ(reveal.shown.size(), 1u);
    EXPECT_EQ(reveal.shown[0].size(), 200);
    EXPECT_EQ(reveal.shown[0].front(), QUrl::fromLocalFile(folder.filePath("f0.jpg")));
    EXPECT_EQ(phoneChanges, changesBefore + 1);
    EXPECT_EQ(notifications.posted.size(), test.notified ? 1u : 0u);
    if (test.notified) {
      EXPECT_TRUE(notifications.posted[0].first.startsWith(QStringLiteral("Copied 250 photos to ")));
    }
    center.cancel(*job);
    settleTransfers();
    Notifications::setShared(&notifications);
  }
}

// A copy into a folder named after the phone whose failure the core
// quotes as it came: the desktop's notification shows both names as the
// application shows them.
TEST_F(TransferCenterTest, ANotificationShowsTheNamesItQuotesVisibly) {
  center.attach(openPhone());
  active = false;
  notifications.posted.clear();
  const QString into = folder.filePath(QStringLiteral("evil\u202Eenohp"));
  QDir().mkpath(into);
  const auto job =
      center.copyToComputer({.items = {item(kInternal, "/DCIM/a.jpg")}, .into = QUrl::fromLocalFile(into)});
  ASSERT_TRUE(job);
  JobSnapshot done = job->snapshot();
  done.state = State::completed;
  done.progress.filesDone = done.progress.filesTotal = 1;
  done.report = Decoder::read<JSONValue>(
      Json{{"files", Json::array()},
           {"failed", Json::array({{{"source", "/DCIM/a.jpg"},
                                    {"error", {{"kind", "io"}, {"message", "“rli\u2067y” went away\u2029"}}}}})}});
  TransferCenterAccess::apply(center, done, TransferJob::Lane::down);
  ASSERT_EQ(notifications.posted.size(), 1u);
  const auto &[title, body] = notifications.posted[0];
  EXPECT_TRUE(title.endsWith(QStringLiteral("evil‹U+202E›enohp"))) << title.toStdString();
  EXPECT_TRUE(body.endsWith(QStringLiteral("“rli‹U+2067›y” went away‹U+2029›"))) << body.toStdString();
  EXPECT_FALSE(testing::holdsRawText(title));
  EXPECT_FALSE(testing::holdsRawText(body));
  center.cancel(*job);
  settleTransfers();
}

} // namespace
} // namespace vantorell
