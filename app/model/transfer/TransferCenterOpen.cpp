// Opening phone files here and file promises: the transfer center's side.
#include "model/transfer/TransferCenter.h"
#include "model/text/ShownText.h"
#include "model/transfer/OpenOnComputer.h"

#include "bridge/PhoneError.h"
#include "bridge/PhoneQueue.h"
#include "bridge/TransferReport.h"
#include "model/AppPaths.h"
#include "model/desktop/FilePreview.h"
#include "model/notices/FileOpenNotice.h"
#include "model/notices/Toasts.h"
#include "model/notices/ToastsInterface.h"
#include "model/text/Formatting.h"
#include "model/transfer/FilePromiseHandOver.h"
#include "platform/FileOpener.h"
#include "task/Observable.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QMetaObject>
#include <QPointer>
#include <QSemaphore>
#include <QSet>
#include <QUuid>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>
#include <utility>

namespace vantorell {

Q_LOGGING_CATEGORY(lcOpenOnComputer, "vantorell.open")

namespace {

OpenOnComputer *installedOpenOnComputer = nullptr;

// A new folder of the temporary folder named `kind`, this process's id and a
// new UUID ("promise-<pid>-<uuid>"), so that a later run can tell which are
// left over.
QString openNewFolder(const QString &kind) {
  const QString prefix =
      kind + QLatin1Char('-') + QString::number(QCoreApplication::applicationPid()) + QLatin1Char('-');
  const QString folder =
      AppPaths::temporary() + QLatin1Char('/') + prefix + QUuid::createUuid().toString(QUuid::WithoutBraces);
  if (!QDir().mkpath(folder))
    qCInfo(lcOpenOnComputer, "could not make %s", qUtf8Printable(folder));
  return folder;
}

// The folders of this run's preview copies. Main thread.
QStringList &previewFolders() {
  static QStringList folders;
  return folders;
}

// This run's preview copies by the phone file they copy, and the files whose
// preview copy is under way. Main thread.
QHash<QString, QString> &previewCopies() {
  static QHash<QString, QString> copies;
  return copies;
}
QSet<QString> &previewsUnderWay() {
  static QSet<QString> underWay;
  return underWay;
}

// What tells one phone file from another, and from itself changed.
QString previewKey(const Entry &item) {
  return QStringLiteral("%1:%2:%3:%4")
      .arg(item.storageId)
      .arg(item.size)
      .arg(item.modified ? QString::number(*item.modified) : QString())
      .arg(item.path);
}

// The copy an earlier preview made of `item`, while it is there unchanged.
std::optional<QString> earlierPreview(const Entry &item) {
  const QString copy = previewCopies().value(previewKey(item));
  const QFileInfo info(copy);
  if (copy.isEmpty() || !info.isFile() || (item.size != Entry::kUnknownSize && info.size() != item.size))
    return std::nullopt;
  return copy;
}

PhoneError openStopped() {
  return PhoneError(StatusCode::invalidArgument, QStringLiteral("invalid_argument"), QStringLiteral("Stopped"));
}

// What one fulfil call shares with its hop to the main thread and the job's
// finish handler; the semaphore is released exactly once.
struct FulfilWait {
  QSemaphore done;
  std::exception_ptr error;
  QString copy;
  // The core's queue and id of a copy that ended unfinished. The application
  // lets go of a copy at once when its phone goes away, while the core's
  // writer may still be at work in the copy's folder.
  std::shared_ptr<PhoneQueue> queue;
  std::uint64_t coreId = 0;
};

// Waits off the main thread, for a bounded while, until the core's own run
// of a copy has ended, so that nothing writes into its folder once it is
// removed.
void awaitCoreRun(PhoneQueue &queue, std::uint64_t coreId) {
  using namespace std::chrono_literals;
  const auto until = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < until) {
    bool ended = true;
    try {
      for (const JobSnapshot &snapshot : queue.jobs())
        if (snapshot.id == coreId)
          ended = snapshot.state == JobSnapshot::State::completed || snapshot.state == JobSnapshot::State::failed ||
                  snapshot.state == JobSnapshot::State::cancelled;
    } catch (const std::exception &) {
      return;
    }
    if (ended)
      return;
    std::this_thread::sleep_for(20ms);
  }
  qCInfo(lcOpenOnComputer, "a copy's writer is still at work after it ended");
}

} // namespace

void OpenOnComputer::removePreviewCopies() {
  assertMainThread();
  for (const QString &folder : std::as_const(previewFolders()))
    QDir(folder).removeRecursively();
  previewFolders().clear();
  previewCopies().clear();
  previewsUnderWay().clear();
}

