/*
 * Keeps one descriptor on the mount list open and turns each mark on it into changed(). The list
 * is read to its end before the notifier starts and again before each signal; the bytes are thrown
 * away, so listeners look up the mounts themselves.
 */
#include "platform/MountWatcher.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <fcntl.h>
#include <unistd.h>

namespace vantorell {

MountWatcher::MountWatcher() : QObject(QCoreApplication::instance()) {
  m_fd = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
  if (m_fd < 0)
    return;
  readAgain();
  m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Exception, this);
  connect(m_notifier, &QSocketNotifier::activated, this, [this] {
    // The mark stays until the file is read again from its start.
    readAgain();
    Q_EMIT changed();
  });
}

MountWatcher::~MountWatcher() {
  // Deleted before the descriptor is closed, so that the notifier never watches a closed one.
  delete m_notifier;
  if (m_fd >= 0)
    ::close(m_fd);
}

void MountWatcher::setSystemHeard(bool heard) {
  if (m_notifier)
    m_notifier->setEnabled(heard);
}

MountWatcher &MountWatcher::shared() {
  static MountWatcher *watcher = new MountWatcher(); // lives with the application object
  return *watcher;
}

void MountWatcher::readAgain() {
  if (::lseek(m_fd, 0, SEEK_SET) < 0)
    return;
  char buffer[4096];
  while (::read(m_fd, buffer, sizeof buffer) > 0) {
  }
}

} // namespace vantorell
