/*
 * Tells whether an installed application handles a file's MIME type, and hands a file to the
 * desktop only after that check has passed. Opening takes the type from the file itself, asking
 * ahead takes it from the name alone, and both end in the same static check. That check reads the
 * application entries first, then the association lists, and stops at the first usable match.
 * Nothing parsed is kept, so each check reads the entries from disk again.
 */
#include "platform/FileOpener.h"

#include "platform/DesktopEntries.h"

#include <QDesktopServices>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QMimeDatabase>
#include <QSet>

namespace vantorell {

Q_LOGGING_CATEGORY(lcFileOpener, "vantorell.open")

namespace {

FileOpener *installedFileOpener = nullptr;

// The value of each key of each of `groups` in an INI-like desktop file, by
// group, read in one pass: lines of "key=value" after "[group]"; later keys
// of the same name are ignored.
QHash<QString, QHash<QString, QString>> readGroups(const QString &file, const QStringList &groups) {
  // A file that can't be opened gives an empty result, the same as one without the wanted groups,
  // so callers need no existence check.
  QHash<QString, QHash<QString, QString>> values;
  QFile in(file);
  if (!in.open(QIODevice::ReadOnly | QIODevice::Text))
    return values;
  QString group; // the wanted group the lines are in, or none
  while (!in.atEnd()) {
    const QString line = QString::fromUtf8(in.readLine(64 * 1024)).trimmed();
    if (line.isEmpty() || line.startsWith(u'#'))
      continue;
    if (line.startsWith(u'[')) {
      // Any header ends the group before it, so keys under "[Desktop Action New]" don't end up in
      // "Desktop Entry".
      group.clear();
      for (const QString &wanted : groups)
        if (line == QLatin1Char('[') + wanted + QLatin1Char(']'))
          group = wanted;
      continue;
    }
    const qsizetype equals = line.indexOf(u'=');
    // Skips lines outside the wanted groups, lines without "=" (index -1) and lines with an empty
    // key (index 0).
    if (group.isEmpty() || equals <= 0)
      continue;
    // A group whose header appears twice fills the same inner hash, so the first value of a key
    // wins across both parts.
    QHash<QString, QString> &into = values[group];
    const QString key = line.left(equals).trimmed();
    if (!into.contains(key))
      into.insert(key, line.mid(equals + 1).trimmed());
  }
  return values;
}

// Items are trimmed after the split, so one of spaces alone turns empty only then and needs the
// second removal: "a.desktop; ;b.desktop;" gives two items.
QStringList splitList(const QString &value) {
  QStringList items = value.split(u';', Qt::SkipEmptyParts);
  for (QString &item : items)
    item = item.trimmed();
  items.removeAll(QString());
  return items;
}

struct ApplicationEntry {
  bool usable = false; // an application with a command, not hidden
  QStringList types;   // the MIME types it lists
};

// The application entries of `dirs` by desktop id ("org.example.Viewer.desktop",
// a subfolder's name joined with "-").
QHash<QString, ApplicationEntry> applicationEntries(const QStringList &dirs) {
  QHash<QString, ApplicationEntry> entries;
  for (const QString &dir : dirs) {
    QDirIterator it(dir, {QStringLiteral("*.desktop")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
      const QString file = it.next();
      // The folder's own path is taken off first, so "kde/viewer.desktop" below any of the folders
      // becomes "kde-viewer.desktop", the form in which association lists name it.
      const QString id = QDir(dir).relativeFilePath(file).replace(u'/', u'-');
      if (entries.contains(id))
        continue; // an earlier folder's entry of the same id wins
      const QHash<QString, QString> fields =
          readGroups(file, {QStringLiteral("Desktop Entry")}).value(QStringLiteral("Desktop Entry"));
      // A missing key reads as an empty string: without Type or Exec the entry is unusable, while
      // without Hidden it counts as shown.
      const bool usable = fields.value(QStringLiteral("Type")) == QLatin1String("Application") &&
                          fields.value(QStringLiteral("Hidden")) != QLatin1String("true") &&
                          !fields.value(QStringLiteral("Exec")).isEmpty();
      // Unusable entries are stored as well: a hidden entry in an earlier folder must mask the one
      // of the same id in a later folder.
      entries.insert(id, {usable, splitList(fields.value(QStringLiteral("MimeType")))});
    }
  }
  return entries;
}

class DesktopFileOpener final : public FileOpener {
public:
  bool open(const QUrl &file) override {
    const QString type = QMimeDatabase().mimeTypeForFile(file.toLocalFile()).name();
    if (!opens(type, DesktopEntries::applicationDirs(), listFiles())) {
      qCInfo(lcFileOpener, "no application opens %s (%s)", qUtf8Printable(file.toString()), qUtf8Printable(type));
      return false;
    }
    if (QDesktopServices::openUrl(file))
      return true;
    qCInfo(lcFileOpener, "nothing started for %s", qUtf8Printable(file.toString()));
    return false;
  }

  bool mayOpen(const QString &name) override {
    if (mayOpenNamed(name, DesktopEntries::applicationDirs(), listFiles()))
      return true;
    qCInfo(lcFileOpener, "no application opens files named like %s", qUtf8Printable(name));
    return false;
  }
};

} // namespace

bool FileOpener::opens(const QString &type, const QStringList &applicationDirs, const QStringList &listFiles) {
  static const QMimeDatabase database;
  const QMimeType mime = database.mimeTypeForName(type);
  // Collects each name under which an application could list this type. For "text/x-csrc" that
  // includes its ancestor "text/plain", so a plain text editor matches. A type unknown to the
  // database is still looked up under the name given.
  QSet<QString> wanted{type};
  if (mime.isValid()) {
    wanted.insert(mime.name());
    for (const QString &each : mime.allAncestors())
      wanted.insert(each);
    for (const QString &each : mime.aliases())
      wanted.insert(each);
  }
  // An entry that lists every kind of data opens anything but a folder.
  if (type != QLatin1String("inode/directory"))
    wanted.insert(QStringLiteral("application/octet-stream"));

  const QHash<QString, ApplicationEntry> entries = applicationEntries(applicationDirs);
  // Association lists may name applications that are no longer installed, so an id counts only
  // when its entry was found and is usable.
  const auto usable = [&](const QString &id) {
    const auto entry = entries.constFind(id);
    return entry != entries.constEnd() && entry->usable;
  };
  // The entries' own type lists come first: they are already in memory, and a match here saves
  // reading the association files.
  for (const ApplicationEntry &entry : entries) {
    if (entry.usable)
      for (const QString &listed : entry.types)
        if (wanted.contains(listed))
          return true;
  }
  const QStringList associationGroups{QStringLiteral("Default Applications"), QStringLiteral("Added Associations")};
  // The order of the lists doesn't affect the answer, since one usable association in any of them
  // is enough. This tells that some application opens the type, not which one.
  for (const QString &file : listFiles) {
    const QHash<QString, QHash<QString, QString>> groups = readGroups(file, associationGroups);
    for (const QHash<QString, QString> &associations : groups) {
      for (auto it = associations.constBegin(); it != associations.constEnd(); ++it) {
        if (!wanted.contains(it.key()))
          continue;
        for (const QString &id : splitList(it.value()))
          if (usable(id))
            return true;
      }
    }
  }
  return false;
}

bool FileOpener::mayOpenNamed(const QString &name, const QStringList &applicationDirs, const QStringList &listFiles) {
  // Matching by extension alone never touches the disk, so the name needn't belong to an existing
  // file.
  const QMimeType type = QMimeDatabase().mimeTypeForFile(name, QMimeDatabase::MatchExtension);
  // The default type is what the database answers when no pattern fits, as for a name without an
  // extension. It means "unknown" here and must not be looked up as a type.
  if (!type.isValid() || type.isDefault())
    return true;
  return opens(type.name(), applicationDirs, listFiles);
}

QStringList FileOpener::listFiles() {
  // Splits a colon-separated variable into folders. The fallback applies when the variable is
  // unset, empty or holds nothing but colons.
  const auto dirsOf = [](const char *variable, const QString &fallback) {
    const QString value = qEnvironmentVariable(variable);
    QStringList dirs = value.split(u':', Qt::SkipEmptyParts);
    if (dirs.isEmpty())
      dirs = fallback.split(u':', Qt::SkipEmptyParts);
    return dirs;
  };
  const QString home = QDir::homePath();
  QString configHome = qEnvironmentVariable("XDG_CONFIG_HOME");
  if (configHome.isEmpty())
    configHome = home + QStringLiteral("/.config");
  // The paths are built without checking that they exist; readGroups() passes over missing ones.
  QStringList files{configHome + QStringLiteral("/mimeapps.list")};
  for (const QString &dir : dirsOf("XDG_CONFIG_DIRS", QStringLiteral("/etc/xdg")))
    files << dir + QStringLiteral("/mimeapps.list");
  for (const QString &dir : DesktopEntries::applicationDirs())
    files << dir + QStringLiteral("/mimeapps.list");
  return files;
}

// The installed opener is looked up on each call, so a replacement takes effect at once for
// callers that don't keep the reference. It must stay alive until it is replaced or reset.
FileOpener &FileOpener::shared() {
  static DesktopFileOpener desktop;
  return installedFileOpener ? *installedFileOpener : desktop;
}

void FileOpener::setShared(FileOpener *opener) { installedFileOpener = opener; }

} // namespace vantorell
