/*
 * Finds the application folder around an executable from the path alone, then reads its identifier
 * from Info.plist. current() resolves the running program's link and passes the path to
 * forExecutable(), which checks the last four path parts and calls identifierInPropertyList(). A
 * missing identifier still gives a bundle; a wrong layout gives none.
 */
#include "platform/AppBundle.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QXmlStreamReader>

#include <filesystem>
#include <system_error>

namespace vantorell {

std::optional<AppBundle> AppBundle::current() {
  std::error_code error;
  const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error)
    return std::nullopt;
  return forExecutable(QString::fromStdString(executable.string()));
}

std::optional<AppBundle> AppBundle::forExecutable(const QString &executablePath) {
  const QStringList parts = QDir::cleanPath(executablePath).split(QLatin1Char('/'));
  // ..., "<Name>.app", "Contents", "MacOS", "<executable>"
  if (parts.size() < 5)
    return std::nullopt;
  // Counted from the end: "/opt/Foo.app/Contents/MacOS/foo" splits into "", "opt", "Foo.app",
  // "Contents", "MacOS", "foo", so index 6 - 4 = 2 is the app, and the first three parts join to
  // "/opt/Foo.app".
  const QString &app = parts[parts.size() - 4];
  if (parts[parts.size() - 3] != QLatin1String("Contents") || parts[parts.size() - 2] != QLatin1String("MacOS") ||
      parts.last().isEmpty() || !app.endsWith(QLatin1String(".app")) || app.size() <= 4)
    return std::nullopt;
  const QString folder = parts.mid(0, parts.size() - 3).join(QLatin1Char('/'));
  return AppBundle{folder, identifierInPropertyList(folder + QStringLiteral("/Contents/Info.plist"))};
}

QString AppBundle::identifierInPropertyList(const QString &path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    return {};
  QXmlStreamReader xml(&file);
  // <plist><dict><key>CFBundleIdentifier</key><string>...</string>: the key
  // and its value are children of the top-level dictionary.
  int depth = 0;
  bool identifierKeyRead = false;
  while (!xml.atEnd()) {
    const QXmlStreamReader::TokenType token = xml.readNext();
    if (token == QXmlStreamReader::EndElement) {
      --depth;
      continue;
    }
    if (token != QXmlStreamReader::StartElement)
      continue;
    ++depth;
    if (depth != 3) {
      continue;
    }
    // Takes the whole element, nested ones included, so a key inside an inner dictionary is never
    // matched.
    const QString value = xml.readElementText(QXmlStreamReader::SkipChildElements);
    --depth; // readElementText consumed the end element
    if (identifierKeyRead)
      return xml.name() == QLatin1String("string") && !xml.hasError() ? value : QString();
    // Set again for each child, so just the element right after the key can be its value.
    identifierKeyRead = xml.name() == QLatin1String("key") && value == QLatin1String("CFBundleIdentifier");
  }
  return {};
}

} // namespace vantorell
