#include "platform/RunningMarker.h"

#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QStandardPaths>

#include <cerrno>
#include <signal.h>
#include <utility>

namespace vantorell {

namespace {

// The test QLockFile makes before it takes over a marker, so that a marker
// reads as held exactly when take() would leave it alone: the process exists
// (signal 0 checks without touching it; EPERM means it runs under another
// user) and, where its executable can be read, has the name the marker
// records (else the id was reused by another program).
bool isAlive(qint64 pid, const QString &application) {
  if (pid <= 0)
    return false;
  if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM)
    return false;
  QString executable = QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget();
  if (executable.isEmpty())
    return true;
  // An executable replaced while it runs (an update) reads as deleted.
  if (executable.endsWith(QLatin1String(" (deleted)")))
    executable.chop(10);
  QFileInfo recorded(application);
  if (recorded.isSymLink())
    recorded.setFile(recorded.symLinkTarget());
  return QFileInfo(executable).fileName() == recorded.fileName();
}

} // namespace

RunningMarker::RunningMarker(QString path) : m_path(std::move(path)) {}

RunningMarker::~RunningMarker() = default;

QString RunningMarker::defaultPath() {
  // $XDG_RUNTIME_DIR, or Qt's private fallback folder when it is not set.
  return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation) +
         QStringLiteral("/com.kelvra.vantorell.lock");
}

bool RunningMarker::take() {
  if (isTaken())
    return true;
  auto lock = std::make_unique<QLockFile>(m_path);
  // Only a marker whose process is gone counts as stale, however old.
  lock->setStaleLockTime(0);
  if (!lock->tryLock(0))
    return false;
  m_lock = std::move(lock);
  return true;
}

void RunningMarker::release() {
  if (m_lock)
    m_lock->unlock();
  m_lock.reset();
}

bool RunningMarker::isTaken() const { return m_lock && m_lock->isLocked(); }

std::optional<qint64> RunningMarker::holder() const {
  qint64 pid = 0;
  QString host;
  QString application;
  QLockFile file(m_path);
  if (!file.getLockInfo(&pid, &host, &application) || !isAlive(pid, application))
    return std::nullopt;
  return pid;
}

bool RunningMarker::heldByOtherThan(qint64 self) const {
  const std::optional<qint64> pid = holder();
  return pid && *pid != self;
}

} // namespace vantorell
