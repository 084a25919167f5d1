/*
 * Measures the free bytes of a path's volume, climbing first to the nearest folder that exists.
 */
#include "platform/FreeSpace.h"

#include <QDir>
#include <QFileInfo>
#include <QStorageInfo>

namespace vantorell {

namespace {

FreeSpace *installedFreeSpace = nullptr;

} // namespace

std::optional<qint64> FreeSpace::freeSpace(const QString &path) const {
  const QStorageInfo storage(nearestExistingAncestor(path));
  if (!storage.isValid() || !storage.isReady())
    return std::nullopt;
  // Counts what this user may fill, which can be less than all free blocks; a negative value means
  // unknown.
  const qint64 available = storage.bytesAvailable();
  if (available < 0)
    return std::nullopt;
  return available;
}

QString FreeSpace::nearestExistingAncestor(const QString &path) {
  QString current = QDir::cleanPath(QDir::isAbsolutePath(path) ? path : QDir::current().absoluteFilePath(path));
  // With only "/mnt" present, "/mnt/a/b" becomes "/mnt/a", then "/mnt". For "/data" the slash is
  // at 0, which gives "/", and the size check ends the loop there.
  while (current.size() > 1 && !QFileInfo::exists(current)) {
    const qsizetype slash = current.lastIndexOf(QLatin1Char('/'));
    current = slash <= 0 ? QStringLiteral("/") : current.left(slash);
  }
  return current.isEmpty() ? QStringLiteral("/") : current;
}

FreeSpace &FreeSpace::shared() {
  if (installedFreeSpace)
    return *installedFreeSpace;
  static FreeSpace system;
  return system;
}

void FreeSpace::setShared(FreeSpace *freeSpace) { installedFreeSpace = freeSpace; }

} // namespace vantorell
