#include "model/desktop/PhonePromiseProvider.h"

#include "bridge/Bridge.h"
#include "model/AppPaths.h"
#include "model/jobs/TransferCenterInterface.h"
#include "model/notices/ToastsInterface.h"
#include "model/text/FailureText.h"
#include "model/text/Formatting.h"
#include "model/text/ShownText.h"
#include "platform/DragRequests.h"
#include "task/Clock.h"
#include "task/PhoneIO.h"
#include "task/Task.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHostInfo>
#include <QKeyEvent>
#include <QLoggingCategory>
#include <QMimeDatabase>
#include <QMouseEvent>
#include <QPointer>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <functional>
#include <optional>
#include <vector>

namespace vantorell {

Q_LOGGING_CATEGORY(lcPromises, "vantorell.promises")

namespace {

// The start of a notice about `count` items that were not `done`: the one
// item's name ("photo.jpg wasn't copied"), else their count ("2 items
// weren't copied").
QString notDone(qsizetype count, const QString &onlyName, const QString &done) {
  return count == 1 ? ShownText::name(onlyName) + QStringLiteral(" wasn't ") + done
                    : countPhrase(count, QStringLiteral("item")) + QStringLiteral(" weren't ") + done;
}

} // namespace

// A Direct Save of one drop: its answer once the files are whole where the
// target named them, and the requests waiting for it. Main thread.
struct PhonePromiseProvider::DirectSave {
  std::optional<QByteArray> answer;
  std::vector<DragRequests::Answer> waiting;
  int shownPercent = -1;

  void finish(const QByteArray &given) {
    answer = given;
    std::vector<DragRequests::Answer> answers;
    answers.swap(waiting);
    for (const DragRequests::Answer &each : answers)
      each(given);
  }
};

// The copies of one drag. Main thread only: the pool's closures hand their
// results back to the main thread before touching it.
struct PhonePromiseProvider::Run {
  QList<Entry> entries;
  bool started = false;
  std::vector<std::optional<QUrl>> copies;
  // The folder of each item's copy, and what stops its hand-over.
  std::vector<QString> folders;
  std::vector<FulfilStop> stops;
  int pending = 0;
  std::vector<QEventLoop *> waiting;
  // What runs once the copies have ended or the drag was cancelled: the
  // answers to requests served through DragRequests.
  std::vector<std::function<void()>> whenSettled;
  // The items whose copy failed, and why the first one did.
  QStringList failed;
  QString why;
  // A Direct Save target took the drop: its save, shared with the copies.
  std::shared_ptr<DirectSave> saving;
  // A target asked for anything, and the drop went to another program.
  bool asked = false;
  bool droppedOutside = false;
  // Shared with the hand-overs still running: once set, what they wrote is
  // removed as each of them ends.
  std::shared_ptr<bool> cancelled = std::make_shared<bool>(false);
  // Requests for the file list still waiting for the copies, and when the
  // first of them came: the target's patience runs from there.
  int asking = 0;
  std::optional<Clock::Instant> askedAt;
  // The copies' bytes when first reported, for their speed.
  std::optional<std::pair<Clock::Instant, qint64>> firstMeasure;
  int shownPercent = -1;
  // The release of the button held back while a target waits for the copies
  // (on X11), and whether one was.
  QPointer<Hold> hold;
  bool held = false;
  bool holding = false;

  // Gone before the copies ended (the platform deleted the drag and nothing
  // else held its copies): the requests still waiting are refused rather
  // than left without any answer.
  ~Run();

