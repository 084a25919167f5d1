/*
 * Supplies the design's colours, shapes, control heights and fonts, and holds the one appearance
 * setting they share. A colour is resolved late: isDark asks the fixed appearance first and the
 * palette second, and the label colours choose their light or dark value from its answer.
 * setAppearance is the only writer of that setting; it replaces the application palette and then
 * has the existing widgets take it up and repaint. The secondary label colour is computed from a
 * palette rather than looked up, using contrast to test each candidate.
 */
#include "views/design/Theme.h"

#include "views/design/IconArt.h"
#include "views/design/PaletteFollower.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QPalette>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <iterator>

namespace vantorell {
namespace {

// Shared by the whole process. While it is `system`, isDark judges each palette by itself; any
// other value overrides every palette.
Appearance fixedAppearance = Appearance::system;

QColor grey(qreal level, qreal alpha) {
  return QColor::fromRgbF(float(level), float(level), float(level), float(alpha));
}
QColor black(qreal alpha) { return grey(0, alpha); }
QColor white(qreal alpha) { return grey(1, alpha); }

// A whole palette for a fixed appearance, every role set, so that nothing of
// the desktop's palette of the other appearance shows through. The accent
// stays the desktop's.
QPalette fixedPalette(bool dark, const QPalette &desktop) {
  // Both lists below fill these members by position, and all are of one type, so a member added or
  // moved here must be added or moved at the same place in both lists or colours land silently in
  // the wrong roles.
  struct Roles {
    QColor window, windowText, base, alternateBase, text, button, buttonText, light, midlight, mid, dark, shadow,
        placeholder, toolTipBase, toolTipText, brightText, link, linkVisited, disabledText;
  };
  const Roles roles = dark ? Roles{QColor(0x32, 0x32, 0x32), QColor(0xEE, 0xEE, 0xEE), QColor(0x1E, 0x1E, 0x1E),
                                   QColor(0x28, 0x28, 0x28), QColor(0xEE, 0xEE, 0xEE), QColor(0x3C, 0x3C, 0x3C),
                                   QColor(0xEE, 0xEE, 0xEE), QColor(0x5A, 0x5A, 0x5A), QColor(0x48, 0x48, 0x48),
                                   QColor(0x2A, 0x2A, 0x2A), QColor(0x1A, 0x1A, 0x1A), QColor(0x00, 0x00, 0x00),
                                   QColor(0x9A, 0x9A, 0x9A), QColor(0x3C, 0x3C, 0x3C), QColor(0xEE, 0xEE, 0xEE),
                                   QColor(0xFF, 0xFF, 0xFF), QColor(0x6C, 0xB4, 0xFF), QColor(0xB4, 0x9C, 0xFF),
                                   QColor(0x80, 0x80, 0x80)}
                           : Roles{QColor(0xEF, 0xEF, 0xEF), QColor(0x1A, 0x1A, 0x1A), QColor(0xFF, 0xFF, 0xFF),
                                   QColor(0xF5, 0xF5, 0xF5), QColor(0x1A, 0x1A, 0x1A), QColor(0xF0, 0xF0, 0xF0),
                                   QColor(0x1A, 0x1A, 0x1A), QColor(0xFF, 0xFF, 0xFF), QColor(0xF7, 0xF7, 0xF7),
                                   QColor(0xB8, 0xB8, 0xB8), QColor(0x9F, 0x9F, 0x9F), QColor(0x76, 0x76, 0x76),
                                   QColor(0x80, 0x80, 0x80), QColor(0xFF, 0xFF, 0xDC), QColor(0x1A, 0x1A, 0x1A),
                                   QColor(0xFF, 0xFF, 0xFF), QColor(0x00, 0x57, 0xAE), QColor(0x64, 0x4A, 0x9B),
                                   QColor(0xA0, 0xA0, 0xA0)};
  QPalette palette;
  // Without a colour group, setColor writes the active, inactive and disabled groups alike.
  const auto set = [&palette](QPalette::ColorRole role, const QColor &color) { palette.setColor(role, color); };
  set(QPalette::Window, roles.window);
  set(QPalette::WindowText, roles.windowText);
  set(QPalette::Base, roles.base);
  set(QPalette::AlternateBase, roles.alternateBase);
  set(QPalette::Text, roles.text);
  set(QPalette::Button, roles.button);
  set(QPalette::ButtonText, roles.buttonText);
  set(QPalette::Light, roles.light);
  set(QPalette::Midlight, roles.midlight);
  set(QPalette::Mid, roles.mid);
  set(QPalette::Dark, roles.dark);
  set(QPalette::Shadow, roles.shadow);
  set(QPalette::PlaceholderText, roles.placeholder);
  set(QPalette::ToolTipBase, roles.toolTipBase);
  set(QPalette::ToolTipText, roles.toolTipText);
  set(QPalette::BrightText, roles.brightText);
  set(QPalette::Link, roles.link);
  set(QPalette::LinkVisited, roles.linkVisited);
  set(QPalette::Highlight, desktop.color(QPalette::Active, QPalette::Highlight));
  set(QPalette::HighlightedText, desktop.color(QPalette::Active, QPalette::HighlightedText));
  // Must come after the calls above, which also write the disabled group and would overwrite these
  // greys.
  for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
    palette.setColor(QPalette::Disabled, role, roles.disabledText);
  return palette;
}

} // namespace

// clang-format off
const DynamicColor &Theme::raised() { static const DynamicColor c(white(1), white(0.06)); return c; }
const DynamicColor &Theme::hairline() { static const DynamicColor c(black(0.11), white(0.11)); return c; }
const DynamicColor &Theme::sheetBackground() { static const DynamicColor c(grey(0.955, 1), grey(0.145, 1)); return c; }
const DynamicColor &Theme::chipFill() { static const DynamicColor c(black(0.07), white(0.08)); return c; }
const DynamicColor &Theme::chipHover() { static const DynamicColor c(black(0.09), white(0.13)); return c; }
const DynamicColor &Theme::inset() { static const DynamicColor c(black(0.035), white(0.045)); return c; }
const DynamicColor &Theme::segmentThumb() { static const DynamicColor c(white(1), white(0.22)); return c; }
// Only the light appearance tints the thumb, with the accent at a tenth of its strength; in dark
// the tint paints nothing.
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
  // Reached only by a value outside the enumerators, which gets the regular height.
  return 22;
}

