// Dragging phone items out: the private type for drops inside the
// application, and the uri-list that copies the items from the simulated
// phone when a drop target asks for it.
#include "model/desktop/PhonePromiseProvider.h"

#include "bridge/PhoneDevice.h"
#include "bridge/PhoneError.h"
#include "bridge/PhoneManager.h"
#include "bridge/PhoneQueue.h"
#include "model/AppPaths.h"
#include "model/jobs/TransferCenterInterface.h"
#include "support/FakeClock.h"
#include "support/FakeDragRequests.h"
#include "support/FakeToasts.h"
#include "support/FakeTransferCenter.h"
#include "support/ScopedEnv.h"
#include "support/Wait.h"
#include "task/Observable.h"
#include "task/PhoneIO.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>
#include <QUuid>
#include <QWindow>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <map>
#include <mutex>
#include <thread>

using namespace vantorell;

namespace {

// A transfer center whose fulfil copies as the real one does: from the
// promise thread it starts a download job on the main thread and waits for
// the job's end, which only the main thread learns of.
class DownloadingTransferCenter final : public TransferCenterInterface {
public:
  explicit DownloadingTransferCenter(std::shared_ptr<PhoneDevice> device) {
    // Snapshots may still come after the center is gone: they hold the
    // waiting jobs, not the center.
    m_queue = PhoneQueue::create(std::move(device), [waiting = m_waiting](JobSnapshot snapshot) {
      QMetaObject::invokeMethod(
          QCoreApplication::instance(), [waiting, snapshot] { finished(*waiting, snapshot); }, Qt::QueuedConnection);
    });
    setShared(this);
  }
  ~DownloadingTransferCenter() override { setShared(nullptr); }

  void attach(const std::shared_ptr<ConnectedPhone> &) override {}
  void phoneReady(const std::shared_ptr<ConnectedPhone> &) override {}
  void detach(const QString &) override {}
  TransferJob *copyToPhone(const QList<QUrl> &, const std::shared_ptr<ConnectedPhone> &, quint32, const QString &,
                           SameNames, const QHash<QString, SameNames> &) override {
    return nullptr;
  }

  std::exception_ptr fulfil(const Entry &entry, const QUrl &destination, const FulfilStop &) override {
    log("begin " + entry.name, !isMainThread());
    const QString folder = AppPaths::temporary() + "/promise-" + QUuid::createUuid().toString(QUuid::WithoutBraces);
    QDir().mkpath(folder);
    std::exception_ptr error;
    try {
      std::promise<JobSnapshot> end;
      std::future<JobSnapshot> ended = end.get_future();
      const Json request{{"type", "download"},
                         {"storage_id", entry.storageId},
                         {"paths", {entry.path.toStdString()}},
                         {"destination", folder.toStdString()}};
      std::exception_ptr addError;
      QMetaObject::invokeMethod(
          QCoreApplication::instance(),
          [&] {
            try {
              (*m_waiting)[m_queue->add(request)] = &end;
            } catch (...) {
              addError = std::current_exception();
            }
          },
          Qt::BlockingQueuedConnection);
      if (addError)
        std::rethrow_exception(addError);
      // The limit only keeps a broken test from hanging.
      if (ended.wait_for(std::chrono::seconds(60)) != std::future_status::ready)
        throw std::runtime_error("the download job never ended");
      const JobSnapshot snapshot = ended.get();
      if (snapshot.state != JobSnapshot::State::completed)
        throw snapshot.error.value_or(PhoneError(14, "invalid_argument", "Stopped"));
      const QString copy = folder + "/" + entry.name;
      QFile::remove(destination.toLocalFile());
      if (!QFile::rename(copy, destination.toLocalFile()))
        throw std::runtime_error("the copy could not be moved");
    } catch (...) {
      error = std::current_exception();
    }
    QDir(folder).removeRecursively();
    log("end " + entry.name, true);
    return error;
  }

  std::vector<QString> events() {
    std::lock_guard lock(m_mutex);
    return m_events;
  }
  bool allOffTheMainThread() {
    std::lock_guard lock(m_mutex);
    return m_offMain;
  }

private:
  using Waiting = std::map<std::uint64_t, std::promise<JobSnapshot> *>; // main thread

  static void finished(Waiting &waiting, const JobSnapshot &snapshot) {
    const auto job = waiting.find(snapshot.id);
    if (!snapshot.isFinished() || job == waiting.end())
      return;
    job->second->set_value(snapshot);
    waiting.erase(job);
  }
  void log(const QString &event, bool offMain) {
    std::lock_guard lock(m_mutex);
    m_events.push_back(event);
    m_offMain = m_offMain && offMain;
  }

  std::shared_ptr<Waiting> m_waiting = std::make_shared<Waiting>();
  std::shared_ptr<PhoneQueue> m_queue;
  std::mutex m_mutex;
  std::vector<QString> m_events;
  bool m_offMain = true;
};

class PhonePromiseProviderTest : public ::testing::Test {
protected:
  void SetUp() override {
    manager = PhoneManager::createMock();
    device = manager->open("mock-1");
    for (const Entry &entry : device->list(65537, "/DCIM/Camera"))
      if (entry.name.endsWith(".jpg"))
        photos << entry;
    ASSERT_EQ(photos.size(), 2);
  }

