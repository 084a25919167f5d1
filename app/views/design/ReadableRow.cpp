/*
 * Turns a plain widget into a focusable list item whose ring paintEvent() draws from hasFocus(),
 * which is why both focus handlers ask for a repaint.
 */
#include "views/design/ReadableRow.h"

#include "views/design/AccessibleElement.h"
#include "views/design/FocusRing.h"

#include <QPainter>
#include <QPainterPath>

namespace vantorell {

ReadableRow::ReadableRow(QWidget *parent) : QWidget(parent) {
  AccessibleElement::setRole(this, QAccessible::ListItem, true);
  setFocusPolicy(Qt::StrongFocus);
}

void ReadableRow::setSpoken(const QString &words) {
  // Setting the same words again would announce a change to a screen reader, so refreshing a row
  // often stays quiet.
  if (accessibleName() != words)
    setAccessibleName(words);
}

void ReadableRow::paintEvent(QPaintEvent *) {
  if (!hasFocus())
    return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath shape;
  shape.addRoundedRect(QRectF(rect()).adjusted(2, 1, -2, -1), 6, 6);
  FocusRing::paint(painter, shape, this);
}

void ReadableRow::focusInEvent(QFocusEvent *event) {
  QWidget::focusInEvent(event);
  update();
}

void ReadableRow::focusOutEvent(QFocusEvent *event) {
  QWidget::focusOutEvent(event);
  update();
}

} // namespace vantorell