void OpenOnComputer::dismissNotice(const QString &key) {
  if (auto *toasts = dynamic_cast<Toasts *>(&ToastsInterface::shared()))
    toasts->dismiss(key);
}

void OpenOnComputer::open(const QUrl &file) { FileOpenNotice::open(file); }

bool OpenOnComputer::mayOpen(const QString &name) { return FileOpener::shared().mayOpen(name); }

void OpenOnComputer::preview(const QUrl &file) { FilePreview::shared().show(file); }

OpenOnComputer &OpenOnComputer::shared() {
  static OpenOnComputer desktop;
  return installedOpenOnComputer ? *installedOpenOnComputer : desktop;
}

void OpenOnComputer::setShared(OpenOnComputer *outlet) { installedOpenOnComputer = outlet; }

std::optional<QString> OpenOnComputer::copiedFile(const JobSnapshot &snapshot, const QString &folder) {
  const QString inside = QDir::cleanPath(folder) + QLatin1Char('/');
  for (const TransferReport::File &file : TransferReport(snapshot.report).copied()) {
    if (file.destination.isEmpty())
      continue;
    const QString path = QDir::cleanPath(file.destination);
    if (!path.startsWith(inside) || path.size() == inside.size())
      continue;
    const QFileInfo info(path);
    if (info.isFile() && !info.isSymLink())
      return path;
  }
  return std::nullopt;
}

std::optional<QString> OpenOnComputer::copiedFolder(const QString &folder) {
  const QFileInfoList inside =
      QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
  if (inside.size() != 1 || !inside[0].isDir() || inside[0].isSymLink())
    return std::nullopt;
  return inside[0].absoluteFilePath();
}

void OpenOnComputer::openOnComputer(TransferCenter &center, const Entry &item, bool asPreview) {
  assertMainThread();
  // A file is copied once for its previews: again, the earlier copy shows,
  // or, while it is under way, shows when it arrives.
  const QString key = previewKey(item);
  if (asPreview) {
    if (const std::optional<QString> copy = earlierPreview(item)) {
      shared().preview(QUrl::fromLocalFile(*copy));
      return;
    }
    if (previewsUnderWay().contains(key))
      return;
  }
  // A preview's copy is of no use once the application has quit; a file
  // opened in another application stays where that application reads it
  // while this run lasts, and a later start sweeps it with the rest.
  // A file that nothing here opens is not copied first, for a minute or
  // more, to fail at the end: the desktop is asked by its name first, and
  // the notice says so at once.
  if (!asPreview && !shared().mayOpen(item.name)) {
    ToastsInterface::shared().post(QStringLiteral("exclamationmark.triangle.fill"), FileOpenNotice::title(item.name),
                                   ToastTone::failure);
    return;
  }
  const QString folder = openNewFolder(asPreview ? QStringLiteral("preview") : QStringLiteral("open"));
  if (asPreview)
    previewFolders() << folder;
  ToastsInterface::shared().post(QStringLiteral("arrow.down.to.line"),
                                 QStringLiteral("Opening ") + ShownText::name(item.name) + QStringLiteral(" · ") +
                                     byteStringOrUnknown(item.knownSize()) + QStringLiteral("…"),
                                 ToastTone::running, kNoticeId);
  const TransferCenter::JobPtr job =
      center.copyToComputer({.items = {item}, .into = QUrl::fromLocalFile(folder), .hidden = true});
  if (!job) {
    // The transfer center has told why; the "Opening" notice would stay.
    shared().dismissNotice(kNoticeId);
    return;
  }
  if (asPreview)
    previewsUnderWay().insert(key);
  const QString name = ShownText::name(item.name);
  job->addOnFinish([folder, name, asPreview, key](const JobSnapshot &snapshot) {
    OpenOnComputer &outlet = shared();
    outlet.dismissNotice(kNoticeId);
    const std::optional<QString> copy =
        snapshot.state == JobSnapshot::State::completed ? copiedFile(snapshot, folder) : std::nullopt;
    if (asPreview)
      previewsUnderWay().remove(key);
    if (copy) {
      if (asPreview) {
        // Unless the preview copies went meanwhile (the application quits).
        if (previewFolders().contains(folder))
          previewCopies().insert(key, *copy);
        outlet.preview(QUrl::fromLocalFile(*copy));
      } else {
        outlet.open(QUrl::fromLocalFile(*copy));
      }
      return;
    }
    const QString why = snapshot.state != JobSnapshot::State::completed && snapshot.error
                            ? snapshot.error->message
                            : QStringLiteral("the copy stopped");
    ToastsInterface::shared().post(QStringLiteral("exclamationmark.triangle.fill"),
                                   name + QStringLiteral(" didn't open: ") + why, ToastTone::failure);
  });
}

