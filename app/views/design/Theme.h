#pragma once

#include "views/design/Appearance.h"
#include "views/design/ControlSize.h"
#include "views/design/DynamicColor.h"
#include "views/design/TextStyle.h"

#include <QFont>
#include <QPainterPath>

class QPalette;
class QWidget;

namespace vantorell {

// The design system's named colours, shapes, control sizes and text styles.
// Every colour token is made once, on first use, and resolves to its light or
// dark value when painted. Dark is the palette's Window colour with a
// lightness below 128, unless setAppearance has fixed the appearance for the
// whole application.
class Theme {
public:
  Theme() = delete;

  static DynamicColor dynamic(const QColor &light, const QColor &dark) { return DynamicColor(light, dark); }

  // Colour tokens.
  static const DynamicColor &raised();
  static const DynamicColor &hairline();
  static const DynamicColor &sheetBackground();
  static const DynamicColor &chipFill();
  static const DynamicColor &chipHover();
  static const DynamicColor &inset();
  static const DynamicColor &segmentThumb();
  static const DynamicColor &segmentThumbTint();
  static const DynamicColor &segmentTrack();
  static const DynamicColor &segmentThumbEdge();
  static const DynamicColor &barEdge();
  // The system red of each appearance.
  static const DynamicColor &systemRed();
  // The secondary label colour of each appearance, for what keeps following
  // the appearance after it is set (a glyph's tint).
  static const DynamicColor &secondaryLabelColor();

  // Shapes: continuous-cornered rounded rectangles.
  static constexpr qreal barRadius = 9;
  static constexpr qreal segmentRadius = 7;
  static QPainterPath barShape(const QRectF &rect);
  static QPainterPath segmentShape(const QRectF &rect);

  // Control sizes of the three kinds of places.
  static constexpr ControlSize contentControls = ControlSize::large;
  static constexpr ControlSize sheetControls = ControlSize::regular;
  static constexpr ControlSize footerControls = ControlSize::large;
  // The least height of a push button of that size, in points.
  static int controlHeight(ControlSize size);
  // Gives the buttons and combo boxes inside `widget` the least height of `size`.
  static void applyControlSize(QWidget *widget, ControlSize size);

  // The appearance: `system` follows each palette; light or dark fix it for
  // the whole application. Every widget repaints after a change.
  static void setAppearance(Appearance appearance);
  static Appearance appearance();
  static bool isDark(const QPalette &palette);
  static bool isDark(const QWidget *widget);

  // The accent colour (the palette's Highlight).
  static QColor accent(const QWidget *widget, qreal alpha = 1.0);
  // The primary and secondary label colours. The secondary one is the
  // palette's text softened toward the window, as far as it keeps a
  // contrast of at least 4.5:1 on the window, the views' base and the
  // sheets' background: a desktop palette's own placeholder colour can be
  // the light appearance's grey under dark colours.
  static QColor label(const QWidget *widget);
  static QColor secondaryLabel(const QWidget *widget);
  static QColor secondaryLabel(const QPalette &palette);
  // Gives `widget`'s placeholder role (the secondary text's role, a line
  // edit's placeholder) the secondary colour, now and whenever its palette
  // changes.
  static void keepSecondary(QWidget *widget);
  // The contrast ratio of `ink` painted on `ground` (1 to 21), `ink`'s alpha
  // blended onto `ground` first.
  static double contrast(const QColor &ink, const QColor &ground);
  static QColor tertiaryLabel(const QWidget *widget);
  // The system red, resolved.
  static QColor red(const QWidget *widget) { return systemRed().resolve(widget); }

  // A text style scaled from the application font (body is the application
  // font's size, 13 points on the design's scale), with its own weight unless
  // `weight` gives one.
  static QFont font(TextStyle style, std::optional<QFont::Weight> weight = std::nullopt);
};

} // namespace vantorell
