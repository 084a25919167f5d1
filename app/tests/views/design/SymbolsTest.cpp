/*
 * Checks how symbol names turn into pictures, either as an icon of the desktop's theme or as a
 * path painted in its place. The name tables and path bounds are checked directly, and the
 * painting by drawing into small images and reading pixels back. The tests choose which way is
 * taken by removing the icon theme or by selecting one. Icon theme settings belong to the whole
 * process, so the last test puts them back before it ends or skips.
 */
#include "views/design/Symbols.h"

#include "DesignTesting.h"

#include <QPainter>
#include <QStandardPaths>
#include <gtest/gtest.h>

namespace vantorell {
namespace {

TEST(Symbols, NamesMapToFreedesktopIcons) {
  EXPECT_EQ(Symbols::themeName(QStringLiteral("exclamationmark.triangle.fill")), QStringLiteral("dialog-warning"));
  EXPECT_EQ(Symbols::themeName(QStringLiteral("xmark")), QStringLiteral("window-close"));
  EXPECT_EQ(Symbols::themeName(QStringLiteral("folder")), QStringLiteral("folder"));
  // An unknown name gives an empty string and not some general icon, so a caller can tell that
  // there is no match.
  EXPECT_EQ(Symbols::themeName(QStringLiteral("no.such.symbol")), QString());
  EXPECT_FALSE(Symbols::known(QStringLiteral("no.such.symbol")));
}

TEST(Symbols, EveryNamedSymbolHasAPaintedStandInWithinItsBox) {
  const QStringList names = {"xmark",
                             "xmark.circle",
                             "exclamationmark.triangle",
                             "exclamationmark.triangle.fill",
                             "exclamationmark.octagon.fill",
                             "exclamationmark.circle.fill",
                             "info.circle",
                             "nosign",
                             "ellipsis",
                             "chevron.down",
                             "chevron.left",
                             "chevron.right",
                             "arrow.right",
                             "arrow.up.to.line",
                             "arrow.down.to.line",
                             "arrow.down.circle",
                             "arrow.left.arrow.right.circle",
                             "checkmark.circle",
                             "checkmark.circle.fill",
                             "checkmark.square.fill",
                             "minus.square.fill",
                             "checklist",
                             "clock.arrow.circlepath",
                             "doc",
                             "doc.on.doc",
                             "plus.square.on.square",
                             "square.and.arrow.down.on.square",
                             "folder",
                             "folder.fill",
                             "folder.badge.plus",
                             "photo",
                             "photo.on.rectangle",
                             "music.note",
                             "video",
                             "trash",
                             "eject",
                             "externaldrive",
                             "internaldrive",
                             "sdcard",
                             "tray.full",
                             "arrow.clockwise",
                             "eye",
                             "pencil",
                             "hourglass",
                             "lock.iphone",
                             "lock.open.iphone",
                             "iphone.gen3.badge.exclamationmark",
                             "cable.connector",
                             "cable.connector.slash",
                             "square.grid.2x2",
                             "list.bullet",
                             "rectangle.split.3x1",
                             "camera.viewfinder",
                             "hand.draw",
                             "signature",
                             "pause.circle",
                             "magnifyingglass"};
  // The paths are drawn in a 24-unit box. Half a unit is allowed on each side, so bounds from -0.5
  // to 24.5 pass.
  const QRectF box(-0.5, -0.5, 25, 25);
  for (const QString &name : names) {
    EXPECT_TRUE(Symbols::known(name)) << name.toStdString();
    EXPECT_FALSE(Symbols::themeName(name).isEmpty()) << name.toStdString();
    // Asked for whether or not the machine has an icon theme, so the result does not depend on
    // where the tests run.
    const QPainterPath path = Symbols::fallbackPath(name);
    EXPECT_FALSE(path.isEmpty()) << name.toStdString();
    EXPECT_TRUE(box.contains(path.boundingRect())) << name.toStdString();
    // The bounds must cover more than 24 of the box's 576 square units, which catches a path that
    // has shrunk to a speck: 4 by 6 is just too small and 5 by 5 passes. Flat symbols still fit,
    // as one 20 wide needs only a little over 1.2 in height.
    EXPECT_GT(path.boundingRect().width() * path.boundingRect().height(), 24.0) << name.toStdString();
  }
}

TEST(Symbols, WithoutAnIconThemeTheStandInIsPaintedInTheColourGiven) {
  test::NoIconTheme noTheme;
  EXPECT_FALSE(Symbols::themed(QStringLiteral("xmark")));
  QImage image(48, 48, QImage::Format_ARGB32);
  image.fill(Qt::white);
  {
    // The inner block ends the painter before the image is read.
    QPainter painter(&image);
    Symbols::paint(painter, QStringLiteral("xmark"), QRectF(0, 0, 48, 48), Qt::red);
  }
  EXPECT_EQ(image.pixelColor(24, 24), QColor(Qt::red)); // where the strokes cross
  // Top centre, between the two upper arms of the cross, where nothing may be painted.
  EXPECT_EQ(image.pixelColor(24, 2), QColor(Qt::white));
  // The size is in logical pixels, so 16 at a ratio of 2.0 makes a pixmap of 32 by 32 device
  // pixels.
  const QPixmap pixmap = Symbols::pixmap(QStringLiteral("nosign"), 16, Qt::blue, 2.0);
  EXPECT_EQ(pixmap.size(), QSize(32, 32));
  EXPECT_EQ(pixmap.devicePixelRatio(), 2.0);
}

// The painted stand-ins keep their holes and cut marks open: a filled badge
// shows its mark, a ring its middle.
TEST(Symbols, StandInsKeepTheirHolesAndCutMarksOpen) {
  test::NoIconTheme noTheme;
  const struct {
    const char *symbol;
    QPointF open;   // in the 24-unit box: the background shows
    QPointF filled; // the symbol's colour shows
  } cases[] = {
      {"checkmark.circle.fill", {10.8, 15.6}, {12, 4}},
      {"exclamationmark.circle.fill", {12, 10}, {12, 20}},
      {"xmark.circle", {12, 6}, {12, 2.5}},
  };
  for (const auto &c : cases) {
    QImage image(48, 48, QImage::Format_ARGB32);
    image.fill(Qt::white);
    {
      QPainter painter(&image);
      Symbols::paint(painter, QString::fromLatin1(c.symbol), QRectF(0, 0, 48, 48), Qt::red);
    }
    // The image is twice the 24-unit box, so points are doubled and then rounded: (10.8, 15.6)
    // becomes (21.6, 31.2) and reads pixel (22, 31). The open points lie well inside a mark or
    // hole, away from the blended pixels at its edges.
    EXPECT_EQ(image.pixelColor((c.open * 2).toPoint()), QColor(Qt::white)) << c.symbol;
    EXPECT_EQ(image.pixelColor((c.filled * 2).toPoint()), QColor(Qt::red)) << c.symbol;
  }
}

TEST(Symbols, WithAnIconThemeTheThemesIconIsPaintedInTheColourGiven) {
  const QString before = QIcon::themeName();
  const QStringList searchedBefore = QIcon::themeSearchPaths();
  // Called on both ways out, since other tests in the same process would otherwise see this theme
  // and these folders.
  const auto restore = [&] {
    QIcon::setThemeSearchPaths(searchedBefore);
    QIcon::setThemeName(before);
  };
  // The offscreen platform names no icon folders of its own.
  QIcon::setThemeSearchPaths(QStandardPaths::locateAll(QStandardPaths::GenericDataLocation, QStringLiteral("icons"),
                                                       QStandardPaths::LocateDirectory));
  QIcon::setThemeName(QStringLiteral("Adwaita"));
  // The theme may not be installed. GTEST_SKIP returns from the test at once, so the settings have
  // to be restored before it.
  if (!Symbols::themed(QStringLiteral("folder"))) {
    restore();
    GTEST_SKIP() << "no Adwaita icon theme on this machine";
  }
  QImage image(32, 32, QImage::Format_ARGB32);
  // Starts out transparent, so that alpha alone tells the icon's pixels from the background.
  image.fill(Qt::transparent);
  {
    QPainter painter(&image);
    Symbols::paint(painter, QStringLiteral("folder"), QRectF(0, 0, 32, 32), Qt::red);
  }
  // The icon is already in the image, so the settings can go back before the checks.
  restore();
  int painted = 0;
  int offColour = 0;
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) {
      const QColor c = image.pixelColor(x, y);
      // Skips the background and the faint edge pixels, whose colour is rounded too coarsely at
      // low alpha to be judged.
      if (c.alpha() < 128)
        continue;
      ++painted;
      // Allows 8 steps of rounding in each channel: pure red may drop to 247, and green and blue
      // may rise to 8.
      if (c.green() > 8 || c.blue() > 8 || c.red() < 247)
        ++offColour;
    }
  }
  // Without this an icon that painted nothing would pass, as it has no pixels of the wrong colour.
  // The image has 1024 pixels in all.
  EXPECT_GT(painted, 100);
  EXPECT_EQ(offColour, 0);
}

} // namespace
} // namespace vantorell
