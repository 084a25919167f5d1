// The bridge section: the phone bridge and the core, end to end, against the
// simulated phone "mock-1" and the sample content of its internal storage.

#include "selftest/SelfTest.h"
#include "selftest/SelfTestSections.h"

#include "bridge/JobSnapshot.h"
#include "bridge/PhoneDevice.h"
#include "bridge/PhoneManager.h"
#include "bridge/PhoneQueue.h"
#include "bridge/TransferReport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSemaphore>

#include <algorithm>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace vantorell {

namespace {

// Runs one scripted session against a simulated phone, in which many checks depend on what earlier
// steps left behind: a file added for the event check is counted in later listings and downloads,
// and the last download empties most of the camera folder. Direct calls on the device are judged
// on the spot. Transfers go through the queue, whose callback records states and releases a
// semaphore; the main thread waits on it, then reads the job's report, the local files or the
// phone. Moving, adding or dropping a step can therefore change the numbers expected further down.
constexpr std::uint32_t kSelfTestBridgeStorage = 65537;

// What the bridge section's callbacks share with the main thread. Held by
// the callbacks too, so one that comes late finds it alive.
struct SelfTestBridgeShared {
  // Guards the states only; the semaphores do their own locking.
  std::mutex lock;
  std::vector<JobSnapshot::State> states; // guarded by lock
  // Permits are kept until taken, so a job that ends before the main thread starts to wait is not
  // missed. Each queued job needs one matching wait: a permit left over would let the wait for the
  // next job return at once.
  QSemaphore finished;                    // one per finished snapshot
  QSemaphore added;                       // one per "object_added" event
};

void selfTestWriteFile(const QString &path, const QByteArray &bytes) {
  QFile file(path);
  // A short write counts as a failure too, and the flush brings out errors of buffered data here,
  // where they can still be thrown, and not in the destructor's close.
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size() || !file.flush())
    throw std::runtime_error(file.errorString().toStdString());
}

// A step that expects a PhoneError: success counts a failure under
// `whenSucceeds`; the error is judged under `whenThrows`; any other error
// ends the section.
template <class Call, class Judge>
void selfTestExpectPhoneError(SelfTest &test, const QString &whenSucceeds, const QString &whenThrows, Call &&call,
                              Judge &&judge) {
  try {
    call();
  } catch (const PhoneError &error) {
    // The return keeps this to one check per call: without it a correctly thrown error would also
    // be counted as a failure under `whenSucceeds`.
    test.check(whenThrows, judge(error));
    return;
  }
  test.check(whenSucceeds, false);
}

QString selfTestFolderPart(const QString &path) {
  // "/DCIM/Camera/a.jpg" gives "/DCIM/Camera". For "/a.jpg" the slash is at 0 and for "a.jpg" it
  // is -1; both give "/" and not an empty string.
  const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
  return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

std::optional<JobSnapshot> selfTestLastOfKind(const std::vector<JobSnapshot> &jobs, const QString &kind) {
  // Walks from the back, so the latest job of the kind wins as long as the queue lists jobs in the
  // order they were added. The result is a copy, which lets callers pass a temporary list.
  for (auto it = jobs.rbegin(); it != jobs.rend(); ++it)
    if (it->kind == kind)
      return *it;
  return std::nullopt;
}

} // namespace

