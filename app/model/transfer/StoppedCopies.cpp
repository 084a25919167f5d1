/*
 * Keeps a JSON list of folders and the part files left in them, so that one run can record them
 * and a later one delete them. record merges new copies into what the journal holds, while sweep
 * deletes the part files and writes back just the entries that must wait. Both read the whole
 * list, change it in memory and replace the file without a lock, so two calls on one journal must
 * not overlap.
 */
#include "model/transfer/StoppedCopies.h"

#include "model/AppPaths.h"
#include "platform/StateFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QThreadPool>

#include <algorithm>

namespace vantorell {

namespace {

constexpr qint64 kStoppedJournalLimit = 1024 * 1024;

// Any failure to read or parse gives an empty list, so callers can't tell a missing journal from a
// damaged one.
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
    // One bad entry is dropped without losing the rest. A relative folder would depend on the
    // current directory of this run.
    if (folder.isEmpty() || !QDir::isAbsolutePath(folder) || !since.isDouble())
      continue;
    QStringList parts;
    for (const QJsonValue &part : object.value(QStringLiteral("parts")).toArray())
      if (part.isString())
        parts << part.toString();
    copies.push_back({folder, QDateTime::fromSecsSinceEpoch(qint64(since.toDouble())), parts});
  }
  return copies;
}

bool stoppedWrite(const QString &journal, const std::vector<StoppedCopies::Copy> &copies) {
  // An empty list is stored as no file at all, and a journal already absent counts as success.
  if (copies.empty())
    return !QFileInfo::exists(journal) || QFile::remove(journal);
  QJsonArray list;
  for (const StoppedCopies::Copy &copy : copies)
    list.append(QJsonObject{{QStringLiteral("folder"), copy.folder},
                            {QStringLiteral("since"), double(copy.since.toSecsSinceEpoch())},
                            {QStringLiteral("parts"), QJsonArray::fromStringList(copy.parts)}});
  if (!QDir().mkpath(QFileInfo(journal).absolutePath()))
    return false;
  QSaveFile file(journal);
  if (!file.open(QIODevice::WriteOnly))
    return false;
  file.write(QJsonDocument(QJsonObject{{QStringLiteral("stopped"), list}}).toJson());
  // Reports a failed write too, in which case the previous journal stays as it was.
  return file.commit();
}

// Removes the recorded part files of a copy into `folder`: each must lie
// inside the folder, carry a part file's name and be a file, not a link.
int stoppedRemoveParts(const StoppedCopies::Copy &copy) {
  int removed = 0;
  // The closing slash keeps "/a/bc/x" from counting as inside "/a/b". Cleaning the paths first
  // resolves any "..", which could otherwise pass the prefix test and lead out.
  const QString inside = QDir::cleanPath(copy.folder) + QLatin1Char('/');
  for (const QString &part : copy.parts) {
    const QString path = QDir::cleanPath(part);
    const QFileInfo info(path);
    // isFile follows links, so links need their own test.
    if (!path.startsWith(inside) || !StoppedCopies::isPartName(info.fileName()) || info.isSymLink() || !info.isFile())
      continue;
    if (QFile::remove(path))
      ++removed;
  }
  return removed;
}

} // namespace

QString StoppedCopies::journalPath() { return QDir(AppPaths::data()).filePath(QStringLiteral("stopped-copies.json")); }

bool StoppedCopies::isPartName(const QString &name) {
  // The ending has 7 characters and the leading dot is one more, so a name needs at least 9, as in
  // ".a.qxpart". Without the length test, ".qxpart" alone would pass, its one dot serving as both.
  return name.size() > 8 && name.startsWith(QLatin1Char('.')) && name.endsWith(QLatin1String(".qxpart"));
}

bool StoppedCopies::record(const QString &journal, const std::vector<Copy> &copies) {
  if (copies.empty())
    return true;
  std::vector<Copy> all = stoppedRead(journal);
  for (const Copy &copy : copies) {
    if (copy.folder.isEmpty() || !QDir::isAbsolutePath(copy.folder) || !copy.since.isValid())
      continue;
    // One entry per folder, from the earliest copy into it, with every
    // copy's part files.
    const auto same = std::find_if(all.begin(), all.end(), [&](const Copy &c) { return c.folder == copy.folder; });
    // Entries added here are searched too, so two copies into one folder within `copies` also
    // merge.
    if (same == all.end()) {
      all.push_back(copy);
      continue;
    }
    if (copy.since < same->since)
      same->since = copy.since;
    for (const QString &part : copy.parts)
      if (!same->parts.contains(part))
        same->parts << part;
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
      // Counted in calendar days: an entry 30 days old stays, one of 31 is dropped.
      if (copy.since.daysTo(now) <= kKeepDays)
        waiting.push_back(copy);
      continue;
    }
    if (folder.isDir())
      removed += stoppedRemoveParts(copy);
  }
  // With nothing waiting, this deletes the journal.
  stoppedWrite(journal, waiting);
  return removed;
}

void StoppedCopies::sweepInBackground(const QString &journal) {
  // The path is captured by value because the caller's string may be gone when the pool runs this.
  QThreadPool::globalInstance()->start([journal] { sweep(journal); });
}

} // namespace vantorell
