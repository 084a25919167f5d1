// The Updates pane, offscreen: status and action per phase, the move row and
// the two switches.

#include "update/UpdatesSettings.h"
#include "UpdateViewsProbe.h"
#include "UpdaterHarness.h"
#include "support/Wait.h"
#include "views/settings/SettingsWindow.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>
#include <QSysInfo>
#include <QTabWidget>
#include <QTest>

#include <QTest>
#include <algorithm>

#include <gtest/gtest.h>

using namespace vantorell;
using namespace vantorell::testing;

// Drives an UpdatesSettings pane through a real Updater whose surroundings are faked by
// UpdaterHarness. The tests steer the harness (a fetch error, an unwritable location), then read
// the pane's labels and buttons by their text, and the harness's record of dialogs, stored
// settings and terminations. Checks and installs finish through the event loop, so a test waits
// for the updater before it reads the pane. The harness is declared first because the updater and
// the pane depend on it and must be destroyed before it.
TEST(UpdatesSettingsTest, FollowsThePhase) {
  UpdaterHarness h;
  Updater &updater = h.make();
  UpdatesSettings pane(&updater);
  QStringList labels = updateViewLabels(&pane);
  const QString cpu = QSysInfo::currentCpuArchitecture();
  // Mirrors the names the pane gives to processors: "x86_64" from Qt is expected as "x86-64",
  // "arm64" as "ARM64", and other names unchanged, so the test holds on whichever machine runs it.
  const QString architecture = cpu == QLatin1String("x86_64")  ? QStringLiteral("x86-64")
                               : cpu == QLatin1String("arm64") ? QStringLiteral("ARM64")
                                                               : cpu;
  EXPECT_TRUE(labels.contains(QStringLiteral("1.1.0 (202610010000) · ") + architecture));
  EXPECT_TRUE(labels.contains(QStringLiteral("Not checked yet")));
  ASSERT_TRUE(updateViewButton(&pane, QStringLiteral("Check Now")));
  EXPECT_FALSE(updateViewButton(&pane, QStringLiteral("Move to Applications…")));

  // With automatic installs off the updater stops at available, which leaves time to see that
  // phase and its Install Update button.
  updater.setInstallAutomatically(false);
  updateViewButton(&pane, QStringLiteral("Check Now"))->click();
  ASSERT_TRUE(waitUntil([&] { return updater.phase().kind == Updater::Phase::Kind::available; }));
  // The wait above ends on the updater's phase, not on the pane's text, so pending events run
  // before the labels are read.
  QCoreApplication::processEvents();
  labels = updateViewLabels(&pane);
  EXPECT_TRUE(labels.contains(QStringLiteral("1.2.0 is available")));
  // The rest of this label depends on the time of the check, so just its start is compared.
  EXPECT_TRUE(std::any_of(labels.begin(), labels.end(),
                          [](const QString &text) { return text.startsWith(QStringLiteral("Last checked ")); }));
  EXPECT_TRUE(updateViewButton(&pane, QStringLiteral("Install Update…")));

  // Markup in the error must reach the label as typed, neither stripped nor escaped, with the site
  // that was asked added in brackets.
  h.fetchError = QStringLiteral("<b>offline</b>");
  finish(updater.check(true));
  labels = updateViewLabels(&pane);
  EXPECT_TRUE(labels.contains(QStringLiteral("Check failed")));
  EXPECT_TRUE(labels.contains(QStringLiteral("<b>offline</b> (https://kelvra.com)")));
  EXPECT_TRUE(updateViewButton(&pane, QStringLiteral("Try Again")));
  QAbstractButton *download = updateViewButton(&pane, QStringLiteral("Download"));
  ASSERT_TRUE(download);
  EXPECT_EQ(updateViewToolTip(download), QStringLiteral("Download the newest version from kelvra.com"));

  // The error stays in force until reset; clearing it lets the next check find 1.2.0 again, so
  // that installAvailable has something to install.
  h.fetchError.reset();
  finish(updater.check(true)); // downloads nothing: installAutomatically is off
  updater.installAvailable();
  ASSERT_TRUE(waitUntil([&] { return updater.phase().kind == Updater::Phase::Kind::ready; }));
  QCoreApplication::processEvents();
  EXPECT_TRUE(updateViewLabels(&pane).contains(QStringLiteral("1.2.0 is ready")));
  // The harness counts requests to quit instead of ending the test program; one click must make
  // exactly one.
  updateViewButton(&pane, QStringLiteral("Restart to Update"))->click();
  EXPECT_EQ(h.terminated, 1);
}

