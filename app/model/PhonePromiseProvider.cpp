#include "model/PhonePromiseProvider.h"

#include "bridge/PhoneError.h"
#include "model/AppPaths.h"
#include "model/TransferCenterInterface.h"
#include "task/PhoneIO.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QLoggingCategory>
#include <QMimeDatabase>
#include <QTemporaryDir>

#include <algorithm>
#include <optional>
#include <vector>

namespace vantorell {

Q_LOGGING_CATEGORY(lcPromises, "vantorell.promises")

// The copies of one drag. Main thread only: the pool's closures hand their
// results back to the main thread before touching it.
struct PhonePromiseProvider::Run {
  std::vector<std::optional<QUrl>> copies;
  int pending = 0;
  std::vector<QEventLoop *> waiting;

  bool isDone() const { return pending == 0; }
  void finishOne() {
    if (--pending > 0)
      return;
    for (QEventLoop *loop : waiting)
      loop->quit();
  }
};

namespace {

QString describe(const std::exception_ptr &error) {
  try {
    std::rethrow_exception(error);
  } catch (const PhoneError &e) {
    return e.message;
  } catch (const std::exception &e) {
    return QString::fromUtf8(e.what());
  } catch (...) {
    return QStringLiteral("an unknown error");
  }
}

// The folders holding the copies of drags: removed when the application
// quits. Main thread.
void removeAtQuit(const QString &folder) {
  static QStringList folders;
  static bool connected = false;
  if (!connected && QCoreApplication::instance()) {
    connected = true;
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, [] {
      for (const QString &path : std::as_const(folders))
        QDir(path).removeRecursively();
      folders.clear();
    });
  }
  folders << folder;
}

// A fresh private folder in the temporary folder, kept until the application
// quits; empty when it cannot be made.
QString freshFolder() {
  QTemporaryDir dir(AppPaths::temporary() + QStringLiteral("/drag-XXXXXX"));
  if (!dir.isValid())
    return {};
  dir.setAutoRemove(false);
  removeAtQuit(dir.path());
  return dir.path();
}

} // namespace

PhonePromiseProvider::PhonePromiseProvider(QList<Entry> entries) : m_entries(std::move(entries)) {
  QStringList lines;
  for (const Entry &entry : std::as_const(m_entries))
    lines << EntryPayload::encode(entry);
  m_payload = lines.join(QLatin1Char('\n')).toUtf8();
}

PhonePromiseProvider::~PhonePromiseProvider() = default;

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
  return {QLatin1String(internalType), QLatin1String(uriListType)};
}

bool PhonePromiseProvider::hasFormat(const QString &mimeType) const { return formats().contains(mimeType); }

QVariant PhonePromiseProvider::retrieveData(const QString &mimeType, QMetaType) const {
  if (mimeType == QLatin1String(internalType))
    return m_payload;
  if (mimeType == QLatin1String(uriListType))
    return uriList();
  return {};
}

QByteArray PhonePromiseProvider::uriList() const {
  if (!m_run) {
    m_run = std::make_shared<Run>();
    m_run->copies.resize(static_cast<size_t>(m_entries.size()));
    m_run->pending = static_cast<int>(m_entries.size());
    const std::weak_ptr<Run> weakRun = m_run;
    for (qsizetype k = 0; k < m_entries.size(); ++k) {
      const Entry entry = m_entries[k];
      const QString folder = freshFolder();
      if (folder.isEmpty()) {
        qCWarning(lcPromises, "%s was not copied: no temporary folder", qUtf8Printable(entry.path));
        m_run->finishOne();
        continue;
      }
      const QUrl destination = QUrl::fromLocalFile(folder + QLatin1Char('/') + fileName(entry));
      const size_t index = static_cast<size_t>(k);
      PhoneIO::promisesPool()->start([entry, destination, index, weakRun] {
        detail::namePoolThread(PhoneIO::promisesPool());
        const std::exception_ptr error = TransferCenterInterface::shared().fulfil(entry, destination);
        // Back to the main thread, where the drag's answer waits.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [entry, destination, index, weakRun, error] {
              const std::shared_ptr<Run> run = weakRun.lock();
              if (!run)
                return;
              if (error)
                qCWarning(lcPromises, "%s was not copied: %s", qUtf8Printable(entry.path),
                          qUtf8Printable(describe(error)));
              else
                run->copies[index] = destination;
              run->finishOne();
            },
            Qt::QueuedConnection);
      });
    }
  }

  // Wait without blocking: the copy jobs need the main thread. A request
  // that arrives while another waits (from a nested loop) waits for the same
  // copies.
  if (!m_run->isDone()) {
    const std::shared_ptr<Run> run = m_run;
    QEventLoop loop;
    run->waiting.push_back(&loop);
    loop.exec();
    run->waiting.erase(std::find(run->waiting.begin(), run->waiting.end(), &loop));
  }

  QByteArray list;
  for (const std::optional<QUrl> &copy : m_run->copies) {
    if (copy)
      list += copy->toEncoded() + "\r\n";
  }
  return list;
}

} // namespace vantorell
