// The update window: one window for the run, on top only while critical.

#include "update/UpdateWindow.h"
#include "UpdateViewsProbe.h"
#include "UpdaterHarness.h"
#include "support/Wait.h"
#include "update/UpdatePanel.h"

#include <QAbstractButton>
#include <QApplication>
#include <QScreen>
#include <QTest>

#include <functional>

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

// A text with a word longer than any line (a site's overlong version quoted
// in a failure, a note, a helper's message) wraps inside the word: the
// window keeps its width, within the screen, and its buttons on it; texts
// taller than the screen scroll.
TEST(UpdateWindowTest, AWordLongerThanTheWindowWrapsInsteadOfWideningIt) {
  const QString word = QStringLiteral("9.") + QString(9998, QLatin1Char('9'));
  struct Case {
    const char *what;
    std::function<void(UpdaterHarness &, Updater &)> reach;
  };
  const Case cases[] = {
      {"a failure quoting it",
       [&](UpdaterHarness &h, Updater &updater) {
         h.fetchError = QStringLiteral("The release information on kelvra.com has an invalid version (") + word;
         finish(updater.check(true));
       }},
      {"a note",
       [&](UpdaterHarness &h, Updater &updater) {
         h.manifest.notes = {word, QStringLiteral("Faster listing")};
         updater.setInstallAutomatically(false);
         finish(updater.check(false));
       }},
      {"the install report",
       [&](UpdaterHarness &, Updater &updater) {
         updater.setReport(Updater::InstallReport{false, QStringLiteral("1.2.0"), {}, word});
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    UpdaterHarness h;
    Updater &updater = h.make();
    c.reach(h, updater);
    UpdateWindow::show(true, false);
    QCoreApplication::processEvents();
    QWidget *window = UpdateWindow::window();
    ASSERT_TRUE(window);
    EXPECT_TRUE(updateViewLabels(window).join(QString()).contains(word));
    EXPECT_LE(window->width(), 520) << "the design's 500, or what its row of buttons needs";
    EXPECT_LE(window->sizeHint().width(), window->screen()->availableGeometry().width());
    EXPECT_LE(window->height(), window->screen()->availableGeometry().height()) << "the texts scroll instead";
    for (QAbstractButton *button : window->findChildren<QAbstractButton *>()) {
      const QRect shown(button->mapTo(window, QPoint(0, 0)), button->size());
      EXPECT_TRUE(window->rect().contains(shown)) << button->text().toStdString();
    }
    window->close();
  }
}

// Escape closes the window as it closes a dialog, from whichever control has
// the keyboard, and the next show brings it back.
TEST(UpdateWindowTest, EscapeClosesTheWindow) {
  UpdaterHarness h;
  Updater &updater = h.make();
  updater.setReport(Updater::InstallReport{true, QStringLiteral("1.1.0"), {QStringLiteral("One")}, std::nullopt});
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    UpdateWindow::show(true, false);
    QWidget *window = UpdateWindow::window();
    ASSERT_TRUE(window);
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    // Round 0: the window itself; round 1: its first button.
    QWidget *at = window;
    if (round == 1) {
      const QList<QAbstractButton *> buttons = window->findChildren<QAbstractButton *>();
      ASSERT_FALSE(buttons.isEmpty());
      buttons.front()->setFocus(Qt::TabFocusReason);
      at = buttons.front();
    }
    QTest::keyClick(at, Qt::Key_Escape);
    EXPECT_FALSE(window->isVisible());
  }
}
