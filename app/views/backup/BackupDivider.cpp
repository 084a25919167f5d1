/*
 * Paints a line one pixel high across its whole width in the theme's hairline colour, resolved at
 * each paint, in place of the frame's own line.
 */
#include "views/backup/BackupDivider.h"

#include "views/design/Theme.h"

#include <QPainter>

namespace vantorell {

BackupDivider::BackupDivider(QWidget *parent) : QFrame(parent) {
  setFrameShape(QFrame::HLine);
  setFixedHeight(1);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void BackupDivider::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  painter.fillRect(rect(), Theme::hairline().resolve(this));
}

} // namespace vantorell