  bool isDone() const { return pending == 0; }
  void finishOne() {
    if (--pending > 0)
      return;
    tellFailures();
    settle();
  }
  // Quits the waits and runs what waited for the copies.
  void settle() {
    asking = 0;
    for (QEventLoop *loop : waiting)
      loop->quit();
    std::vector<std::function<void()>> settled;
    settled.swap(whenSettled);
    for (const std::function<void()> &each : settled)
      each();
  }
  void tellFailures() const {
    if (failed.isEmpty() || *cancelled)
      return;
    const QString title = notDone(failed.size(), failed[0], QStringLiteral("copied: ")) + why;
    ToastsInterface::shared().post(QStringLiteral("exclamationmark.triangle.fill"), title, ToastTone::failure,
                                   QString::fromLatin1(PhonePromiseProvider::kDropNoticeId));
  }
  // The bytes of all copies so far and in all.
  FulfilStop::Progress progress() const {
    FulfilStop::Progress sum;
    for (const FulfilStop &stop : stops) {
      const FulfilStop::Progress each = stop.progress();
      sum.done += each.done;
      sum.total += each.total;
    }
    return sum;
  }
  // Whether the copies can end before the target that asked first gives up
  // waiting: yes while their speed is not known yet.
  bool canEndInTime() const {
    if (!askedAt)
      return true;
    const Clock::Instant now = Clock::shared().now();
    const auto waited = now - *askedAt;
    if (waited >= PhonePromiseProvider::kTargetPatience)
      return false;
    const FulfilStop::Progress sum = progress();
    if (!firstMeasure || sum.total <= 0 || now - firstMeasure->first < std::chrono::milliseconds(500))
      return true;
    const double seconds = std::chrono::duration<double>(now - firstMeasure->first).count();
    const double speed = double(sum.done - firstMeasure->second) / seconds;
    if (speed <= 0)
      return true;
    const auto left = std::chrono::duration<double>(double(sum.total - sum.done) / speed);
    return waited + std::chrono::duration_cast<Clock::Instant::duration>(left) <= PhonePromiseProvider::kTargetPatience;
  }
  // The notice of a drop held for its copies: what is copied, and how far.
  void showHeld() {
    const FulfilStop::Progress sum = progress();
    const int percent = sum.total > 0 ? int(std::clamp<qint64>(sum.done * 100 / sum.total, 0, 100)) : 0;
    if (percent == shownPercent)
      return;
    shownPercent = percent;
    const QString what = entries.size() == 1 ? ShownText::name(fileName(entries[0]))
                                             : countPhrase(entries.size(), QStringLiteral("item"));
    ToastsInterface::shared().post(QStringLiteral("arrow.down.to.line"),
                                   QStringLiteral("Copying ") + what + QStringLiteral(" from the phone to drop it · ") +
                                       sentenceLocale().toString(percent) + QLatin1Char('%'),
                                   ToastTone::running, QString::fromLatin1(PhonePromiseProvider::kDropNoticeId));
  }
};

// Holds back the release of the button that ends a drag while a target that
// asked for the files waits for their copies, so that the drop lands once
// they end, rather than the drag being cancelled for want of them. Installed
// from inside the drag's run, it sees the events before the platform's drag
// does. While it holds, the pointer's moves and presses are kept from the
// drag (the drop stays where the button was let go) and a notice shows the
// copies' progress. When they end, the target has its answer; a move at the
// same place then lets it look at the drop again, and the release goes on.
// A copy that can't end within the target's patience is not held, or no
// longer: its requests are refused, a notice says why, and the release goes
// on at once. Escape stops the copies, and the drag, as ever.
class PhonePromiseProvider::Hold final : public QObject {
public:
  explicit Hold(const std::shared_ptr<Run> &run) : m_run(run) {}
  ~Hold() override {
    if (m_installed && QCoreApplication::instance())
      QCoreApplication::instance()->removeEventFilter(this);
    m_stop.cancel();
  }

  void install() {
    m_installed = true;
    QCoreApplication::instance()->installEventFilter(this);
  }

