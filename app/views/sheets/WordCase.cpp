/*
 * Walks the text once with a flag that white space sets and the next character clears: "aBC dE"
 * gives "Abc De".
 */
#include "views/sheets/WordCase.h"

namespace vantorell {

QString capitalizedWords(const QString &text) {
  QString out;
  out.reserve(text.size());
  bool wordStart = true;
  for (const QChar c : text) {
    if (c.isSpace()) {
      out += c;
      wordStart = true;
      continue;
    }
    out += wordStart ? c.toUpper() : c.toLower();
    wordStart = false;
  }
  return out;
}

} // namespace vantorell