void Theme::applyControlSize(QWidget *widget, ControlSize size) {
  if (!widget)
    return;
  const int height = controlHeight(size);
  const auto apply = [height](QWidget *control) {
    // The minimum is raised but never lowered: with `large` (28), a minimum of 0 becomes 28 and
    // one of 40 stays 40. Applying a smaller size later therefore doesn't shrink a control.
    control->setMinimumHeight(std::max(control->minimumHeight(), height));
  };
  // The search covers descendants at any depth, but only those that exist now; controls added
  // later need another call.
  for (auto *button : widget->findChildren<QAbstractButton *>())
    apply(button);
  for (auto *combo : widget->findChildren<QComboBox *>())
    apply(combo);
  // findChildren leaves out `widget` itself, so a button or combo box passed directly is handled
  // here.
  if (qobject_cast<QAbstractButton *>(widget) || qobject_cast<QComboBox *>(widget))
    apply(widget);
}

void Theme::setAppearance(Appearance appearance) {
  if (fixedAppearance == appearance)
    return;
  // Stored before any palette or event goes out, because widgets that recolour themselves in
  // response ask isDark, which must already give the new answer.
  fixedAppearance = appearance;
  // Qt's roles follow the fixed appearance too; an empty palette gives the
  // desktop's back (and keeps following it).
  if (qobject_cast<QApplication *>(QCoreApplication::instance())) {
    // When going straight from light to dark, the palette read here is the earlier fixed one. Its
    // highlight was copied from the desktop's, so the accent survives the switch.
    if (appearance == Appearance::system)
      QApplication::setPalette(QPalette());
    else
      QApplication::setPalette(fixedPalette(appearance == Appearance::dark, QApplication::palette()));
    // Qt does not always hand the new palette to the widgets already made
    // (a window made under a forced appearance keeps it): each is told, so
    // it takes the palette again and its own colours follow.
    QEvent changed(QEvent::ApplicationPaletteChange);
    // sendEvent delivers before it returns, so one event on the stack can serve all the widgets in
    // turn.
    for (QWidget *widget : QApplication::allWidgets())
      QCoreApplication::sendEvent(widget, &changed);
  }
  for (QWidget *widget : QApplication::allWidgets())
    widget->update();
}

Appearance Theme::appearance() { return fixedAppearance; }

bool Theme::isDark(const QPalette &palette) {
  switch (fixedAppearance) {
  case Appearance::light: return false;
  case Appearance::dark: return true;
  case Appearance::system: break;
  }
  // Lightness runs from 0 to 255. The fixed palettes fall clearly on either side: the dark window
  // 0x32 is 50, the light one 0xEF is 239.
  return palette.color(QPalette::Active, QPalette::Window).lightness() < 128;
}

bool Theme::isDark(const QWidget *widget) { return isDark(widget ? widget->palette() : QApplication::palette()); }

QColor Theme::accent(const QWidget *widget, qreal alpha) {
  return DynamicColor(DynamicColor::Accent{alpha}).resolve(widget);
}

// Translucent black or white, so the result depends on what lies beneath it; secondaryLabel gives
// an opaque mix instead.
QColor Theme::label(const QWidget *widget) {
  if (isDark(widget))
    return white(0.85);
  return black(0.85);
}

