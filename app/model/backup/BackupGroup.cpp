/*
 * Sorts a phone's top folders into checklist groups by looking their names up in a fixed table,
 * and turns groups into words and back. Both of() and the word conversions fall back on no error:
 * an unlisted folder is `other`, an unknown word gives none.
 */
#include "model/backup/BackupGroup.h"

#include <QStringList>

namespace vantorell {

namespace {

struct BackupGroupNames {
  BackupGroup::Value group;
  // Matched whole against a trimmed, lowered name, so an entry with a capital or an outer slash
  // would never match.
  QStringList folders; // lower case
};

const std::array<BackupGroupNames, 4> &backupGroupTable() {
  static const std::array<BackupGroupNames, 4> table{{
      {BackupGroup::photos,
       {QStringLiteral("dcim"), QStringLiteral("pictures"), QStringLiteral("movies"), QStringLiteral("screenshots")}},
      {BackupGroup::chats, {QStringLiteral("android/media"), QStringLiteral("whatsapp"), QStringLiteral("telegram")}},
      {BackupGroup::documents, {QStringLiteral("documents"), QStringLiteral("download"), QStringLiteral("downloads")}},
      {BackupGroup::music,
       {QStringLiteral("music"), QStringLiteral("recordings"), QStringLiteral("podcasts"), QStringLiteral("audiobooks"),
        QStringLiteral("ringtones"), QStringLiteral("alarms"), QStringLiteral("notifications"),
        QStringLiteral("sounds"), QStringLiteral("voice recorder"), QStringLiteral("call")}},
  }};
  return table;
}

} // namespace

QString BackupGroup::rawValue() const {
  switch (m_value) {
  case photos: return QStringLiteral("photos");
  case chats: return QStringLiteral("chats");
  case documents: return QStringLiteral("documents");
  case music: return QStringLiteral("music");
  // Leaves the switch for the shared return below.
  case other: break;
  }
  return QStringLiteral("other");
}

std::optional<BackupGroup> BackupGroup::fromRawValue(const QString &text) {
  // Compares with rawValue() itself, so the words are spelled in one place. "Photos" gives none.
  for (const Value value : allCases)
    if (BackupGroup(value).rawValue() == text)
      return BackupGroup(value);
  return std::nullopt;
}

BackupGroup BackupGroup::of(const QString &top) {
  qsizetype begin = 0, end = top.size();
  while (begin < end && top.at(begin) == QLatin1Char('/'))
    ++begin;
  while (end > begin && top.at(end - 1) == QLatin1Char('/'))
    --end;
  // "/Android/media/" becomes "android/media" and is found under chats, while "/DCIM/Camera"
  // matches no entry. "/" trims to an empty name.
  const QString name = top.mid(begin, end - begin).toLower();
  for (const BackupGroupNames &entry : backupGroupTable())
    if (entry.folders.contains(name))
      return entry.group;
  return other;
}

} // namespace vantorell
