/*
 * Paints one elided line of text and keeps what a screen reader reads apart from it, until speak()
 * copies the shown text over.
 */
#include "views/transfers/ProgressLine.h"
#include "views/design/PlainText.h"

#include "views/design/Theme.h"

#include <QPainter>

namespace vantorell {

ProgressLine::ProgressLine(QWidget *parent) : QWidget(parent) {
  setFont(Theme::font(TextStyle::caption));
  // The width hint is ignored, so a long text never widens the row; the height stays one line of
  // the font.
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

void ProgressLine::setText(const QString &text) {
  if (text == m_text)
    return;
  m_text = text;
  // No updateGeometry() is needed, as the size hint doesn't depend on the text.
  update();
}

void ProgressLine::speak() {
  if (accessibleName() != m_text)
    setAccessibleName(m_text);
}

QSize ProgressLine::sizeHint() const { return {0, fontMetrics().height()}; }
QSize ProgressLine::minimumSizeHint() const { return sizeHint(); }

void ProgressLine::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  painter.setPen(Theme::secondaryLabel(this));
  painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   leftToRight(fontMetrics().elidedText(m_text, Qt::ElideRight, width()), this));
}

} // namespace vantorell
