#include "model/transfer/TransferCenter.h"
#include "model/phone/ImportRecord.h"

#include "bridge/PhoneQueue.h"
#include "bridge/TransferReport.h"
#include "model/AppPaths.h"
#include "model/backuprules/BackupRules.h"
#include "model/jobs/TransferJobTexts.h"
#include "model/notices/RevealNotice.h"
#include "model/notices/TaskbarProgress.h"
#include "model/notices/ToastState.h"
#include "model/notices/ToastsInterface.h"
#include "model/phone/ConnectedPhone.h"
#include "model/phone/PhoneCenter.h"
#include "model/phone/PhoneKey.h"
#include "model/text/CopyProgressText.h"
#include "model/text/FailureText.h"
#include "model/text/Formatting.h"
#include "model/text/ShownText.h"
#include "model/transfer/TransferRules.h"
#include "platform/BackupAwake.h"
#include "platform/Notifications.h"
#include "platform/Reveal.h"
#include "task/Observable.h"
#include "task/PhoneIO.h"
#include "task/Task.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLocale>
#include <QLoggingCategory>
#include <QPointer>
#include <QSet>
#include <QUuid>

#include "model/transfer/PhotosImport.h"

#include <algorithm>
#include <deque>
#include <mutex>

namespace vantorell {

Q_LOGGING_CATEGORY(lcTransferCenter, "vantorell.transfers")

struct TransferCenter::LaneToken {
  TransferCenter *center;
  QString phoneId;
  TransferJob::Lane lane;
  std::uint64_t attachment;

