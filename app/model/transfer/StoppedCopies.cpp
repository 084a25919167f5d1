#include "model/transfer/StoppedCopies.h"

#include "model/AppPaths.h"
#include "platform/StateFile.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <algorithm>

namespace vantorell {

namespace {

constexpr qint64 kStoppedJournalLimit = 1024 * 1024;

std::vector<StoppedCopies::Copy> stoppedRead(const QString &journal) {
  std::vector<StoppedCopies::Copy> copies;
  const StateFileRead read = readStateFile(journal, kStoppedJournalLimit);
  if (read.status != StateFileRead::Status::ok)
    return copies;
  const QJsonArray list = QJsonDocument::fromJson(read.bytes).object().value(QStringLiteral("stopped")).toArray();
  for (const QJsonValue &value : list) {
    const QJsonObject object = value.toObject();
    const QString folder = object.value(QStringLiteral("folder")).toString();
    const QJsonValue since = object.value(QStringLiteral("since"));
    if (folder.isEmpty() || !QDir::isAbsolutePath(folder) || !since.isDouble())
      continue;
    copies.push_back({folder, QDateTime::fromSecsSinceEpoch(qint64(since.toDouble()))});
  }
  return copies;
}

bool stoppedWrite(const QString &journal, const std::vector<StoppedCopies::Copy> &copies) {
  if (copies.empty())
    return !QFileInfo::exists(journal) || QFile::remove(journal);
  QJsonArray list;
  for (const StoppedCopies::Copy &copy : copies)
    list.append(QJsonObject{{QStringLiteral("folder"), copy.folder},
                            {QStringLiteral("since"), double(copy.since.toSecsSinceEpoch())}});
  if (!QDir().mkpath(QFileInfo(journal).absolutePath()))
    return false;
  QSaveFile file(journal);
  if (!file.open(QIODevice::WriteOnly))
    return false;
  file.write(QJsonDocument(QJsonObject{{QStringLiteral("stopped"), list}}).toJson());
  return file.commit();
}

// Removes the part files below `folder` last written at `since` or later.
int stoppedSweepFolder(const QString &folder, const QDateTime &since) {
  int removed = 0;
  int looked = 0;
  // A second of slack: a file system may keep whole seconds only.
  const QDateTime from = since.addSecs(-1);
  QDirIterator entries(folder, QDir::Files | QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                       QDirIterator::Subdirectories);
  while (entries.hasNext() && looked < StoppedCopies::kMaxEntries) {
    entries.next();
    ++looked;
    const QFileInfo info = entries.fileInfo();
    if (info.isSymLink() || !info.isFile() || !StoppedCopies::isPartName(info.fileName()))
      continue;
    if (info.lastModified() < from)
      continue;
    if (QFile::remove(info.filePath()))
      ++removed;
  }
  return removed;
}

} // namespace

QString StoppedCopies::journalPath() { return QDir(AppPaths::data()).filePath(QStringLiteral("stopped-copies.json")); }

bool StoppedCopies::isPartName(const QString &name) {
  return name.size() > 8 && name.startsWith(QLatin1Char('.')) && name.endsWith(QLatin1String(".qxpart"));
}

bool StoppedCopies::record(const QString &journal, const std::vector<Copy> &copies) {
  if (copies.empty())
    return true;
  std::vector<Copy> all = stoppedRead(journal);
  for (const Copy &copy : copies) {
    if (copy.folder.isEmpty() || !QDir::isAbsolutePath(copy.folder) || !copy.since.isValid())
      continue;
    // One entry per folder, from the earliest copy into it.
    const auto same = std::find_if(all.begin(), all.end(), [&](const Copy &c) { return c.folder == copy.folder; });
    if (same == all.end())
      all.push_back(copy);
    else if (copy.since < same->since)
      same->since = copy.since;
  }
  return stoppedWrite(journal, all);
}

int StoppedCopies::sweep(const QString &journal) {
  const std::vector<Copy> copies = stoppedRead(journal);
  if (copies.empty()) {
    // A journal that can't be read holds nothing to do.
    if (QFileInfo::exists(journal))
      QFile::remove(journal);
    return 0;
  }
  int removed = 0;
  std::vector<Copy> waiting;
  const QDateTime now = QDateTime::currentDateTime();
  for (const Copy &copy : copies) {
    const QFileInfo folder(copy.folder);
    if (!folder.exists()) {
      if (copy.since.daysTo(now) <= kKeepDays)
        waiting.push_back(copy);
      continue;
    }
    if (folder.isDir())
      removed += stoppedSweepFolder(copy.folder, copy.since);
  }
  stoppedWrite(journal, waiting);
  return removed;
}

} // namespace vantorell