TEST(UpdatesSettingsTest, ABuildThatDoesNotUpdateItselfAndTheMoveRow) {
  UpdaterHarness h;
  Updater::Services services = h.services();
  services.mainBundle = h.dir.filePath(QStringLiteral("build"));
  // Set on the harness, so it still holds when h.make() builds the bundled updater below. There it
  // brings up the move row, which the same updater lacks in FollowsThePhase, where the location is
  // left as it was.
  h.location.isWritable = false;
  Updater bare(services);
  UpdatesSettings pane(&bare);
  EXPECT_TRUE(updateViewLabels(&pane).contains(QStringLiteral("This build doesn’t update itself")));
  // No ticked boxes promising updates that never come.
  EXPECT_FALSE(pane.checkSwitch()->isVisibleTo(&pane));
  // isVisibleTo asks whether the switch would show if the pane did. Plain isVisible would be false
  // here in any case, since the pane itself is not shown.
  EXPECT_FALSE(pane.installSwitch()->isVisibleTo(&pane));
  EXPECT_TRUE(updateViewButton(&pane, QStringLiteral("Download from kelvra.com")));
  EXPECT_FALSE(updateViewButton(&pane, QStringLiteral("Check Now")));
  // A bare executable is never offered the move.
  EXPECT_FALSE(updateViewButton(&pane, QStringLiteral("Move to Applications…")));

  Updater &bundled = h.make();
  UpdatesSettings bundledPane(&bundled);
  EXPECT_TRUE(bundledPane.checkSwitch()->isVisibleTo(&bundledPane));
  QAbstractButton *move = updateViewButton(&bundledPane, QStringLiteral("Move to Applications…"));
  ASSERT_TRUE(move);
  move->click();
  // The question is recorded during the click, with no wait. The size is asserted first because
  // the next line reads element 0.
  ASSERT_EQ(h.dialogs.asked.size(), 1u);
  EXPECT_EQ(h.dialogs.asked[0].alert.message,
            QStringLiteral("Move Vantorell to ") + h.dir.filePath(QStringLiteral("opt")) + QStringLiteral("?"));
}

TEST(UpdatesSettingsTest, TheSecondSwitchWaitsForTheFirst) {
  UpdaterHarness h;
  Updater &updater = h.make();
  UpdatesSettings pane(&updater);
  EXPECT_TRUE(pane.checkSwitch()->isChecked());
  EXPECT_TRUE(pane.installSwitch()->isEnabled());
  EXPECT_EQ(pane.installSwitch()->toolTip(), QStringLiteral("Install new versions without asking first"));
  pane.checkSwitch()->click();
  EXPECT_FALSE(updater.checkAutomatically());
  // The choice must reach the stored settings as well as the running updater.
  EXPECT_EQ(h.defaults.store().boolValue(Updater::kCheckAutomatically), false);
  EXPECT_FALSE(pane.installSwitch()->isEnabled());
  // Disabled but still ticked: turning checks off keeps the user's choice about installs, and it
  // applies again once checks are back on.
  EXPECT_TRUE(pane.installSwitch()->isChecked());
  EXPECT_EQ(pane.installSwitch()->toolTip(), QStringLiteral("Turn on automatic checks first"));
  pane.checkSwitch()->click();
  EXPECT_TRUE(pane.installSwitch()->isEnabled());
  // Works because the first switch was turned on again just above: click() does nothing on a
  // disabled button.
  pane.installSwitch()->click();
  EXPECT_FALSE(updater.installAutomatically());
}

