#pragma once
// Where a wrapped text may break inside a path: only at a separator after
// the path's first folder, never between "~/" (or a leading "/", or "…/")
// and that folder.

#include <QString>

namespace vantorell {

// Keeps lines from breaking there.
inline constexpr QChar kWordJoiner = QChar(0x2060);

// `text` with a word joiner after the separator that starts each path.
QString pathJoined(const QString &text);

} // namespace vantorell
