#pragma once

#include <QColor>
#include <QIcon>
#include <QPainterPath>
#include <QString>

class QPainter;
class QRectF;

namespace vantorell {

// The glyphs the views name. Each symbol name maps to a freedesktop icon
// name; where the icon theme has none (as offscreen), a painted path stands
// in. Glyphs are tinted with one colour either way.
class Symbols {
public:
  Symbols() = delete;

  // The freedesktop icon name of `symbol`; empty for a name the table lacks.
  static QString themeName(const QString &symbol);
  // Whether the table knows `symbol`.
  static bool known(const QString &symbol);
  // The painted stand-in of `symbol` in a 24 × 24 box at the origin, to be
  // filled with the non-zero rule; a plain circle for an unknown name.
  static QPainterPath fallbackPath(const QString &symbol);
  // Whether the current icon theme has an icon for `symbol`.
  static bool themed(const QString &symbol);

  // Paints `symbol` in `color`, as large as fits centred in `box`.
  static void paint(QPainter &painter, const QString &symbol, const QRectF &box, const QColor &color);
  // The glyph as an image of `side` points at `devicePixelRatio`.
  static QPixmap pixmap(const QString &symbol, int side, const QColor &color, qreal devicePixelRatio = 1.0);
  // An icon of the glyph for actions and tool buttons.
  static QIcon icon(const QString &symbol, const QColor &color, int side = 16);
};

} // namespace vantorell
