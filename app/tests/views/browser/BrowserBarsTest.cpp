// The read-error bar and the loading placeholder.
#include "model/browser/BrowserModelSupport.h"
#include "model/browser/FolderListing.h"

#include "views/browser/ReadErrorBar.h"
#include "views/browser/SkeletonGrid.h"
#include "views/design/IconButton.h"

#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace vantorell;
using namespace vantorell::testing;

namespace {
using BrowserBarsTest = BrowserModelTest;
}

TEST_F(BrowserBarsTest, SkeletonFitsItsColumnsToTheWidth) {
  PhoneCenter idle;
  BrowserModel window(idle);
  window.setTileSize(112);
  SkeletonGrid grid(&window);
  EXPECT_EQ(grid.accessibleName(), QStringLiteral("Reading the folder"));
  const struct {
    int width;
    int columns;
  } cases[] = {{500, 3}, {100, 1}, {32 + 128 * 4, 4}, {32 + 128 * 4 - 1, 3}};
  for (const auto &c : cases) {
    grid.resize(c.width, 450);
    EXPECT_EQ(grid.columns(), c.columns) << c.width;
  }

  // Three rows, 28 apart, squares 16 apart, from 16 points in.
  grid.resize(500, 640);
  EXPECT_EQ(grid.squareRect(0, 0), QRect(16, 16, 112, 112));
  EXPECT_EQ(grid.squareRect(2, 2), QRect(16 + 2 * 128, 16 + 2 * 140, 112, 112));
  const QImage image = grid.grab().toImage();
  const QColor background = image.pixelColor(4, 4);
  EXPECT_NE(image.pixelColor(grid.squareRect(2, 2).center()), background);
  EXPECT_EQ(image.pixelColor(grid.squareRect(2, 2).center() + QPoint(128, 0)), background);
  EXPECT_EQ(image.pixelColor(grid.squareRect(2, 0).center() + QPoint(0, 140)), background);

  window.setTileSize(80);
  EXPECT_EQ(grid.columns(), 4);
}

TEST_F(BrowserBarsTest, ReadErrorBarShowsTheErrorWithRetryAndClose) {
  openWindow();
  ReadErrorBar bar(model.get());
  bar.resize(600, 40);
  EXPECT_TRUE(bar.isHidden());

  // A listing that fails shows the bar; Retry reads again and, once it
  // works, the error and the bar go.
  calls.fail("page 0", PhoneError(3, QStringLiteral("disconnected"), QStringLiteral("The phone was disconnected")));
  model->go(folder(QStringLiteral("/DCIM")));
  settle();
  ASSERT_TRUE(model->listing().readError());
  EXPECT_FALSE(bar.isHidden());
  EXPECT_EQ(bar.text(), *model->listing().readError());
  calls.clearFailures();
  QTest::mouseClick(bar.retryButton(), Qt::LeftButton);
  settle();
  EXPECT_FALSE(model->listing().readError());
  EXPECT_TRUE(bar.isHidden());

  // Close runs the window's action.
  int closed = 0;
  bar.setCloseAction([&] { ++closed; });
  calls.fail("page 0", PhoneError(7, QStringLiteral("busy"), QString(200, u'x')));
  model->listing().reload();
  settle();
  ASSERT_FALSE(bar.isHidden());
  QTest::mouseClick(bar.closeButton(), Qt::LeftButton);
  EXPECT_EQ(closed, 1);

  // A long message takes two lines at most, and the bar stays short.
  EXPECT_LE(bar.sizeHint().height(), 60);
  const QImage image = bar.grab().toImage();
  EXPECT_NE(image.pixelColor(2, image.height() - 1), image.pixelColor(2, 2));
}
