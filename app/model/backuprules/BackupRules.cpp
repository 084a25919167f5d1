#include "model/backuprules/BackupRules.h"

#include "model/UnicodeText.h"
#include "model/text/ShownText.h"

#include <QDir>
#include <QFileInfo>
#include <QTextBoundaryFinder>

namespace vantorell {

namespace {

const QString &backupDriveFallback() {
  static const QString text = QStringLiteral("the backup drive");
  return text;
}

// A character that ends a line, by its first code point.
bool startsLineBreak(char32_t first) {
  return (first >= 0x0A && first <= 0x0D) || first == 0x85 || first == 0x2028 || first == 0x2029;
}

QString withoutEdgeDots(const QString &text) {
  qsizetype begin = 0, end = text.size();
  while (begin < end && text.at(begin) == QLatin1Char('.'))
    ++begin;
  while (end > begin && text.at(end - 1) == QLatin1Char('.'))
    --end;
  return text.mid(begin, end - begin);
}

// The drive named after its recorded mount point ("/mnt/usb" gives "usb").
QString recordedDrive(const BackupRecord &record, const QString &fallback) {
  if (!record.mountPoint)
    return fallback;
  const QString name = QFileInfo(QDir::cleanPath(*record.mountPoint)).fileName();
  return name.isEmpty() ? fallback : name;
}

} // namespace

bool BackupRules::movedToAnotherFileSystem(const BackupRecord &record, const std::optional<QString> &mountPoint) {
  // A drive plugged in again may come back with another device number: the
  // mount point tells the file system apart.
  return record.mountPoint && mountPoint && QDir::cleanPath(*record.mountPoint) != QDir::cleanPath(*mountPoint);
}

bool BackupRules::anotherFolder(const BackupRecord &record, const std::optional<QString> &identity) {
  if (!record.folderIdentity || !identity)
    return false;
  const auto inode = [](const QString &text) { return text.mid(text.lastIndexOf(QLatin1Char(':')) + 1); };
  return inode(*record.folderIdentity) != inode(*identity);
}

BackupRules::Destination BackupRules::destination(const QString &folder, const std::optional<BackupRecord> &record,
                                                  const QString &phoneKey, const FolderFacts &facts, bool serialKnown) {
  const QString chosen = QDir::cleanPath(folder);
  const bool sameFolder = record && QDir::cleanPath(record->folder) == chosen;
  const QString factsDrive = facts.volumeName.value_or(backupDriveFallback());

  // 1. The drive is there.
  if (sameFolder && record->volumeUUID && !facts.mounted.contains(*record->volumeUUID))
    return Destination::driveMissing(record->volumeName.value_or(factsDrive));
  // The folder now lies on another file system than the backup did: the
  // drive went and left its empty mount folder (on the system's disk).
  if (sameFolder && movedToAnotherFileSystem(*record, facts.mountPoint))
    return Destination::driveMissing(record->volumeName.value_or(recordedDrive(*record, factsDrive)));
  if (!facts.volumeMounted)
    return Destination::driveMissing(factsDrive);

  // 2. A manifest names its phone and format.
  if (facts.manifest) {
    if (facts.manifest->version >= 2)
      return Destination::newer();
    if (!mayBeThisPhone(facts.manifest->key, phoneKey, serialKnown))
      return Destination::otherPhone(facts.manifest->name.isEmpty() ? QStringLiteral("another phone")
                                                                    : facts.manifest->name);
  }

  // 3. The folder can be written.
  if (!facts.writable)
    return Destination::unwritable(
        facts.writeProblem.value_or(QStringLiteral("You don't have permission to save in “") +
                                    QFileInfo(chosen).fileName() + QStringLiteral("”.")));

  // 4. The earlier backup went away while its drive stayed: its folder is
  // gone, or another folder that holds no backup of this phone took its
  // place (the backup folder was moved away, and another one made or linked
  // there).
  if (sameFolder && record->lastRun && (!facts.exists || (!facts.manifest && anotherFolder(*record, facts.identity))))
    return Destination::folderGone();

  // 5. This phone's backup continues.
  if (facts.manifest)
    return Destination::continues(facts.lastBackup);

  // 6. A new backup.
  return !facts.exists || facts.isEmpty ? Destination::fresh() : Destination::notEmpty();
}

bool BackupRules::mayBeThisPhone(const QString &keyThere, const QString &phoneKey, bool serialKnown) {
  if (sameText(keyThere, phoneKey))
    return true;
  if (serialKnown)
    return false;
  const auto makeAndModel = [](const QString &key) { return key.left(key.lastIndexOf(QLatin1Char('|'))); };
  return sameText(makeAndModel(keyThere), makeAndModel(phoneKey));
}

std::optional<QString> BackupRules::blocks(const Destination &destination) {
  switch (destination.kind()) {
  case Destination::Case::otherPhone:
    return QStringLiteral("This folder holds the backup of ") + destination.text() +
           QStringLiteral(". Choose another folder.");
  case Destination::Case::unwritable: return destination.text();
  case Destination::Case::driveMissing:
    return QStringLiteral("The backup is on “") + destination.text() +
           QStringLiteral("”, which isn't connected. Connect it, or choose another folder to start a new backup.");
  case Destination::Case::newer:
    return QStringLiteral("This backup was made by a newer Vantorell. Update Vantorell to continue it.");
  case Destination::Case::folderGone:
    return QStringLiteral("The backup folder was moved or deleted. Choose where it is now, or back up again to start "
                          "over here.");
  case Destination::Case::continues:
  case Destination::Case::fresh:
  case Destination::Case::notEmpty: break;
  }
  return std::nullopt;
}

namespace {

// The folder name of a phone's name, its hidden characters kept as earlier
// versions kept them or taken out.
QString safeFolderName(const QString &phoneName, bool hiddenKept) {
  // Character by character, as people see them: a line break followed by
  // combining marks is one character and becomes one "_".
  QString safe;
  safe.reserve(phoneName.size());
  QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, phoneName);
  qsizetype start = 0;
  while (start < phoneName.size()) {
    qsizetype end = graphemes.toNextBoundary();
    if (end <= start)
      end = phoneName.size();
    const QStringView character = QStringView(phoneName).mid(start, end - start);
    const char32_t first = character.at(0).isHighSurrogate() && character.size() > 1
                               ? QChar::surrogateToUcs4(character.at(0), character.at(1))
                               : character.at(0).unicode();
    const bool separator =
        character == QLatin1String("/") || character == QLatin1String(":") || character == QLatin1String("\\");
    if (separator || startsLineBreak(first) || first == 0)
      safe += QLatin1Char('_');
    else
      safe += character;
    start = end;
  }
  if (!hiddenKept)
    safe = ShownText::withoutHidden(safe);
  safe = withoutEdgeDots(safe.trimmed());
  return safe.isEmpty() ? QStringLiteral("Phone") : safe;
}

QString suffixed(const QString &phoneName, const QString &serial) {
  return phoneName + QStringLiteral(" (") + serial.right(4) + QLatin1Char(')');
}

} // namespace

