/*
 * Creates a folder that only its owner can enter, making missing parents first with ordinary
 * permissions.
 */
#include "update/PrivateFolder.h"

#include "update/UpdateError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace vantorell {

void makePrivateFolder(const QString &folder) {
  const QString parent = QFileInfo(folder).path();
  if (!QDir().mkpath(parent))
    throw UpdatePlatformError(QStringLiteral("The folder “%1” can't be made.").arg(parent));
  // mkdir() fails on an existing folder, where mkpath() would accept it, and sets the mode at
  // creation, so the folder is never open more widely.
  if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0)
    throw UpdatePlatformError(
        QStringLiteral("The folder “%1” can't be made: %2").arg(folder, QString::fromLocal8Bit(std::strerror(errno))));
}

} // namespace vantorell
