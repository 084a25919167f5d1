/*
 * Checks the round icon button, the hover animation and the filled toolbar button. The first tests
 * ask the button for its geometry, clicks, texts and colours. The paint tests send it events or
 * change its state, grab it as an image and compare single pixels with theme colours laid over the
 * window colour. They need reduced motion, since a grab in the middle of an animation would show a
 * colour in between.
 */
#include "views/design/IconButton.h"
#include "views/design/HoverAnimation.h"
#include "views/design/PrimaryToolbarButton.h"
#include "views/design/Theme.h"

#include "DesignTesting.h"
#include "support/FakeReducedMotion.h"

#include <QApplication>
#include <QEnterEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace vantorell {
namespace {

using test::grabbed;
using test::near;
using test::over;

TEST(IconButton, SmallButtonsKeepA44PointHitAreaWithTheDrawingCentred) {
  struct Case {
    qreal size;
    int side;
    qreal glyph;
  };
  // The glyph is half the circle's size. A circle of 24 or 26 sits in a 44 point widget, while one
  // of 50 is larger than that and sets the side itself.
  for (const Case c : {Case{24, 44, 12}, Case{26, 44, 13}, Case{50, 50, 25}}) {
    IconButton button(QStringLiteral("xmark"), QStringLiteral("Close"), c.size);
    EXPECT_EQ(button.size(), QSize(c.side, c.side)) << c.size;
    EXPECT_EQ(button.circleRect().size(), QSizeF(c.size, c.size));
    EXPECT_EQ(button.circleRect().center(), QRectF(button.rect()).center());
    EXPECT_EQ(button.glyphSize(), c.glyph);
  }
}

TEST(IconButton, AClickAnywhereInTheHitAreaFiresButNeverWhenDisabled) {
  IconButton button(QStringLiteral("xmark"), QStringLiteral("Close"), 24);
  button.show();
  QSignalSpy clicks(&button, &QAbstractButton::clicked);
  // These points lie about 30 from the centre at (22, 22), far outside the circle's radius of 12,
  // so the clicks prove that the whole square counts.
  for (const QPoint corner : {QPoint(1, 1), QPoint(42, 1), QPoint(1, 42), QPoint(42, 42)})
    QTest::mouseClick(&button, Qt::LeftButton, {}, corner);
  EXPECT_EQ(clicks.count(), 4);

  button.setEnabled(false);
  QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(22, 22));
  // A click made from code is dropped as well while the button is disabled.
  button.click();
  EXPECT_EQ(clicks.count(), 4);
}

TEST(IconButton, HelpIsTheTooltipAndTheAccessibleName) {
  IconButton button(QStringLiteral("xmark"), QStringLiteral("Dismiss <b>now</b>"), 24);
  EXPECT_EQ(button.accessibleName(), QStringLiteral("Dismiss <b>now</b>"));
  // Qt draws a tooltip that looks like markup as rich text, so the help is escaped there. The
  // accessible name is read as plain text and keeps the characters as they are.
  EXPECT_EQ(button.toolTip(), Qt::convertFromPlainText(QStringLiteral("Dismiss <b>now</b>")));
}

TEST(IconButton, GlyphColourIsTheTintElseRedForDestructiveElseSecondary) {
  IconButton button(QStringLiteral("trash"), QStringLiteral("Delete"), 24);
  EXPECT_EQ(button.glyphColor(), Theme::secondaryLabel(&button));
  button.setRole(ButtonRole::destructive);
  EXPECT_EQ(button.glyphColor(), Theme::red(&button));
  // The role is still destructive here, which shows that the tint wins over it.
  button.setTint(DynamicColor(QColor(Qt::blue)));
  EXPECT_EQ(button.glyphColor(), QColor(Qt::blue));
}

class IconButtonPaint : public ::testing::Test {
protected:
  test::NoIconTheme noTheme;
  // With less motion asked for, a hover value jumps straight to its end, so a grab right after an
  // event shows the final colour.
  test::FakeReducedMotion still{true};
};

