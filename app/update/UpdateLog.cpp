#include "update/UpdateLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace vantorell::UpdateInstaller {

QByteArray logLine(const QString &text, const QDateTime &time) {
  return (time.toUTC().toString(Qt::ISODate) + QLatin1Char(' ') + text + QLatin1Char('\n')).toUtf8();
}

void appendLog(const QString &text, const QString &file) {
  const QByteArray line = logLine(text, QDateTime::currentDateTimeUtc());
  QDir().mkpath(QFileInfo(file).absolutePath());
  // One write of the whole line at the end, so that the lines of the helper
  // and of the application never interleave.
  const int fd = ::open(QFile::encodeName(file).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0)
    return;
  qsizetype done = 0;
  while (done < line.size()) {
    const ssize_t wrote = ::write(fd, line.constData() + done, size_t(line.size() - done));
    if (wrote < 0 && errno == EINTR)
      continue;
    if (wrote <= 0)
      break;
    done += wrote;
  }
  ::close(fd);
}

} // namespace vantorell::UpdateInstaller