const DynamicColor &Theme::secondaryLabelColor() {
  static const DynamicColor c(DynamicColor::Secondary{});
  return c;
}

QColor Theme::secondaryLabel(const QWidget *widget) {
  return secondaryLabel(widget ? widget->palette() : QApplication::palette());
}

QColor Theme::secondaryLabel(const QPalette &palette) {
  // The text role, not the window text one: a secondary label's own
  // window text is this colour, and deriving from it again would drift.
  const QColor text = palette.color(QPalette::Active, QPalette::Text);
  const QColor window = palette.color(QPalette::Active, QPalette::Window);
  const bool dark = isDark(palette);
  // One colour has to be readable on all three grounds, so the least favourable of them decides
  // the weight.
  const QColor grounds[] = {window, palette.color(QPalette::Active, QPalette::Base),
                            sheetBackground().resolve(palette, dark)};
  // As soft as the light and dark greys of the design (half the text's
  // weight, a little more in dark), then stronger until every ground
  // keeps 4.5:1.
  const auto blended = [&](qreal weight) {
    // A weight of 1 gives the pure text colour and 0 the pure window colour. Alpha isn't carried
    // over, so the result is opaque.
    const auto mix = [weight](float ink, float ground) { return ink * float(weight) + ground * float(1 - weight); };
    return QColor::fromRgbF(mix(text.redF(), window.redF()), mix(text.greenF(), window.greenF()),
                            mix(text.blueF(), window.blueF()));
  };
  constexpr double least = 4.5;
  // With the fixed light palette (text 0x1A, window 0xEF), weight 0.5 gives only about 3.2:1 on
  // the window, the darkest ground. The loop goes on to 0.625, which gives about 4.7:1.
  for (qreal weight = dark ? 0.55 : 0.5; weight < 1.0; weight += 0.025) {
    const QColor ink = blended(weight);
    if (std::all_of(std::begin(grounds), std::end(grounds),
                    [&](const QColor &ground) { return contrast(ink, ground) >= least; }))
      return ink;
  }
  // No softened mix was strong enough, so the text colour itself is returned, even if it too stays
  // below 4.5:1.
  return blended(1.0);
}

void Theme::keepSecondary(QWidget *widget) {
  // Only the placeholder role is written, while secondaryLabel reads the text, window and base
  // roles, so recomputing never builds on its own earlier result.
  keepColors(widget, [widget] { return OwnColors{{QPalette::PlaceholderText, secondaryLabel(widget->palette())}}; });
}

double Theme::contrast(const QColor &ink, const QColor &ground) {
  // Relative luminance as the web's contrast rules define it.
  const auto linear = [](float channel) {
    return channel <= 0.04045f ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
  };
  const auto luminance = [&](float r, float g, float b) {
    return 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b);
  };
  // Only the ink's alpha counts; the ground is taken as opaque.
  const float alpha = ink.alphaF();
  const auto over = [alpha](float top, float below) { return top * alpha + below * (1 - alpha); };
  const double groundLight = luminance(ground.redF(), ground.greenF(), ground.blueF());
  const double inkLight = luminance(over(ink.redF(), ground.redF()), over(ink.greenF(), ground.greenF()),
                                    over(ink.blueF(), ground.blueF()));
  const double lighter = std::max(groundLight, inkLight);
  const double darker = std::min(groundLight, inkLight);
  // The 0.05 terms keep the divisor above zero on black. Black on white gives 1.05 / 0.05 = 21,
  // and equal colours give 1.
  return (lighter + 0.05) / (darker + 0.05);
}

QColor Theme::tertiaryLabel(const QWidget *widget) {
  if (isDark(widget))
    return white(0.25);
  return black(0.26);
}

QFont Theme::font(TextStyle style, std::optional<QFont::Weight> weight) {
  struct Row {
    qreal size;
    QFont::Weight weight;
  };
  // Indexed by the enum's value, so the rows must keep the order of TextStyle, and a new style
  // needs a row at the same position.
  static constexpr Row rows[] = {
      {17, QFont::Normal}, {15, QFont::Normal}, {13, QFont::DemiBold},
      {13, QFont::Normal}, {12, QFont::Normal}, {10, QFont::Normal},
  };
  const Row row = rows[int(style)];
  QFont font = QApplication::font();
  // With a 10 point application font, body stays at 10 and title2 becomes 10 × 17 / 13, about 13.1
  // points.
  const qreal ratio = row.size / 13.0;
  // A font sized in pixels reports a point size of -1, so it is scaled in pixels instead, rounded
  // and kept to at least 1, since Qt rejects a pixel size of zero.
  if (font.pointSizeF() > 0)
    font.setPointSizeF(font.pointSizeF() * ratio);
  else if (font.pixelSize() > 0)
    font.setPixelSize(std::max(1, qRound(font.pixelSize() * ratio)));
  font.setWeight(weight.value_or(row.weight));
  return font;
}

} // namespace vantorell