TEST_F(IconButtonPaint, HoverShowsTheLightChipPressTheStrongOneAtOnce) {
  IconButton button(QStringLiteral("xmark"), QStringLiteral("Close"), 24);
  button.setPalette(test::paletteWithWindow(Qt::white));
  // The circle reaches down to 22 + 12 = 34 and the glyph to 22 + 6 = 28, so y = 32 lies between
  // them.
  const QPoint inCircle(22, 32); // inside the circle, below the glyph
  const QColor window = button.palette().color(QPalette::Window);
  EXPECT_TRUE(near(grabbed(button).pixelColor(inCircle), window));

  // Sent straight to the button, so the test doesn't depend on where the real pointer is. The
  // three points are the local, window and global positions.
  QEnterEvent enter(QPointF(22, 22), QPointF(22, 22), QPointF(22, 22));
  QApplication::sendEvent(&button, &enter);
  EXPECT_TRUE(near(grabbed(button).pixelColor(inCircle), over(Theme::chipFill().resolve(&button), window)));

  button.setDown(true);
  EXPECT_TRUE(near(grabbed(button).pixelColor(inCircle), over(Theme::chipHover().resolve(&button), window)));
  // The pointer has not left, so letting go returns to the hover colour and not to the bare
  // window.
  button.setDown(false);
  EXPECT_TRUE(near(grabbed(button).pixelColor(inCircle), over(Theme::chipFill().resolve(&button), window)));
  // Outside the circle nothing is filled.
  EXPECT_TRUE(near(grabbed(button).pixelColor(QPoint(2, 2)), window));
}

TEST_F(IconButtonPaint, ADisabledButtonPaintsAt40Percent) {
  IconButton button(QStringLiteral("xmark"), QStringLiteral("Close"), 24);
  button.setPalette(test::paletteWithWindow(Qt::white));
  button.setTint(DynamicColor(QColor(Qt::black)));
  const QPoint cross(22, 22); // where the strokes of the x meet
  EXPECT_TRUE(near(grabbed(button).pixelColor(cross), Qt::black, 20));
  button.setEnabled(false);
  // Black at 40 percent over white is a grey of 255 * 0.6 = 153.
  EXPECT_TRUE(near(grabbed(button).pixelColor(cross), over(QColor::fromRgbF(0, 0, 0, 0.4f), Qt::white), 20));
}

TEST(HoverAnimation, EasesInUnlessTheDesktopAsksForLessMotion) {
  QWidget widget;
  {
    // The block ends this setting and its animation before the opposite setting is made below.
    test::FakeReducedMotion moving(false);
    HoverAnimation hover(&widget, 120);
    hover.setHovering(true);
    EXPECT_TRUE(hover.hovering());
    EXPECT_LT(hover.value(), 1.0); // on its way, not there at once
  }
  test::FakeReducedMotion still(true);
  HoverAnimation hover(&widget, 120);
  hover.setHovering(true);
  EXPECT_EQ(hover.value(), 1.0);
  hover.setHovering(false);
  EXPECT_EQ(hover.value(), 0.0);
}

// The filled toolbar button shows where the keyboard is: a ring in its ink
// inside the fill while it has the focus; a plain one (nothing to act on)
// has no fill.
TEST(PrimaryToolbarButtonTest, AFocusRingInsideTheFillAndAPlainLookWithNothingToDo) {
  QWidget window;
  auto *other = new QPushButton(QStringLiteral("Other"), &window);
  auto *button = new PrimaryToolbarButton(QStringLiteral("Copy to Computer"), QStringLiteral("arrow.down.to.line"),
                                          DynamicColor(QColor(10, 90, 200)), &window);
  // Placed below the other button, so that neither covers the other.
  button->move(0, 40);
  button->resize(button->sizeHint());
  window.resize(300, 100);
  window.show();
  // The focus must be elsewhere for the first grab, or both images would show the ring.
  other->setFocus();
  QCoreApplication::processEvents();
  const QImage plain = button->grab().toImage();
  button->setFocus(Qt::TabFocusReason);
  QCoreApplication::processEvents();
  // Without the focus, the comparisons below would say nothing about the ring.
  ASSERT_TRUE(button->hasFocus());
  const QImage focused = button->grab().toImage();
  EXPECT_NE(plain, focused) << "no focus ring";
  // The ring is drawn in the ink, inside the fill: near the edge, at the
  // middle of the left side.
  const QPoint ring(qRound(3 * focused.devicePixelRatio()), focused.height() / 2);
  EXPECT_NE(plain.pixelColor(ring), focused.pixelColor(ring));

  button->setProminent(false);
  // Takes the focus away again, so that the missing fill is compared with the first grab and no
  // ring plays a part.
  other->setFocus();
  QCoreApplication::processEvents();
  const QImage outlined = button->grab().toImage();
  EXPECT_NE(outlined.pixelColor(outlined.width() / 2, 3), plain.pixelColor(plain.width() / 2, 3))
      << "no fill while plain";
}

} // namespace
} // namespace vantorell
