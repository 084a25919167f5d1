#pragma once

#include <QColor>
#include <QMetaType>
#include <variant>

class QPalette;
class QWidget;

namespace vantorell {

// A colour with a light and a dark value, resolved each time it is painted
// with the appearance of the palette it is painted in (see Theme::isDark).
// Either value may follow the accent colour (the palette's Highlight) with an
// alpha of its own, or the palette's secondary label colour.
class DynamicColor {
public:
  struct Accent {
    qreal alpha = 1.0;
  };
  // The secondary label colour of the palette (Theme::secondaryLabel).
  struct Secondary {};
  using Tone = std::variant<QColor, Accent, Secondary>;

  DynamicColor() = default;
  DynamicColor(Tone light, Tone dark) : m_light(std::move(light)), m_dark(std::move(dark)) {}
  // The same value in both appearances.
  explicit DynamicColor(Tone both) : m_light(both), m_dark(std::move(both)) {}

  QColor resolve(const QPalette &palette) const;
  QColor resolve(const QPalette &palette, bool dark) const;
  // Resolved with the widget's palette; the application's palette without one.
  QColor resolve(const QWidget *widget) const;

  const Tone &light() const { return m_light; }
  const Tone &dark() const { return m_dark; }

private:
  Tone m_light = QColor(Qt::transparent);
  Tone m_dark = QColor(Qt::transparent);
};

} // namespace vantorell

Q_DECLARE_METATYPE(vantorell::DynamicColor)
