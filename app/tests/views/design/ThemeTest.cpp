/*
 * Checks how design colours, fonts and inherited view settings come out for a given palette,
 * application font and widget tree. Colour tokens are resolved against a palette and a dark flag,
 * fonts are measured against the application font, and settings are looked up from a leaf widget
 * through its parents. The fixed appearance is static state that outlasts a call, so the order of
 * the calls that set it matters.
 */
#include "views/design/Theme.h"
#include "views/design/Environment.h"

#include "DesignTesting.h"

#include <QApplication>
#include <QPalette>
#include <QWidget>
#include <gtest/gtest.h>

namespace vantorell {
namespace {

using test::AppearanceGuard;
using test::paletteWithWindow;

TEST(Theme, DarkIsAWindowColourBelowLightness128UnlessAnAppearanceIsFixed) {
  AppearanceGuard guard;
  // A grey's lightness equals its level, so 128 and 127 sit on either side of the limit: 128 still
  // counts as light.
  const QPalette light = paletteWithWindow(QColor(128, 128, 128));
  const QPalette dark = paletteWithWindow(QColor(127, 127, 127));
  EXPECT_FALSE(Theme::isDark(light));
  EXPECT_TRUE(Theme::isDark(dark));

  Theme::setAppearance(Appearance::dark);
  EXPECT_TRUE(Theme::isDark(light));
  Theme::setAppearance(Appearance::light);
  EXPECT_FALSE(Theme::isDark(dark));
  // Back on system, the palette decides again; without this step the light appearance would still
  // answer for it.
  Theme::setAppearance(Appearance::system);
  EXPECT_TRUE(Theme::isDark(dark));
}

TEST(Theme, TokensResolveToTheirLightAndDarkValues) {
  const QPalette palette;
  struct Case {
    const DynamicColor &token;
    QColor light;
    QColor dark;
  };
  const auto grey = [](qreal level, qreal alpha) {
    return QColor::fromRgbF(float(level), float(level), float(level), float(alpha));
  };
  const Case cases[] = {
      {Theme::raised(), grey(1, 1), grey(1, 0.06)},
      {Theme::hairline(), grey(0, 0.11), grey(1, 0.11)},
      {Theme::sheetBackground(), grey(0.955, 1), grey(0.145, 1)},
      {Theme::chipFill(), grey(0, 0.07), grey(1, 0.08)},
      {Theme::chipHover(), grey(0, 0.09), grey(1, 0.13)},
      {Theme::inset(), grey(0, 0.035), grey(1, 0.045)},
      {Theme::segmentThumb(), grey(1, 1), grey(1, 0.22)},
      {Theme::segmentTrack(), grey(0, 0.075), grey(1, 0.08)},
      {Theme::segmentThumbEdge(), grey(0, 0.28), grey(1, 0.10)},
      {Theme::barEdge(), grey(0, 0.16), grey(1, 0.11)},
  };
  // The dark flag is passed in, so one default palette serves both halves of each case.
  for (const Case &c : cases) {
    EXPECT_EQ(c.token.resolve(palette, false), c.light);
    EXPECT_EQ(c.token.resolve(palette, true), c.dark);
  }
  // 0.955 of 255 is about 243.5, held as 244 (0xF4); 0.145 of 255 is about 37 (0x25).
  EXPECT_EQ(Theme::sheetBackground().resolve(palette, false).red(), 0xF4);
  EXPECT_EQ(Theme::sheetBackground().resolve(palette, true).red(), 0x25);
}

TEST(Theme, TheThumbTintFollowsTheAccentInLightAndIsClearInDark) {
  QPalette palette;
  palette.setColor(QPalette::Highlight, QColor(10, 100, 200));
  const QColor light = Theme::segmentThumbTint().resolve(palette, false);
  // rgb() leaves the alpha out, so the accent is compared here and its strength on the next line.
  EXPECT_EQ(light.rgb(), QColor(10, 100, 200).rgb());
  EXPECT_NEAR(light.alphaF(), 0.10, 0.005);
  EXPECT_EQ(Theme::segmentThumbTint().resolve(palette, true).alpha(), 0);
  // The same token object, resolved with another accent.
  palette.setColor(QPalette::Highlight, QColor(200, 20, 20));
  EXPECT_EQ(Theme::segmentThumbTint().resolve(palette, false).rgb(), QColor(200, 20, 20).rgb());
  EXPECT_EQ(&Theme::segmentThumbTint(), &Theme::segmentThumbTint());
}

TEST(Theme, TextStylesScaleFromTheApplicationFont) {
  const QFont base = QApplication::font();
  // A font sized in pixels reports a point size of -1, so the pixel size stands in.
  const qreal body = base.pointSizeF() > 0 ? base.pointSizeF() : base.pixelSize();
  const auto size = [](const QFont &font) {
    return font.pointSizeF() > 0 ? font.pointSizeF() : qreal(font.pixelSize());
  };
  EXPECT_NEAR(size(Theme::font(TextStyle::body)), body, 0.01);
  // Multiplying first keeps this in floating point; 17 / 13 alone would be 1. A body of 13 gives
  // 17, and the 0.5 leaves room for rounding to a whole size.
  EXPECT_NEAR(size(Theme::font(TextStyle::title2)), body * 17 / 13, 0.5);
  EXPECT_NEAR(size(Theme::font(TextStyle::title3)), body * 15 / 13, 0.5);
  EXPECT_NEAR(size(Theme::font(TextStyle::callout)), body * 12 / 13, 0.5);
  EXPECT_NEAR(size(Theme::font(TextStyle::caption)), body * 10 / 13, 0.5);
  EXPECT_EQ(Theme::font(TextStyle::headline).weight(), QFont::DemiBold);
  EXPECT_EQ(Theme::font(TextStyle::body).weight(), QFont::Normal);
  EXPECT_EQ(Theme::font(TextStyle::title3, QFont::Bold).weight(), QFont::Bold);
}

TEST(Environment, ValuesComeFromTheNearestAncestorOrTheDefaults) {
  QWidget screen;
  auto *middle = new QWidget(&screen);
  auto *leaf = new QWidget(middle);
  QPalette palette = screen.palette();
  palette.setColor(QPalette::Highlight, QColor(0, 122, 255));
  screen.setPalette(palette);

  // With no tint set, the highlight colour answers; the leaf has it because a widget's palette
  // passes down to its children.
  EXPECT_EQ(Environment::domainTint(leaf).resolve(leaf).rgb(), QColor(0, 122, 255).rgb());
  EXPECT_FALSE(Environment::sectionFills(leaf));
  EXPECT_EQ(Environment::barTouch(leaf), BarTouch::none);

  Environment::setDomainTint(&screen, DynamicColor(QColor(Qt::green), QColor(Qt::darkGreen)));
  Environment::setSectionFills(middle, true);
  Environment::setBarTouch(middle, BarTouch::alone);
  EXPECT_EQ(Environment::domainTint(leaf).resolve(palette, false), QColor(Qt::green));
  EXPECT_TRUE(Environment::sectionFills(leaf));
  // Lookup goes towards the parents only, so a value set on the middle widget doesn't reach the
  // screen above it.
  EXPECT_FALSE(Environment::sectionFills(&screen));
  EXPECT_EQ(Environment::barTouch(leaf), BarTouch::alone);

  // The nearer value wins.
  Environment::setSectionFills(leaf, false);
  // A stored false differs from no value: were it taken as unset, the middle widget's true would
  // be found.
  EXPECT_FALSE(Environment::sectionFills(leaf));
}

} // namespace
} // namespace vantorell
