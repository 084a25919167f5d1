#include "model/backup/BackupSheetModel.h"
#include "model/jobs/JobWatch.h"
#include "model/text/ShownText.h"

#include "bridge/Bridge.h"
#include "bridge/PhoneDevice.h"
#include "model/UnicodeText.h"
#include "model/backup/BackupCenter.h"
#include "model/backup/BackupStore.h"
#include "model/backup/ManifestRuns.h"
#include "model/backuprules/SaturatingNumber.h"
#include "model/jobs/TransferCenterInterface.h"
#include "model/jobs/TransferJob.h"
#include "model/phone/ConnectedPhone.h"
#include "model/phone/PhoneCenter.h"
#include "model/phone/PhoneKey.h"
#include "platform/FileSystemFacts.h"
#include "platform/FreeSpace.h"
#include "platform/MountWatcher.h"
#include "platform/VolumePaths.h"
#include "platform/WorkerAnswer.h"
#include "task/Clock.h"
#include "task/Observable.h"
#include "task/PhoneIO.h"
#include "task/Task.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <thread>

namespace vantorell {

struct BackupSheetModel::Inspection {
  BackupRules::FolderFacts facts;
  std::optional<BackupManifest> manifest;
  std::optional<qint64> free;
  QString volume;
};

namespace {

// Whether the phone's key names it alone: a serial of its own, told now.
bool keyNamesOnePhone(const ConnectedPhone &phone) {
  return serialKnown(phone) && Bridge::keyTellsPhonesApart(phoneKey(phone));
}

// How many other phones' folders a shared record keeps.
constexpr qsizetype kOtherFoldersKept = 8;

std::atomic<std::chrono::milliseconds::rep> sheetInspectionWait{300};

// "Checking “Backups”… Its drive hasn't answered yet."
QString checkingText(const QString &folder) {
  return QStringLiteral("Checking \u201C") + QFileInfo(folder).fileName() +
         QStringLiteral("\u201D\u2026 Its drive hasn't answered yet.");
}

const QString &sheetConnectText() {
  static const QString text = QStringLiteral("Connect the phone to back it up.");
  return text;
}

std::optional<QDateTime> sheetLastCompleted(const std::optional<BackupManifest> &manifest) {
  return manifest ? ManifestRuns::lastCompleted(*manifest) : std::nullopt;
}

// The drive of `folder` is there: the removable volume it lies on is a
// mount point or a plain folder, and (when the record is of this folder) the
// volume the record was made on is among the mounted ones and the folder
// still lies on the file system the record was made on.
bool sheetDrivePresent(const QString &folder, const std::optional<BackupRecord> &record) {
  VolumePaths &volumes = VolumePaths::shared();
  if (!volumes.isVolumeMounted(folder))
    return false;
  if (!record || QDir::cleanPath(record->folder) != QDir::cleanPath(folder))
    return true;
  if (record->volumeUUID && !volumes.mountedUUIDs().contains(*record->volumeUUID))
    return false;
  const std::optional<VolumePaths::FileSystem> fileSystem = volumes.fileSystemOf(folder);
  return !BackupRules::movedToAnotherFileSystem(*record, fileSystem ? std::optional<QString>(fileSystem->mountPoint)
                                                                    : std::nullopt);
}

// What the backup folder is now: its facts, manifest, free space and
// volume name. Asks the folder's drive, so it runs on a worker thread.
BackupSheetModel::Inspection inspectFolder(const QString &folder) {
  BackupSheetModel::Inspection found;
  BackupRules::FolderFacts &facts = found.facts;
  const QFileInfo info(folder);
  facts.exists = info.isDir();
  QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
  names.removeAll(QStringLiteral(".DS_Store"));
  facts.isEmpty = names.isEmpty();

  VolumePaths &volumes = VolumePaths::shared();
  facts.mounted = volumes.mountedUUIDs();
  if (const std::optional<VolumePaths::FileSystem> fileSystem = volumes.fileSystemOf(folder))
    facts.mountPoint = fileSystem->mountPoint;
  facts.identity = BackupStore::folderIdentity(folder);
  bool drivePresent = true;
  if (const std::optional<VolumePaths::Volume> volume = volumes.volumeOf(folder)) {
    facts.volumeName = volume->name;
    facts.volumeMounted = volumes.isVolumeMounted(folder);
    drivePresent = facts.volumeMounted;
  }

  const QString ancestor = FreeSpace::nearestExistingAncestor(folder);
  const std::optional<QString> drive = volumes.driveName(ancestor);
  if (const int error = FileSystemFacts::shared().writeError(ancestor)) {
    facts.writable = false;
    facts.writeProblem = BackupSheetModel::writeProblemText(ancestor, drive, error);
  }

  // Another user's backup on a shared drive is theirs: this user may not
  // continue it, and its runs are not this user's backups.
  if (const std::optional<QString> user = BackupManifest::otherUser(folder)) {
    facts.writable = false;
    facts.writeProblem = BackupManifest::otherUserText(*user);
  } else {
    found.manifest = BackupManifest::read(folder);
    facts.manifest = BackupManifest::head(folder);
    facts.lastBackup = sheetLastCompleted(found.manifest);
  }

  found.free = drivePresent ? FreeSpace::shared().freeSpace(folder) : std::nullopt;
  found.volume = drive.value_or(BackupSheetModel::kThisComputer);
  return found;
}

// Lists the root of every storage of `phone` into checklist rows and root
// files, and hands them to the model when it still shows that phone.
Task<void> sheetListTopFolders(QPointer<BackupSheetModel> model, std::shared_ptr<ConnectedPhone> phone,
                               CancelToken token,
                               std::function<void(std::vector<BackupFolder>, QHash<std::uint32_t, QStringList>)> done) {
  std::vector<BackupFolder> rows;
  QHash<std::uint32_t, QStringList> rootFiles;
  const std::vector<Storage> storages = phone->storages;
  const std::shared_ptr<PhoneDevice> device = phone->device;
  for (const Storage &storage : storages) {
    const std::uint32_t id = storage.id;
    std::vector<Entry> entries;
    try {
      auto call = [device, id] { return device->list(id, QStringLiteral("/")); };
      entries = co_await PhoneIO::run(call);
    } catch (...) {
      entries.clear(); // an unreadable storage offers nothing
    }
    if (token.isCancelled() || !model)
      co_return;
    QStringList files;
    for (const Entry &entry : entries) {
      if (!entry.isFolder) {
        files << entry.path;
        continue;
      }
      if (BackupRules::leftOut(entry.name))
        continue;
      const QString lower = entry.name.toLower();
      BackupFolder row;
      row.storageId = id;
      row.top =
          lower == QLatin1String("android") ? QLatin1Char('/') + entry.name + QStringLiteral("/media") : entry.path;
      rows.push_back(row);
    }
    rootFiles.insert(id, files);
    if (!files.isEmpty()) {
      BackupFolder row;
      row.storageId = id;
      row.top = QStringLiteral("/");
      rows.push_back(row);
    }
  }
  if (!token.isCancelled() && model && model->phone() == phone)
    done(std::move(rows), std::move(rootFiles));
}

} // namespace

BackupSheetModel::BackupSheetModel(QObject *parent) : BackupSheetModel(Environment{}, parent) {}

BackupSheetModel::BackupSheetModel(Environment environment, QObject *parent)
    : QObject(parent), m_environment(std::move(environment)), m_folder(defaultParent()) {
  followMounts();
  followJobs();
}

BackupSheetModel::~BackupSheetModel() {
  disconnect(m_mountConnection);
  m_listing.cancel();
  // A sheet torn down without being hidden first leaves no count walking the
  // phone.
  stopScanJob();
}

void BackupSheetModel::followMounts() {
  if (!m_mountConnection)
    m_mountConnection =
        connect(&MountWatcher::shared(), &MountWatcher::changed, this, &BackupSheetModel::volumesChanged);
}

void BackupSheetModel::followJobs() {
  auto *watch = new JobWatch(transfers(), this);
  connect(watch, &JobWatch::jobsChanged, this, &BackupSheetModel::backupJobsChanged);
  connect(watch, &JobWatch::jobChanged, this, [this](const std::shared_ptr<TransferJob> &job, JobWatch::Change change) {
    if (job->direction() != TransferJob::Direction::backup)
      return;
    if (change == JobWatch::Change::snapshot)
      backupChanged(job);
    if (change == JobWatch::Change::snapshot || change == JobWatch::Change::waiting)
      Q_EMIT backupJobsChanged();
  });
}

TransferCenterInterface &BackupSheetModel::jobSource(const std::optional<Environment> &environment) {
  if (environment && environment->transfers)
    return *environment->transfers;
  return TransferCenterInterface::shared();
}

TransferCenterInterface &BackupSheetModel::transfers() const { return jobSource(m_environment); }

bool BackupSheetModel::phoneReady() const {
  if (m_environment.phoneReady)
    return m_environment.phoneReady();
  return PhoneCenter::shared().state().is(PhoneState::Kind::ready);
}

QString BackupSheetModel::defaultParent() const {
  return m_environment.defaultParent.isEmpty() ? BackupRules::defaultParent() : m_environment.defaultParent;
}

QString BackupSheetModel::phoneKey() const { return m_phone ? vantorell::phoneKey(*m_phone) : QString(); }

QString BackupSheetModel::storeKey() const { return m_phone ? vantorell::storeKey(*m_phone) : QString(); }

// ---- setters ----

void BackupSheetModel::setPhone(const std::shared_ptr<ConnectedPhone> &phone) {
  setAlways(this, m_phone, phone, &BackupSheetModel::phoneChanged);
}

void BackupSheetModel::setFolder(const QString &folder) {
  setIfChanged(this, m_folder, folder, &BackupSheetModel::folderChanged);
}

void BackupSheetModel::setRecord(const std::optional<BackupRecord> &record) {
  setIfChanged(this, m_record, record, &BackupSheetModel::recordChanged);
}

void BackupSheetModel::setUnticked(const QSet<QString> &unticked) {
  setIfChanged(this, m_unticked, unticked, &BackupSheetModel::untickedChanged);
}

void BackupSheetModel::setScan(const Scan &scan) { setIfChanged(this, m_scan, scan, &BackupSheetModel::scanChanged); }

void BackupSheetModel::setShowFolders(bool show) {
  setIfChanged(this, m_showFolders, show, &BackupSheetModel::showFoldersChanged);
}

void BackupSheetModel::setShowHistory(bool show) {
  setIfChanged(this, m_showHistory, show, &BackupSheetModel::showHistoryChanged);
}

void BackupSheetModel::setShowCleanup(bool show) {
  setIfChanged(this, m_showCleanup, show, &BackupSheetModel::showCleanupChanged);
}

void BackupSheetModel::setFailuresRun(const std::optional<BackupManifest::Run> &run) {
  setIfChanged(this, m_failuresRun, run, &BackupSheetModel::failuresRunChanged);
}

void BackupSheetModel::setListing(std::vector<BackupFolder> listed, QHash<std::uint32_t, QStringList> rootFiles) {
  setIfChanged(this, m_listed, listed, &BackupSheetModel::listedChanged);
  setIfChanged(this, m_rootFiles, rootFiles, &BackupSheetModel::rootFilesChanged);
}

void BackupSheetModel::stopScanJob() {
  if (m_scanJob && m_scanJob->running())
    transfers().cancel(*m_scanJob);
  m_scanJob.reset();
}

// ---- phone, record and destination ----

void BackupSheetModel::load(const std::shared_ptr<ConnectedPhone> &phone) {
  assertMainThread();
  // A model shown again after close() follows the mounts again, and counts
  // again when close() stopped its count.
  const bool reopened = m_closed;
  m_closed = false;
  followMounts();
  if (phone == m_phone && !m_listed.empty()) {
    if (reopened && phone && m_scan.is(Scan::Kind::idle))
      rescan();
    return;
  }
  stopScanJob();
  m_listing.cancel();
  setPhone(phone);
  setScan(Scan::idle());
  if (!phone)
    return;

  const QString key = vantorell::phoneKey(*phone);
  // A phone that doesn't tell its serial right now is known by fallbacks: its
  // record may be filed under its USB serial, and its backup may name its
  // serial while its key can't.
  const bool known = vantorell::serialKnown(*phone);
  std::optional<BackupRecord> record = BackupStore::refresh(vantorell::storeKey(*phone));
  if (!record && !known && phone->usbSerial)
    record = BackupStore::refresh(*phone->usbSerial);
  if (record && !BackupRules::mayBeThisPhone(record->key, key, known))
    record.reset();
  setRecord(record);
  // The record's folders of earlier versions, kept by number, wait for the
  // folder's manifest to tell which storage had that number.
  const BackupRules::UntickedNow unticked =
      BackupRules::untickedNow(record ? record->unticked : QStringList(), phone->storages, std::nullopt);
  m_untickedAside = unticked.aside;
  m_untickedByNumber = unticked.byNumber;
  setUnticked(unticked.keys);

  QString folder;
  m_untried.clear();
  if (record) {
    folder = QDir::cleanPath(record->folder);
    // Another phone of this serial may have backed up last: where the count
    // refuses its folder, this phone's own is among the others.
    if (!keyNamesOnePhone(*phone))
      for (const QString &other : record->otherFolders)
        if (QDir::cleanPath(other) != folder)
          m_untried << QDir::cleanPath(other);
  } else {
    const QString name = phone->name();
    const QString serial = phone->details.serial.isEmpty() ? phone->id : phone->details.serial;
    const QString parent = defaultParent();
    // The folder named after the phone, and whose backup it already holds.
    const QString named = BackupRules::defaultFolder(parent, name, serial, key, std::nullopt);
    // The backups in the folders are read on a worker thread. Should their
    // drive not answer, the folder named after the phone is taken, and its
    // facts, once read, tell whether it holds another phone's backup.
    const auto choose = [parent, name, serial, key, known, named] {
      const std::optional<BackupManifest::Head> head = BackupManifest::head(named);
      const auto ours = [&](const std::optional<BackupManifest::Head> &h) {
        return h && BackupRules::mayBeThisPhone(h->key, key, known);
      };
      QString chosen = BackupRules::defaultFolder(
          parent, name, serial, key, head ? std::optional<QString>(ours(head) ? key : head->key) : std::nullopt);
      // This phone's backup that an earlier version began in a folder named
      // with its name's hidden characters goes on there.
      if (!ours(BackupManifest::head(chosen)))
        for (const QString &earlier : BackupRules::earlierDefaultFolders(parent, name, serial))
          if (ours(BackupManifest::head(earlier)))
            return earlier;
      return chosen;
    };
    folder = answerWithin<QString>(choose, std::chrono::milliseconds(sheetInspectionWait.load()), nullptr, {})
                 .value_or(named);
  }
  setFolder(folder);
  inspect();

  m_listing = CancelToken();
  QPointer<BackupSheetModel> self(this);
  auto done = [self](std::vector<BackupFolder> rows, QHash<std::uint32_t, QStringList> rootFiles) {
    if (self)
      self->setListing(std::move(rows), std::move(rootFiles));
  };
  startDetached(sheetListTopFolders(self, phone, m_listing, done), "list the phone's top folders");
  rescan();
}

QString BackupSheetModel::writeProblemText(const QString &folder, const std::optional<QString> &drive, int error) {
  const QString name = QFileInfo(folder).fileName().isEmpty() ? folder : QFileInfo(folder).fileName();
  switch (error) {
  case EROFS:
    return (drive ? QStringLiteral("\u201C") + *drive + QStringLiteral("\u201D is")
                  : QStringLiteral("This computer's disk is")) +
           QStringLiteral(" read-only now, so the backup can't be saved on it. If it went read-only after an error, "
                          "check the drive, or choose another folder.");
  case EACCES:
  case EPERM: return QStringLiteral("You don't have permission to save in \u201C") + name + QStringLiteral("\u201D.");
  default:
    return QStringLiteral("\u201C") + name + QStringLiteral("\u201D can't be written: ") +
           QString::fromLocal8Bit(std::strerror(error)) + QStringLiteral(". Check ") +
           (drive ? QStringLiteral("\u201C") + *drive + QStringLiteral("\u201D") : QStringLiteral("the disk")) +
           QStringLiteral(", or choose another folder.");
  }
}

void BackupSheetModel::setInspectionWait(std::chrono::milliseconds wait) { sheetInspectionWait = wait.count(); }

void BackupSheetModel::inspect() {
  assertMainThread();
  // The answer, handed over by whichever side comes second: the window
  // takes it when it came in time, else the worker sends it along later.
  struct Answer {
    std::mutex mutex;
    std::condition_variable ready;
    std::optional<Inspection> found;
    bool late = false;
  };
  const auto answer = std::make_shared<Answer>();
  const quint64 number = ++m_inspection;
  const QString folder = m_folder;
  QPointer<BackupSheetModel> self(this);
  std::thread([answer, folder, self, number] {
    Inspection found = inspectFolder(folder);
    std::unique_lock lock(answer->mutex);
    if (!answer->late) {
      answer->found = std::move(found);
      answer->ready.notify_one();
      return;
    }
    lock.unlock();
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [self, number, found = std::move(found)] {
          if (self && self->m_inspection == number)
            self->applyInspection(found, true);
        },
        Qt::QueuedConnection);
  }).detach();

