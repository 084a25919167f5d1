/*
 * Lets shortened() do the cutting, handing it a callback that elides with the caller's metrics,
 * mode and width.
 */
#include "views/design/ShownTextElided.h"

#include "model/text/ShownText.h"

#include <QFontMetricsF>

namespace vantorell::ShownText {

QString elided(const QString &text, const QFontMetricsF &metrics, Qt::TextElideMode mode, qreal width) {
  return shortened(text, [&](const QString &shown) { return metrics.elidedText(shown, mode, width); });
}

} // namespace vantorell::ShownText
