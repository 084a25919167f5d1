/*
 * Two separate scans of a text share one test for where a path starts. The first inserts joiners
 * up to the next blank; the second reports whole stretches, which may contain blanks because
 * folder names do. Both work on characters alone and never ask whether a path exists.
 */
#include "views/design/PathBreaks.h"

#include <algorithm>

namespace vantorell {

namespace {

// The separator at `k` starts a path ("/", "~/", "…/", after a blank or an
// opening quote or bracket).
bool startsPath(const QString &text, qsizetype k) {
  // The slash of "and / or" is refused for the blank after it, that of "km/h" for the letter
  // before it.
  if (text.at(k) != QLatin1Char('/') || k + 1 >= text.size() || text.at(k + 1).isSpace())
    return false;
  const QChar before = k > 0 ? text.at(k - 1) : QChar(QLatin1Char(' '));
  // A "~" or "…" must itself stand at the start or after a blank, quote or bracket, so "x~/a"
  // starts no path.
  if (before == QLatin1Char('~') || before == QChar(0x2026))
    return k < 2 || text.at(k - 2).isSpace() || text.at(k - 2) == QChar(0x201C) || text.at(k - 2) == QLatin1Char('"') ||
           text.at(k - 2) == QLatin1Char('(');
  return before.isSpace() || before == QChar(0x201C) || before == QLatin1Char('"') || before == QLatin1Char('(');
}

// A mark a line may break after, which a path keeps joined to what follows.
bool breaksAfter(QChar c) { return c.unicode() < 0x80 && !c.isLetterOrNumber() && !c.isSpace(); }

} // namespace

QString pathJoined(const QString &text) {
  QString joined;
  joined.reserve(text.size() + 8);
  bool inPath = false;
  for (qsizetype k = 0; k < text.size(); ++k) {
    const QChar c = text.at(k);
    if (c.isSpace())
      inPath = false;
    else if (!inPath && startsPath(text, k))
      inPath = true;
    joined += c;
    // "~/a-b c" gets a joiner after "/" and after "-"; the "~" gets none, as the path only begins
    // at its slash. The last character before a blank gets none either, so the line can still
    // break there.
    if (inPath && breaksAfter(c) && k + 1 < text.size() && !text.at(k + 1).isSpace())
      joined += kWordJoiner;
  }
  return joined;
}

QList<PathRun> pathRuns(const QString &text) {
  QList<PathRun> runs;
  for (qsizetype k = 0; k < text.size(); ++k) {
    if (!startsPath(text, k))
      continue;
    PathRun run;
    // In "In ~/My Docs — 3 files" the slash is at 4, so the run starts at 3 and ends at 12, the
    // blank before the dash.
    run.start = k > 0 && (text.at(k - 1) == QLatin1Char('~') || text.at(k - 1) == QChar(0x2026)) ? k - 1 : k;
    run.end = text.size();
    for (const QString &stop : {QStringLiteral("\n"), QStringLiteral(" \u2014 "), QStringLiteral(" \u00B7 ")}) {
      const qsizetype at = text.indexOf(stop, k);
      if (at >= 0)
        run.end = std::min(run.end, at);
    }
    runs << run;
    // Goes on behind the run, so slashes inside it start no second one. The loop's own step passes
    // only the blank or line feed that ended it.
    k = run.end;
  }
  return runs;
}

} // namespace vantorell
