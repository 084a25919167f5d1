#pragma once

#include <QMetaType>
#include <QString>

class QDebug;

namespace vantorell {

// What a drop target shows while something is dragged over it: the words, the
// symbol before them, whether the whole target area is framed, and whether
// the drop would be refused. Drop targets build it; the window's drop overlay
// shows it.
struct DropHint {
  QString label;
  QString symbol;
  bool framesFiles = false;
  bool forbidden = false;

  friend bool operator==(const DropHint &, const DropHint &) = default;
};

QDebug operator<<(QDebug debug, const DropHint &hint);

} // namespace vantorell

Q_DECLARE_METATYPE(vantorell::DropHint)
