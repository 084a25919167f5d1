/*
 * Builds a table from program file names to application names out of desktop entries, then answers
 * lookups from memory. The constructor walks the folders in order, parses the entries and adds
 * rows for the programs in Exec and TryExec. nameFor scans the rows front to back, so an earlier
 * folder wins over a later one. Entries installed after construction are not seen until a new
 * object is made.
 */
#include "platform/DesktopEntries.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QStandardPaths>

namespace vantorell {

namespace {

// The Linux kernel keeps a command name of at most 15 bytes.
constexpr int kDesktopEntryCommLength = 15;

struct DesktopEntryFields {
  QString type;
  QString exec;
  QString tryExec;
  QString name;
  QString localName;
  bool hidden = false;
};

// Reads the keys of the [Desktop Entry] group that the lookup needs.
DesktopEntryFields readDesktopEntry(const QString &file, const QStringList &languageKeys) {
  DesktopEntryFields fields;
  QFile in(file);
  if (!in.open(QIODevice::ReadOnly | QIODevice::Text))
    return fields;
  bool inGroup = false;
  // Starts one past the last rank, so a lower rank wins wherever it stands in the file. With
  // Name[de_DE] and Name[de] it starts at 2; Name[de] lowers it to 1, Name[de_DE] to 0, and a
  // later Name[de] is then ignored.
  int bestLocal = int(languageKeys.size());
  while (!in.atEnd()) {
    const QString line = QString::fromUtf8(in.readLine(64 * 1024)).trimmed();
    if (line.isEmpty() || line.startsWith(u'#'))
      continue;
    if (line.startsWith(u'[')) {
      // Other groups can carry their own Name and Exec keys, which must not overwrite those of the
      // main group.
      inGroup = line == QStringLiteral("[Desktop Entry]");
      continue;
    }
    if (!inGroup)
      continue;
    const qsizetype equals = line.indexOf(u'=');
    if (equals <= 0)
      continue;
    const QString key = line.left(equals).trimmed();
    const QString value = line.mid(equals + 1).trimmed();
    if (key == QStringLiteral("Type"))
      fields.type = value;
    else if (key == QStringLiteral("Exec"))
      fields.exec = value;
    else if (key == QStringLiteral("TryExec"))
      fields.tryExec = value;
    else if (key == QStringLiteral("Name"))
      fields.name = value;
    else if (key == QStringLiteral("Hidden"))
      fields.hidden = value == QStringLiteral("true");
    else if (const qsizetype rank = languageKeys.indexOf(key); rank >= 0 && rank < bestLocal) {
      bestLocal = int(rank);
      fields.localName = value;
    }
  }
  return fields;
}

// "Name[de_DE]", then "Name[de]", for the user's language.
QStringList desktopEntryLanguageKeys() {
  const QString locale = QLocale().name(); // "de_DE"
  QStringList keys{QStringLiteral("Name[%1]").arg(locale)};
  const QString language = locale.section(u'_', 0, 0);
  // A locale without a territory, such as "C", is its own language part and would only repeat the
  // first key.
  if (!language.isEmpty() && language != locale)
    keys << QStringLiteral("Name[%1]").arg(language);
  return keys;
}

// The length is counted in UTF-8 bytes because the kernel cuts bytes, not characters.
// "gnome-text-edit" has exactly 15, so it matches "gnome-text-editor"; a shorter name must match
// in full.
bool desktopEntryStarts(const QString &program, const QStringList &wanted) {
  const QString file = QFileInfo(program).fileName();
  if (file.isEmpty())
    return false;
  for (const QString &name : wanted) {
    if (name == file)
      return true;
    // A command name is the program's name cut to 15 bytes.
    if (name.toUtf8().size() == kDesktopEntryCommLength && file.toUtf8().startsWith(name.toUtf8()))
      return true;
  }
  return false;
}

} // namespace

QStringList DesktopEntries::applicationDirs() {
  QStringList dirs;
  QString home = qEnvironmentVariable("XDG_DATA_HOME");
  if (home.isEmpty())
    home = QDir::homePath() + QStringLiteral("/.local/share");
  dirs << home + QStringLiteral("/applications");
  QString system = qEnvironmentVariable("XDG_DATA_DIRS");
  if (system.isEmpty())
    system = QStringLiteral("/usr/local/share:/usr/share");
  for (const QString &dir : system.split(u':', Qt::SkipEmptyParts))
    dirs << dir + QStringLiteral("/applications");
  return dirs;
}

QString DesktopEntries::execProgram(const QString &exec) {
  QStringList words;
  QString word;
  bool quoted = false;
  // Tells an empty quoted word ("") from no word at all, so runs of spaces add nothing to the
  // list.
  bool any = false;
  for (const QChar c : exec) {
    if (c == u'"') {
      quoted = !quoted;
      any = true;
      continue;
    }
    if (!quoted && c.isSpace()) {
      if (any)
        words << word;
      word.clear();
      any = false;
      continue;
    }
    word += c;
    any = true;
  }
  if (any)
    words << word;
  // For `env LANG=C "/opt/My App/run" %U` the index passes "env" and "LANG=C" and stops at 2,
  // "/opt/My App/run". A word that starts with a slash is a path even when it contains "=".
  qsizetype first = 0;
  if (first < words.size() && QFileInfo(words[first]).fileName() == QStringLiteral("env"))
    ++first;
  while (first < words.size() && words[first].contains(u'=') && !words[first].startsWith(u'/'))
    ++first;
  return first < words.size() ? words[first] : QString();
}

DesktopEntries::DesktopEntries(const QStringList &dirs) {
  const QStringList languageKeys = desktopEntryLanguageKeys();
  for (const QString &dir : dirs) {
    QStringList files;
    QDirIterator it(dir, {QStringLiteral("*.desktop")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
      files << it.next();
    // The iterator gives no fixed order, and the first matching row wins: sorting keeps the answer
    // the same from run to run.
    files.sort();
    for (const QString &file : files) {
      const DesktopEntryFields fields = readDesktopEntry(file, languageKeys);
      if (fields.hidden || fields.type != QStringLiteral("Application"))
        continue;
      const QString name = fields.localName.isEmpty() ? fields.name : fields.localName;
      if (name.isEmpty())
        continue;
      for (const QString &program : {execProgram(fields.exec), fields.tryExec}) {
        const QString fileName = QFileInfo(program).fileName();
        if (!fileName.isEmpty())
          m_known.push_back({fileName, name});
      }
    }
  }
}

std::optional<QString> DesktopEntries::nameFor(const QStringList &programs) const {
  QStringList wanted;
  for (const QString &program : programs) {
    const QString file = QFileInfo(program).fileName();
    if (!file.isEmpty())
      wanted << file;
  }
  // The order of the rows decides, not that of `programs`.
  for (const Known &known : m_known)
    if (desktopEntryStarts(known.program, wanted))
      return known.name;
  return std::nullopt;
}

} // namespace vantorell
