// The update window's content, offscreen: what each phase and the install
// report show, and what their buttons do.

#include "UpdateViewsProbe.h"
#include "UpdaterHarness.h"
#include "support/Wait.h"
#include "update/UpdatePanel.h"

#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace vantorell;
using namespace vantorell::testing;

TEST(UpdatePanelTest, ShowsEachPhase) {
  UpdaterHarness h;
  Updater &updater = h.make();
  UpdatePanel panel(&updater);

  // Before any check, a build that updates itself looks like a check.
  EXPECT_TRUE(updateViewLabels(&panel).contains(QStringLiteral("Checking for updates…")));
  EXPECT_EQ(updateViewButtons(&panel), QStringList{QStringLiteral("Cancel")});

  updater.setInstallAutomatically(false);
  finish(updater.check(false));
  QStringList labels = updateViewLabels(&panel);
  EXPECT_TRUE(labels.contains(QStringLiteral("Vantorell 1.2.0 is available")));
  EXPECT_TRUE(labels.contains(QStringLiteral("You have 1.1.0.")));
  EXPECT_TRUE(labels.contains(QStringLiteral("Faster listing")));
  EXPECT_EQ(updateViewButtons(&panel), (QStringList{QStringLiteral("Later"), QStringLiteral("Install Update")}));

  updater.installAvailable();
  ASSERT_TRUE(waitUntil([&] { return updater.phase().kind == Updater::Phase::Kind::ready; }));
  labels = updateViewLabels(&panel);
  EXPECT_TRUE(labels.contains(QStringLiteral("Vantorell 1.2.0 is ready — Restart to Update")));
  EXPECT_TRUE(labels.contains(QStringLiteral("If you don’t restart now, it is installed when you quit.")));
  EXPECT_EQ(updateViewButtons(&panel), (QStringList{QStringLiteral("Later"), QStringLiteral("Restart to Update")}));

  // Waiting to restart: only "Don’t Restart", which ends the wait.
  updater.setWaitingToRestart(Updater::kCopyingSentence);
  EXPECT_TRUE(updateViewLabels(&panel).contains(
      QStringLiteral("Files are still being copied. Vantorell restarts as soon as it finishes.")));
  EXPECT_EQ(updateViewButtons(&panel), QStringList{QStringLiteral("Don’t Restart")});
  updateViewButton(&panel, QStringLiteral("Don’t Restart"))->click();
  EXPECT_FALSE(updater.waitingToRestart());
  QCoreApplication::processEvents();
  EXPECT_EQ(updateViewButtons(&panel), (QStringList{QStringLiteral("Later"), QStringLiteral("Restart to Update")}));

  h.fetchError = QStringLiteral("<b>offline</b>");
  finish(updater.check(true));
  labels = updateViewLabels(&panel);
  EXPECT_TRUE(labels.contains(QStringLiteral("Couldn’t update Vantorell")));
  EXPECT_TRUE(labels.contains(QStringLiteral("<b>offline</b> (https://kelvra.com)")));
  for (const QLabel *label : panel.findChildren<QLabel *>())
    EXPECT_NE(label->textFormat(), Qt::RichText);
  EXPECT_EQ(updateViewButtons(&panel), (QStringList{QStringLiteral("Download from kelvra.com"), QStringLiteral("Try Again"),
                                              QStringLiteral("OK")}));

  h.fetchError.reset();
  h.manifest.build = 202610010000LL;
  updateViewButton(&panel, QStringLiteral("Try Again"))->click();
  ASSERT_TRUE(waitUntil([&] { return updater.phase().kind == Updater::Phase::Kind::upToDate; }));
  EXPECT_TRUE(updateViewLabels(&panel).contains(QStringLiteral("Version 1.1.0 (202610010000) is the newest version.")));
  EXPECT_EQ(updateViewButtons(&panel), QStringList{QStringLiteral("OK")});
}

