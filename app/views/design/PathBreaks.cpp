#include "views/design/PathBreaks.h"

namespace vantorell {

QString pathJoined(const QString &text) {
  QString joined;
  joined.reserve(text.size() + 4);
  for (qsizetype k = 0; k < text.size(); ++k) {
    const QChar c = text.at(k);
    joined += c;
    if (c != QLatin1Char('/') || k + 1 >= text.size() || text.at(k + 1).isSpace())
      continue;
    // The separator that starts a path ("/", "~/", "…/"): no break between
    // it and the first folder.
    const QChar before = k > 0 ? text.at(k - 1) : QChar(QLatin1Char(' '));
    if (before.isSpace() || before == QLatin1Char('~') || before == QChar(0x2026) || before == QChar(0x201C) ||
        before == QLatin1Char('"') || before == QLatin1Char('('))
      joined += kWordJoiner;
  }
  return joined;
}

} // namespace vantorell
