#include "model/backup/BackupCleanup.h"

#include "platform/VolumePaths.h"
#include "model/Dialogs.h"
#include "platform/FileOps.h"
#include "model/text/Formatting.h"

#include <QFileInfo>
#include <QLocale>

namespace vantorell {

namespace {

const QString &cleanupIndexFolder() {
  static const QString name = QStringLiteral(".vantorell");
  return name;
}

bool cleanupWithin(const QString &path, const QString &folder) {
  if (path == folder)
    return true;
  const QString prefix = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
  return path.startsWith(prefix);
}

bool cleanupActsOn(FileOps::Kind kind) { return kind == FileOps::Kind::file || kind == FileOps::Kind::link; }

} // namespace

std::optional<QString> BackupCleanup::target(const QString &resolvedFolder, const QString &local) {
  if (resolvedFolder.isEmpty() || local.isEmpty() || local.startsWith(QLatin1Char('/')) || local.contains(QChar(u'\0')))
    return std::nullopt;
  const QStringList parts = local.split(QLatin1Char('/'));
  for (const QString &part : parts)
    if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String(".."))
      return std::nullopt;
  if (parts.size() > 1 && parts.front() == cleanupIndexFolder())
    return std::nullopt;

  const QString parent =
      parts.size() == 1 ? resolvedFolder
                        : resolvedFolder + QLatin1Char('/') + parts.mid(0, parts.size() - 1).join(QLatin1Char('/'));
  const QString resolvedParent = QFileInfo(parent).canonicalFilePath();
  if (resolvedParent.isEmpty() || !cleanupWithin(resolvedParent, resolvedFolder))
    return std::nullopt;
  // The backup's own index and manifest, however they are reached.
  const QString index = resolvedFolder + QLatin1Char('/') + cleanupIndexFolder();
  if (cleanupWithin(resolvedParent, index))
    return std::nullopt;
  const QString resolvedIndex = QFileInfo(index).canonicalFilePath();
  if (!resolvedIndex.isEmpty() && cleanupWithin(resolvedParent, resolvedIndex))
    return std::nullopt;
  if (parts.size() == 1 && parts.front() == cleanupIndexFolder())
    return std::nullopt;
  return (resolvedParent.endsWith(QLatin1Char('/')) ? resolvedParent : resolvedParent + QLatin1Char('/')) +
         parts.back();
}

std::optional<QString> BackupCleanup::remove(const QString &folder, const std::vector<QString> &locals,
                                             const QString &volume, const Ask &ask) {
  return remove(folder, locals, volume, ask, FileOps::shared());
}

std::optional<QString> BackupCleanup::remove(const QString &folder, const std::vector<QString> &locals,
                                             const QString &volume, const Ask &ask, FileOps &ops) {
  const QString resolvedFolder = folder.isEmpty() ? QString() : QFileInfo(folder).canonicalFilePath();
  qint64 moved = 0;
  qint64 deleted = 0;
  bool asked = false;
  for (std::size_t at = 0; at < locals.size(); ++at) {
    const std::optional<QString> path = target(resolvedFolder, locals[at]);
    if (!path || !cleanupActsOn(ops.lstat(*path)))
      continue;
    if (ops.moveToTrash(*path)) {
      ++moved;
      continue;
    }
    if (!asked) {
      asked = true;
      qint64 remaining = 0;
      for (std::size_t later = at; later < locals.size(); ++later) {
        const std::optional<QString> laterPath = target(resolvedFolder, locals[later]);
        if (laterPath && cleanupActsOn(ops.lstat(*laterPath)))
          ++remaining;
      }
      const QString question = QStringLiteral("\u201C") + volume + QStringLiteral("\u201D has no Trash. Delete ") +
                               countPhrase(remaining, QStringLiteral("file")) + QStringLiteral(" right away?");
      if (!ask || !ask(question))
        break;
    }
    if (ops.removeFile(*path))
      ++deleted;
  }
  if (moved > 0 && deleted > 0)
    return QStringLiteral("Moved ") + countPhrase(moved, QStringLiteral("file")) +
           QStringLiteral(" to the Trash, deleted ") + QLocale().toString(deleted);
  if (moved > 0)
    return QStringLiteral("Moved ") + countPhrase(moved, QStringLiteral("file")) + QStringLiteral(" to the Trash");
  if (deleted > 0)
    return QStringLiteral("Deleted ") + countPhrase(deleted, QStringLiteral("file"));
  return std::nullopt;
}

bool BackupCleanup::askDelete(const QString &question) {
  Alert alert;
  alert.style = Alert::Style::warning;
  alert.message = question;
  alert.buttons = {QStringLiteral("Cancel"), QStringLiteral("Delete")};
  return Dialogs::shared().confirmDeleteRightAway(alert).button == 1;
}

QString BackupCleanup::folderKey(std::uint32_t storageId, const QString &path) {
  return QString::number(storageId) + QLatin1Char(':') + path;
}

QString BackupCleanup::parentPath(const QString &path) {
  const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
  return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

BackupCleanup::Groups BackupCleanup::group(const std::vector<BackupScan::MissingFile> &files) {
  Groups groups;
  for (const BackupScan::MissingFile &file : files)
    groups[folderKey(file.storageId, parentPath(file.path))].push_back(file);
  return groups;
}

QString BackupCleanup::volumeName(const QString &folder) {
  VolumePaths &volumes = VolumePaths::shared();
  if (const std::optional<QString> label = volumes.nameOf(folder); label && !label->isEmpty())
    return *label;
  if (const std::optional<VolumePaths::Volume> volume = volumes.volumeOf(folder); volume && !volume->name.isEmpty())
    return volume->name;
  return QStringLiteral("This drive");
}

} // namespace vantorell