  std::unique_lock lock(answer->mutex);
  if (answer->ready.wait_for(lock, std::chrono::milliseconds(sheetInspectionWait.load()),
                             [&] { return answer->found.has_value(); })) {
    const Inspection found = std::move(*answer->found);
    lock.unlock();
    applyInspection(found, false);
    return;
  }
  answer->late = true;
  lock.unlock();
  setChecking(true);
}

void BackupSheetModel::applyInspection(const Inspection &found, bool late) {
  assertMainThread();
  const BackupRules::Destination before = destination();
  untickByManifest(found.manifest);
  setAlways(this, m_manifest, found.manifest, &BackupSheetModel::manifestChanged);
  setAlways(this, m_facts, found.facts, &BackupSheetModel::factsChanged);
  setIfChanged(this, m_free, found.free, &BackupSheetModel::freeChanged);
  setIfChanged(this, m_volume, found.volume, &BackupSheetModel::volumeChanged);
  setChecking(false);
  // A count that waited for the drive's answer starts now.
  if (late && !m_closed && (destination() != before || !m_scan.is(Scan::Kind::done)))
    rescan();
}

void BackupSheetModel::untickByManifest(const std::optional<BackupManifest> &manifest) {
  if (m_untickedByNumber.isEmpty() || !m_phone || !m_record || !manifest)
    return;
  // Only the manifest of the record's backup numbers the storages as the
  // record did: each run into it and the record took the numbers of then.
  if (QDir::cleanPath(m_record->folder) != QDir::cleanPath(m_folder) || !sameText(manifest->device.key, m_record->key))
    return;
  QSet<QString> unticked = m_unticked;
  QSet<QString> moved;
  for (const QString &kept : std::as_const(m_untickedByNumber)) {
    const BackupRules::UntickedNow byNumber = BackupRules::untickedNow({kept}, m_phone->storages, std::nullopt);
    // A folder ticked again meanwhile stays ticked.
    if (byNumber.keys.isEmpty() || !unticked.remove(*byNumber.keys.cbegin()))
      continue;
    const BackupRules::UntickedNow now = BackupRules::untickedNow({kept}, m_phone->storages, manifest->storages);
    moved.unite(now.keys);
    m_untickedAside += now.aside;
  }
  m_untickedByNumber.clear();
  setUnticked(unticked.unite(moved));
}