  // The drag folders in the temporary folder.
  static QStringList dragFolders() {
    return QDir(AppPaths::temporary()).entryList({"drag-*"}, QDir::Dirs | QDir::NoDotAndDotDot);
  }

  QTemporaryDir temporary;
  vantorell::testing::ScopedEnv tmp{"TMPDIR", temporary.path().toUtf8()};
  std::shared_ptr<PhoneManager> manager;
  std::shared_ptr<PhoneDevice> device;
  QList<Entry> photos;
};

TEST_F(PhonePromiseProviderTest, OffersThePrivateTypeFirstFilledAtOnce) {
  vantorell::testing::FakeTransferCenter center;
  PhonePromiseProvider drag(photos);
  EXPECT_EQ(drag.formats(), (QStringList{"com.kelvra.vantorell.entry", "text/uri-list"}));
  EXPECT_TRUE(drag.hasUrls());
  EXPECT_EQ(QString::fromUtf8(drag.data("com.kelvra.vantorell.entry")),
            EntryPayload::encode(photos[0]) + "\n" + EntryPayload::encode(photos[1]));
  EXPECT_EQ(PhonePromiseProvider::entries(&drag), (QList<DraggedEntry>{{65537, photos[0].path, photos[0].handle},
                                                                       {65537, photos[1].path, photos[1].handle}}));
  EXPECT_TRUE(center.fulfilled.empty()) << "reading the entries copies nothing";
}

TEST_F(PhonePromiseProviderTest, EntriesOfOtherDragsSkipLinesThatDoNotRead) {
  QMimeData other;
  EXPECT_TRUE(PhonePromiseProvider::entries(&other).isEmpty());
  EXPECT_TRUE(PhonePromiseProvider::entries(nullptr).isEmpty());
  other.setData("com.kelvra.vantorell.entry", "65537\t/DCIM\n-1\t/x\n\nno tab\n131073\t/Music/a%09b.mp3\t9");
  EXPECT_EQ(PhonePromiseProvider::entries(&other),
            (QList<DraggedEntry>{{65537, "/DCIM", std::nullopt}, {131073, "/Music/a\tb.mp3", 9}}));
  other.setUrls({QUrl::fromLocalFile("/tmp/x")});
  other.removeFormat("com.kelvra.vantorell.entry");
  EXPECT_TRUE(PhonePromiseProvider::entries(&other).isEmpty()) << "URLs alone name no phone item";
}

TEST_F(PhonePromiseProviderTest, PromisedTypesAndNames) {
  struct Case {
    QString name;
    bool folder;
    QString type;
    QString fileName;
  };
  const Case cases[] = {
      {"photo.jpg", false, "image/jpeg", "photo.jpg"},
      {"Camera", true, "inode/directory", "Camera"},
      {"notes.TXT", false, "text/plain", "notes.TXT"},
      {"README", false, "application/octet-stream", "README"},
      {"trailing.", false, "application/octet-stream", "trailing."},
      {"odd.nosuchextension", false, "application/octet-stream", "odd.nosuchextension"},
      {"..", false, "application/octet-stream", "_"},
      {"", false, "application/octet-stream", "_"},
      {"a/b.png", false, "image/png", "a_b.png"},
      // 300 bytes: the file system's 255 are met by whole characters of the
      // stem, the extension kept.
      {QString(148, u'\u00e9') + ".jpg", false, "image/jpeg", QString(125, u'\u00e9') + ".jpg"},
  };
  for (const Case &c : cases) {
    Entry entry;
    entry.name = c.name;
    entry.isFolder = c.folder;
    EXPECT_EQ(PhonePromiseProvider::promisedType(entry), c.type) << c.name.toStdString();
    EXPECT_EQ(PhonePromiseProvider::fileName(entry), c.fileName) << c.name.toStdString();
  }
}

TEST_F(PhonePromiseProviderTest, ADropTargetGetsCopiesMadeOneAfterTheOtherWhileTheLoopTurns) {
  DownloadingTransferCenter center(device);
  PhonePromiseProvider drag(photos);

  int ticks = 0;
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
  ticker.start(0);
  const QList<QUrl> urls = drag.urls();
  ticker.stop();

  EXPECT_GT(ticks, 0) << "the main thread kept turning";
  EXPECT_TRUE(center.allOffTheMainThread());
  EXPECT_EQ(center.events(), (std::vector<QString>{"begin " + photos[0].name, "end " + photos[0].name,
                                                   "begin " + photos[1].name, "end " + photos[1].name}));
  ASSERT_EQ(urls.size(), 2);
  for (int k = 0; k < 2; ++k) {
    const QFileInfo copy(urls[k].toLocalFile());
    EXPECT_TRUE(urls[k].isLocalFile());
    EXPECT_EQ(copy.fileName(), photos[k].name);
    EXPECT_TRUE(copy.isFile());
    EXPECT_EQ(copy.size(), photos[k].size);
    EXPECT_TRUE(copy.absoluteFilePath().startsWith(QDir(AppPaths::temporary()).absolutePath() + "/"));
  }
  EXPECT_NE(QFileInfo(urls[0].toLocalFile()).path(), QFileInfo(urls[1].toLocalFile()).path());

  // Asked again, in another form: the same copies, no new job.
  EXPECT_EQ(drag.data("text/uri-list"), urls[0].toEncoded() + "\r\n" + urls[1].toEncoded() + "\r\n");
  EXPECT_EQ(drag.urls(), urls);
  EXPECT_EQ(center.events().size(), 4u);
}

TEST_F(PhonePromiseProviderTest, AnItemThatFailsIsLeftOut) {
  DownloadingTransferCenter center(device);
  Entry missing = photos[0];
  missing.path = "/DCIM/Camera/gone.jpg";
  missing.name = "gone.jpg";
  PhonePromiseProvider drag({missing, photos[1]});
  const QList<QUrl> urls = drag.urls();
  ASSERT_EQ(urls.size(), 1);
  EXPECT_EQ(QFileInfo(urls[0].toLocalFile()).fileName(), photos[1].name);
  EXPECT_EQ(center.events().size(), 4u);
}

TEST_F(PhonePromiseProviderTest, AnUnpluggedPhoneYieldsNoUrlAndANoticeSaysWhy) {
  vantorell::testing::FakeToasts toasts;
  DownloadingTransferCenter center(device);
  PhonePromiseProvider drag(photos);
  manager->mockCommand(R"({"cmd":"unplug"})");
  EXPECT_TRUE(drag.urls().isEmpty());
  EXPECT_EQ(center.events().size(), 4u);
  ASSERT_EQ(toasts.posted.size(), 1u);
  EXPECT_TRUE(toasts.posted[0].title.startsWith("2 items weren't copied: ")) << toasts.posted[0].title.toStdString();
  EXPECT_EQ(toasts.posted[0].tone, ToastTone::failure);
}

// Where requests are served (X11), a request for the file list is answered
// once the copies have ended, never with an empty list: when nothing could
// be copied it is refused, and a notice says why.
TEST_F(PhonePromiseProviderTest, AServedFileListIsAnsweredWhenCopiedAndRefusedWhenNothingWas) {
  vantorell::testing::FakeToasts toasts;
  vantorell::testing::FakeDragRequests targets;
  DownloadingTransferCenter center(device);
  Entry missing = photos[0];
  missing.path = "/DCIM/Camera/gone.jpg";
  missing.name = "gone.jpg";

  const auto answerOf = [](const std::shared_ptr<vantorell::testing::FakeDragRequests::Reply> &reply) {
    vantorell::testing::waitUntil([&] { return reply->answered; });
  };

  {
    PhonePromiseProvider drag({missing});
    drag.serveTargets();
    EXPECT_TRUE(drag.formats().contains("XdndDirectSave0"));
    const auto reply = targets.request(DragRequests::Kind::fileList);
    EXPECT_FALSE(reply->answered) << "the answer waits for the copy, not the main thread";
    answerOf(reply);
    ASSERT_TRUE(reply->answered);
    EXPECT_EQ(reply->data, std::nullopt) << "refused, not an empty list";
    ASSERT_EQ(toasts.posted.size(), 1u);
    EXPECT_TRUE(toasts.posted[0].title.startsWith("gone.jpg wasn't copied: ")) << toasts.posted[0].title.toStdString();
  }

  toasts.posted.clear();
  PhonePromiseProvider drag({missing, photos[1]});
  drag.serveTargets();
  const auto first = targets.request(DragRequests::Kind::fileList);
  const auto second = targets.request(DragRequests::Kind::fileList);
  answerOf(first);
  answerOf(second);
  ASSERT_TRUE(first->data.has_value());
  const QList<QByteArray> lines = first->data->split('\n');
  ASSERT_EQ(lines.size(), 2) << first->data->constData();
  EXPECT_TRUE(lines[0].endsWith("/" + photos[1].name.toUtf8() + "\r"));
  EXPECT_EQ(second->data, first->data) << "the same copies, made once";
  EXPECT_EQ(center.events().size(), 6u);
  ASSERT_EQ(toasts.posted.size(), 1u);
  EXPECT_TRUE(toasts.posted[0].title.startsWith("gone.jpg wasn't copied: "));
}

// A Direct Save target names the place at the drop: a folder (a trailing
// slash) or a file. The first item is saved under the name the target wrote,
// the others beside it under their own; "S" comes only once every copy is
// whole at its name, "E" with a notice when one can't be.
TEST_F(PhonePromiseProviderTest, ADirectSaveSavesWhereTheTargetNamedAndAnswersOnceTheFilesAreWhole) {
  QTemporaryDir drop;
  const QString place = QFileInfo(drop.path()).absoluteFilePath();
  const QString folderName = QFileInfo(place).fileName();
  ASSERT_TRUE(QDir(place).mkpath("Sub"));
  QFile taken(place + "/taken.jpg");
  ASSERT_TRUE(taken.open(QIODevice::WriteOnly));
  taken.close();
  const auto address = [&](const QString &rest) { return QUrl::fromLocalFile(place + rest).toString(); };
  struct Case {
    const char *what;
    QList<Entry> items;
    QString address;
    QStringList saved; // where the copies go, under the drop folder
    QByteArray answer;
    QString notice;
    bool copyFails = false;
  };
  const QString first = photos[0].name;
  const QString second = photos[1].name;
  const std::vector<Case> cases = {
      {"the name offered", {photos[0]}, address("/" + first), {"/" + first}, "S", {}},
      {"a name the target chose", {photos[0]}, address("/chosen.jpg"), {"/chosen.jpg"}, "S", {}},
      {"several: the others beside it", photos, address("/chosen-too.jpg"), {"/chosen-too.jpg", "/" + second}, "S", {}},
      {"a folder's address: into that folder", {photos[0]}, address("/Sub") + "/", {"/Sub/" + first}, "S", {}},
      {"a name already taken",
       {photos[0]},
       address("/taken.jpg"),
       {},
       "E",
       first + " wasn't copied: a file named taken.jpg is already in " + folderName},
      {"a copy that fails",
       {photos[0]},
       address("/chosen2.jpg"),
       {"/chosen2.jpg"},
       "E",
       "chosen2.jpg wasn't copied: The phone was disconnected",
       true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    vantorell::testing::FakeToasts toasts;
    vantorell::testing::FakeDragRequests targets;
    vantorell::testing::FakeTransferCenter center;
    center.fulfilAnswer = [&c](const Entry &, const QUrl &destination) -> std::exception_ptr {
      if (c.copyFails)
        return std::make_exception_ptr(PhoneError(14, "invalid_argument", "The phone was disconnected"));
      QFile copy(destination.toLocalFile());
      copy.open(QIODevice::WriteOnly);
      copy.write("whole");
      return nullptr;
    };
    PhonePromiseProvider drag(c.items);
    drag.serveTargets();
    EXPECT_EQ(targets.offered, first);
    const auto reply = targets.request(DragRequests::Kind::directSave, c.address);
    if (!c.saved.isEmpty()) {
      EXPECT_FALSE(reply->answered) << "not before the copies are whole";
    }
    ASSERT_TRUE(vantorell::testing::waitUntil([&] { return reply->answered; }));
    EXPECT_EQ(reply->data, c.answer);
    {
      std::lock_guard lock(center.mutex);
      std::vector<QUrl> expected;
      for (const QString &each : c.saved)
        expected.push_back(QUrl::fromLocalFile(place + each));
      if (c.copyFails)
        expected.resize(1);
      EXPECT_EQ(center.fulfilled, expected);
    }
    EXPECT_TRUE(center.computerCopies.empty());
    if (c.notice.isEmpty()) {
      for (const QString &each : c.saved)
        EXPECT_TRUE(QFileInfo::exists(place + each)) << each.toStdString();
      EXPECT_TRUE(std::none_of(toasts.posted.begin(), toasts.posted.end(),
                               [](const auto &notice) { return notice.tone == ToastTone::failure; }));
    } else {
      ASSERT_FALSE(toasts.posted.empty());
      EXPECT_EQ(toasts.posted.back().title, c.notice);
    }
    // Asked again: the same answer, no second save.
    EXPECT_EQ(targets.request(DragRequests::Kind::directSave, c.address)->data, c.answer);
    std::lock_guard lock(center.mutex);
    EXPECT_EQ(center.fulfilled.size(), c.copyFails ? 1u : size_t(c.saved.size()));
  }
  EXPECT_EQ(QFileInfo(place + "/taken.jpg").size(), 0) << "a taken name is left alone";
}

TEST_F(PhonePromiseProviderTest, ADirectSaveThatNamesNoPlaceHereAnswersAnErrorWithANotice) {
  vantorell::testing::FakeToasts toasts;
  vantorell::testing::FakeDragRequests targets;
  vantorell::testing::FakeTransferCenter center;
  QTemporaryDir drop;

  // Addresses that name no folder here: none written, not a file URI,
  // another computer's, a folder that does not exist.
  for (const QString &address : {QString(), QString("photo.jpg"), QString("sftp://host/home/a/photo.jpg"),
                                 QString("file://elsewhere.example/tmp/photo.jpg"),
                                 QUrl::fromLocalFile(drop.path() + "/missing/photo.jpg").toString(),
                                 QUrl::fromLocalFile(drop.path() + "/missing/").toString()}) {
    toasts.posted.clear();
    PhonePromiseProvider drag({photos[0]});
    drag.serveTargets();
    EXPECT_EQ(targets.request(DragRequests::Kind::directSave, address)->data, QByteArray("E")) << address.toStdString();
    ASSERT_EQ(toasts.posted.size(), 1u) << address.toStdString();
    EXPECT_EQ(toasts.posted[0].title,
              photos[0].name + " wasn't copied: the drop didn't name a folder on this computer");
  }
  std::lock_guard lock(center.mutex);
  EXPECT_TRUE(center.fulfilled.empty());
}

// Another program took the drop and is done with it (the platform deletes
// the drag) without asking for anything: a notice says nothing arrived. A
// drop inside the application, or on a program that asked, says nothing.
TEST_F(PhonePromiseProviderTest, ADropOnAProgramThatAskedForNothingSaysSo) {
  for (const bool outside : {true, false}) {
    vantorell::testing::FakeToasts toasts;
    vantorell::testing::FakeDragRequests targets;
    vantorell::testing::FakeTransferCenter center;
    {
      PhonePromiseProvider drag({photos[0]});
      drag.serveTargets();
      drag.ender()(Qt::CopyAction, outside);
    }
    if (outside) {
      ASSERT_EQ(toasts.posted.size(), 1u);
      EXPECT_EQ(toasts.posted[0].title,
                photos[0].name + " wasn't copied: the program it was dropped on didn't ask for it");
    } else {
      EXPECT_TRUE(toasts.posted.empty());
    }
  }
}

// A target waits for the copies while the drag passes over it. Let go there
// before they end, the drag dropped nothing: a notice says so, and the
// target's request is refused, never answered with an empty list. Escape
// (the drag source calls no letGo) refuses it silently.
TEST_F(PhonePromiseProviderTest, LettingGoBeforeTheCopiesEndedRefusesTheRequestAndSaysSo) {
  for (const bool letGo : {true, false}) {
    vantorell::testing::FakeToasts toasts;
    vantorell::testing::FakeDragRequests targets;
    vantorell::testing::FakeTransferCenter center;
    center.fulfilAnswer = [&center](const Entry &, const QUrl &) -> std::exception_ptr {
      const FulfilStop stop = center.stops.back(); // the fake holds its lock for us
      for (int wait = 0; wait < 6000 && !stop.stopped(); ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      return std::make_exception_ptr(PhoneError(14, "invalid_argument", "Stopped"));
    };
    std::function<void()> release;
    std::function<void()> cancel;
    std::shared_ptr<vantorell::testing::FakeDragRequests::Reply> reply;
    {
      PhonePromiseProvider drag({photos[0]});
      drag.serveTargets();
      release = drag.letGo();
      cancel = drag.canceller();
      reply = targets.request(DragRequests::Kind::fileList);
    } // the platform deletes the drag as it ends
    EXPECT_FALSE(reply->answered);
    if (letGo)
      release();
    cancel();
    EXPECT_TRUE(reply->answered);
    EXPECT_EQ(reply->data, std::nullopt);
    if (letGo) {
      ASSERT_EQ(toasts.posted.size(), 1u);
      EXPECT_EQ(toasts.posted[0].title, photos[0].name + " wasn't dropped: its copy from the phone wasn't ready yet");
    } else {
      EXPECT_TRUE(toasts.posted.empty());
    }
    for (int round = 0; round < 500 && !dragFolders().isEmpty(); ++round) {
      QCoreApplication::processEvents();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(dragFolders().isEmpty());
    EXPECT_EQ(toasts.posted.size(), letGo ? 1u : 0u) << "a stopped copy is no failure to tell";
  }

  // Once the platform deleted a drag, requests are no longer its: a later
  // drag that did not begin here is answered by Qt, not with these copies.
  {
    vantorell::testing::FakeToasts toasts;
    vantorell::testing::FakeDragRequests targets;
    vantorell::testing::FakeTransferCenter center;
    { PhonePromiseProvider({photos[0]}).serveTargets(); }
    EXPECT_FALSE(targets.request(DragRequests::Kind::fileList)->answered);
    std::lock_guard lock(center.mutex);
    EXPECT_TRUE(center.fulfilled.empty());
  }

  // Let go where no target asked for anything: nothing to say.
  vantorell::testing::FakeToasts toasts;
  vantorell::testing::FakeDragRequests targets;
  vantorell::testing::FakeTransferCenter center;
  PhonePromiseProvider drag({photos[0]});
  drag.serveTargets();
  drag.letGo()();
  EXPECT_TRUE(toasts.posted.empty());
}

// A GTK file manager asks for the files while the drag passes over it, and
// takes the drop only once it has them. Let go there before the copy ends,
// the release is held from the platform's drag (a notice shows how far the
// copy is) and goes on once the copy ended, the target had its answer and a
// look at the drop again. A copy that can't end within the target's
// patience is refused, with a notice: when its patience runs out, or at the
// release already when the copy's speed says it can't make it.
TEST_F(PhonePromiseProviderTest, ADropLetGoBeforeItsCopyEndsIsHeldWithinTheTargetsPatience) {
  // The platform's drag, installed before the drag's run starts: sees what
  // the hold lets on to it.
  class PlatformDrag final : public QObject {
  public:
    explicit PlatformDrag(QObject *window) : m_window(window) {}
    std::vector<QEvent::Type> seen;

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
      if (watched == m_window && (event->type() == QEvent::MouseMove || event->type() == QEvent::MouseButtonRelease))
        seen.push_back(event->type());
      return false;
    }

  private:
    QObject *m_window;
  };
  using std::chrono::milliseconds;
  using Held = std::vector<QEvent::Type>;
  const Held droppedThere{QEvent::MouseMove, QEvent::MouseButtonRelease};
  const QString tooLong = photos[0].name + " wasn't dropped: its copy from the phone takes longer than the file "
                                           "manager waits";
  enum class Ends { copied, outOfPatience, tooSlow };
  for (const Ends ends : {Ends::copied, Ends::outOfPatience, Ends::tooSlow}) {
    SCOPED_TRACE(int(ends));
    vantorell::testing::FakeClock clock;
    vantorell::testing::FakeToasts toasts;
    vantorell::testing::FakeDragRequests targets;
    vantorell::testing::FakeTransferCenter center;
    std::promise<FulfilStop> begun;
    std::future<FulfilStop> beginning = begun.get_future();
    std::promise<void> finish;
    std::shared_future<void> finished = finish.get_future().share();
    center.fulfilAnswer = [&center, &begun, finished](const Entry &, const QUrl &) -> std::exception_ptr {
      const FulfilStop stop = center.stops.back(); // the fake holds its lock for us
      begun.set_value(stop);
      while (finished.wait_for(milliseconds(5)) != std::future_status::ready && !stop.stopped()) {
      }
      return stop.stopped() ? std::make_exception_ptr(PhoneError(14, "invalid_argument", "Stopped")) : nullptr;
    };
    QWindow window;
    PlatformDrag platform(&window);
    QCoreApplication::instance()->installEventFilter(&platform);
    const auto letGo = [&window] {
      QMouseEvent release(QEvent::MouseButtonRelease, QPointF(5, 5), QPointF(5, 5), QPointF(105, 105), Qt::LeftButton,
                          Qt::NoButton, Qt::NoModifier);
      QCoreApplication::sendEvent(&window, &release);
    };
    constexpr qint64 kMB = 1000000;

    auto drag = std::make_unique<PhonePromiseProvider>(QList<Entry>{photos[0]});
    const auto ended = drag->ender();
    drag->serveTargets();
    vantorell::testing::settle(2); // the drag runs
    const auto reply = targets.request(DragRequests::Kind::fileList);
    ASSERT_EQ(beginning.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    const FulfilStop stop = beginning.get();
    stop.report(1 * kMB, 40 * kMB);
    if (ends == Ends::tooSlow) {
      // 1 MB/s: 480 s to go.
      clock.advance(milliseconds(1000));
      stop.report(2 * kMB, 500 * kMB);
    }
    letGo();

    if (ends == Ends::tooSlow) {
      EXPECT_EQ(platform.seen, Held{QEvent::MouseButtonRelease}) << "not held";
      EXPECT_TRUE(reply->answered);
      EXPECT_EQ(reply->data, std::nullopt);
      ASSERT_FALSE(toasts.posted.empty());
      EXPECT_EQ(toasts.posted.back().title, tooLong);
    } else {
      EXPECT_TRUE(platform.seen.empty()) << "held";
      EXPECT_FALSE(reply->answered);
      stop.report(10 * kMB, 40 * kMB);
      ASSERT_FALSE(toasts.posted.empty());
      EXPECT_EQ(toasts.posted.back().title, "Copying " + photos[0].name + " from the phone to drop it · 25%");
      EXPECT_EQ(toasts.posted.back().tone, ToastTone::running);
      EXPECT_EQ(toasts.posted.back().id, QString("drop"));
      QMouseEvent away(QEvent::MouseMove, QPointF(50, 50), QPointF(50, 50), QPointF(150, 150), Qt::NoButton,
                       Qt::NoButton, Qt::NoModifier);
      QCoreApplication::sendEvent(&window, &away);
      EXPECT_TRUE(platform.seen.empty()) << "the drop stays where it was let go";

      if (ends == Ends::copied) {
        const size_t dismissed = toasts.dismissed.size();
        finish.set_value();
        ASSERT_TRUE(vantorell::testing::waitUntil([&] { return reply->answered; }));
        ASSERT_TRUE(reply->data.has_value()) << "the files, late but within patience";
        EXPECT_EQ(platform.seen, Held{QEvent::MouseMove}) << "the target looks again first";
        clock.advance(PhonePromiseProvider::kTargetLooksAgain);
        vantorell::testing::settle(2);
        EXPECT_EQ(platform.seen, droppedThere);
        EXPECT_GT(toasts.dismissed.size(), dismissed) << "the progress goes once the drop goes on";
        ended(Qt::CopyAction, true);
      } else {
        clock.advance(PhonePromiseProvider::kTargetPatience - milliseconds(1));
        vantorell::testing::settle(2);
        EXPECT_FALSE(reply->answered);
        clock.advance(milliseconds(1));
        vantorell::testing::settle(2);
        EXPECT_TRUE(reply->answered);
        EXPECT_EQ(reply->data, std::nullopt) << "refused once the target's patience ran out";
        EXPECT_EQ(toasts.posted.back().title, tooLong);
        clock.advance(PhonePromiseProvider::kTargetLooksAgain);
        vantorell::testing::settle(2);
        EXPECT_EQ(platform.seen, droppedThere) << "the release goes on: the platform cancels the drag";
      }
    }
    if (ends != Ends::copied)
      ended(Qt::IgnoreAction, false);
    const size_t notices = toasts.posted.size();
    drag.reset();
    if (ends != Ends::copied)
      finish.set_value();
    PhoneIO::promisesPool()->waitForDone();
    vantorell::testing::settle(2);
    EXPECT_EQ(toasts.posted.size(), notices) << "nothing more to say";
    QCoreApplication::instance()->removeEventFilter(&platform);
  }
  PhonePromiseProvider::removeCopies();
}

// A request goes to the drag it belongs to by its time: a target still asking
// for an earlier drag after a new one began gets that drag's files, or a
// refusal once that drag is over, never the new drag's.
TEST_F(PhonePromiseProviderTest, ARequestIsAnsweredByTheDragItBelongsTo) {
  struct Case {
    std::vector<std::uint32_t> began;
    std::uint32_t time;
    std::optional<std::size_t> drag;
  };
  const std::vector<Case> cases = {
      {{}, 5, std::nullopt},    {{10}, 0, 0},          {{10}, 10, 0},    {{10}, 9, std::nullopt},
      {{10, 20}, 15, 0},        {{10, 20}, 25, 1},     {{10, 20}, 0, 1}, {{0xfffffff0u, 5}, 0xfffffff8u, 0},
      {{0xfffffff0u, 5}, 6, 1}, {{0xfffffff0u}, 3, 0},
  };
  for (const Case &c : cases)
    EXPECT_EQ(DragRequests::dragOf(c.began, c.time), c.drag) << c.time;

  vantorell::testing::FakeToasts toasts;
  vantorell::testing::FakeDragRequests targets;
  vantorell::testing::FakeTransferCenter center;
  center.fulfilAnswer = [](const Entry &, const QUrl &destination) -> std::exception_ptr {
    QFile copy(destination.toLocalFile());
    copy.open(QIODevice::WriteOnly);
    return nullptr;
  };
  targets.now = 10;
  auto earlier = std::make_unique<PhonePromiseProvider>(QList<Entry>{photos[0]});
  earlier->serveTargets();
  targets.now = 20;
  PhonePromiseProvider later({photos[1]});
  later.serveTargets();
  const auto forEarlier = targets.request(DragRequests::Kind::fileList, {}, 15);
  const auto forLater = targets.request(DragRequests::Kind::fileList, {}, 25);
  ASSERT_TRUE(vantorell::testing::waitUntil([&] { return forEarlier->answered && forLater->answered; }));
  ASSERT_TRUE(forEarlier->data && forLater->data);
  EXPECT_TRUE(forEarlier->data->contains(photos[0].name.toUtf8()));
  EXPECT_FALSE(forEarlier->data->contains(photos[1].name.toUtf8()));
  EXPECT_TRUE(forLater->data->contains(photos[1].name.toUtf8()));
  earlier.reset();
  const auto late = targets.request(DragRequests::Kind::fileList, {}, 15);
  EXPECT_TRUE(late->answered);
  EXPECT_EQ(late->data, std::nullopt) << "its drag is over";
  PhonePromiseProvider::removeCopies();
}

// The platform may delete a dropped drag before the copies its target
// waits for have ended (the drag source holds nothing of it by then): the
// request is refused, never left without a reply.
TEST_F(PhonePromiseProviderTest, ARequestStillWaitingWhenTheDragIsGoneIsRefused) {
  vantorell::testing::FakeToasts toasts;
  vantorell::testing::FakeDragRequests targets;
  vantorell::testing::FakeTransferCenter center;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  center.fulfilAnswer = [released](const Entry &, const QUrl &) -> std::exception_ptr {
    released.wait();
    return nullptr;
  };
  std::shared_ptr<vantorell::testing::FakeDragRequests::Reply> reply;
  {
    PhonePromiseProvider drag({photos[0]});
    drag.serveTargets();
    reply = targets.request(DragRequests::Kind::fileList);
    EXPECT_FALSE(reply->answered);
  }
  EXPECT_TRUE(reply->answered);
  EXPECT_EQ(reply->answers, 1);
  EXPECT_EQ(reply->data, std::nullopt);
  release.set_value();
  PhoneIO::promisesPool()->waitForDone();
  QCoreApplication::processEvents();
  EXPECT_EQ(reply->answers, 1);
  EXPECT_TRUE(toasts.posted.empty());
  PhonePromiseProvider::removeCopies();
}

TEST_F(PhonePromiseProviderTest, AnswersARequestThatArrivesWhileTheFirstWaits) {
  vantorell::testing::FakeTransferCenter center;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  center.fulfilAnswer = [released](const Entry &, const QUrl &destination) -> std::exception_ptr {
    released.wait();
    QFile file(destination.toLocalFile());
    file.open(QIODevice::WriteOnly);
    return nullptr;
  };
  PhonePromiseProvider drag({photos[0]});
  QList<QUrl> inner;
  // While the first request waits in its loop, a second one comes; then the
  // copy finishes.
  QTimer::singleShot(0, [&] {
    QTimer::singleShot(0, [&] { release.set_value(); });
    inner = drag.urls();
  });
  const QList<QUrl> outer = drag.urls();
  ASSERT_EQ(outer.size(), 1);
  EXPECT_EQ(inner, outer);
  std::lock_guard lock(center.mutex);
  EXPECT_EQ(center.fulfilled.size(), 1u);
}

// A target may ask for the files while the drag only passes over it; when
// the drag then ends without a drop, the copies stop and what they wrote goes.
TEST_F(PhonePromiseProviderTest, ADragEndedWithoutADropStopsItsCopiesAndRemovesThem) {
  {
    // Copies that have arrived.
    DownloadingTransferCenter center(device);
    PhonePromiseProvider drag(photos);
    const QList<QUrl> urls = drag.urls();
    ASSERT_EQ(urls.size(), 2);
    EXPECT_EQ(dragFolders().size(), 2);
    drag.cancel();
    EXPECT_FALSE(QFileInfo::exists(urls[0].toLocalFile()));
    EXPECT_TRUE(dragFolders().isEmpty());
    EXPECT_TRUE(drag.urls().isEmpty()) << "a cancelled drag names no file";
  }

  // A copy still running: the wait ends at once, the copy is told to stop,
  // and its folder goes when it has stopped.
  vantorell::testing::FakeTransferCenter center;
  center.fulfilAnswer = [&center](const Entry &, const QUrl &destination) -> std::exception_ptr {
    QFile part(destination.toLocalFile());
    part.open(QIODevice::WriteOnly);
    part.write("half");
    part.close();
    const FulfilStop stop = center.stops.back(); // the fake holds its lock for us
    for (int wait = 0; wait < 6000 && !stop.stopped(); ++wait)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return std::make_exception_ptr(PhoneError(14, "invalid_argument", "Stopped"));
  };
  PhonePromiseProvider drag({photos[0]});
  QTimer::singleShot(50, [&] { drag.cancel(); });
  EXPECT_TRUE(drag.urls().isEmpty());
  for (int round = 0; round < 500 && !dragFolders().isEmpty(); ++round) {
    QCoreApplication::processEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(dragFolders().isEmpty());
  std::lock_guard lock(center.mutex);
  ASSERT_EQ(center.stops.size(), 1u);
  EXPECT_TRUE(center.stops[0].stopped());
}

TEST_F(PhonePromiseProviderTest, DragCopiesGoAtQuitAndLeftoversOfEndedRunsAtStart) {
  DownloadingTransferCenter center(device);
  PhonePromiseProvider drag({photos[0]});
  const QList<QUrl> urls = drag.urls();
  ASSERT_EQ(urls.size(), 1);
  PhonePromiseProvider::removeCopies();
  EXPECT_FALSE(QFileInfo::exists(urls[0].toLocalFile()));
  EXPECT_TRUE(dragFolders().isEmpty());

  // Drag, hand-over and preview folders of a process that has ended, of
  // one from before the process id was in the name, of a process still
  // running (1), and others.
  const QDir temp(AppPaths::temporary());
  for (const char *name :
       {"drag-1073741822-aB3dEf", "drag-xY12zQ", "drag-1-aB3dEf",
        "promise-1073741822-4f0c2a9e-2b1d-4c3e-9f8a-1b2c3d4e5f60", "promise-a3f0c2e9-2b1d-4c3e-9f8a-1b2c3d4e5f60",
        "promise-1-4f0c2a9e-2b1d-4c3e-9f8a-1b2c3d4e5f60", "preview-1073741822-4f0c2a9e-2b1d-4c3e-9f8a-1b2c3d4e5f60",
        "open-1073741822-4f0c2a9e-2b1d-4c3e-9f8a-1b2c3d4e5f60", "open-1-4f0c2a9e-2b1d-4c3e-9f8a-1b2c3d4e5f60", "other",
        "4f0c2a9e-2b1d-4c3e-9f8a-1b2c3d4e5f60"})
    ASSERT_TRUE(temp.mkpath(QString::fromLatin1(name) + "/inner"));
  PhonePromiseProvider::sweepLeftovers();
  EXPECT_EQ(temp.entryList(QDir::Dirs | QDir::NoDotAndDotDot),
            (QStringList{"4f0c2a9e-2b1d-4c3e-9f8a-1b2c3d4e5f60", "drag-1-aB3dEf",
                         "open-1-4f0c2a9e-2b1d-4c3e-9f8a-1b2c3d4e5f60", "other",
                         "promise-1-4f0c2a9e-2b1d-4c3e-9f8a-1b2c3d4e5f60"}))
      << "only what ended runs left, and only folders of these kinds";
}

} // namespace
