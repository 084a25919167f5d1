/*
 * A tool button that owns its menu as a child and paints itself. Painting starts from the button's
 * current state, takes the menu features out of the style option, renders the glyph into a pixmap
 * and lets the style draw frame and icon together. The glyph is made anew at each paint, so its
 * colour and pixel ratio are those of that moment.
 */
#include "views/design/MoreMenu.h"

#include "views/design/PlainText.h"
#include "views/design/Symbols.h"
#include "views/design/Theme.h"

#include <QMenu>
#include <QStyleOptionToolButton>
#include <QStylePainter>

namespace vantorell {

MoreMenu::MoreMenu(const QString &help, QWidget *parent) : QToolButton(parent) {
  setMenu(new QMenu(this));
  setPopupMode(QToolButton::InstantPopup);
  setToolButtonStyle(Qt::ToolButtonIconOnly);
  setAutoRaise(false);
  setIconSize(QSize(22, 18));
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  setHelp(this, help);
}

void MoreMenu::paintEvent(QPaintEvent *) {
  QStylePainter painter(this);
  QStyleOptionToolButton option;
  initStyleOption(&option);
  // A bordered button without the arrow a pop-up menu normally shows.
  option.features &= ~(QStyleOptionToolButton::HasMenu | QStyleOptionToolButton::MenuButtonPopup);
  option.state |= QStyle::State_Raised;
  // A font sized in pixels reports a point size of -1; the fixed 13 is used then.
  const qreal glyph = Theme::font(TextStyle::body, QFont::DemiBold).pointSizeF() > 0
                          ? QFontMetricsF(Theme::font(TextStyle::body, QFont::DemiBold)).height()
                          : 13;
  // The pixmap is sized in device pixels but painted in logical ones: at ratio 2 it holds 44 × 36
  // pixels and still takes 22 × 18 coordinates.
  QPixmap framed(QSize(22, 18) * devicePixelRatioF());
  framed.setDevicePixelRatio(devicePixelRatioF());
  framed.fill(Qt::transparent);
  {
    // The block ends this painter before the pixmap goes into the icon. A font height of 24 is cut
    // to 18, which puts the glyph at (2, 0); 13 puts it at (4.5, 2.5).
    QPainter framePainter(&framed);
    const qreal side = std::min<qreal>(glyph, 18);
    Symbols::paint(framePainter, QStringLiteral("ellipsis"), QRectF((22 - side) / 2, (18 - side) / 2, side, side),
                   Theme::label(this));
  }
  option.icon = QIcon(framed);
  option.iconSize = QSize(22, 18);
  painter.drawComplexControl(QStyle::CC_ToolButton, option);
}

} // namespace vantorell