void BackupSheetModel::setChecking(bool checking) {
  if (m_checking == checking)
    return;
  m_checking = checking;
  Q_EMIT checkingChanged();
  Q_EMIT factsChanged();
}

BackupRules::Destination BackupSheetModel::destination() const {
  // A backup that may be another phone's continues on no date of its runs.
  BackupRules::FolderFacts facts = m_facts;
  if (!runsHeld())
    facts.lastBackup.reset();
  return BackupRules::destination(m_folder, m_record, phoneKey(), facts, !m_phone || serialKnown(*m_phone));
}

void BackupSheetModel::close() {
  assertMainThread();
  m_closed = true;
  stopScanJob();
  // A count stopped here no longer counts.
  if (m_scan.is(Scan::Kind::counting))
    setScan(Scan::idle());
  m_listing.cancel();
  disconnect(m_mountConnection);
  m_mountConnection = {};
}

void BackupSheetModel::volumesChanged() {
  const BackupRules::Destination before = destination();
  inspect();
  if (destination() != before)
    rescan();
}

bool BackupSheetModel::driveStillThere() {
  // Asked on a worker thread: telling whether the folder still lies on the
  // file system the record was made on asks its drive.
  const QString folder = m_folder;
  const std::optional<BackupRecord> record = m_record;
  const std::optional<bool> present =
      answerWithin<bool>([folder, record] { return sheetDrivePresent(folder, record); },
                         std::chrono::milliseconds(sheetInspectionWait.load()), nullptr, {});
  if (present.value_or(false))
    return true;
  // The mount went unnoticed, or the drive hasn't answered: the facts catch
  // up, or the sheet says it is checking.
  inspect();
  return false;
}

