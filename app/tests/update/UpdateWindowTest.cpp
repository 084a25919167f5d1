// The update window: one window for the run, on top only while critical.

#include "UpdateViewsProbe.h"
#include "UpdaterHarness.h"
#include "update/UpdatePanel.h"
#include "update/UpdateWindow.h"

#include <QApplication>

#include <gtest/gtest.h>

using namespace vantorell;
using namespace vantorell::testing;

TEST(UpdateWindowTest, OneWindowOnTopOnlyWhileCritical) {
  UpdaterHarness h;
  Updater &updater = h.make();
  UpdateWindow::show(true, false);
  QWidget *window = UpdateWindow::window();
  ASSERT_TRUE(window);
  EXPECT_EQ(window->windowTitle(), QStringLiteral("Software Update"));
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(window->width(), 500);
  EXPECT_EQ(UpdateWindow::panel()->updater(), &updater);
  EXPECT_FALSE(window->windowFlags().testFlag(Qt::WindowStaysOnTopHint));

  const int before = QApplication::topLevelWidgets().size();
  UpdateWindow::show(true, true);
  EXPECT_EQ(UpdateWindow::window(), window);
  EXPECT_EQ(QApplication::topLevelWidgets().size(), before);
  EXPECT_TRUE(window->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  EXPECT_TRUE(window->isVisible());

  window->close();
  EXPECT_FALSE(window->isVisible());
  UpdateWindow::show(false, false);
  EXPECT_EQ(UpdateWindow::window(), window);
  EXPECT_FALSE(window->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  EXPECT_TRUE(window->isVisible());

  // The height follows the content.
  const int checking = window->height();
  updater.setReport(Updater::InstallReport{true,
                                           QStringLiteral("1.1.0"),
                                           {QStringLiteral("One"), QStringLiteral("Two"), QStringLiteral("Three")},
                                           std::nullopt});
  QCoreApplication::processEvents();
  EXPECT_NE(window->height(), checking);
  EXPECT_EQ(window->width(), 500);
  window->close();
}
