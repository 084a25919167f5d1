/*
 * Turns a pair of light and dark tones into one concrete colour. The widget overload picks a
 * palette, the palette overload derives the appearance from it, and both end in the overload that
 * takes `dark`, which reads the chosen tone.
 */
#include "views/design/DynamicColor.h"

#include "views/design/Theme.h"

#include <QApplication>
#include <QPalette>
#include <QWidget>

namespace vantorell {

QColor DynamicColor::resolve(const QPalette &palette, bool dark) const {
  const Tone &tone = dark ? m_dark : m_light;
  if (const auto *accent = std::get_if<Accent>(&tone)) {
    // The Active group is named so that the accent stays the same whatever the palette's current
    // group.
    QColor color = palette.color(QPalette::Active, QPalette::Highlight);
    color.setAlphaF(float(accent->alpha));
    return color;
  }
  if (std::holds_alternative<Secondary>(tone))
    return Theme::secondaryLabel(palette);
  return std::get<QColor>(tone);
}

QColor DynamicColor::resolve(const QPalette &palette) const { return resolve(palette, Theme::isDark(palette)); }

QColor DynamicColor::resolve(const QWidget *widget) const {
  return resolve(widget ? widget->palette() : QApplication::palette());
}

} // namespace vantorell