// ---- checklist and count run ----

std::vector<BackupFolder> BackupSheetModel::folders() const {
  static const std::vector<BackupScan::Row> noRows;
  return BackupRules::folders(m_scan.is(Scan::Kind::done) ? m_scan.report().folders : noRows, m_listed);
}

QString BackupSheetModel::title(const BackupFolder &row) const {
  const QString base =
      row.top == QLatin1String("/") ? QStringLiteral("Files at the top") : ShownText::path(row.top.mid(1));
  if (m_phone && m_phone->storages.size() > 1) {
    for (const Storage &storage : m_phone->storages)
      if (storage.id == row.storageId)
        return ShownText::name(storage.name()) + QStringLiteral(" › ") + base;
  }
  return base;
}

void BackupSheetModel::toggle(const BackupFolder &row) {
  QSet<QString> unticked = m_unticked;
  const QString key = row.id();
  if (!unticked.remove(key))
    unticked.insert(key);
  setUnticked(unticked);
}

void BackupSheetModel::toggle(BackupGroup group) {
  std::vector<BackupFolder> members;
  for (const BackupFolder &row : folders()) {
    const BackupGroup rowGroup =
        row.top == QLatin1String("/") ? BackupGroup(BackupGroup::other) : BackupGroup::of(row.top);
    if (rowGroup == group)
      members.push_back(row);
  }
  if (members.empty())
    return;
  QSet<QString> unticked = m_unticked;
  const bool untick = BackupRules::state(members, unticked) == CheckState::on;
  for (const BackupFolder &row : members) {
    if (untick)
      unticked.insert(row.id());
    else
      unticked.remove(row.id());
  }
  setUnticked(unticked);
}

