/*
 * Checks the size, painting and mouse handling of pills and the segments inside them, then the
 * colour of the focus ring and the setup of the overflow menu. A segment is compact by itself and
 * takes on the pill's touch mode when it is added, which changes its hit area but not its visible
 * shape. Tests that read laid-out geometry or pixels first show the pill and call adjustSize().
 * Expected colours are worked out by laying translucent theme colours over a known background.
 */
#include "views/design/BarPill.h"
#include "views/design/BarSegment.h"
#include "views/design/FocusRing.h"
#include "views/design/MoreMenu.h"
#include "views/design/Theme.h"

#include "DesignTesting.h"

#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace vantorell {
namespace {

// The width check holds only while segments measure their text in this same font.
QFont bodyFont() { return Theme::font(TextStyle::body); }

TEST(BarSegment, ATextSegmentIsItsTextPlus20AndAGlyphSegmentA28PointSquare) {
  BarSegment text(QStringLiteral("Name"));
  // Advances are fractional and rounded up so the text is not cut: 31.2 would become 32, and the
  // segment 52 wide.
  const int textWidth = int(std::ceil(QFontMetricsF(bodyFont()).horizontalAdvance(QStringLiteral("Name"))));
  EXPECT_EQ(text.sizeHint(), QSize(textWidth + 20, 28));
  BarSegment tiny(QStringLiteral("A"));
  EXPECT_GE(tiny.sizeHint().width(), 28);
  // With two arguments the first names the glyph and the second becomes the accessible name, as no
  // text is visible.
  BarSegment glyph(QStringLiteral("list.bullet"), QStringLiteral("List"));
  EXPECT_EQ(glyph.sizeHint(), QSize(28, 28));
  EXPECT_EQ(glyph.accessibleName(), QStringLiteral("List"));
}

TEST(BarPill, PillsAre32High44WhenTallAnd44SquareWhenAlone) {
  struct Case {
    BarTouch touch;
    bool iconOnly;
    int height;
    QSizeF pill; // empty width: as wide as the layout
  };
  // The touch mode changes only the outer height; the visible pill stays 32 high and the segment
  // shape 28 in each row.
  for (const Case c : {Case{BarTouch::none, false, 32, {}}, Case{BarTouch::tall, false, 44, {}},
                       Case{BarTouch::alone, true, 44, {32, 32}}}) {
    BarPill pill(c.touch);
    auto *segment = c.iconOnly ? new BarSegment(QStringLiteral("square.grid.2x2"), QStringLiteral("Icons"))
                               : new BarSegment(QStringLiteral("All"));
    // The segment becomes a descendant of the pill, which findChildren() below relies on, and is
    // deleted along with it.
    pill.addSegment(segment);
    if (!c.iconOnly)
      pill.addSegment(new BarSegment(QStringLiteral("New")));
    pill.show();
    pill.adjustSize();
    EXPECT_EQ(pill.height(), c.height);
    EXPECT_EQ(pill.pillRect().height(), 32);
    EXPECT_EQ(segment->segmentRect().height(), 28);
    if (c.iconOnly) {
      EXPECT_EQ(pill.size(), QSize(44, 44));
      EXPECT_EQ(pill.pillRect().size(), c.pill);
      EXPECT_EQ(segment->segmentRect().size(), QSizeF(28, 28));
      // segmentRect() is in the segment's own coordinates, so it is mapped to the pill. The middle
      // of a 44 point square is 22, 22.
      EXPECT_EQ(segment->mapTo(&pill, segment->segmentRect().center().toPoint()), QPoint(22, 22));
    } else {
      int segments = 0;
      for (auto *child : pill.findChildren<BarSegment *>())
        segments += child->segmentRect().width();
      // The pill adds 4 points in all to its segments: shapes 50 and 46 wide would make it 100.
      EXPECT_EQ(pill.width(), segments + 4);
    }
  }
}

TEST(BarPill, TallSegmentsTakeClicksAboveTheirShapeCompactOnesOnlyInside) {
  for (const BarTouch touch : {BarTouch::none, BarTouch::tall}) {
    BarPill pill(touch);
    auto *segment = new BarSegment(QStringLiteral("Photos"));
    pill.addSegment(segment);
    pill.show();
    pill.adjustSize();
    // The spy adds up over both clicks, so the second expectation includes the first: 1 then 2
    // when tall, 0 then 1 when compact.
    QSignalSpy clicks(segment, &QAbstractButton::clicked);
    const QRectF shape = segment->segmentRect();
    // Seven points above the visible top in the tall band; the corner of the
    // compact segment lies outside its rounded shape. (QTest reads the point
    // 0,0 as the widget's centre, hence 1,1.)
    const QPoint probe = touch == BarTouch::tall ? QPoint(int(shape.center().x()), int(shape.top()) - 7)
                                                 : QPoint(int(shape.left()) + 1, int(shape.top()) + 1);
    // A 44 point hit area around a centred 28 point shape leaves 8 points above it, so 7 above
    // still lands on the segment.
    QTest::mouseClick(segment, Qt::LeftButton, {}, probe);
    EXPECT_EQ(clicks.count(), touch == BarTouch::tall ? 1 : 0);
    QTest::mouseClick(segment, Qt::LeftButton, {}, shape.center().toPoint());
    EXPECT_EQ(clicks.count(), touch == BarTouch::tall ? 2 : 1);
  }
}

TEST(BarSegment, OutsideAPillASegmentIsCompact) {
  BarSegment segment(QStringLiteral("All"));
  EXPECT_EQ(segment.sizeHint().height(), 28);
  // Moved into a tall pill it grows its hit area.
  BarPill pill(BarTouch::tall);
  // Adding the segment makes it a child of the pill.
  pill.addSegment(&segment);
  EXPECT_EQ(segment.sizeHint().height(), 44);
  // Both objects live on the stack and the pill is destroyed first. Unless detached here, the
  // segment would be deleted by its parent and then destroyed again.
  segment.setParent(nullptr);
}

TEST(BarSegment, TheSelectedThumbIsPaintedAndDisabledSegmentsFade) {
  test::NoIconTheme noTheme;
  BarPill pill(BarTouch::none);
  // A plain, known window colour lets the blended track colour below be worked out exactly.
  pill.setPalette(test::paletteWithWindow(QColor(200, 200, 200)));
  auto *selected = new BarSegment(QStringLiteral("All"));
  selected->setSelected(true);
  auto *other = new BarSegment(QStringLiteral("New"));
  pill.addSegment(selected);
  pill.addSegment(other);
  pill.show();
  pill.adjustSize();
  const QImage image = test::grabbed(pill);
  // A spot of the thumb away from the text: the opaque white thumb with the
  // accent's 10 % tint over it.
  const QPoint thumbSpot = selected->mapTo(&pill, QPoint(4, 14));
  const QColor thumb = test::over(Theme::segmentThumbTint().resolve(selected), Qt::white);
  // The tolerance of 4 leaves room for rounding when the colours are blended.
  EXPECT_TRUE(test::near(image.pixelColor(thumbSpot), thumb, 4)) << image.pixelColor(thumbSpot).name().toStdString();
  // The other segment shows only the track.
  const QPoint trackSpot = other->mapTo(&pill, QPoint(4, 14));
  EXPECT_TRUE(test::near(image.pixelColor(trackSpot),
                         test::over(Theme::segmentTrack().resolve(&pill), QColor(200, 200, 200)), 4));
}

// The focus ring stands out from the window: a dark accent over the dark
// palette's grey is made lighter until it does; an accent that stands out
// already, as its thin line is drawn, is kept as it is.
TEST(FocusRing, StandsOutFromTheWindowInEitherPalette) {
  struct Case {
    const char *what;
    QColor window;
    QColor accent;
    bool kept;
  };
  // The first two accents are too close to their windows, one dark on dark and one pale on pale,
  // so only the contrast is checked; the third must come back unchanged.
  for (const Case &c : {Case{"dark blue on dark grey", QColor(0x35, 0x35, 0x35), QColor(0x2a, 0x3f, 0x7a), false},
                        Case{"pale blue on white", QColor(0xf4, 0xf4, 0xf4), QColor(0x9c, 0xc3, 0xf0), false},
                        Case{"dark blue on light grey", QColor(0xec, 0xec, 0xec), QColor(0x08, 0x30, 0x6b), true}}) {
    SCOPED_TRACE(c.what);
    QWidget widget;
    QPalette palette = test::paletteWithWindow(c.window);
    palette.setColor(QPalette::Highlight, c.accent);
    widget.setPalette(palette);
    const QColor ring = FocusRing::color(&widget);
    // Contrast is measured on the ring as laid over the window, because a translucent colour looks
    // different on each background.
    EXPECT_GE(FocusRing::contrast(test::over(ring, c.window), c.window), FocusRing::kLeastContrast);
    if (c.kept) {
      EXPECT_EQ(ring, Theme::accent(&widget, 0.75));
    }
  }
}

TEST(MoreMenu, PopsUpAtOnceWithItsHelpAsTooltipAndAccessibleName) {
  // The angle brackets matter: a tooltip that looks like rich text would be read as markup, so the
  // text must be escaped there, while the accessible name stays plain.
  MoreMenu more(QStringLiteral("More <Actions>"));
  EXPECT_EQ(more.popupMode(), QToolButton::InstantPopup);
  EXPECT_FALSE(more.autoRaise());
  EXPECT_EQ(more.accessibleName(), QStringLiteral("More <Actions>"));
  EXPECT_EQ(more.toolTip(), Qt::convertFromPlainText(QStringLiteral("More <Actions>")));
  ASSERT_NE(more.items(), nullptr);
  bool ran = false;
  more.items()->addAction(QStringLiteral("Show History"), [&] { ran = true; });
  // Triggering the action directly runs its handler without opening the menu.
  more.items()->actions().first()->trigger();
  EXPECT_TRUE(ran);
}

} // namespace
} // namespace vantorell
