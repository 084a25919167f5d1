#include "views/design/Theme.h"

#include "views/design/IconArt.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QPalette>
#include <QWidget>

namespace vantorell {
namespace {

Appearance fixedAppearance = Appearance::system;

QColor grey(qreal level, qreal alpha) { return QColor::fromRgbF(float(level), float(level), float(level), float(alpha)); }
QColor black(qreal alpha) { return grey(0, alpha); }
QColor white(qreal alpha) { return grey(1, alpha); }

} // namespace

// clang-format off
const DynamicColor &Theme::raised() { static const DynamicColor c(white(1), white(0.06)); return c; }
const DynamicColor &Theme::hairline() { static const DynamicColor c(black(0.11), white(0.11)); return c; }
const DynamicColor &Theme::sheetBackground() { static const DynamicColor c(grey(0.955, 1), grey(0.145, 1)); return c; }
const DynamicColor &Theme::chipFill() { static const DynamicColor c(black(0.07), white(0.08)); return c; }
const DynamicColor &Theme::chipHover() { static const DynamicColor c(black(0.09), white(0.13)); return c; }
const DynamicColor &Theme::inset() { static const DynamicColor c(black(0.035), white(0.045)); return c; }
const DynamicColor &Theme::segmentThumb() { static const DynamicColor c(white(1), white(0.22)); return c; }
const DynamicColor &Theme::segmentThumbTint() { static const DynamicColor c(DynamicColor::Accent{0.10}, QColor(Qt::transparent)); return c; }
const DynamicColor &Theme::segmentTrack() { static const DynamicColor c(black(0.075), white(0.08)); return c; }
const DynamicColor &Theme::segmentThumbEdge() { static const DynamicColor c(black(0.28), white(0.10)); return c; }
const DynamicColor &Theme::barEdge() { static const DynamicColor c(black(0.16), white(0.11)); return c; }
const DynamicColor &Theme::systemRed() { static const DynamicColor c(QColor(255, 59, 48), QColor(255, 69, 58)); return c; }
// clang-format on

QPainterPath Theme::barShape(const QRectF &rect) { return IconArt::squircle(rect, barRadius); }
QPainterPath Theme::segmentShape(const QRectF &rect) { return IconArt::squircle(rect, segmentRadius); }

int Theme::controlHeight(ControlSize size) {
  switch (size) {
  case ControlSize::mini: return 16;
  case ControlSize::small: return 19;
  case ControlSize::regular: return 22;
  case ControlSize::large: return 28;
  case ControlSize::extraLarge: return 36;
  }
  return 22;
}

void Theme::applyControlSize(QWidget *widget, ControlSize size) {
  if (!widget) return;
  const int height = controlHeight(size);
  const auto apply = [height](QWidget *control) { control->setMinimumHeight(std::max(control->minimumHeight(), height)); };
  for (auto *button : widget->findChildren<QAbstractButton *>()) apply(button);
  for (auto *combo : widget->findChildren<QComboBox *>()) apply(combo);
  if (qobject_cast<QAbstractButton *>(widget) || qobject_cast<QComboBox *>(widget)) apply(widget);
}

void Theme::setAppearance(Appearance appearance) {
  if (fixedAppearance == appearance) return;
  fixedAppearance = appearance;
  for (QWidget *widget : QApplication::allWidgets()) widget->update();
}

Appearance Theme::appearance() { return fixedAppearance; }

bool Theme::isDark(const QPalette &palette) {
  switch (fixedAppearance) {
  case Appearance::light: return false;
  case Appearance::dark: return true;
  case Appearance::system: break;
  }
  return palette.color(QPalette::Active, QPalette::Window).lightness() < 128;
}

bool Theme::isDark(const QWidget *widget) { return isDark(widget ? widget->palette() : QApplication::palette()); }

QColor Theme::accent(const QWidget *widget, qreal alpha) {
  return DynamicColor(DynamicColor::Accent{alpha}).resolve(widget);
}

QColor Theme::label(const QWidget *widget) {
  if (isDark(widget)) return white(0.85);
  return black(0.85);
}

QColor Theme::secondaryLabel(const QWidget *widget) {
  if (isDark(widget)) return white(0.55);
  return black(0.50);
}

QColor Theme::tertiaryLabel(const QWidget *widget) {
  if (isDark(widget)) return white(0.25);
  return black(0.26);
}


QFont Theme::font(TextStyle style, std::optional<QFont::Weight> weight) {
  struct Row {
    qreal size;
    QFont::Weight weight;
  };
  static constexpr Row rows[] = {
      {17, QFont::Normal}, {15, QFont::Normal}, {13, QFont::DemiBold}, {13, QFont::Normal}, {12, QFont::Normal}, {10, QFont::Normal},
  };
  const Row row = rows[int(style)];
  QFont font = QApplication::font();
  const qreal ratio = row.size / 13.0;
  if (font.pointSizeF() > 0)
    font.setPointSizeF(font.pointSizeF() * ratio);
  else if (font.pixelSize() > 0)
    font.setPixelSize(std::max(1, qRound(font.pixelSize() * ratio)));
  font.setWeight(weight.value_or(row.weight));
  return font;
}

} // namespace vantorell