  // The copies ended (or stopped): the held release goes on.
  void settled() {
    if (!m_release || m_resuming)
      return;
    m_stop.cancel();
    startDetached(resume(QPointer<Hold>(this)), "drop held for its copies");
  }

protected:
  bool eventFilter(QObject *watched, QEvent *event) override {
    if (m_replaying)
      return false;
    switch (event->type()) {
    case QEvent::MouseButtonRelease: {
      if (m_release)
        return true;
      auto *mouse = static_cast<QMouseEvent *>(event);
      if (mouse->button() != Qt::LeftButton)
        return false;
      return take(watched, *mouse);
    }
    case QEvent::MouseMove:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: return m_release != nullptr;
    case QEvent::KeyPress:
      if (m_release && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
        m_release.reset();
        m_stop.cancel();
        if (const std::shared_ptr<Run> run = std::exchange(m_holding, nullptr)) {
          run->holding = false;
          ToastsInterface::shared().dismiss(QString::fromLatin1(kDropNoticeId));
          cancelRun(*run);
        }
      }
      return false;
    default: return false;
    }
  }

private:
  bool take(QObject *watched, const QMouseEvent &release) {
    const std::shared_ptr<Run> run = m_run.lock();
    if (!run || *run->cancelled || !run->askedAt)
      return false;
    m_to = watched;
    if (run->isDone()) {
      // A target had the files while the drag passed over it, perhaps with
      // no look at the drop since: it gets one before the release goes on.
      m_holding = run;
      m_release.reset(static_cast<QMouseEvent *>(release.clone()));
      startDetached(resume(QPointer<Hold>(this)), "drop after its copies");
      return true;
    }
    if (run->asking == 0)
      return false;
    if (!run->canEndInTime()) {
      refuse(*run);
      return false;
    }
    qCInfo(lcPromises, "the drop waits for its copies");
    run->held = true;
    run->holding = true;
    m_holding = run;
    m_release.reset(static_cast<QMouseEvent *>(release.clone()));
    run->shownPercent = -1;
    run->showHeld();
    m_stop = CancelToken();
    const auto left = PhonePromiseProvider::kTargetPatience - (Clock::shared().now() - *run->askedAt);
    startDetached(outOfPatience(QPointer<Hold>(this), std::chrono::ceil<std::chrono::milliseconds>(left), m_stop),
                  "patience of a held drop");
    // After the answers to the requests, which were there first.
    run->whenSettled.push_back([self = QPointer<Hold>(this)] {
      if (self)
        self->settled();
    });
    return true;
  }

  // The target will give up before the copies end: it hears so now, and
  // the person from a notice.
  static void refuse(Run &run) {
    qCInfo(lcPromises, "the drop's copies can't end before its target gives up; refused");
    const bool one = run.entries.size() == 1;
    ToastsInterface::shared().postWithDetail(
        QStringLiteral("exclamationmark.triangle.fill"),
        notDone(run.entries.size(), fileName(run.entries[0]), QStringLiteral("dropped: ")) +
            (one ? QStringLiteral("its copy from the phone takes longer than the file manager waits")
                 : QStringLiteral("their copies from the phone take longer than the file manager waits")),
        one ? QStringLiteral("Use Copy to Computer for it.") : QStringLiteral("Use Copy to Computer for them."),
        ToastTone::failure, QString::fromLatin1(kDropNoticeId));
    cancelRun(run);
  }

  static QCoro::Task<void> outOfPatience(QPointer<Hold> self, std::chrono::milliseconds left, CancelToken stop) {
    const bool whole = co_await Clock::shared().sleepFor(std::max(left, std::chrono::milliseconds(0)), stop);
    if (!whole || stop.isCancelled() || !self || !self->m_release)
      co_return;
    if (const std::shared_ptr<Run> run = self->m_holding)
      refuse(*run);
    if (self)
      co_await resume(self);
  }

  // Lets the target look at the drop again, then lets the release go on.
  static QCoro::Task<void> resume(QPointer<Hold> self) {
    if (!self || !self->m_release || self->m_resuming)
      co_return;
    self->m_resuming = true;
    const std::unique_ptr<QMouseEvent> &release = self->m_release;
    QMouseEvent move(QEvent::MouseMove, release->position(), release->scenePosition(), release->globalPosition(),
                     Qt::NoButton, Qt::NoButton, release->modifiers());
    self->deliver(move);
    co_await Clock::shared().sleepFor(kTargetLooksAgain);
    if (!self)
      co_return;
    const std::unique_ptr<QMouseEvent> held = std::move(self->m_release);
    if (const std::shared_ptr<Run> run = std::exchange(self->m_holding, nullptr)) {
      run->holding = false;
      // Copied: the target takes the drop from here.
      if (!*run->cancelled)
        ToastsInterface::shared().dismiss(QString::fromLatin1(kDropNoticeId));
    }
    self->m_resuming = false;
    if (held)
      self->deliver(*held);
  }

  void deliver(QEvent &event) {
    QObject *to = m_to.data();
    if (!to)
      to = QGuiApplication::focusWindow();
    if (!to && !QGuiApplication::topLevelWindows().isEmpty())
      to = QGuiApplication::topLevelWindows().first();
    if (!to)
      return;
    m_replaying = true;
    QCoreApplication::sendEvent(to, &event);
    m_replaying = false;
  }

