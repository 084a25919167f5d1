#pragma once
// Where a wrapped text may break inside a path: nowhere while the path fits
// on a line. Its separators (and its other marks a line may break after)
// join what follows them, from the path's start ("/", "~/", "…/") to the
// next blank; a path longer than a line still breaks where it must.

#include <QString>

namespace vantorell {

// Keeps lines from breaking there.
inline constexpr QChar kWordJoiner = QChar(0x2060);

// `text` with a word joiner after each separator and mark inside its paths.
QString pathJoined(const QString &text);

} // namespace vantorell
