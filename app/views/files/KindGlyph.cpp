/*
 * Chooses an entry's symbol name by exact, case-sensitive comparison of its kind word.
 */
#include "views/files/KindGlyph.h"

#include "bridge/Entry.h"

namespace vantorell {

QString KindGlyph::symbol(const Entry &entry) {
  // Tested first, so a folder's kind has no effect.
  if (entry.isFolder)
    return QStringLiteral("folder.fill");
  if (entry.kind == QLatin1String("image"))
    return QStringLiteral("photo");
  if (entry.kind == QLatin1String("video"))
    return QStringLiteral("film");
  if (entry.kind == QLatin1String("audio"))
    return QStringLiteral("music.note");
  return QStringLiteral("doc");
}

} // namespace vantorell
