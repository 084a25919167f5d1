/*
 * Prints a drop hint to a debug stream on one line, naming the two flags only when they are set.
 */
#include "model/browser/DropHint.h"

#include <QDebug>

namespace vantorell {

QDebug operator<<(QDebug debug, const DropHint &hint) {
  const QDebugStateSaver saver(debug);
  debug.nospace() << "DropHint(" << hint.label << ", " << hint.symbol << (hint.framesFiles ? ", frames files" : "")
                  << (hint.forbidden ? ", forbidden" : "") << ')';
  return debug;
}

} // namespace vantorell
