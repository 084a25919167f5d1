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
// alpha of its own.
class DynamicColor {
public:
  struct Accent {
    qreal alpha = 1.0;
  };
  using Tone = std::variant<QColor, Accent>;

  DynamicColor() = default;
  DynamicColor(Tone light, Tone dark) : light_(std::move(light)), dark_(std::move(dark)) {}
  // The same value in both appearances.
  explicit DynamicColor(Tone both) : light_(both), dark_(std::move(both)) {}

  QColor resolve(const QPalette &palette) const;
  QColor resolve(const QPalette &palette, bool dark) const;
  // Resolved with the widget's palette; the application's palette without one.
  QColor resolve(const QWidget *widget) const;

  const Tone &light() const { return light_; }
  const Tone &dark() const { return dark_; }

private:
  Tone light_ = QColor(Qt::transparent);
  Tone dark_ = QColor(Qt::transparent);
};

} // namespace vantorell

Q_DECLARE_METATYPE(vantorell::DynamicColor)
