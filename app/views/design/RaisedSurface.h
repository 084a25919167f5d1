#pragma once

#include <QRectF>

class QPainter;
class QWidget;

namespace vantorell {

// The raised card behind content: a continuous rounded rectangle of `radius`
// filled with Theme::raised and outlined inside its edge with a 1-point
// Theme::hairline. It adds no padding; the caller pads its content.
void raisedSurface(QPainter &painter, const QRectF &rect, qreal radius, const QWidget *widget);

} // namespace vantorell