void BackupSheetModel::setAll(bool ticked) {
  QSet<QString> unticked;
  if (!ticked)
    for (const BackupFolder &row : folders())
      unticked.insert(row.id());
  setUnticked(unticked);
}

void BackupSheetModel::rescan() {
  assertMainThread();
  stopScanJob();
  // The count waits for the drive's answer.
  if (m_checking) {
    setScan(Scan::idle());
    return;
  }
  const BackupRules::Destination target = destination();
  const bool blocked = BackupRules::blocks(target) && target.kind() != BackupRules::Destination::Case::folderGone;
  if (!m_phone || !phoneReady() || running() || target.kind() == BackupRules::Destination::Case::driveMissing ||
      blocked || !driveStillThere()) {
    setScan(Scan::idle());
    return;
  }
  setScan(Scan::counting(0));

  const BackupRequest request =
      BackupRules::request(m_folder, m_phone->name(), BackupRules::excludeRules(m_unticked, m_rootFiles), true);
  const std::shared_ptr<TransferJob> job = transfers().add(request, TransferJob::Direction::backupScan, QString(),
                                                           std::nullopt, QStringLiteral("file"), true);
  if (!job) {
    setScan(Scan::failed(sheetConnectText()));
    return;
  }
  m_scanJob = job;
  QPointer<BackupSheetModel> self(this);
  std::weak_ptr<TransferJob> weakJob = job;
  // The count checks the folder's files against the phone's as a backup
  // does: one that ends holds the folder's backup as this phone's.
  std::weak_ptr<ConnectedPhone> countedPhone = m_phone;
  const QString countedFolder = m_folder;
  job->setOnProgress([self, weakJob, countedPhone, countedFolder](const JobSnapshot &snapshot) {
    const std::shared_ptr<TransferJob> counted = weakJob.lock();
    if (!self || !counted || self->m_scanJob != counted)
      return;
    switch (snapshot.state) {
    case JobSnapshot::State::queued:
    case JobSnapshot::State::running:
    case JobSnapshot::State::paused: self->setScan(Scan::counting(snapshot.progress.filesTotal)); break;
    case JobSnapshot::State::completed:
      BackupCenter::shared().heldAsThisPhones(countedPhone.lock(), countedFolder);
      self->setScan(Scan::done(BackupScan(snapshot.report)));
      break;
    case JobSnapshot::State::failed:
      // A folder refused as another phone's backup while this phone's key
      // is shared: the record's next folder may be this phone's own.
      if (snapshot.error && snapshot.error->status() == StatusCode::invalidArgument && !self->m_untried.isEmpty() &&
          self->m_folder == countedFolder) {
        const QString next = self->m_untried.takeFirst();
        self->setFolder(next);
        self->inspect();
        self->rescan();
        break;
      }
      self->setScan(
          Scan::failed(snapshot.error ? snapshot.error->message : QStringLiteral("The phone didn't answer.")));
      break;
    case JobSnapshot::State::cancelled: break;
    }
  });
}

