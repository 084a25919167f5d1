/*
 * Gives each shortcut its shown name, its fixed folders and whether only media is kept. The
 * sentence for people is built from the same folder lists, so a folder added to a list shows up in
 * that text too.
 */
#include "model/browser/Shortcut.h"

#include <QStringList>

namespace vantorell {

QString title(Shortcut shortcut) {
  switch (shortcut) {
  case Shortcut::photos: return QStringLiteral("Photos & Videos");
  case Shortcut::screenshots: return QStringLiteral("Screenshots");
  case Shortcut::downloads: return QStringLiteral("Downloads");
  case Shortcut::documents: return QStringLiteral("Documents");
  }
  // Reached only by a value outside the enum, which then has a null string for a name.
  return {};
}

// The lists are built once, on the first call, and live as long as the program, so callers may
// hold the reference.
const std::vector<ShortcutRoot> &roots(Shortcut shortcut) {
  static const std::vector<ShortcutRoot> photos{{QStringLiteral("/DCIM"), true},
                                                {QStringLiteral("/Pictures"), true},
                                                {QStringLiteral("/Movies"), true},
                                                {QStringLiteral("/Screenshots"), true}};
  static const std::vector<ShortcutRoot> screenshots{{QStringLiteral("/Pictures/Screenshots"), true},
                                                     {QStringLiteral("/DCIM/Screenshots"), true},
                                                     {QStringLiteral("/Screenshots"), true}};
  static const std::vector<ShortcutRoot> downloads{{QStringLiteral("/Download"), false}};
  static const std::vector<ShortcutRoot> documents{{QStringLiteral("/Documents"), false}};
  switch (shortcut) {
  case Shortcut::photos: return photos;
  case Shortcut::screenshots: return screenshots;
  case Shortcut::downloads: return downloads;
  case Shortcut::documents: return documents;
  }
  return photos;
}

bool keepsOnlyMedia(Shortcut shortcut) { return shortcut == Shortcut::photos || shortcut == Shortcut::screenshots; }

// Screenshots give three lines, the first "/Pictures/Screenshots and its folders"; downloads give
// just "/Download", as that root isn't walked.
QString includedText(Shortcut shortcut) {
  QStringList lines;
  for (const ShortcutRoot &root : roots(shortcut))
    lines << (root.walked ? root.path + QStringLiteral(" and its folders") : root.path);
  return lines.join(QLatin1Char('\n'));
}

} // namespace vantorell
