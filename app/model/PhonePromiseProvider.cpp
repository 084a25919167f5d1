#include "model/PhonePromiseProvider.h"

#include "model/AppPaths.h"
#include "model/ToastsInterface.h"
#include "model/TransferCenterInterface.h"
#include "model/text/FailureText.h"
#include "model/text/Formatting.h"
#include "model/text/ShownText.h"
#include "platform/DragRequests.h"
#include "task/PhoneIO.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHostInfo>
#include <QKeyEvent>
#include <QLoggingCategory>
#include <QMimeDatabase>
#include <QRegularExpression>
#include <QTemporaryDir>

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
  // A Direct Save target took the drop: its answer, once given.
  std::optional<QByteArray> savedDirectly;
  // Shared with the hand-overs still running: once set, what they wrote is
  // removed as each of them ends.
  std::shared_ptr<bool> cancelled = std::make_shared<bool>(false);

  // Gone before the copies ended (the platform deleted the drag and nothing
  // else held its copies): the requests still waiting are refused rather
  // than left without any answer.
  ~Run() { settle(); }

  bool isDone() const { return pending == 0; }
  void finishOne() {
    if (--pending > 0)
      return;
    tellFailures();
    settle();
  }
  // Quits the waits and runs what waited for the copies.
  void settle() {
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
    ToastsInterface::shared().post(QStringLiteral("exclamationmark.triangle.fill"), title, ToastTone::failure);
  }
};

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
    if (!run->started || run->isDone() || *run->cancelled)
      return;
    const bool one = run->entries.size() == 1;
    const QString title = notDone(run->entries.size(), fileName(run->entries[0]), QStringLiteral("dropped: ")) +
                          (one ? QStringLiteral("its copy from the phone wasn't ready yet")
                               : QStringLiteral("their copies from the phone weren't ready yet"));
    const QString detail =
        one ? QStringLiteral("Hold it over the folder until it can be dropped, or use Copy to Computer.")
            : QStringLiteral("Hold them over the folder until they can be dropped, or use Copy to Computer.");
    ToastsInterface::shared().postWithDetail(QStringLiteral("exclamationmark.triangle.fill"), title, detail,
                                             ToastTone::failure);
  };
}

std::function<void(Qt::DropAction)> PhonePromiseProvider::ender() const {
  return [cancel = canceller(), release = letGo()](Qt::DropAction action) {
    if (action != Qt::IgnoreAction)
      return;
    if (!(QGuiApplication::mouseButtons() & Qt::LeftButton))
      release();
    cancel();
  };
}

void PhonePromiseProvider::serveTargets() {
  DragRequests &requests = DragRequests::shared();
  if (!requests.serves() || m_entries.isEmpty())
    return;
  m_served = requests.begin(fileName(m_entries[0]), [run = m_run](DragRequests::Kind kind, const QString &address,
                                                                  const DragRequests::Answer &answer) {
    if (kind == DragRequests::Kind::directSave)
      saveDirectly(run, address, answer);
    else
      answerFileList(run, answer);
  });
}

std::optional<QString> PhonePromiseProvider::directSaveFolder(const QString &address) {
  const QUrl url(address, QUrl::StrictMode);
  if (!url.isValid() || url.scheme() != QLatin1String("file"))
    return std::nullopt;
  const QString host = url.host();
  if (!host.isEmpty() && host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) != 0 &&
      host.compare(QHostInfo::localHostName(), Qt::CaseInsensitive) != 0)
    return std::nullopt;
  const QString path = QDir::cleanPath(url.path());
  if (!QDir::isAbsolutePath(path) || path == QLatin1String("/"))
    return std::nullopt;
  const QFileInfo folder(QFileInfo(path).absolutePath());
  if (!folder.isDir())
    return std::nullopt;
  return folder.absoluteFilePath();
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
  if (run->isDone() || *run->cancelled)
    reply();
  else
    run->whenSettled.push_back(std::move(reply));
}

void PhonePromiseProvider::saveDirectly(const std::shared_ptr<Run> &run, const QString &address,
                                        const DragRequests::Answer &answer) {
  // One drop, one copy: a target that asks again gets the same answer.
  if (run->savedDirectly) {
    answer(*run->savedDirectly);
    return;
  }
  // The drop is served by its own copy: copies made for the file list while
  // the drag passed over targets are of no use now.
  cancelRun(*run);
  const std::optional<QString> folder = directSaveFolder(address);
  if (!folder) {
    qCWarning(lcPromises, "the drop named no folder here: \"%s\"", qUtf8Printable(address));
    ToastsInterface::shared().post(QStringLiteral("exclamationmark.triangle.fill"),
                                   notDone(run->entries.size(), fileName(run->entries[0]), QStringLiteral("copied: ")) +
                                       QStringLiteral("the drop didn't name a folder on this computer"),
                                   ToastTone::failure);
    run->savedDirectly = QByteArray("E");
  } else {
    // The transfer center tells why when it queues nothing.
    run->savedDirectly = TransferCenterInterface::shared().copyToComputer(run->entries, QUrl::fromLocalFile(*folder))
                             ? QByteArray("S")
                             : QByteArray("E");
  }
  answer(*run->savedDirectly);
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

QString PhonePromiseProvider::fileName(const Entry &entry) {
  QString name = entry.name;
  name.replace(QLatin1Char('/'), QLatin1Char('_')).replace(QChar(u'\0'), QLatin1Char('_'));
  if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
    return QStringLiteral("_");
  return name;
}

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
  if (mimeType == QLatin1String(uriListType))
    return uriList();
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
