/*
 * Lays out whole sheets around blocks of known height and compares the resulting geometry with the
 * numbers passed in. One set of helpers feeds the scaffold tests: setup() fixes the width and the
 * scroll limits, and block() stands for the content, so each expected size can be worked out by
 * hand. The header, status line and icon badge that make up a sheet are then checked alone.
 * Positions and visibility are read after show(), because layouts are applied and children become
 * visible only then.
 */
#include "views/design/SheetScaffold.h"
#include "views/design/ElidedLabel.h"
#include "views/design/IconBadge.h"
#include "views/design/SheetHeader.h"
#include "views/design/SheetStatus.h"
#include "views/design/SymbolView.h"

#include "DesignTesting.h"

#include <QLabel>
#include <QScrollArea>
#include <gtest/gtest.h>

namespace vantorell {
namespace {

QWidget *block(int height) {
  auto *content = new QWidget;
  content->setFixedHeight(height);
  return content;
}

// The scroll limits are 150 and 300, so the tests pick content of 40 to fall below them and 900 to
// go past them.
SheetScaffold::Setup setup(bool scrolls, bool inWindow, qreal width = 560) {
  SheetScaffold::Setup s;
  s.title = QStringLiteral("Back Up");
  s.subtitle = QStringLiteral("Pixel 8");
  s.symbol = QStringLiteral("clock.arrow.circlepath");
  s.tint = DynamicColor(QColor(Qt::darkCyan));
  s.width = width;
  s.maxContentHeight = 300;
  s.minContentHeight = 150;
  s.scrolls = scrolls;
  s.inWindow = inWindow;
  return s;
}

TEST(SheetScaffold, InASheetItIsExactlyItsWidthAndScrollsBetweenItsHeights) {
  test::NoIconTheme noTheme;
  SheetScaffold fixed(setup(false, false), block(100), new SheetStatus, new QLabel(QStringLiteral("Done")));
  fixed.adjustSize();
  EXPECT_EQ(fixed.width(), 560);
  EXPECT_EQ(fixed.minimumWidth(), 560);
  EXPECT_EQ(fixed.maximumWidth(), 560);
  EXPECT_EQ(fixed.scrollArea(), nullptr);
  // The content keeps its 100 and the scaffold adds 48 in height around it.
  EXPECT_EQ(fixed.contentArea()->height(), 100 + 48);

  SheetScaffold shortScroll(setup(true, false), block(40), nullptr, nullptr);
  shortScroll.adjustSize();
  ASSERT_NE(shortScroll.scrollArea(), nullptr);
  // Content of 40 would leave the scroll area lower than its minimum, so the minimum of 150 has to
  // hold.
  EXPECT_GE(shortScroll.scrollArea()->height(), 150);
  EXPECT_EQ(shortScroll.scrollArea()->maximumHeight(), 300);

  SheetScaffold tallScroll(setup(true, false), block(900), nullptr, nullptr);
  tallScroll.show();
  tallScroll.adjustSize();
  EXPECT_LE(tallScroll.scrollArea()->height(), 300);
  // Content of 900 must scroll and not push the footer away, and the footer is there even with no
  // status and no buttons given.
  EXPECT_TRUE(tallScroll.footer()->isVisible());
}

TEST(SheetScaffold, InAWindowItNarrowsTo640OrItsWidthAndGrows) {
  for (const qreal width : {900.0, 500.0}) {
    SheetScaffold window(setup(false, true, width), block(100), nullptr, nullptr);
    // The width asked for is a preference in a window: 900 may be narrowed to 640, while 500 is
    // already below that and becomes its own minimum.
    EXPECT_EQ(window.minimumWidth(), std::min(640, int(width)));
    EXPECT_EQ(window.maximumWidth(), QWIDGETSIZE_MAX);
    EXPECT_EQ(window.sizeHint().width(), int(width));
    // The stack is centred in a taller window.
    window.resize(int(width) + 200, 900);
    window.show();
    const int above = window.header()->y();
    // QRect::bottom() is the last row inside the rectangle, one less than y plus height, hence the
    // extra 1. An odd number of spare pixels cannot be halved evenly, so the two gaps may differ
    // by one.
    const int below = window.height() - window.footer()->geometry().bottom() - 1;
    EXPECT_NEAR(above, below, 1);
    EXPECT_EQ(window.header()->width(), window.width());
  }
  SheetScaffold growing(setup(true, true), block(100), nullptr, nullptr);
  growing.resize(800, 1000);
  growing.show();
  // The maximum of 300 applies to sheets only. In a window the scroll area takes the spare height,
  // which leaves the footer on the last row.
  EXPECT_GT(growing.scrollArea()->height(), 300);
  EXPECT_EQ(growing.footer()->geometry().bottom(), growing.height() - 1);
}

TEST(SheetHeader, AnEmptySubtitleShowsNoSecondLineAndTheBadgeSits24And14PointsIn) {
  SheetHeader withSubtitle(QStringLiteral("Copy"), QStringLiteral("3 files"), QStringLiteral("doc.on.doc"),
                           DynamicColor(QColor(Qt::blue)));
  ASSERT_NE(withSubtitle.subtitleLabel(), nullptr);
  EXPECT_EQ(withSubtitle.subtitleLabel()->maxLines(), 2);
  EXPECT_EQ(withSubtitle.titleLabel()->maxLines(), 1);
  SheetHeader empty(QStringLiteral("Copy"), QString(), QStringLiteral("doc.on.doc"), DynamicColor(QColor(Qt::blue)));
  EXPECT_EQ(empty.subtitleLabel(), nullptr);
  empty.resize(560, empty.sizeHint().height());
  empty.show();
  // badgeRect() is in the badge widget's own coordinates, so it is moved by the widget's position
  // to be measured from the header's corner.
  const QRectF badge = empty.badge()->badgeRect().translated(empty.badge()->pos());
  EXPECT_EQ(badge.left(), 24);
  EXPECT_EQ(badge.top(), 14);
  // The badge's 36 plus 14 above and 14 below.
  EXPECT_EQ(empty.height(), 36 + 28);
}

TEST(SheetStatus, TheErrorWinsOverTheNoteAndAnEmptyErrorStillShowsTheTriangle) {
  struct Case {
    std::optional<QString> error;
    std::optional<QString> note;
    bool showsError;
    QString text;
  };
  // An error that is present but empty differs from no error: QString() still shows the triangle,
  // and only nullopt lets the note through.
  const Case cases[] = {
      {QStringLiteral("Disk full"), QStringLiteral("Ready"), true, QStringLiteral("Disk full")},
      {std::nullopt, QStringLiteral("Ready"), false, QStringLiteral("Ready")},
      {QString(), std::nullopt, true, QString()},
      {std::nullopt, std::nullopt, false, QString()},
  };
  for (const Case &c : cases) {
    SheetStatus status(c.error, c.note);
    status.show();
    EXPECT_EQ(status.showsError(), c.showsError);
    EXPECT_EQ(status.symbolView()->isVisible(), c.showsError);
    EXPECT_EQ(status.shownText(), c.text);
    EXPECT_EQ(status.textLabel()->text(), c.text);
    // Zero means no limit on the number of lines.
    EXPECT_EQ(status.textLabel()->maxLines(), 0);
  }
}

// A long refusal is read whole by sight as by a screen reader: every word on
// a line of its own width, none cut off behind an ellipsis.
TEST(SheetStatus, ALongRefusalWrapsInFull) {
  const QString refusal = QStringLiteral(
      "This folder may hold another phone's backup: this phone isn't telling its serial number right now, and its "
      "files don't match the ones backed up. Unplug the phone and plug it in again, or choose another folder.");
  SheetStatus status(refusal, std::nullopt);
  status.setFixedWidth(300);
  status.show();
  const QStringList lines = status.textLabel()->visibleLines();
  EXPECT_GT(lines.size(), 2);
  // simplified() evens out the spaces left at the line breaks, so only a missing, cut or altered
  // word can make the texts differ.
  EXPECT_EQ(lines.join(QLatin1Char(' ')).simplified(), refusal);
}

TEST(IconBadge, A36PointBadgeHasRadius10Point08AndA16Point2Glyph) {
  IconBadge badge(QStringLiteral("doc.on.doc"), DynamicColor(QColor(Qt::blue)), 36);
  // At 36 points the radius is 0.28 of the side and the glyph 0.45 of it: 10.08 and 16.2.
  EXPECT_DOUBLE_EQ(badge.cornerRadius(), 10.08);
  EXPECT_DOUBLE_EQ(badge.glyphSize(), 16.2);
  EXPECT_EQ(badge.badgeRect().size(), QSizeF(36, 36));
  EXPECT_EQ(badge.accessibleName(), QString());
}

} // namespace
} // namespace vantorell