  std::weak_ptr<Run> m_run;
  std::shared_ptr<Run> m_holding;
  QPointer<QObject> m_to;
  std::unique_ptr<QMouseEvent> m_release;
  CancelToken m_stop;
  bool m_installed = false;
  bool m_replaying = false;
  bool m_resuming = false;
};

PhonePromiseProvider::Run::~Run() {
  settle();
  if (hold)
    hold->deleteLater();
}

namespace {

// The folders holding the copies of drags of this run. Main thread.
QStringList &dragFolders() {
  static QStringList folders;
  return folders;
}

// The start of the names of this process's drag folders; the process id
// tells a later run whose folders are left over.
QString dragFolderPrefix(qint64 pid) { return QStringLiteral("drag-%1-").arg(pid); }

// A fresh private folder in the temporary folder, kept until the
// application quits; empty when it cannot be made.
QString freshFolder() {
  QTemporaryDir dir(AppPaths::temporary() + QLatin1Char('/') + dragFolderPrefix(QCoreApplication::applicationPid()) +
                    QStringLiteral("XXXXXX"));
  if (!dir.isValid())
    return {};
  dir.setAutoRemove(false);
  dragFolders() << dir.path();
  return dir.path();
}

// Sees an Escape key press anywhere in the application and lets it on.
class PromiseEscapeWatch final : public QObject {
public:
  explicit PromiseEscapeWatch(std::function<void()> pressed) : m_pressed(std::move(pressed)) {}

protected:
  bool eventFilter(QObject *, QEvent *event) override {
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape && m_pressed)
      QMetaObject::invokeMethod(this, m_pressed, Qt::QueuedConnection);
    return false;
  }

private:
  std::function<void()> m_pressed;
};

void forgetDragFolder(const QString &folder) {
  QDir(folder).removeRecursively();
  dragFolders().removeAll(folder);
}

} // namespace

// Ends a drag's copies whatever state they are in: those not started never
// start, running ones stop (their hand-over removes what it wrote), and
// those that arrived go now.
void PhonePromiseProvider::cancelRun(Run &run) {
  if (*run.cancelled)
    return;
  *run.cancelled = true;
  if (!run.started)
    return;
  for (const FulfilStop &stop : run.stops)
    stop.stop();
  for (size_t k = 0; k < run.copies.size(); ++k)
    if (run.copies[k] && !run.folders[k].isEmpty())
      forgetDragFolder(run.folders[k]);
  run.settle();
}

PhonePromiseProvider::PhonePromiseProvider(QList<Entry> entries)
    : m_entries(std::move(entries)), m_run(std::make_shared<Run>()) {
  QStringList lines;
  for (const Entry &entry : std::as_const(m_entries))
    lines << EntryPayload::encode(entry);
  m_payload = lines.join(QLatin1Char('\n')).toUtf8();
  m_run->entries = m_entries;
}

PhonePromiseProvider::~PhonePromiseProvider() {
  // The platform is done with the drag: requests that come now are not its.
  if (m_served)
    DragRequests::shared().end(*m_served);
  // Another program took the drop and is done with it without having asked
  // for anything: nothing arrived there.
  if (m_run->droppedOutside && !m_run->asked && !m_entries.isEmpty()) {
    qCWarning(lcPromises, "the drop's target asked for nothing");
    ToastsInterface::shared().post(QStringLiteral("exclamationmark.triangle.fill"),
                                   notDone(m_entries.size(), fileName(m_entries[0]), QStringLiteral("copied: ")) +
                                       QStringLiteral("the program it was dropped on didn't ask for ") +
                                       (m_entries.size() == 1 ? QStringLiteral("it") : QStringLiteral("them")),
                                   ToastTone::failure, QString::fromLatin1(kDropNoticeId));
  }
  // Deleted while a target waits for the copies: the platform dropped the
  // drag (a cancelled one), so nobody will take them.
  if (!m_run->waiting.empty())
    cancelRun(*m_run);
}

void PhonePromiseProvider::cancel() { cancelRun(*m_run); }

std::function<void()> PhonePromiseProvider::canceller() const {
  return [run = m_run] { cancelRun(*run); };
}