std::exception_ptr OpenOnComputer::fulfil(TransferCenter &center, const Entry &item, const QUrl &destination,
                                          const FulfilStop &stop) {
  // It blocks until the copy ends: on the main thread it would wait for
  // itself, so it refuses there (in every build, not only with assertions).
  if (isMainThread()) {
    qCWarning(lcOpenOnComputer, "fulfil was called on the main thread; refused");
    return std::make_exception_ptr(std::logic_error("A file can't be handed over from the main thread"));
  }

  const auto wait = std::make_shared<FulfilWait>();
  const QString folder = openNewFolder(QStringLiteral("promise"));
  const bool hopped = QMetaObject::invokeMethod(
      &center,
      [&center, item, folder, wait, stop] {
        assertMainThread();
        if (stop.stopped()) {
          wait->error = std::make_exception_ptr(openStopped());
          wait->done.release();
          return;
        }
        // Hidden: the copy lands in a folder of ours that the person never
        // sees, and the drop's receiver tells where the item went.
        const TransferCenter::JobPtr job =
            center.copyToComputer({.items = {item}, .into = QUrl::fromLocalFile(folder), .hidden = true});
        if (!job) {
          wait->error =
              std::make_exception_ptr(PhoneError(StatusCode::invalidArgument, QStringLiteral("invalid_argument"),
                                                 QStringLiteral("The phone isn't connected")));
          wait->done.release();
          return;
        }
        const std::weak_ptr<TransferJob> weakJob = job;
        const QPointer<TransferCenter> weakCenter(&center);
        stop.onStop([weakJob, weakCenter] {
          if (const TransferCenter::JobPtr running = weakJob.lock(); running && weakCenter)
            weakCenter->cancel(*running);
        });
        // The drag that waits for this copy follows its bytes.
        job->setOnProgress([stop](const JobSnapshot &snapshot) {
          stop.report(snapshot.progress.bytesDone, snapshot.progress.bytesTotal);
        });
        const bool isFolder = item.isFolder;
        const TransferJob::Lane lane = job->lane();
        const std::uint64_t coreId = job->coreId();
        job->addOnFinish([folder, wait, isFolder, stop, weakCenter, lane, coreId](const JobSnapshot &snapshot) {
          stop.onStop({});
          if (snapshot.state != JobSnapshot::State::completed && weakCenter) {
            wait->queue = weakCenter->queue(lane);
            wait->coreId = coreId;
          }
          const std::optional<QString> copy = snapshot.state != JobSnapshot::State::completed ? std::nullopt
                                              : isFolder                                      ? copiedFolder(folder)
                                                         : copiedFile(snapshot, folder);
          if (snapshot.state != JobSnapshot::State::completed) {
            wait->error = std::make_exception_ptr(snapshot.error ? *snapshot.error : openStopped());
          } else if (stop.stopped()) {
            wait->error = std::make_exception_ptr(openStopped());
          } else if (copy) {
            wait->copy = *copy;
          } else {
            wait->error = std::make_exception_ptr(openStopped());
          }
          wait->done.release();
        });
      },
      Qt::BlockingQueuedConnection);
  if (!hopped) {
    QDir(folder).removeRecursively();
    return std::make_exception_ptr(openStopped());
  }
  wait->done.acquire();
  if (const std::shared_ptr<PhoneQueue> queue = std::exchange(wait->queue, nullptr))
    awaitCoreRun(*queue, wait->coreId);

  std::exception_ptr result = wait->error;
  if (!result && stop.stopped())
    result = std::make_exception_ptr(openStopped());
  if (!result)
    if (const std::optional<QString> failure = FilePromiseHandOver::move(wait->copy, destination.toLocalFile()))
      result = std::make_exception_ptr(std::runtime_error(failure->toStdString()));
  QDir(folder).removeRecursively();
  return result;
}

void TransferCenter::openOnComputer(const Entry &item, bool asPreview) {
  OpenOnComputer::openOnComputer(*this, item, asPreview);
}

std::exception_ptr TransferCenter::fulfil(const Entry &item, const QUrl &destination, const FulfilStop &stop) {
  return OpenOnComputer::fulfil(*this, item, destination, stop);
}

} // namespace vantorell
