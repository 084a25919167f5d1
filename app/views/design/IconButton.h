#pragma once

#include "views/design/ButtonRole.h"
#include "views/design/DynamicColor.h"

#include <QAbstractButton>

#include <optional>

namespace vantorell {

class HoverAnimation;

// A small circular button that shows only a glyph: a circle of `size` points
// that fills while the pointer is over it (lightly) or it is pressed
// (strongly), the glyph at half that size, its own dashed focus ring, and a
// hit area of at least 44 × 44 points with the drawing centred. The help text
// is its tooltip and its accessible name. A click anywhere in the hit area
// emits clicked(); a disabled button paints at 40 % and never emits.
class IconButton : public QAbstractButton {
  Q_OBJECT

public:
  static constexpr qreal minimumHit = 44;

  IconButton(const QString &symbol, const QString &help, qreal size, QWidget *parent = nullptr);

  void setSymbol(const QString &symbol);
  QString symbol() const { return m_symbol; }
  void setHelp(const QString &help);
  QString help() const { return m_help; }
  // The glyph's colour; without one, red for a destructive role, else the
  // secondary label colour.
  void setTint(std::optional<DynamicColor> tint);
  void setRole(ButtonRole role);
  ButtonRole role() const { return m_role; }

  // The side of the glyph's square and of the circle behind it.
  qreal circleSize() const { return m_size; }
  // The circle behind the glyph and the glyph's type size, in points.
  QRectF circleRect() const;
  qreal glyphSize() const { return m_size * 0.5; }
  // The glyph's colour as painted now.
  QColor glyphColor() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

protected:
  void paintEvent(QPaintEvent *event) override;
  void enterEvent(QEnterEvent *event) override;
  void leaveEvent(QEvent *event) override;

private:
  QString m_symbol;
  QString m_help;
  qreal m_size;
  std::optional<DynamicColor> m_tint;
  ButtonRole m_role = ButtonRole::none;
  HoverAnimation *m_hover;
};

} // namespace vantorell