std::function<void()> PhonePromiseProvider::letGo() const {
  return [run = m_run] {
    if (!run->started || *run->cancelled)
      return;
    const bool one = run->entries.size() == 1;
    if (run->isDone()) {
      // Held until the copies ended, and still not taken (a failed copy
      // has had its own notice).
      if (run->held && run->failed.isEmpty())
        ToastsInterface::shared().post(
            QStringLiteral("exclamationmark.triangle.fill"),
            notDone(run->entries.size(), fileName(run->entries[0]), QStringLiteral("dropped: ")) +
                QStringLiteral("the file manager didn't take ") + (one ? QStringLiteral("it") : QStringLiteral("them")),
            ToastTone::failure, QString::fromLatin1(kDropNoticeId));
      return;
    }
    const QString title = notDone(run->entries.size(), fileName(run->entries[0]), QStringLiteral("dropped: ")) +
                          (one ? QStringLiteral("its copy from the phone wasn't ready yet")
                               : QStringLiteral("their copies from the phone weren't ready yet"));
    const QString detail =
        one ? QStringLiteral("Hold it over the folder until it can be dropped, or use Copy to Computer.")
            : QStringLiteral("Hold them over the folder until they can be dropped, or use Copy to Computer.");
    ToastsInterface::shared().postWithDetail(QStringLiteral("exclamationmark.triangle.fill"), title, detail,
                                             ToastTone::failure, QString::fromLatin1(kDropNoticeId));
  };
}

std::function<void(Qt::DropAction, bool)> PhonePromiseProvider::ender() const {
  return [cancel = canceller(), release = letGo(), weakRun = std::weak_ptr<Run>(m_run)](Qt::DropAction action,
                                                                                        bool outside) {
    const std::shared_ptr<Run> run = weakRun.lock();
    // The drag's run is over: nothing more to hold.
    if (run && run->hold && !run->holding)
      run->hold->deleteLater();
    if (action != Qt::IgnoreAction) {
      if (run && outside)
        run->droppedOutside = true;
      return;
    }
    if (!(QGuiApplication::mouseButtons() & Qt::LeftButton))
      release();
    cancel();
  };
}

void PhonePromiseProvider::serveTargets() {
  DragRequests &requests = DragRequests::shared();
  if (!requests.serves() || m_entries.isEmpty())
    return;
  // What became of an earlier drop is old news now.
  ToastsInterface::shared().dismiss(QString::fromLatin1(kDropNoticeId));
  // From inside the drag's run, so that it sees the release before the
  // platform's drag does.
  auto *hold = new Hold(m_run);
  m_run->hold = hold;
  QTimer::singleShot(0, hold, [hold] { hold->install(); });
  m_served = requests.begin(fileName(m_entries[0]), [run = m_run](DragRequests::Kind kind, const QString &address,
                                                                  const DragRequests::Answer &answer) {
    run->asked = true;
    if (kind == DragRequests::Kind::directSave)
      saveDirectly(run, address, answer);
    else
      answerFileList(run, answer);
  });
}

std::optional<PhonePromiseProvider::DirectSavePlace> PhonePromiseProvider::directSavePlace(const QString &address) {
  const QUrl url(address, QUrl::StrictMode);
  if (!url.isValid() || url.scheme() != QLatin1String("file"))
    return std::nullopt;
  const QString host = url.host();
  if (!host.isEmpty() && host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) != 0 &&
      host.compare(QHostInfo::localHostName(), Qt::CaseInsensitive) != 0)
    return std::nullopt;
  const QString path = url.path();
  if (!QDir::isAbsolutePath(path))
    return std::nullopt;
  DirectSavePlace place;
  QString folder = path;
  if (!path.endsWith(QLatin1Char('/'))) {
    // The file the target wants: its folder, and the name as written.
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    place.name = path.mid(slash + 1);
    folder = path.left(slash + 1);
    if (place.name == QLatin1String(".") || place.name == QLatin1String(".."))
      return std::nullopt;
  }
  const QFileInfo where(QDir::cleanPath(folder));
  if (!where.isDir())
    return std::nullopt;
  place.folder = where.absoluteFilePath();
  return place;
}

QByteArray PhonePromiseProvider::listOf(const Run &run) {
  QByteArray list;
  for (const std::optional<QUrl> &copy : run.copies) {
    if (copy)
      list += copy->toEncoded() + "\r\n";
  }
  return list;
}