TEST(UpdatesSettingsTest, AFailedCheckDoesNotSayNotCheckedYet) {
  UpdaterHarness h;
  Updater &updater = h.make();
  UpdatesSettings pane(&updater);
  h.fetchError = QStringLiteral("This computer seems to be offline");
  finish(updater.check(true));
  QCoreApplication::processEvents();
  const QStringList labels = updateViewLabels(&pane);
  EXPECT_TRUE(labels.contains(QStringLiteral("Check failed")));
  // This line has three wordings: "Not checked yet" before any check, "Last checked …" after one
  // that succeeded, and this one when checks have run but failed.
  EXPECT_TRUE(labels.contains(QStringLiteral("No check has succeeded yet")));
  EXPECT_FALSE(labels.contains(QStringLiteral("Not checked yet")));
}

// After a failed check the pane says more than at rest: in the Settings
// window every row still shows whole, none drawn over another.
TEST(UpdatesSettingsTest, AFailedCheckShowsWholeInTheSettingsWindow) {
  UpdaterHarness h;
  Updater &updater = h.make();
  SettingsWindow::setUpdatesPane([&updater] { return new UpdatesSettings(&updater); });
  SettingsWindow window;
  // The factory is static and holds a reference to this test's updater, so it is cleared as soon
  // as the window has been built; a later window would otherwise call it with a dead reference.
  SettingsWindow::setUpdatesPane({});
  // Tabs count from 0, so this is the fifth. The pane must be on the current page, since parts of
  // a hidden page are skipped by the loop below and would go unchecked.
  window.tabs()->setCurrentIndex(4);
  window.show();
  h.fetchError = QStringLiteral("This computer seems to be offline");
  finish(updater.check(true));
  // A label's new text changes the layout through posted events, which can post more in turn, so
  // one pass may not settle the sizes.
  for (int turn = 0; turn < 5; ++turn)
    QCoreApplication::processEvents();
  ASSERT_TRUE(updateViewButton(window.updates(), QStringLiteral("Try Again")));
  ASSERT_TRUE(updateViewButton(window.updates(), QStringLiteral("Download")));

  const QRect inside = window.rect();
  QList<QPair<QString, QRect>> shown;
  for (QWidget *part : window.updates()->findChildren<QWidget *>()) {
    const bool text = qobject_cast<QLabel *>(part) || qobject_cast<QAbstractButton *>(part);
    if (!text || !part->isVisibleTo(&window))
      continue;
    // Positions are relative to each part's own parent; mapping them to the window lets parts from
    // different rows be compared with each other and with the window's edges.
    const QRect place(part->mapTo(&window, QPoint(0, 0)), part->size());
    EXPECT_TRUE(inside.contains(place)) << part->metaObject()->className() << " " << place.y() << "+" << place.height()
                                        << " in " << inside.height();
    // A crowded layout can squeeze a part below the height its text needs without any overlap, so
    // this is checked apart from the overlaps.
    EXPECT_GE(part->height(), part->minimumSizeHint().height()) << part->metaObject()->className();
    const auto *label = qobject_cast<QLabel *>(part);
    const QString name = label ? label->text() : static_cast<QAbstractButton *>(part)->text();
    // Each part is compared with those before it, so every pair is tested once. Touching is
    // allowed: a row at y 0 with height 20 covers 0 to 19 and does not intersect one starting at
    // 20.
    for (const auto &[other, where] : shown)
      EXPECT_FALSE(where.intersects(place)) << name.toStdString() << " over " << other.toStdString();
    shown.append({name, place});
  }
  EXPECT_GE(window.updates()->height(), SettingsWindow::kUpdatesHeight);
}
