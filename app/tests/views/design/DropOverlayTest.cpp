/*
 * Checks an overlay by what it reports for a hint, by what it paints over a target and by how the
 * mouse treats it. The first test reads accessors and needs no target; the second grabs the
 * target, so the overlay is judged as a child blended onto a known window colour. The parented
 * overlays get their rectangle by hand, as no layout places them.
 */
#include "views/design/DropOverlay.h"
#include "views/design/Theme.h"

#include "DesignTesting.h"

#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace vantorell {
namespace {

TEST(DropOverlay, WhatEachHintDraws) {
  struct Case {
    bool framesFiles;
    bool forbidden;
    bool frame;
    QString symbol;
    int outlineAlpha; // 0: none
  };
  // A refusal wins over framesFiles: the frame goes and nosign replaces the hint's own symbol.
  // Alphas run from 0 to 255, so 128 is about half and 153 is 0.6.
  const Case cases[] = {
      {true, true, false, QStringLiteral("nosign"), 128},
      {false, true, false, QStringLiteral("nosign"), 128},
      {true, false, true, QStringLiteral("arrow.up.to.line"), 0},
      {false, false, false, QStringLiteral("arrow.up.to.line"), 153},
  };
  for (const Case &c : cases) {
    DropOverlay overlay;
    overlay.setHint({QStringLiteral("Copy to Music"), QStringLiteral("arrow.up.to.line"), c.framesFiles, c.forbidden});
    EXPECT_EQ(overlay.showsFrame(), c.frame);
    EXPECT_EQ(overlay.capsuleSymbol(), c.symbol);
    EXPECT_NEAR(overlay.capsuleOutline().alpha(), c.outlineAlpha, 1);
    if (c.forbidden) {
      EXPECT_EQ(overlay.capsuleOutline().rgb(), Theme::red(&overlay).rgb());
    }
  }
}

TEST(DropOverlay, ARefusedDropPaintsNoFrameAndTheCapsuleKeeps16PointsFromTheEdges) {
  test::NoIconTheme noTheme;
  const QColor window(230, 230, 230);
  for (const bool forbidden : {true, false}) {
    QWidget target;
    target.setPalette(test::paletteWithWindow(window));
    target.resize(400, 300);
    auto *overlayWidget = new DropOverlay(&target);
    DropOverlay &overlay = *overlayWidget;
    overlay.setHint({QStringLiteral("Copy to Music"), QStringLiteral("arrow.up.to.line"), true, forbidden});
    overlay.setGeometry(target.rect());
    const QImage image = test::grabbed(target);
    // Along the frame's dashed top edge (inset 6, the line inside the edge)
    // and in the middle of the area.
    int marked = 0;
    // Of the 340 columns read, those in the gaps between dashes stay unmarked, so an allowed drop
    // needs only more than 100.
    for (int x = 30; x < 370; ++x)
      marked += test::near(image.pixelColor(x, 7), window) ? 0 : 1;
    const QColor inside = image.pixelColor(200, 100);
    if (forbidden) {
      EXPECT_EQ(marked, 0);
      EXPECT_TRUE(test::near(inside, window));
    } else {
      EXPECT_GT(marked, 100);
      EXPECT_FALSE(test::near(inside, window));
    }
    const QRectF capsule = overlay.capsuleRect();
    // The bottom is 278 in both cases: a refused drop keeps the frame's inset of 6 although no
    // frame is drawn.
    EXPECT_NEAR(capsule.bottom(), 300 - 6 - 16, 0.01);
    EXPECT_NEAR(capsule.center().x(), 200, 0.01);
  }
}

TEST(DropOverlay, MouseEventsPassThroughToTheTarget) {
  QPushButton target(QStringLiteral("Target"));
  target.resize(200, 100);
  auto *overlay = new DropOverlay(&target);
  overlay->setGeometry(target.rect());
  target.show();
  QSignalSpy clicks(&target, &QPushButton::clicked);
  QTest::mouseClick(&target, Qt::LeftButton, {}, QPoint(100, 50));
  EXPECT_TRUE(overlay->testAttribute(Qt::WA_TransparentForMouseEvents));
  // childAt skips children that are transparent for the mouse, so null at a point the overlay
  // covers shows that hit testing passes it over.
  EXPECT_EQ(target.childAt(QPoint(100, 50)), nullptr);
  EXPECT_EQ(clicks.count(), 1);
}

} // namespace
} // namespace vantorell