void PhonePromiseProvider::answerFileList(const std::shared_ptr<Run> &run, const DragRequests::Answer &answer) {
  if (!*run->cancelled && !run->started)
    start(run);
  // Never an empty list: a target handed one may take it for a drop of
  // nothing (some crash on it); a refusal says that no data came.
  const std::weak_ptr<Run> weakRun = run;
  auto reply = [weakRun, answer] {
    const std::shared_ptr<Run> settled = weakRun.lock();
    const QByteArray list = settled && !*settled->cancelled ? listOf(*settled) : QByteArray();
    if (list.isEmpty())
      answer(std::nullopt);
    else
      answer(list);
  };
  if (run->isDone() || *run->cancelled) {
    reply();
    return;
  }
  if (!run->askedAt)
    run->askedAt = Clock::shared().now();
  ++run->asking;
  run->whenSettled.push_back(std::move(reply));
}

void PhonePromiseProvider::saveDirectly(const std::shared_ptr<Run> &run, const QString &address,
                                        const DragRequests::Answer &answer) {
  // One drop, one save: a target that asks again gets the same answer, once
  // there is one.
  if (run->saving) {
    if (run->saving->answer)
      answer(*run->saving->answer);
    else
      run->saving->waiting.push_back(answer);
    return;
  }
  // The drop is served by its own copies: those made for the file list while
  // the drag passed over targets are of no use now.
  cancelRun(*run);
  const auto saving = std::make_shared<DirectSave>();
  run->saving = saving;
  saving->waiting.push_back(answer);
  const QList<Entry> entries = run->entries;
  const auto refuse = [&](const QString &why) {
    ToastsInterface::shared().post(QStringLiteral("exclamationmark.triangle.fill"),
                                   notDone(entries.size(), fileName(entries[0]), QStringLiteral("copied: ")) + why,
                                   ToastTone::failure, QString::fromLatin1(kDropNoticeId));
    saving->finish("E");
  };
  const std::optional<DirectSavePlace> place = directSavePlace(address);
  if (!place) {
    qCWarning(lcPromises, "the drop named no folder here: \"%s\"", qUtf8Printable(address));
    refuse(QStringLiteral("the drop didn't name a folder on this computer"));
    return;
  }
  // The first item under the name the target wrote, the others beside it
  // under their own; a name already taken there is left alone, and the
  // target hears that the save failed.
  std::vector<QUrl> destinations;
  for (qsizetype k = 0; k < entries.size(); ++k) {
    const QString name = k == 0 && !place->name.isEmpty() ? place->name : fileName(entries[k]);
    const QFileInfo there(place->folder + QLatin1Char('/') + name);
    if (there.exists() || there.isSymLink()) {
      refuse(QStringLiteral("a file named ") + ShownText::name(name) + QStringLiteral(" is already in ") +
             ShownText::name(QFileInfo(place->folder).fileName()));
      return;
    }
    destinations.push_back(QUrl::fromLocalFile(there.absoluteFilePath()));
  }
  // Each copy is moved to its name only once whole; "S" once all are.
  std::vector<FulfilStop> stops(static_cast<size_t>(entries.size()));
  const auto follow = [saving, stops, entries] {
    qint64 done = 0;
    qint64 total = 0;
    for (const FulfilStop &stop : stops) {
      done += stop.progress().done;
      total += stop.progress().total;
    }
    const int percent = total > 0 ? int(std::clamp<qint64>(done * 100 / total, 0, 100)) : 0;
    if (saving->answer || percent == saving->shownPercent)
      return;
    saving->shownPercent = percent;
    const QString what = entries.size() == 1 ? ShownText::name(fileName(entries[0]))
                                             : countPhrase(entries.size(), QStringLiteral("item"));
    ToastsInterface::shared().post(QStringLiteral("arrow.down.to.line"),
                                   QStringLiteral("Saving ") + what + QStringLiteral(" from the phone · ") +
                                       sentenceLocale().toString(percent) + QLatin1Char('%'),
                                   ToastTone::running, QString::fromLatin1(kDropNoticeId));
  };
  for (const FulfilStop &stop : stops)
    stop.onProgress([follow](FulfilStop::Progress) { follow(); });
  PhoneIO::promisesPool()->start([entries, destinations, stops, saving] {
    detail::namePoolThread(PhoneIO::promisesPool());
    std::exception_ptr error;
    QString failedName;
    for (size_t k = 0; k < destinations.size() && !error; ++k) {
      error = TransferCenterInterface::shared().fulfil(entries[qsizetype(k)], destinations[k], stops[k]);
      if (!error && !QFileInfo(destinations[k].toLocalFile()).exists())
        error = std::make_exception_ptr(std::runtime_error("the copy isn't there"));
      if (error)
        failedName = destinations[k].fileName();
    }
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [saving, error, failedName, entries, stops] {
          // The copies have ended: their reports need no follower now, and
          // the followers, which hold the stops, would keep them alive.
          for (const FulfilStop &stop : stops)
            stop.onProgress({});
          if (!error) {
            qCInfo(lcPromises, "saved where the drop named");
            ToastsInterface::shared().dismiss(QString::fromLatin1(kDropNoticeId));
            saving->finish("S");
            return;
          }
          const QString why = failureText(error, QStringLiteral("an unknown error"));
          qCWarning(lcPromises, "the save where the drop named failed: %s", qUtf8Printable(why));
          ToastsInterface::shared().post(QStringLiteral("exclamationmark.triangle.fill"),
                                         notDone(1, failedName, QStringLiteral("copied: ")) + why, ToastTone::failure,
                                         QString::fromLatin1(kDropNoticeId));
          saving->finish("E");
        },
        Qt::QueuedConnection);
  });
}