QString BackupRules::folderName(const QString &phoneName) { return safeFolderName(phoneName, false); }

QStringList BackupRules::earlierDefaultFolders(const QString &parent, const QString &phoneName, const QString &serial) {
  QStringList names{phoneName};
  if (!serial.isEmpty())
    names << suffixed(phoneName, serial);
  QStringList folders;
  for (const QString &name : names)
    if (const QString earlier = safeFolderName(name, true); earlier != folderName(name))
      folders << parent + QLatin1Char('/') + earlier;
  return folders;
}

QString BackupRules::defaultParent() {
  static const QString parent = QDir::homePath() + QStringLiteral("/Phone Backups");
  return parent;
}

QString BackupRules::defaultFolder(const QString &parent, const QString &phoneName, const QString &serial,
                                   const QString &phoneKey, const std::optional<QString> &keyThere) {
  if (keyThere && *keyThere != phoneKey && !serial.isEmpty())
    return parent + QLatin1Char('/') + folderName(suffixed(phoneName, serial));
  return parent + QLatin1Char('/') + folderName(phoneName);
}

std::optional<std::int64_t> BackupRules::reminderDue(const std::optional<BackupRecord> &record, int every,
                                                     const std::optional<QDateTime> &snoozedUntil, bool backingUp,
                                                     const QDateTime &now) {
  if (backingUp || every < 1 || !record || !record->lastCompleted)
    return std::nullopt;
  if (snoozedUntil && *snoozedUntil > now)
    return std::nullopt;
  const std::int64_t days = record->lastCompleted->msecsTo(now) / 1000 / 86400;
  if (days < every)
    return std::nullopt;
  return days;
}

} // namespace vantorell
