/*
 * Writes the desktop entry that starts an application folder's program. registerBundle drives the
 * rest: programOf and iconOf turn the folder into paths, entryFor makes the text from them, and
 * the finished file replaces the old one in one step before the desktop database is refreshed.
 */
#include "platform/DesktopRegistration.h"

#include "platform/AppBundle.h"
#include "platform/Autostart.h"
#include "platform/ProcessSpawner.h"
#include "platform/PropertyList.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <sys/stat.h>
#include <system_error>

namespace vantorell {

QString DesktopRegistration::entryPath() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/applications/") +
         QLatin1String(kDesktopFileId);
}

QString DesktopRegistration::programOf(const QString &bundle) {
  const auto plist = PropertyList::read(bundle + QStringLiteral("/Contents/Info.plist"));
  QString name = plist ? plist->text(QStringLiteral("CFBundleExecutable")).value_or(QString()) : QString();
  // The name is appended to a folder path, so a slash or a dot name would lead out of
  // "Contents/MacOS".
  if (name.isEmpty() || name.contains(QLatin1Char('/')) || name == QLatin1String(".") || name == QLatin1String("..") ||
      name.contains(QChar(0)))
    name = QStringLiteral("Vantorell");
  return bundle + QStringLiteral("/Contents/MacOS/") + name;
}

QString DesktopRegistration::iconOf(const QString &bundle) {
  return bundle + QStringLiteral("/Contents/Resources/Vantorell.png");
}

QByteArray DesktopRegistration::entryFor(const QString &program, const QString &icon) {
  // Icon= is a plain string: only the escapes of that type apply, and a
  // line break would end the key.
  QString iconValue = icon;
  // Backslashes go first: done later, this would double the ones the other replacements add.
  iconValue.replace(QLatin1Char('\\'), QLatin1String("\\\\"))
      .replace(QLatin1Char('\n'), QLatin1String("\\n"))
      .replace(QLatin1Char('\r'), QLatin1String("\\r"))
      .replace(QLatin1Char('\t'), QLatin1String("\\t"));
  // One arg call fills both places in a single pass, so a "%2" inside the program's path stays as
  // it is.
  return QStringLiteral("[Desktop Entry]\n"
                        "Type=Application\n"
                        "Name=Vantorell\n"
                        "Exec=%1 %U\n"
                        "Icon=%2\n"
                        "Terminal=false\n"
                        "Categories=Utility;\n")
      .arg(Autostart::execValue({program}), iconValue)
      .toUtf8();
}

bool DesktopRegistration::registerBundle(const QString &bundle, bool update) {
  const QString path = entryPath();
  struct stat info {};
  // lstat does not follow links, so even a dangling link counts as an entry and is kept.
  if (!update && ::lstat(QFile::encodeName(path).constData(), &info) == 0)
    return true;
  const QString folder = QFileInfo(path).absolutePath();
  QDir().mkpath(folder);
  QSaveFile entry(path);
  if (!entry.open(QIODevice::WriteOnly))
    return false;
  entry.write(entryFor(programOf(bundle), iconOf(bundle)));
  // A failed write above also shows up here, and the previous entry then stays untouched.
  if (!entry.commit())
    return false;
  const QString tool = QStandardPaths::findExecutable(QStringLiteral("update-desktop-database"));
  if (!tool.isEmpty()) {
    try {
      ProcessSpawner::run(tool, {folder});
    } catch (const std::system_error &) {
      // The entry works without the database's cache.
    }
  }
  return true;
}

} // namespace vantorell