void PhonePromiseProvider::removeCopies() {
  for (const QString &folder : std::as_const(dragFolders()))
    QDir(folder).removeRecursively();
  dragFolders().clear();
}

void PhonePromiseProvider::sweepLeftovers() {
  const QDir temporary(AppPaths::temporary());
  // "<kind>-<process id>-<unique part>"; folders of older runs may lack the
  // process id.
  static const QRegularExpression name(QStringLiteral("^(?:drag|promise|preview|open)-(?:(\\d+)-)?[^/]+$"));
  const QStringList kinds{QStringLiteral("drag-*"), QStringLiteral("promise-*"), QStringLiteral("preview-*"),
                          QStringLiteral("open-*")};
  for (const QString &folder : temporary.entryList(kinds, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden)) {
    const QRegularExpressionMatch match = name.match(folder);
    if (!match.hasMatch())
      continue;
    // A folder of a process still running is its business.
    const QString pid = match.captured(1);
    if (!pid.isEmpty() && pid.toLongLong() != QCoreApplication::applicationPid() &&
        QFileInfo::exists(QStringLiteral("/proc/") + pid))
      continue;
    QDir(temporary.filePath(folder)).removeRecursively();
  }
}

QString PhonePromiseProvider::promisedType(const Entry &entry) {
  if (entry.isFolder)
    return QStringLiteral("inode/directory");
  const qsizetype dot = entry.name.lastIndexOf(QLatin1Char('.'));
  const QString extension = dot < 0 ? QString() : entry.name.mid(dot + 1);
  if (extension.isEmpty())
    return QStringLiteral("application/octet-stream");
  static const QMimeDatabase database;
  const QMimeType type = database.mimeTypeForFile(QStringLiteral("file.") + extension, QMimeDatabase::MatchExtension);
  // Only kinds of data: never a folder or another file-system object.
  if (!type.isValid() || type.name().startsWith(QLatin1String("inode/")))
    return QStringLiteral("application/octet-stream");
  return type.name();
}

QString PhonePromiseProvider::fileName(const Entry &entry) { return Bridge::localName(entry.name); }

QList<DraggedEntry> PhonePromiseProvider::entries(const QMimeData *data) {
  const QString type = QLatin1String(internalType);
  if (!data || !data->hasFormat(type))
    return {};
  QList<DraggedEntry> found;
  const QStringList lines = QString::fromUtf8(data->data(type)).split(QLatin1Char('\n'));
  for (const QString &line : lines) {
    if (std::optional<DraggedEntry> entry = EntryPayload::decode(line))
      found << *entry;
  }
  return found;
}

QStringList PhonePromiseProvider::formats() const {
  QStringList types{QLatin1String(internalType), QLatin1String(uriListType)};
  if (DragRequests::shared().serves())
    types << QLatin1String(DragRequests::directSaveType);
  return types;
}

bool PhonePromiseProvider::hasFormat(const QString &mimeType) const { return formats().contains(mimeType); }