std::shared_ptr<TransferJob> BackupSheetModel::running() const {
  if (!m_phone)
    return nullptr;
  const QString key = phoneKey();
  for (const std::shared_ptr<TransferJob> &job : transfers().jobs()) {
    if (job->direction() != TransferJob::Direction::backup || job->phoneKey() != key)
      continue;
    if (job->waiting())
      return nullptr;
    if (job->running())
      return job;
  }
  return nullptr;
}

void BackupSheetModel::backupChanged(const std::shared_ptr<TransferJob> &job) {
  assertMainThread();
  if (!job || m_closed || !m_phone || job->direction() != TransferJob::Direction::backup ||
      job->phoneKey() != phoneKey() || job->running() || job->waiting() || !job->snapshot().isFinished())
    return;
  if (m_followedEnd.lock() == job)
    return;
  m_followedEnd = job;
  inspect();
  rescan();
}

// ---- start, footer and history ----

bool BackupSheetModel::fresh() const {
  if (m_manifest && !m_manifest->runs.empty())
    return false;
  // A first backup stopped by an error, a quit or a kill may leave whole
  // files without a run on record: once the count has found any of them,
  // the sheet offers what is not yet in the backup.
  if (m_scan.kind() != Scan::Kind::done)
    return true;
  const BackupRules::Totals totals = BackupRules::totals(folders(), m_unticked);
  return totals.toCopyFiles >= totals.files;
}