TEST(UpdatePanelTest, ACriticalReleaseWithManyNotesInHtml) {
  UpdaterHarness h;
  h.manifest.critical = true;
  h.manifest.publishedAt = QStringLiteral("not a date");
  h.manifest.notes.clear();
  for (int i = 0; i < 10000; ++i)
    h.manifest.notes << QStringLiteral("<b>note %1</b>").arg(i);
  h.manifest.notes[1] = QString(1024 * 1024, QLatin1Char('x'));
  Updater &updater = h.make();
  updater.setInstallAutomatically(false);
  finish(updater.check(false));
  UpdatePanel panel(&updater);
  const QStringList labels = updateViewLabels(&panel);
  EXPECT_TRUE(labels.contains(QStringLiteral("Important update: please install it soon.")));
  EXPECT_TRUE(labels.contains(QStringLiteral("You have 1.1.0.")));
  const QList<QLabel *> notes = panel.findChildren<QLabel *>(QStringLiteral("note"));
  ASSERT_EQ(notes.size(), UpdatePanel::kShownNotes);
  EXPECT_EQ(notes[0]->text(), QStringLiteral("<b>note 0</b>"));
  EXPECT_EQ(notes[0]->textFormat(), Qt::PlainText);
}

TEST(UpdatePanelTest, AnUnwritableCopyOffersTheMoveAndTheDownload) {
  UpdaterHarness h;
  h.location.isWritable = false;
  Updater &updater = h.make();
  finish(updater.check(false));
  UpdatePanel panel(&updater);
  EXPECT_TRUE(updateViewLabels(&panel).contains(QStringLiteral("Vantorell can't replace itself in ") +
                                          h.dir.filePath(QStringLiteral("Downloads")) + QStringLiteral(".")));
  EXPECT_EQ(updateViewButtons(&panel), (QStringList{QStringLiteral("Download from kelvra.com"), QStringLiteral("Later"),
                                              QStringLiteral("Move to Applications…")}));
  QAbstractButton *link = updateViewButton(&panel, QStringLiteral("Download from kelvra.com"));
  EXPECT_TRUE(link->toolTip().contains(QStringLiteral("https://kelvra.com/tools/products/vantorell")));
  link->click();
  ASSERT_EQ(h.opened.size(), 1u);
}

TEST(UpdatePanelTest, TheInstallReportHidesThePhaseUntilOK) {
  UpdaterHarness h;
  Updater &updater = h.make();
  UpdatePanel panel(&updater);
  updater.setReport(Updater::InstallReport{false, QStringLiteral("1.2.0"), {}, QStringLiteral("<i>disk full</i>")});
  QStringList labels = updateViewLabels(&panel);
  EXPECT_TRUE(labels.contains(QStringLiteral("Vantorell 1.2.0 wasn’t installed")));
  EXPECT_TRUE(labels.contains(QStringLiteral("<i>disk full</i>")));
  EXPECT_TRUE(labels.contains(QStringLiteral("You are still using 1.1.0 (202610010000), unchanged.")));
  updateViewButton(&panel, QStringLiteral("OK"))->click();
  EXPECT_FALSE(updater.report());
  QCoreApplication::processEvents();
  EXPECT_TRUE(updateViewLabels(&panel).contains(QStringLiteral("Checking for updates…")));

  updater.setReport(Updater::InstallReport{true, QStringLiteral("1.1.0"), {QStringLiteral("Faster")}, std::nullopt});
  labels = updateViewLabels(&panel);
  EXPECT_TRUE(labels.contains(QStringLiteral("Vantorell was updated to 1.1.0")));
  EXPECT_TRUE(labels.contains(QStringLiteral("What’s New")));
  EXPECT_EQ(updateViewButtons(&panel), QStringList{QStringLiteral("OK")});
}

TEST(UpdatePanelTest, ABuildThatDoesNotUpdateItself) {
  UpdaterHarness h;
  Updater::Services services = h.services();
  services.mainBundle = h.dir.filePath(QStringLiteral("build"));
  Updater updater(services);
  UpdatePanel panel(&updater);
  const QStringList labels = updateViewLabels(&panel);
  EXPECT_TRUE(labels.contains(QStringLiteral("This build doesn’t update itself")));
  EXPECT_TRUE(labels.contains(
      QStringLiteral("Only release builds of Vantorell check kelvra.com for updates. You have 1.1.0 (202610010000).")));
  EXPECT_EQ(updateViewButtons(&panel), (QStringList{QStringLiteral("Download from kelvra.com"), QStringLiteral("OK")}));
}