// Import state, downloads and the upload source go under `folder`, so it should exist and be
// writable. Calls made outside a check, such as opening the phone, let their exception leave this
// function, and the checks after them don't run.
void SelfTestSections::bridge(SelfTest &test, const QString &folder) {
  const std::uint32_t storage = kSelfTestBridgeStorage;
  const QDir dir(folder);
  auto shared = std::make_shared<SelfTestBridgeShared>();

  // Declared first so that they go last: queue, device, then the managers.
  std::shared_ptr<PhoneManager> manager, busyManager, photoManager;
  std::shared_ptr<PhoneDevice> device;
  std::shared_ptr<PhoneQueue> queue;

  // 1-3: the phone, its details and storages.
  manager = PhoneManager::createMock(QStringLiteral(R"({"model":"Pixel 8 Pro","sd_card":true})"));
  const std::vector<DeviceSummary> phones = manager->devices();
  test.check(QStringLiteral("mock phone listed"), [&] {
    if (phones.size() != 1 || phones[0].state != DeviceSummary::State::available)
      return false;
    // A missing or empty model falls back to a general name, which then fails the comparison
    // below, so the check also proves that the model is filled in.
    const QString name =
        phones[0].model && !phones[0].model->isEmpty() ? *phones[0].model : QStringLiteral("your phone");
    return name == QStringLiteral("Pixel 8 Pro");
  });
  device = manager->open(QStringLiteral("mock-1"));
  const DeviceDetails details = device->details();
  test.check(QStringLiteral("details"), details.model == QStringLiteral("Pixel 8 Pro") && details.battery &&
                                            *details.battery == 76 && details.capabilities.largePartialDownload);
  const std::vector<Storage> storages = device->storages();
  test.check(QStringLiteral("two storages"),
             storages.size() == 2 && storages[0].name() == QStringLiteral("Internal storage") && storages[1].removable);

  // 4-8: a listing and single files.
  const std::vector<Entry> camera = device->list(storage, QStringLiteral("/DCIM/Camera"));
  test.check(QStringLiteral("list camera"), [&] {
    QStringList names;
    for (const Entry &entry : camera)
      names << entry.name;
    // The comparison covers order as well as names, so a listing in another order fails. The list
    // was taken before "new.jpg" is added and has three entries, not four.
    return names == QStringList{QStringLiteral("PXL_20231114_221320123.jpg"),
                                QStringLiteral("PXL_20231115_081502456.jpg"),
                                QStringLiteral("PXL_20231115_090000001.mp4")};
  });
  test.check(QStringLiteral("entry kinds"), camera.size() >= 3 && camera[0].kind == QStringLiteral("image") &&
                                                camera[2].kind == QStringLiteral("video") &&
                                                selfTestFolderPart(camera[0].path) == QStringLiteral("/DCIM/Camera"));
  test.check(QStringLiteral("stat"),
             [&] { return device->stat(storage, QStringLiteral("/Documents/notes.txt")).size == 22; });
  test.check(QStringLiteral("thumbnail"), [&] {
    const std::optional<QByteArray> bytes =
        device->thumbnail(storage, QStringLiteral("/DCIM/Camera/PXL_20231114_221320123.jpg"));
    // The casts matter where char is signed: the byte 0xFF would otherwise compare as -1 and never
    // equal 255.
    return bytes && bytes->size() >= 2 && quint8(bytes->at(0)) == 0xFF && quint8(bytes->at(1)) == 0xD8;
  });
  // The absence of a thumbnail is expected as an empty optional, not as an error. This has to run
  // before "notes.txt" is moved and deleted below.
  test.check(QStringLiteral("no thumbnail for text"),
             [&] { return !device->thumbnail(storage, QStringLiteral("/Documents/notes.txt")).has_value(); });

  // 9-13: file operations and errors.
  const Entry made = device->mkdir(storage, QStringLiteral("/Documents/Trip"));
  test.check(QStringLiteral("mkdir"), made.isFolder && made.path == QStringLiteral("/Documents/Trip"));
  test.check(QStringLiteral("rename"), [&] {
    return device->rename(storage, QStringLiteral("/Documents/Trip"), QStringLiteral("Holiday")).path ==
           QStringLiteral("/Documents/Holiday");
  });
  test.check(QStringLiteral("move"), [&] {
    return device
               ->move(storage, QStringLiteral("/Documents/notes.txt"), storage, QStringLiteral("/Documents/Holiday"),
                      false)
               .path == QStringLiteral("/Documents/Holiday/notes.txt");
  });
  device->delete_(storage, QStringLiteral("/Documents/Holiday"));
  // The proof of the deletion is that a stat of the folder now throws; a stat that still succeeds
  // is counted as the failure "delete".
  selfTestExpectPhoneError(
      test, QStringLiteral("delete"), QStringLiteral("delete gives not found"),
      [&] { device->stat(storage, QStringLiteral("/Documents/Holiday")); },
      [](const PhoneError &error) { return error.is(StatusCode::notFound); });
  selfTestExpectPhoneError(
      test, QStringLiteral("missing folder throws"), QStringLiteral("errors decode"),
      [&] { device->list(storage, QStringLiteral("/Nope")); },
      [](const PhoneError &error) { return error.kind == QStringLiteral("not_found") && !error.message.isEmpty(); });

  // 14: a change on the phone arrives as an event.
  device->subscribe([shared](DeviceEvent event) {
    if (event.kind == DeviceEvent::Kind::objectAdded)
      shared->added.release();
  });
  // Sent only after the subscription is in place, or the event could be missed. The file stays on
  // the phone and is the fourth item in "/DCIM/Camera" for the counts, the page total and both
  // downloads below.
  manager->mockCommand(QStringLiteral(R"({"cmd":"add_file","path":"DCIM/Camera/new.jpg","size":100})"));
  // Waits at most three seconds, but returns as soon as the event comes.
  test.check(QStringLiteral("device event"), shared->added.tryAcquire(1, 3000));

  // 15-21: imports, counting, walking, searching, media facts, pages.
  const QString stateFile = dir.filePath(QStringLiteral("imports.json"));
  test.check(QStringLiteral("import pending"), [&] { return device->importPending(stateFile).size() == 5; });
  test.check(QStringLiteral("count items"),
             [&] { return device->countItems(storage, QStringLiteral("/DCIM/Camera")) == 4; });
  // Five entries for four files: the walk also reports the "Camera" folder itself.
  test.check(QStringLiteral("walk"), [&] { return device->walk(storage, QStringLiteral("/DCIM")).size() == 5; });
  test.check(QStringLiteral("search whole phone"), [&] {
    const std::vector<Entry> found = device->search(QStringLiteral("boarding"), 0, 500);
    return !found.empty() && found.front().path == QStringLiteral("/Download/boarding-pass.pdf");
  });
  test.check(QStringLiteral("media info"), [&] {
    return device->mediaInfo(storage, QStringLiteral("/DCIM/Camera/PXL_20231114_221320123.jpg")).taken.has_value();
  });
  const PhoneDevice::Page page = device->listPage(storage, QStringLiteral("/DCIM/Camera"), 1, 2);
  // The total is that of the whole folder, four, while the entries are only the two asked for.
  test.check(QStringLiteral("list page"), page.total == 4 && page.entries.size() == 2);
  const std::vector<Entry> pending = device->importPending(stateFile);
  test.check(QStringLiteral("mark imported"), [&] {
    // The min keeps the end iterator inside the list when fewer than two are pending; the check
    // then fails on the count without reading past the end.
    const std::vector<Entry> firstTwo(pending.begin(), pending.begin() + std::min<std::size_t>(2, pending.size()));
    const std::int64_t marked = device->markImported(firstTwo, stateFile);
    const std::vector<Entry> after = device->importPending(stateFile);
    // Five pending before and three after give 2. The sizes are made signed first, so a list that
    // grew gives a negative difference instead of wrapping round.
    return marked == 2 && std::int64_t(pending.size()) - std::int64_t(after.size()) == 2;
  });

  // 22-26: a download.
  queue = PhoneQueue::create(device, [shared](JobSnapshot snapshot) {
    {
      // The state is stored before the semaphore is released, so a main thread woken by the
      // release already finds the final state in the list. The inner block also drops the lock
      // before that wake-up.
      const std::lock_guard<std::mutex> guard(shared->lock);
      shared->states.push_back(snapshot.state);
    }
    if (snapshot.isFinished())
      shared->finished.release();
  });
  const QString out = dir.filePath(QStringLiteral("out"));
  const std::uint64_t jobId = queue->add(Json{{"type", "download"},
                                              {"storage_id", storage},
                                              {"paths", Json::array({"/DCIM"})},
                                              {"destination", out.toStdString()}});
  test.check(QStringLiteral("job id"), jobId != 0);
  test.check(QStringLiteral("job finishes"), shared->finished.tryAcquire(1, 10000));
  test.check(QStringLiteral("job reached running and completed"), [&] {
    const std::lock_guard<std::mutex> guard(shared->lock);
    // States between the two are not checked, as their number can vary with progress; only that
    // the job ran at some point and that the latest state is completed.
    return std::find(shared->states.begin(), shared->states.end(), JobSnapshot::State::running) !=
               shared->states.end() &&
           !shared->states.empty() && shared->states.back() == JobSnapshot::State::completed;
  });
  // The last part of the requested path is kept under the destination: "/DCIM" lands in
  // "out/DCIM", not straight in "out".
  test.check(QStringLiteral("files downloaded"),
             QFileInfo::exists(QDir(out).filePath(QStringLiteral("DCIM/Camera/PXL_20231115_090000001.mp4"))));
  {
    const std::vector<JobSnapshot> jobs = queue->jobs();
    // This is the only job so far, so the front one is the download. Its report lists files and
    // not folders: the three sample files and "new.jpg" make four.
    const TransferReport report(jobs.empty() ? std::nullopt : jobs.front().report);
    test.check(QStringLiteral("job report"), report.copied().size() == 4);
  }

  // 27-29: an upload under a name the phone allows.
  const QString source = dir.filePath(QStringLiteral("hello: phone?.txt"));
  selfTestWriteFile(source, QByteArrayLiteral("hello phone"));
  queue->add(Json{{"type", "upload"},
                  {"sources", Json::array({source.toStdString()})},
                  {"storage_id", storage},
                  {"destination", "/Download"}});
  test.check(QStringLiteral("upload finishes"), shared->finished.tryAcquire(1, 10000));
  // The colon and the question mark each become an underscore, while the space stays. The size is
  // that of "hello phone": 5 + 1 + 5 = 11 bytes.
  test.check(QStringLiteral("uploaded file on the phone, renamed"),
             [&] { return device->stat(storage, QStringLiteral("/Download/hello_ phone_.txt")).size == 11; });
  {
    const std::optional<JobSnapshot> upload = selfTestLastOfKind(queue->jobs(), QStringLiteral("upload"));
    const std::vector<TransferReport::File> renamed = TransferReport(upload ? upload->report : std::nullopt).renamed();
    // The report has to keep the name from before the change, so that the user can be told which
    // file was renamed.
    test.check(QStringLiteral("rename reported"),
               !renamed.empty() && renamed.front().originalName == QStringLiteral("hello: phone?.txt"));
  }

  // 30-32: a download with a per-file answer that deletes after each file.
  const QString out2 = dir.filePath(QStringLiteral("out2"));
  // Made ahead of the download because writing a file doesn't create its folder.
  if (!QDir().mkpath(QDir(out2).filePath(QStringLiteral("Camera"))))
    throw std::runtime_error(QStringLiteral("The folder “%1” can't be made.").arg(out2).toStdString());
  // Has to be the very path the download would use, "Camera" under the destination, or there is no
  // collision and the skip is not put to the test.
  const QString mine = QDir(out2).filePath(QStringLiteral("Camera/PXL_20231114_221320123.jpg"));
  selfTestWriteFile(mine, QByteArrayLiteral("mine"));
  // The general answer is to keep both, but the answer for this one phone path overrides it. As
  // the job deletes what it has copied from the phone, checks that need the full camera folder
  // belong above it.
  queue->add(Json{{"type", "download"},
                  {"storage_id", storage},
                  {"paths", Json::array({"/DCIM/Camera"})},
                  {"destination", out2.toStdString()},
                  {"options",
                   {{"collision", "keep_both"},
                    {"per_file", {{"/DCIM/Camera/PXL_20231114_221320123.jpg", "skip"}}},
                    {"delete_after", true}}}});
  test.check(QStringLiteral("download finishes"), shared->finished.tryAcquire(1, 10000));
  {
    const std::vector<JobSnapshot> jobs = queue->jobs();
    // The third job, taken from the back of the list; the front is still the first download.
    const TransferReport kept(jobs.empty() ? std::nullopt : jobs.back().report);
    QFile file(mine);
    test.check(QStringLiteral("per-file skip kept mine"),
               file.open(QIODevice::ReadOnly) && QString::fromUtf8(file.readAll()) == QStringLiteral("mine"));
    test.check(QStringLiteral("deleted after each file"), [&] {
      // Four files less the skipped one gives three removed. The report alone is not enough, so
      // the phone is listed as well: only the skipped file, which was never copied, may remain.
      if (kept.removedCount() != 3)
        return false;
      QStringList names;
      for (const Entry &entry : device->list(storage, QStringLiteral("/DCIM/Camera")))
        names << entry.name;
      return names == QStringList{QStringLiteral("PXL_20231114_221320123.jpg")};
    });
  }

  // 33-37: locked, busy and charging-only phones.
  manager->mockCommand(QStringLiteral(R"({"cmd":"lock"})"));
  selfTestExpectPhoneError(
      test, QStringLiteral("locked throws"), QStringLiteral("locked code"), [&] { device->storages(); },
      [](const PhoneError &error) { return error.is(StatusCode::locked); });
  // Ends the locked state before the remaining checks, which use separate mocks with settings of
  // their own.
  manager->mockCommand(QStringLiteral(R"({"cmd":"unlock"})"));
  busyManager = PhoneManager::createMock(QStringLiteral(R"({"busy_process":"ptpcamerad","charging_only":true})"));
  const std::vector<DeviceSummary> busyPhones = busyManager->devices();
  test.check(QStringLiteral("busy state with owner"), [&] {
    // The phone is looked up by id because the list holds more than one entry here: "mock-1" must
    // be busy while some other entry is charging only.
    const auto it = std::find_if(busyPhones.begin(), busyPhones.end(),
                                 [](const DeviceSummary &phone) { return phone.id == QStringLiteral("mock-1"); });
    return it != busyPhones.end() && it->state == DeviceSummary::State::busy && it->owner &&
           it->owner->process == QStringLiteral("ptpcamerad");
  });
  test.check(QStringLiteral("charging-only state"),
             std::any_of(busyPhones.begin(), busyPhones.end(),
                         [](const DeviceSummary &phone) { return phone.state == DeviceSummary::State::chargingOnly; }));
  selfTestExpectPhoneError(
      test, QStringLiteral("busy open throws"), QStringLiteral("busy error has owner and fix"),
      [&] { busyManager->open(QStringLiteral("mock-1")); },
      [](const PhoneError &error) {
        // The owner is tested before it is read, as an error may carry none. This one must offer a
        // fix in words but no command, and the process is matched in lower case and by part of its
        // name, so "ptpcamerad" passes.
        return error.is(StatusCode::busy) && error.owner && !error.owner->command &&
               error.owner->process.toLower().contains(QStringLiteral("ptpcamera")) && !error.owner->fix.isEmpty();
      });
  photoManager = PhoneManager::createMock(QStringLiteral(R"({"busy_process":"ptpcamerad","busy_apps":["Preview"]})"));
  selfTestExpectPhoneError(
      test, QStringLiteral("busy open throws"), QStringLiteral("photo import names Preview"),
      [&] { photoManager->open(QStringLiteral("mock-1")); },
      [](const PhoneError &error) {
        // With an app listed, the owner is shown under the app's name and not the process's. The
        // message is compared word for word, so a change of its wording has to be made here too.
        return error.owner && error.owner->apps == QStringList{QStringLiteral("Preview")} &&
               error.owner->displayName == QStringLiteral("Preview") &&
               error.message == QStringLiteral("Preview is using the phone through the desktop's photo import. Quit "
                                               "Preview, then unplug the phone and plug it in again.");
      });
}

} // namespace vantorell