std::int64_t BackupSheetModel::needed() const {
  const BackupRules::Totals totals = BackupRules::totals(folders(), m_unticked);
  return fresh() ? totals.bytes : totals.toCopyBytes;
}

std::optional<QString> BackupSheetModel::start() {
  assertMainThread();
  if (!m_phone)
    return sheetConnectText();
  inspect();
  if (m_checking)
    return footer().error;
  const BackupRules::Destination target = destination();
  if (const std::optional<QString> text = BackupRules::blocks(target);
      text && target.kind() != BackupRules::Destination::Case::folderGone)
    return text;
  if (m_free && *m_free < saturatingSum(needed(), kSpaceAllowance))
    return footer().error.value_or(QStringLiteral("Not enough room"));
  // The drive is asked once more right before anything is made on it.
  if (!driveStillThere())
    return BackupRules::blocks(destination()).value_or(sheetConnectText());

  // The folder is made, and its drive's facts read, on a worker thread: a
  // drive that stops answering now starts nothing and leaves the window free.
  struct Made {
    std::error_code error;
    QString problem; // why the folder couldn't be made, in words
    std::optional<QString> volumeUUID;
    std::optional<QString> volumeName;
    std::optional<VolumePaths::FileSystem> fileSystem;
    std::optional<QString> identity;
  };
  const QString folder = m_folder;
  const std::optional<Made> answer = answerWithin<Made>(
      [folder] {
        Made made;
        VolumePaths &volumes = VolumePaths::shared();
        std::filesystem::create_directories(QFile::encodeName(folder).toStdString(), made.error);
        if (made.error) {
          const QString ancestor = FreeSpace::nearestExistingAncestor(folder);
          made.problem = BackupSheetModel::writeProblemText(ancestor, volumes.driveName(ancestor), made.error.value());
          return made;
        }
        made.volumeUUID = volumes.uuidOf(folder);
        made.volumeName = volumes.driveName(folder);
        // The folder exists now: the file system that holds it is the backup's.
        made.fileSystem = volumes.fileSystemOf(folder);
        // ... and so is the folder itself, from now on.
        made.identity = BackupStore::folderIdentity(folder);
        return made;
      },
      std::chrono::milliseconds(sheetInspectionWait.load()), nullptr, {});
  if (!answer)
    return checkingText(m_folder);
  if (answer->error) {
    // The facts catch up with a drive that went read-only since they were read.
    inspect();
    return answer->problem;
  }

  BackupRecord record;
  if (m_record) {
    record = *m_record;
  } else {
    record.serial = storeKey();
    record.key = phoneKey();
    record.name = m_phone->name();
    record.folder = m_folder;
  }
  if (record.folder != m_folder) {
    // Phones of one placeholder serial share this record: the folder another
    // of them backed up into stays remembered for it.
    if (m_record && !keyNamesOnePhone(*m_phone) && !record.folder.isEmpty()) {
      record.otherFolders.removeAll(record.folder);
      record.otherFolders.prepend(record.folder);
    }
    record.folder = m_folder;
    record.lastRun.reset();
    record.lastCompleted.reset();
  }
  record.otherFolders.removeAll(m_folder);
  while (record.otherFolders.size() > kOtherFoldersKept)
    record.otherFolders.removeLast();
  // A fallback key never replaces the key the record was made with.
  if (!m_record || serialKnown(*m_phone))
    record.key = phoneKey();
  record.name = m_phone->name();
  record.volumeUUID = answer->volumeUUID;
  record.volumeName = answer->volumeName;
  const std::optional<VolumePaths::FileSystem> &fileSystem = answer->fileSystem;
  record.fileSystem = fileSystem ? std::optional<QString>(fileSystem->device) : std::nullopt;
  record.mountPoint = fileSystem ? std::optional<QString>(fileSystem->mountPoint) : std::nullopt;
  record.folderIdentity = answer->identity;
  // Each unticked folder is kept with what its storage is; those of
  // storages not on the phone now stay as they were kept.
  QStringList unticked = BackupRules::storedUnticked(m_unticked, m_phone->storages) + m_untickedAside;
  unticked.removeDuplicates();
  unticked.sort();
  record.unticked = unticked;
  m_untickedByNumber.clear();
  BackupStore::save(record);
  setRecord(record);

  stopScanJob();
  transfers().backUp(m_phone, QUrl::fromLocalFile(m_folder), BackupRules::excludeRules(m_unticked, m_rootFiles),
                     lastBackup());
  return std::nullopt;
}