  // What the lane sent that the main thread has not applied yet, in the
  // order sent, and whether a turn of the event loop is asked to apply it.
  // Filled on core threads, emptied on the main thread.
  std::mutex mutex;
  std::deque<JobSnapshot> pending;
  bool posted = false;
};

namespace {

using TransferCenterDirection = TransferJob::Direction;
using TransferCenterLane = TransferJob::Lane;

const QString transferCenterWarning = QStringLiteral("exclamationmark.triangle.fill");

TransferCenterLane transferCenterLaneOf(TransferCenterDirection direction) {
  switch (direction) {
  case TransferCenterDirection::toPhone: return TransferCenterLane::up;
  case TransferCenterDirection::backupScan: return TransferCenterLane::scan;
  case TransferCenterDirection::toComputer:
  case TransferCenterDirection::importNew:
  case TransferCenterDirection::backup: break;
  }
  return TransferCenterLane::down;
}

std::size_t transferCenterLaneIndex(TransferCenterLane lane) { return std::size_t(lane); }

// Whether the phone path `path` is one of `roots` or lies inside one of them.
bool transferCenterWithin(const QString &path, const QStringList &roots) {
  for (const QString &root : roots) {
    if (path == root || root == QLatin1String("/"))
      return true;
    if (path.size() > root.size() && path.startsWith(root) && path.at(root.size()) == QLatin1Char('/'))
      return true;
  }
  return false;
}

// `later` may take the place of `earlier` (same job): nothing that `earlier`
// tells is lost when only `later` is applied.
bool transferCenterSupersedes(const JobSnapshot &earlier, const JobSnapshot &later) {
  return earlier.id == later.id && !earlier.isFinished() && earlier.state == later.state &&
         earlier.progress.phase == later.progress.phase;
}

bool transferCenterActive(const TransferJob &job) { return !job.snapshot().isFinished(); }

// What a copy does with a taken name: asking has been done before the copy
// starts, so an unanswered file keeps both.
Collision transferCenterCollision(SameNames rule) {
  switch (rule) {
  case SameNames::replace: return Collision::replace;
  case SameNames::skip: return Collision::skip;
  case SameNames::ask:
  case SameNames::keepBoth: break;
  }
  return Collision::keepBoth;
}

QString transferCenterPath(const QUrl &url) { return url.toLocalFile(); }

PhoneError transferCenterDisconnected() {
  return PhoneError(StatusCode::disconnected, QStringLiteral("disconnected"),
                    QStringLiteral("The phone was disconnected"));
}

// "3 of 10 files", counted in the user's locale.
QString transferCenterCounts(const TransferProgress &progress) {
  const QLocale locale = sentenceLocale();
  return locale.toString(qlonglong(progress.filesDone)) + QStringLiteral(" of ") +
         locale.toString(qlonglong(progress.filesTotal)) +
         (progress.filesTotal == 1 ? QStringLiteral(" file") : QStringLiteral(" files"));
}

} // namespace

void TransferCenter::receive(const std::shared_ptr<LaneToken> &token, JobSnapshot snapshot) {
  bool post = false;
  {
    const std::lock_guard lock(token->mutex);
    std::deque<JobSnapshot> &pending = token->pending;
    // The job's latest waiting snapshot; older ones of the job differ from
    // it in state and stay.
    const auto same = std::find_if(pending.rbegin(), pending.rend(),
                                   [&](const JobSnapshot &waiting) { return waiting.id == snapshot.id; });
    if (same != pending.rend() && transferCenterSupersedes(*same, snapshot))
      *same = std::move(snapshot);
    else
      pending.push_back(std::move(snapshot));
    post = !std::exchange(token->posted, true);
  }
  if (!post)
    return;
  // Always posted, even on the main thread inside the add call, so the job
  // is listed and its flags are set before the snapshot lands.
  const std::weak_ptr<LaneToken> weakToken = token;
  QMetaObject::invokeMethod(
      QCoreApplication::instance(),
      [weakToken] {
        if (const auto current = weakToken.lock())
          current->center->applyPending(current);
      },
      Qt::QueuedConnection);
}

TransferCenter::TransferCenter(QObject *parent) : QObject(parent) {
  m_environment.applicationActive = [] { return QGuiApplication::applicationState() == Qt::ApplicationActive; };
  m_environment.countNew = [] { PhoneCenter::shared().countNew(); };
  m_environment.phoneChanged = [] {
    PhoneCenter &phones = PhoneCenter::shared();
    phones.setRevision(phones.revision() + 1);
  };
  m_environment.phoneHolder = [] { return TransferJobTexts::phoneHolder(); };
  m_environment.addToPhotos = [](const QList<QUrl> &urls) { PhotosImport::add(urls); };
  m_environment.phoneSilent = [](const std::shared_ptr<ConnectedPhone> &phone, const QString &message) {
    PhoneCenter::shared().stoppedAnswering(phone, message);
  };
}

TransferCenter::~TransferCenter() = default;

TransferCenter &TransferCenter::shared() {
  static TransferCenter *center = new TransferCenter(QCoreApplication::instance());
  return *center;
}

void TransferCenter::setEnvironment(Environment environment) {
  if (environment.applicationActive)
    m_environment.applicationActive = std::move(environment.applicationActive);
  if (environment.countNew)
    m_environment.countNew = std::move(environment.countNew);
  if (environment.phoneChanged)
    m_environment.phoneChanged = std::move(environment.phoneChanged);
  if (environment.phoneHolder)
    m_environment.phoneHolder = std::move(environment.phoneHolder);
  if (environment.addToPhotos)
    m_environment.addToPhotos = std::move(environment.addToPhotos);
  if (environment.phoneSilent)
    m_environment.phoneSilent = std::move(environment.phoneSilent);
}

const std::shared_ptr<PhoneQueue> &TransferCenter::queueOf(TransferJob::Lane lane) const {
  return m_queues[transferCenterLaneIndex(lane)];
}

void TransferCenter::setJobs(std::vector<JobPtr> jobs) {
  assertMainThread();
  m_jobs = std::move(jobs);
  Q_EMIT jobsChanged();
}

void TransferCenter::removeJob(const TransferJob *job) {
  auto jobs = m_jobs;
  const auto found = std::find_if(jobs.begin(), jobs.end(), [&](const JobPtr &listed) { return listed.get() == job; });
  if (found == jobs.end())
    return;
  m_jobAttachment.remove((*found)->id());
  jobs.erase(found);
  setJobs(std::move(jobs));
}

TransferCenter::JobPtr TransferCenter::add(const JobRequest &request, TransferJob::Direction direction,
                                           const QString &label, const std::optional<QUrl> &destination,
                                           const QString &noun, bool hidden) {
  assertMainThread();
  const TransferJob::Lane lane = transferCenterLaneOf(direction);
  const std::shared_ptr<PhoneQueue> queue = queueOf(lane);
  if (!queue || !m_phone) {
    ToastsInterface::shared().post(transferCenterWarning, QStringLiteral("Connect the phone to copy files"),
                                   ToastTone::failure);
    return nullptr;
  }
  std::uint64_t coreId = 0;
  try {
    coreId = queue->add(request);
  } catch (const std::exception &error) {
    ToastsInterface::shared().post(transferCenterWarning, failureText(error), ToastTone::failure);
    return nullptr;
  }

  TransferJob::Fixed fixed;
  fixed.id = m_nextId;
  fixed.coreId = coreId;
  fixed.lane = lane;
  fixed.direction = direction;
  fixed.phoneId = m_phone->id;
  fixed.phoneName = m_phone->name();
  fixed.phoneKey = phoneKey(*m_phone);
  fixed.destinationLabel = label;
  fixed.destination = destination;
  fixed.noun = noun;
  fixed.request = request;
  auto job = std::make_shared<TransferJob>(std::move(fixed));
  job->setHidden(hidden);
  m_jobAttachment.insert(job->id(), m_attachments);
  ++m_nextId;

  auto jobs = m_jobs;
  jobs.insert(jobs.begin(), job);
  setJobs(std::move(jobs));
  if (!hidden)
    setIfChanged(this, m_everStarted, true, &TransferCenter::everStartedChanged);
  refreshTaskbarProgress();
  return job;
}

void TransferCenter::update(const JobSnapshot &snapshot, const LaneToken &token) {
  apply(snapshot, token);
  refreshTaskbarProgress();
}

void TransferCenter::applyPending(const std::shared_ptr<LaneToken> &token) {
  assertMainThread();
  std::size_t count = 0;
  {
    const std::lock_guard lock(token->mutex);
    token->posted = false; // what comes from now on asks for a turn of its own
    count = token->pending.size();
  }
  // This turn applies what was there when it began, one snapshot at a time
  // from the front: a handler that turns the event loop meanwhile applies
  // the next ones in their order, and none is applied twice or undone.
  for (; count > 0; --count) {
    // A finish handler may have let the lane go (a detach or another
    // attach): what is left came from a dropped queue.
    if (m_tokens[transferCenterLaneIndex(token->lane)] != token)
      break;
    JobSnapshot next;
    {
      const std::lock_guard lock(token->mutex);
      if (token->pending.empty())
        break;
      next = std::move(token->pending.front());
      token->pending.pop_front();
    }
    apply(next, *token);
  }
  refreshTaskbarProgress();
}

void TransferCenter::apply(const JobSnapshot &snapshot, const LaneToken &token) {
  assertMainThread();
  JobPtr job;
  for (const JobPtr &listed : m_jobs) {
    if (listed->coreId() == snapshot.id && listed->lane() == token.lane && listed->phoneId() == token.phoneId &&
        m_jobAttachment.value(listed->id()) == token.attachment) {
      job = listed;
      break;
    }
  }
  if (!job)
    return;
  const bool wasFinished = job->snapshot().isFinished();
  if (wasFinished && job->waiting())
    return;
  if (job->direction() == TransferJob::Direction::backup && snapshot.state == JobSnapshot::State::failed &&
      snapshot.error) {
    if (snapshot.error->is(StatusCode::locked))
      job->setWaiting(TransferJob::Waiting::locked);
    else if (snapshot.error->is(StatusCode::disconnected))
      job->setWaiting(TransferJob::Waiting::unplugged);
  }
  job->update(snapshot);
  if (!wasFinished && snapshot.state == JobSnapshot::State::failed && snapshot.error &&
      snapshot.error->is(StatusCode::timeout) && m_phone && m_phone->id == job->phoneId())
    m_environment.phoneSilent(m_phone, snapshot.error->message);
  if (!wasFinished && snapshot.isFinished())
    finished(*job);
  if (snapshot.isFinished() && job->direction() == TransferJob::Direction::backupScan)
    removeJob(job.get());
}

void TransferCenter::cancel(TransferJob &job) {
  assertMainThread();
  if (job.waiting()) {
    job.setWaiting(std::nullopt);
    JobSnapshot cancelled = job.snapshot();
    cancelled.state = JobSnapshot::State::cancelled;
    job.update(cancelled);
    return;
  }
  if (const auto &queue = queueOf(job.lane()))
    queue->cancel(job.coreId());
}

void TransferCenter::retry(const JobPtr &job) {
  assertMainThread();
  if (!job || !m_phone || job->phoneId() != m_phone->id)
    return;
  JobRequest request = job->request();
  if (auto *download = std::get_if<DownloadRequest>(&request)) {
    // A copy sent again keeps its same-name rule and its answers: the core
    // counts the files its earlier jobs copied (known by the copy's name) as
    // copied. A request that names no copy skips what is there already.
    if (download->copy.isEmpty()) {
      download->collision = Collision::skip;
      download->perFile.clear();
    }
    // Handles name the objects of one connection only: a phone attached
    // again may number its objects afresh, so a job of an earlier attachment
    // names its items by their paths again.
    if (m_jobAttachment.value(job->id()) != m_attachments)
      download->handles.reset();
  } else if (auto *upload = std::get_if<UploadRequest>(&request)) {
    // Likewise on the way to the phone: the core counts the files the
    // copy's earlier jobs sent (known by the copy's name) as sent.
    if (upload->copy.isEmpty()) {
      upload->collision = Collision::skip;
      upload->perFile.clear();
    }
  }
  const JobPtr old = job;
  removeJob(old.get());
  const JobPtr fresh = add(request, old->direction(), old->destinationLabel(), old->destination(), old->noun(), false);
  if (fresh)
    fresh->setReveal(old->reveal());
}

void TransferCenter::clearFinished() {
  assertMainThread();
  std::vector<JobPtr> kept;
  for (const JobPtr &job : m_jobs) {
    if (transferCenterActive(*job) || job->waiting())
      kept.push_back(job);
    else
      m_jobAttachment.remove(job->id());
  }
  if (kept.size() != m_jobs.size())
    setJobs(std::move(kept));
  for (const auto &queue : m_queues)
    if (queue)
      queue->clearFinished();
  ToastState::shared().setClosed({});
}

bool TransferCenter::isRunning() const {
  return m_measuring > 0 || std::any_of(m_jobs.begin(), m_jobs.end(), [](const JobPtr &job) {
           return transferCenterActive(*job) && job->direction() != TransferJob::Direction::backupScan;
         });
}

bool TransferCenter::backupRunning() const {
  return std::any_of(m_jobs.begin(), m_jobs.end(), [](const JobPtr &job) {
    return transferCenterActive(*job) && job->direction() == TransferJob::Direction::backup;
  });
}

std::vector<TransferCenter::JobPtr> TransferCenter::runningVisible() const {
  std::vector<JobPtr> running;
  for (const JobPtr &job : m_jobs)
    if (!job->hidden() && transferCenterActive(*job))
      running.push_back(job);
  return running;
}

std::optional<double> TransferCenter::fraction() const {
  bool any = false;
  double done = 0;
  double total = 0;
  for (const JobPtr &job : m_jobs) {
    const auto state = job->snapshot().state;
    if (job->hidden() || (state != JobSnapshot::State::running && state != JobSnapshot::State::paused))
      continue;
    any = true;
    done += double(job->snapshot().progress.bytesDone);
    total += double(job->snapshot().progress.bytesTotal);
  }
  if (!any)
    return std::nullopt;
  return total < 1 ? 0.0 : done / total;
}

void TransferCenter::refreshTaskbarProgress() {
  if (isRunning())
    TaskbarProgress::show(fraction().value_or(0));
  else
    TaskbarProgress::show(std::nullopt);
  for (const JobPtr &job : m_jobs) {
    if (job->direction() == TransferJob::Direction::backup && job->snapshot().state == JobSnapshot::State::running) {
      BackupAwake::shared().update(true, QStringLiteral("Backing up ") + job->shownPhoneName());
      return;
    }
  }
  BackupAwake::shared().update(false, QStringLiteral("Backing up a phone"));
}

void TransferCenter::finished(TransferJob &job) {
  // Read before the handlers run, as the report stands now.
  const std::int64_t copied = job.report().copied;
  const std::int64_t removed = job.report().removed;
  for (const TransferJob::Handler &handler : job.takeOnFinish())
    if (handler)
      handler(job.snapshot());
  if (job.hidden())
    return;
  if (job.direction() == TransferJob::Direction::backup) {
    backupFinished(job);
    return;
  }
  // What reached the phone, or left it, shows whatever the outcome: a copy
  // to the phone that was stopped or failed may have put some files there.
  const bool phoneTouched = job.direction() == TransferJob::Direction::toPhone ||
                            job.direction() == TransferJob::Direction::importNew || removed > 0;
  if (job.snapshot().state != JobSnapshot::State::completed) {
    if (phoneTouched && m_environment.phoneChanged)
      m_environment.phoneChanged();
    if (phoneTouched && m_environment.countNew)
      m_environment.countNew();
    return;
  }
  if (job.addToPhotos() && m_environment.addToPhotos) {
    QList<QUrl> added;
    for (const auto &file : job.report().transfer.files)
      if (file.outcome != QLatin1String("skipped") && !file.destination.isEmpty())
        added << QUrl::fromLocalFile(file.destination);
    m_environment.addToPhotos(added);
  }
  if (job.reveal() && copied > 0)
    show(job);
  // New photos that arrived, were imported or were removed change the count.
  if (phoneTouched && m_environment.countNew)
    m_environment.countNew();
  if (phoneTouched && m_environment.phoneChanged)
    m_environment.phoneChanged();
  notify(TransferJobTexts::title(job), TransferJobTexts::detail(job).value_or(QString()));
}

QList<QUrl> TransferCenter::revealableFiles(const TransferJob &job) {
  // The files show in the job's folder: one that went into a folder of its
  // own there (a month of an import) shows as that folder, so the whole
  // import shows and not just the first month.
  const bool rooted = job.destination() && job.destination()->isLocalFile();
  const QDir root(rooted ? job.destination()->toLocalFile() : QString());
  QList<QUrl> existing;
  QSet<QString> listed;
  for (const auto &file : job.report().transfer.files) {
    if (existing.size() == Reveal::kMaxItems)
      break;
    if (file.outcome == QLatin1String("skipped") || file.destination.isEmpty() || !QFileInfo::exists(file.destination))
      continue;
    QString shown = file.destination;
    const QString inside = root.relativeFilePath(file.destination);
    if (rooted && !inside.startsWith(QLatin1String("..")) && !QDir::isAbsolutePath(inside) &&
        inside.contains(QLatin1Char('/')))
      shown = root.filePath(inside.section(QLatin1Char('/'), 0, 0));
    if (!listed.contains(shown)) {
      listed.insert(shown);
      existing << QUrl::fromLocalFile(shown);
    }
  }
  return existing;
}

void TransferCenter::show(const TransferJob &job) {
  if (!job.destination())
    return;
  if (job.direction() == TransferJob::Direction::backup) {
    RevealNotice::openFolder(*job.destination());
    return;
  }
  const QList<QUrl> existing = revealableFiles(job);
  if (existing.isEmpty())
    RevealNotice::openFolder(*job.destination());
  else
    RevealNotice::showItems(existing);
}

void TransferCenter::backupFinished(TransferJob &job) {
  Q_EMIT backupEnded(job.phoneKey());
  using Case = BackupRules::JobFacts::State::Case;
  const BackupRules::JobFacts facts =
      TransferJobTexts::backupFacts(job, m_environment.phoneHolder ? m_environment.phoneHolder() : std::nullopt);
  const TransferProgress &progress = job.snapshot().progress;
  const QString copied = transferCenterCounts(progress) +
                         (progress.filesTotal == 1 ? QStringLiteral(" is copied.") : QStringLiteral(" are copied."));
  const QString phone = job.shownPhoneName();
  const QLocale locale = sentenceLocale();
  switch (facts.state.kind) {
  case Case::waitingUnplugged:
    notify(QStringLiteral("Backup is waiting: ") + phone + QStringLiteral(" was disconnected"),
           copied + QStringLiteral(" Plug it in again to continue."));
    break;
  case Case::waitingLocked:
    notify(QStringLiteral("Backup is waiting: unlock ") + phone, copied + QStringLiteral(" Unlock it to continue."));
    break;
  case Case::done:
    if (facts.failed < 1)
      notify(QStringLiteral("Backed up ") + phone,
             facts.copied == 0 ? QStringLiteral("Nothing new")
                               : locale.toString(qlonglong(facts.copied)) +
                                     (facts.copied == 1 ? QStringLiteral(" file") : QStringLiteral(" files")) +
                                     QStringLiteral(" · ") + byteString(facts.copiedBytes));
    else
      notify((facts.failed == 1 ? QStringLiteral("1 file wasn't")
                                : locale.toString(qlonglong(facts.failed)) + QStringLiteral(" files weren't")) +
                 QStringLiteral(" backed up from ") + phone,
             facts.firstFailure.value_or(QString()));
    break;
  case Case::diskFull:
    notify(QStringLiteral("Backup stopped: ") + facts.volume + QStringLiteral(" is full"), copied);
    break;
  case Case::waitingBusy:
  case Case::stopped:
  case Case::driveGone:
  case Case::folderGone:
    // The job's title and detail, from the facts read above.
    notify(BackupRules::title(facts), BackupRules::detail(facts, Clock::shared().wallNow()).value_or(QString()));
    break;
  case Case::scanning:
  case Case::copying:
  case Case::paused:
  case Case::cancelled: break;
  }
}

void TransferCenter::notify(const QString &title, const QString &body) {
  if (m_environment.applicationActive && m_environment.applicationActive())
    return;
  // The desktop's notification service takes them from any program, a
  // build run from its folder as well as an installed one.
  // The desktop shows them as it gets them: they quote the phone's names.
  Notifications::shared().post(ShownText::sentence(title), ShownText::sentence(body));
}

void TransferCenter::dropLanes() {
  // The tokens go first: whatever the freed queues still send is ignored.
  for (auto &token : m_tokens)
    token.reset();
  for (auto &queue : m_queues)
    queue.reset();
  m_phone.reset();
}

void TransferCenter::attach(const std::shared_ptr<ConnectedPhone> &phone) {
  assertMainThread();
  if (!phone)
    return;
  // A phone still attached is let go as if it had been lost, so that its
  // jobs end instead of waiting for queues that no longer report.
  if (m_phone)
    detach(m_phone->id);
  dropLanes();
  m_phone = phone;
  ++m_attachments;
  for (const TransferJob::Lane lane : {TransferJob::Lane::down, TransferJob::Lane::up, TransferJob::Lane::scan}) {
    const std::size_t index = transferCenterLaneIndex(lane);
    auto token = std::make_shared<LaneToken>(this, phone->id, lane, m_attachments);
    const std::weak_ptr<LaneToken> weakToken = token;
    auto handler = [weakToken](JobSnapshot snapshot) {
      if (const auto current = weakToken.lock())
        receive(current, std::move(snapshot));
    };
    try {
      m_queues[index] = PhoneQueue::create(phone->device, std::move(handler));
      m_tokens[index] = std::move(token);
    } catch (const std::exception &error) {
      qCWarning(lcTransferCenter, "a job queue couldn't be made: %s", error.what());
    }
  }
  // A copy made for opening, previewing or a drag-out lands in the private
  // temporary folder, where nothing would ever open or remove a late copy:
  // it is not sent again.
  const QString temporary = QDir::cleanPath(AppPaths::temporary()) + QLatin1Char('/');
  const auto intoTemporary = [&temporary](const TransferJob &job) {
    return job.destination() && job.destination()->isLocalFile() &&
           (QDir::cleanPath(job.destination()->toLocalFile()) + QLatin1Char('/')).startsWith(temporary);
  };
  const std::vector<JobPtr> before = m_jobs;
  for (const JobPtr &job : before) {
    const JobSnapshot &snapshot = job->snapshot();
    if (job->phoneId() == phone->id && job->direction() != TransferJob::Direction::backup &&
        job->direction() != TransferJob::Direction::backupScan && snapshot.state == JobSnapshot::State::failed &&
        snapshot.error && snapshot.error->is(StatusCode::disconnected) && !intoTemporary(*job))
      retry(job);
  }
  refreshTaskbarProgress();
}

void TransferCenter::phoneReady(const std::shared_ptr<ConnectedPhone> &phone) {
  assertMainThread();
  if (!phone)
    return;
  const QString key = phoneKey(*phone);
  const std::vector<JobPtr> before = m_jobs;
  for (const JobPtr &job : before) {
    if (job->direction() != TransferJob::Direction::backup || !job->waiting() || job->phoneKey() != key)
      continue;
    removeJob(job.get());
    const JobPtr fresh = add(job->request(), TransferJob::Direction::backup, job->destinationLabel(),
                             job->destination(), job->noun(), false);
    if (fresh)
      fresh->setPreviousBackup(job->previousBackup());
  }
}

void TransferCenter::detach(const QString &phoneId) {
  assertMainThread();
  if (!m_phone || m_phone->id != phoneId)
    return;
  const std::vector<JobPtr> before = m_jobs;
  for (const JobPtr &job : before) {
    if (job->phoneId() != phoneId || !transferCenterActive(*job))
      continue;
    JobSnapshot failed = job->snapshot();
    failed.state = JobSnapshot::State::failed;
    failed.error = transferCenterDisconnected();
    if (job->direction() == TransferJob::Direction::backup)
      job->setWaiting(TransferJob::Waiting::unplugged);
    job->update(failed);
    finished(*job);
    if (job->direction() == TransferJob::Direction::backupScan) {
      // A count run is not sent again: it leaves the list once its
      // handlers have heard of the failure.
      removeJob(job.get());
      continue;
    }
    if (job->direction() != TransferJob::Direction::backup && !job->hidden()) {
      const QString counts = transferCenterCounts(job->snapshot().progress);
      notify(QStringLiteral("Copy stopped: ") + job->shownPhoneName() + QStringLiteral(" was disconnected"),
             counts + QStringLiteral(" copied. Reconnect to continue."));
    }
  }
  dropLanes();
  refreshTaskbarProgress();
}

TransferCenter::JobPtr TransferCenter::copyToComputer(const CopyToComputerRequest &asked) {
  assertMainThread();
  const std::vector<Entry> &items = asked.items;
  const QUrl &into = asked.into;
  if (items.empty())
    return nullptr;
  const bool allImages =
      std::all_of(items.begin(), items.end(), [](const Entry &item) { return item.kind == "image"; });
  const bool allMedia = std::all_of(items.begin(), items.end(),
                                    [](const Entry &item) { return item.kind == "image" || item.kind == "video"; });
  const QString noun = allImages  ? QStringLiteral("photo")
                       : allMedia ? QStringLiteral("photo and video")
                                  : QStringLiteral("file");

  // One job for the whole copy, so that it is paused, cancelled and told as
  // one: each path names its own storage, since a path only means something
  // on its storage.
  DownloadRequest request;
  request.storageId = items.front().storageId;
  request.handles.emplace();
  const bool spread =
      std::any_of(items.begin(), items.end(), [&](const Entry &item) { return item.storageId != request.storageId; });
  if (spread)
    request.storageIds.emplace();
  for (const Entry &item : items) {
    // Each item is named by its path and, beside it, by its handle: a folder
    // may hold several objects of one name, and a path names only the first.
    request.paths << item.path;
    // No phone object has the handle 0: such an item is named by its path.
    request.handles->push_back(item.handle != 0 ? std::optional<std::uint32_t>(item.handle) : std::nullopt);
    if (spread)
      request.storageIds->push_back(item.storageId);
  }
  // An answer is keyed by the phone path of the file it is about, which for
  // a selected folder is a path inside it.
  for (auto answer = asked.perFile.constBegin(); answer != asked.perFile.constEnd(); ++answer)
    if (transferCenterWithin(answer.key(), request.paths))
      request.perFile.insert(answer.key(), transferCenterCollision(answer.value()));
  request.destination = transferCenterPath(into);
  request.collision = transferCenterCollision(asked.sameNames);
  request.deleteAfter = asked.deleteAfter;
  // Sent again after the phone came back, the job knows which files the copy
  // made already.
  request.copy = QUuid::createUuid().toString(QUuid::WithoutBraces);
  const JobPtr job =
      add(request, TransferJob::Direction::toComputer, CopyProgressText::computerLabel(into), into, noun, asked.hidden);
  if (job)
    job->setReveal(asked.reveal);
  return job;
}

QStringList TransferCenter::importFolders() {
  return {QStringLiteral("DCIM"), QStringLiteral("Pictures"), QStringLiteral("Movies"), QStringLiteral("Screenshots")};
}

TransferCenter::JobPtr TransferCenter::importNew(const QUrl &into, bool byMonth, bool deleteAfter, bool reveal,
                                                 bool addToPhotos) {
  assertMainThread();
  const QString data = AppPaths::data();
  ImportRequest request;
  request.stateFile = ImportRecord::historyPath();
  request.destination = transferCenterPath(into);
  request.layout = byMonth ? ImportRequest::Layout::byMonth : ImportRequest::Layout::flat;
  request.collision = Collision::keepBoth;
  request.folders = importFolders();
  request.deleteAfter = deleteAfter;
  QDir().mkpath(data);
  const JobPtr job = add(request, TransferJob::Direction::importNew, CopyProgressText::computerLabel(into), into,
                         QStringLiteral("photo and video"), false);
  if (job) {
    job->setReveal(reveal);
    job->setAddToPhotos(addToPhotos);
  }
  return job;
}

TransferCenter::JobPtr TransferCenter::copyFilesToPhone(const QList<QUrl> &urls,
                                                        const std::shared_ptr<ConnectedPhone> &phone,
                                                        std::uint32_t storage, const QString &folder,
                                                        SameNames sameNames, const QHash<QString, SameNames> &perFile) {
  assertMainThread();
  if (urls.isEmpty() || !phone)
    return nullptr;
  const Storage *target = nullptr;
  for (const Storage &candidate : phone->storages)
    if (candidate.id == storage) {
      target = &candidate;
      break;
    }
  if (target && target->maxFileSize) {
    // Measuring reads every file below the chosen folders: that runs on the
    // blocking-call pool, and the job follows when the split is known. Until
    // then the copy counts as running.
    ++m_measuring;
    startDetached(copyMeasuredToPhone(urls, phone, storage, folder, *target->maxFileSize, sameNames, perFile),
                  "measure the files of a copy to the phone");
    return nullptr;
  }
  return queueCopyToPhone(urls, {}, phone, storage, folder, sameNames, perFile);
}

QCoro::Task<void> TransferCenter::copyMeasuredToPhone(QList<QUrl> urls, std::shared_ptr<ConnectedPhone> phone,
                                                      std::uint32_t storage, QString folder, std::int64_t max,
                                                      SameNames sameNames, QHash<QString, SameNames> perFile) {
  const QPointer<TransferCenter> self(this);
  auto measure = [urls, max] { return TransferRules::splitBySize(urls, max); };
  QCoro::Task<TransferRules::Split> measuring = PhoneIO::run(measure);
  const TransferRules::Split split = co_await measuring;
  if (!self)
    co_return;
  --m_measuring;
  // Never into another phone that came meanwhile.
  if (m_phone != phone) {
    ToastsInterface::shared().post(transferCenterWarning, QStringLiteral("Connect the phone to copy files"),
                                   ToastTone::failure);
    co_return;
  }
  QStringList refused;
  for (const QUrl &url : split.tooBig)
    refused.append(url.fileName());
  queueCopyToPhone(split.fit, refused, phone, storage, folder, sameNames, perFile);
}

TransferCenter::JobPtr TransferCenter::queueCopyToPhone(const QList<QUrl> &fit, const QStringList &refused,
                                                        const std::shared_ptr<ConnectedPhone> &phone,
                                                        std::uint32_t storage, const QString &folder,
                                                        SameNames sameNames, const QHash<QString, SameNames> &perFile) {
  const Storage *target = nullptr;
  for (const Storage &candidate : phone->storages)
    if (candidate.id == storage) {
      target = &candidate;
      break;
    }
  if (fit.isEmpty()) {
    ToastsInterface::shared().post(
        transferCenterWarning,
        QStringLiteral("Files over 4 GB can't be copied to this SD card. Its FAT32 format doesn't allow them."),
        ToastTone::failure);
    return nullptr;
  }
  const QString folderText = folder == QStringLiteral("/") ? QString() : folder;
  const QString path = phone->storages.size() <= 1 && !folderText.isEmpty()
                           ? folderText
                           : QStringLiteral("/") + (target ? target->name() : QString()) + folderText;
  UploadRequest request;
  for (const QUrl &url : fit)
    request.sources << transferCenterPath(url);
  request.storageId = storage;
  request.destination = folder;
  request.collision = transferCenterCollision(sameNames);
  for (auto answer = perFile.constBegin(); answer != perFile.constEnd(); ++answer)
    request.perFile.insert(answer.key(), transferCenterCollision(answer.value()));
  request.safeNames = true;
  // A job of the copy sent again (after the phone came back) knows which
  // files the copy sent already.
  request.copy = QUuid::createUuid().toString(QUuid::WithoutBraces);
  // A copy cut off by the end of this run (killed, crashed) is settled by
  // the next one's first copy to the phone.
  request.journal = AppPaths::uploadsJournal();
  const JobPtr job =
      add(request, TransferJob::Direction::toPhone, CopyProgressText::phoneLabel(phone->shownName(), path),
          std::nullopt, QStringLiteral("file"), false);
  if (job)
    job->setRefused(refused);
  return job;
}

TransferJob *TransferCenter::copyToPhone(const QList<QUrl> &urls, const std::shared_ptr<ConnectedPhone> &phone,
                                         quint32 storage, const QString &folder, SameNames sameNames,
                                         const QHash<QString, SameNames> &perFile) {
  return copyFilesToPhone(urls, phone, storage, folder, sameNames, perFile).get();
}

TransferCenter::JobPtr TransferCenter::backUp(const std::shared_ptr<ConnectedPhone> &phone, const QUrl &folder,
                                              const std::vector<ExcludeRule> &exclude,
                                              const std::optional<QDateTime> &previous) {
  assertMainThread();
  if (!phone)
    return nullptr;
  const BackupRequest request = BackupRules::request(transferCenterPath(folder), phone->name(), exclude, false);
  const QString key = phoneKey(*phone);
  std::vector<JobPtr> kept;
  for (const JobPtr &job : m_jobs) {
    if (job->direction() == TransferJob::Direction::backup && job->phoneKey() == key && job->waiting())
      m_jobAttachment.remove(job->id());
    else
      kept.push_back(job);
  }
  if (kept.size() != m_jobs.size())
    setJobs(std::move(kept));
  const JobPtr job = add(request, TransferJob::Direction::backup, CopyProgressText::computerLabel(folder), folder,
                         QStringLiteral("file"), false);
  if (job)
    job->setPreviousBackup(previous);
  return job;
}

} // namespace vantorell