QVariant PhonePromiseProvider::retrieveData(const QString &mimeType, QMetaType) const {
  if (mimeType == QLatin1String(internalType))
    return m_payload;
  if (mimeType == QLatin1String(uriListType)) {
    m_run->asked = true;
    return uriList();
  }
  // Direct Save requests are served through DragRequests; one that reaches
  // Qt's own answer finds no copy started.
  if (mimeType == QLatin1String(DragRequests::directSaveType))
    return QByteArray("E");
  return {};
}

void PhonePromiseProvider::start(const std::shared_ptr<Run> &run) {
  run->started = true;
  const qsizetype count = run->entries.size();
  run->copies.resize(static_cast<size_t>(count));
  run->folders.resize(static_cast<size_t>(count));
  run->stops.resize(static_cast<size_t>(count));
  run->pending = static_cast<int>(count);
  const std::weak_ptr<Run> weakRun = run;
  const std::shared_ptr<bool> cancelled = run->cancelled;
  for (qsizetype k = 0; k < count; ++k) {
    const Entry entry = run->entries[k];
    const QString folder = freshFolder();
    run->folders[static_cast<size_t>(k)] = folder;
    if (folder.isEmpty()) {
      qCWarning(lcPromises, "%s was not copied: no temporary folder", qUtf8Printable(entry.path));
      if (run->failed.isEmpty())
        run->why = QStringLiteral("no temporary folder could be made");
      run->failed << fileName(entry);
      run->finishOne();
      continue;
    }
    const QUrl destination = QUrl::fromLocalFile(folder + QLatin1Char('/') + fileName(entry));
    const size_t index = static_cast<size_t>(k);
    const FulfilStop stop = run->stops[index];
    stop.onProgress([weakRun](FulfilStop::Progress) {
      const std::shared_ptr<Run> running = weakRun.lock();
      if (!running)
        return;
      if (!running->firstMeasure)
        running->firstMeasure = std::pair(Clock::shared().now(), running->progress().done);
      if (running->holding)
        running->showHeld();
    });
    PhoneIO::promisesPool()->start([entry, destination, index, weakRun, stop, folder, cancelled] {
      detail::namePoolThread(PhoneIO::promisesPool());
      const std::exception_ptr error =
          stop.stopped() ? nullptr : TransferCenterInterface::shared().fulfil(entry, destination, stop);
      // Back to the main thread, where the drag's answer waits.
      QMetaObject::invokeMethod(
          QCoreApplication::instance(),
          [entry, destination, index, weakRun, error, folder, cancelled] {
            if (*cancelled) {
              forgetDragFolder(folder);
              return;
            }
            const std::shared_ptr<Run> run = weakRun.lock();
            if (!run)
              return;
            if (error) {
              const QString why = failureText(error, QStringLiteral("an unknown error"));
              qCWarning(lcPromises, "%s was not copied: %s", qUtf8Printable(entry.path), qUtf8Printable(why));
              if (run->failed.isEmpty())
                run->why = why;
              run->failed << fileName(entry);
            } else {
              run->copies[index] = destination;
            }
            run->finishOne();
          },
          Qt::QueuedConnection);
    });
  }
}

QByteArray PhonePromiseProvider::uriList() const {
  // The wait below may outlive this provider (the platform deletes a
  // cancelled drag from inside it), so from here on only the run is used.
  const std::shared_ptr<Run> run = m_run;
  if (!run->started && !*run->cancelled)
    start(run);

  // Wait without blocking: the copy jobs need the main thread. A request
  // that arrives while another waits (from a nested loop) waits for the same
  // copies.
  // Escape ends the drag without a drop: its copies stop at once rather
  // than when the drag's own loop has its turn again.
  if (!run->isDone() && !*run->cancelled) {
    QEventLoop loop;
    run->waiting.push_back(&loop);
    const std::weak_ptr<Run> weakRun = run;
    PromiseEscapeWatch escape([weakRun] {
      if (const std::shared_ptr<Run> running = weakRun.lock())
        cancelRun(*running);
    });
    QCoreApplication::instance()->installEventFilter(&escape);
    loop.exec();
    QCoreApplication::instance()->removeEventFilter(&escape);
    run->waiting.erase(std::find(run->waiting.begin(), run->waiting.end(), &loop));
  }

  if (*run->cancelled)
    return {};
  return listOf(*run);
}

} // namespace vantorell