BackupRules::Footer BackupSheetModel::footer() const {
  if (m_checking) {
    BackupRules::Footer checking;
    checking.primary = QStringLiteral("Back Up Now");
    checking.error = checkingText(m_folder);
    checking.help = checking.error;
    checking.enabled = false;
    return checking;
  }
  using FooterScan = BackupRules::FooterFacts::Scan;
  BackupRules::FooterFacts facts;
  switch (m_scan.kind()) {
  case Scan::Kind::counting: facts.scan = FooterScan::counting; break;
  case Scan::Kind::done: facts.scan = FooterScan::done; break;
  case Scan::Kind::failed: facts.scan = FooterScan::failed; break;
  case Scan::Kind::idle: facts.scan = FooterScan::idle; break;
  }
  facts.checked = m_scan.checked();
  facts.scanError = m_scan.text();
  if (m_scan.is(Scan::Kind::done))
    for (const BackupScan::StorageFolder &storage : m_scan.report().storages)
      if (!storage.otherCardFolder.isEmpty())
        facts.otherCards.emplace_back(storage.folder, storage.otherCardFolder);
  facts.destination = destination();
  facts.fresh = fresh();
  const std::vector<BackupFolder> rows = folders();
  facts.nothingTicked = !rows.empty() && std::all_of(rows.begin(), rows.end(), [this](const BackupFolder &row) {
    return m_unticked.contains(row.id());
  });
  facts.someUnticked =
      std::any_of(rows.begin(), rows.end(), [this](const BackupFolder &row) { return m_unticked.contains(row.id()); });
  facts.totals = BackupRules::totals(rows, m_unticked);
  facts.free = m_free;
  facts.volume = m_volume;
  facts.lastBackup = lastBackup();
  return BackupRules::footer(facts, Clock::shared().wallNow());
}

QString BackupSheetModel::subtitle() const {
  if (running())
    return QStringLiteral("Backing up now");
  const QDateTime now = Clock::shared().wallNow();
  // Another phone of this serial's runs are not this phone's last backup.
  if (!runsHeld())
    return QStringLiteral("To this computer, over USB");
  if (m_record && QDir::cleanPath(m_record->folder) == QDir::cleanPath(m_folder))
    if (const std::optional<QString> line = BackupRules::lastLine(m_record, now))
      return *line;
  if (m_manifest && !m_manifest->runs.empty()) {
    const BackupManifest::Run &last = m_manifest->runs.back();
    BackupRecord temporary;
    temporary.lastRun = ManifestRuns::lastRun(last);
    return BackupRules::lastLine(temporary, now).value_or(QString());
  }
  return QStringLiteral("To this computer, over USB");
}

std::optional<QDateTime> BackupSheetModel::lastBackup() const {
  return runsHeld() ? sheetLastCompleted(m_manifest) : std::nullopt;
}

bool BackupSheetModel::runsHeld() const { return !m_phone || BackupCenter::runsAreThisPhones(*m_phone, m_folder); }

std::optional<QString> BackupSheetModel::caption(const QDateTime &now) const {
  const BackupRules::Destination target = destination();
  // "Continues the backup" and "The earlier one stays in" speak of runs that
  // may be another phone's of this serial: said once they are held as this
  // phone's.
  if (target.kind() == BackupRules::Destination::Case::continues && !runsHeld())
    return std::nullopt;
  const bool recordHeld = m_record && (!m_phone || BackupCenter::runsAreThisPhones(*m_phone, m_record->folder));
  return BackupRules::caption(target, recordHeld ? m_record : std::nullopt, m_folder, now);
}

QString BackupSheetModel::folderLabel(std::uint32_t storageId, const QString &path) const {
  QStringList parts{QStringLiteral("Phone")};
  if (m_phone)
    for (const Storage &storage : m_phone->storages)
      if (storage.id == storageId) {
        parts[0] = ShownText::storageName(storage);
        break;
      }
  for (const QString &name : path.split(QLatin1Char('/'), Qt::SkipEmptyParts))
    parts += ShownText::name(name);
  return parts.join(QStringLiteral(" › "));
}

void BackupSheetModel::forget() {
  assertMainThread();
  if (!m_phone)
    return;
  BackupStore::forget(storeKey());
  setRecord(std::nullopt);
  setFolder(defaultParent());
  inspect();
  // The sheet now describes the parent folder, which the next start would
  // back up into: its sizes, footer and button come from a count of it, as
  // for any folder the user picks. Without the count the rows kept no sizes
  // and the button could not tell what it would do.
  rescan();
}

} // namespace vantorell
