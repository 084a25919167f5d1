#pragma once
// Outside texts (a phone's names) shortened with Qt's elision where they
// show: ShownText::shortened() with QFontMetricsF::elidedText().

#include <QString>
#include <Qt>

class QFontMetricsF;

namespace vantorell::ShownText {

// `text` in its shown form at most `width` wide in `metrics`, shortened by
// `mode` and isolated after the cut.
QString elided(const QString &text, const QFontMetricsF &metrics, Qt::TextElideMode mode, qreal width);

} // namespace vantorell::ShownText
