#pragma once
// Where a wrapped text may break inside a path: nowhere while the path fits
// on a line. Its separators (and its other marks a line may break after)
// join what follows them, from the path's start ("/", "~/", "…/") to the
// next blank; a path longer than a line still breaks where it must.

#include <QList>
#include <QString>

namespace vantorell {

// Keeps lines from breaking there.
inline constexpr QChar kWordJoiner = QChar(0x2060);

// `text` with a word joiner after each separator and mark inside its paths.
QString pathJoined(const QString &text);

// Where a path runs in `text` (plain, or as pathJoined gives it): from the
// separator that starts it (with its "~" or "…") to the end of its line, or
// to a dash or a dot between blanks (" — ", " · "). A wrapped text whose
// path fits on a line starts a line with it rather than break inside it.
struct PathRun {
  qsizetype start = 0;
  qsizetype end = 0;
};
QList<PathRun> pathRuns(const QString &text);

} // namespace vantorell
