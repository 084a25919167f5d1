#include "views/files/ListCellTexts.h"

#include "model/text/Formatting.h"
#include "views/files/EntryDates.h"

namespace vantorell {

// "a.tar.gz" gives "gz"; ".profile", "notes." and "README" give nothing, the last because
// lastIndexOf returns -1.
QString ListCellTexts::extension(const QString &name) {
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  if (dot <= 0 || dot == name.size() - 1)
    return {};
  return name.mid(dot + 1);
}

QString ListCellTexts::kind(const Entry &entry) {
  if (entry.isFolder)
    return QStringLiteral("Folder");
  if (entry.kind == QLatin1String("other"))
    return extension(entry.name).toUpper() + QStringLiteral(" file");
  // Lowered first, so "LIVE photo" becomes "Live Photo" whatever capitals came in.
  QString words = entry.kind.toLower();
  bool startOfWord = true;
  for (QChar &c : words) {
    if (c.isSpace()) {
      startOfWord = true;
    } else if (startOfWord) {
      c = c.toUpper();
      startOfWord = false;
    }
  }
  return words;
}

QString ListCellTexts::size(const Entry &entry) {
  // A file of unknown size shows the dash as well, not a size of 0.
  const std::optional<std::int64_t> size = entry.knownSize();
  return entry.isFolder || !size ? QStringLiteral("\u2014") : byteString(*size);
}

QString ListCellTexts::modified(const Entry &entry) { return EntryDates::text(entry.modified); }

bool ListCellTexts::hasTakenDate(const Entry &entry) {
  return !entry.isFolder && (entry.kind == QLatin1String("image") || entry.kind == QLatin1String("video"));
}

QString ListCellTexts::taken(const Entry &entry, const std::optional<QDateTime> &when) {
  if (!hasTakenDate(entry))
    return QStringLiteral("\u2014");
  // An invalid date counts as not known yet.
  if (!when || !when->isValid())
    return QStringLiteral("\u2026");
  return EntryDates::text(when->toSecsSinceEpoch());
}

} // namespace vantorell
