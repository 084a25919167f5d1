// The update window's content, offscreen: what each phase and the install
// report show, and what their buttons do.

#include "update/UpdatePanel.h"
#include "UpdateViewsProbe.h"
#include "UpdaterHarness.h"
#include "support/ScopedLocale.h"
#include "support/Wait.h"
#include "update/UpdatesSettings.h"

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QTimeZone>
#include <QVBoxLayout>

#include <algorithm>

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
  EXPECT_EQ(updateViewButtons(&panel), (QStringList{QStringLiteral("Download from kelvra.com"),
                                                    QStringLiteral("Try Again"), QStringLiteral("OK")}));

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

// With a big desktop font the window widens so that the download link and
// the buttons beside it are shown whole.
TEST(UpdatePanelTest, ABigFontWidensThePanelForTheLinkAndButtons) {
  UpdaterHarness h;
  h.location.isWritable = false;
  Updater &updater = h.make();
  finish(updater.check(false));
  const QFont before = QApplication::font();
  QFont big = before;
  big.setPointSizeF(before.pointSizeF() * 2);
  QApplication::setFont(big);
  {
    UpdatePanel panel(&updater);
    panel.show();
    QCoreApplication::processEvents();
    QAbstractButton *link = updateViewButton(&panel, QStringLiteral("Download from kelvra.com"));
    ASSERT_TRUE(link);
    EXPECT_GE(link->width(), link->sizeHint().width());
    for (QAbstractButton *button : panel.findChildren<QAbstractButton *>())
      EXPECT_GE(button->width(), button->sizeHint().width()) << button->text().toStdString();
  }
  QApplication::setFont(before);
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

// Before a check and after Check for Updates alike: it says that it doesn't
// update itself, and offers no Try Again, which could never work.
TEST(UpdatePanelTest, ABuildThatDoesNotUpdateItself) {
  UpdaterHarness h;
  Updater::Services services = h.services();
  services.mainBundle = h.dir.filePath(QStringLiteral("build"));
  Updater updater(services);
  UpdatePanel panel(&updater);
  for (const char *when : {"before a check", "after a check asked for"}) {
    SCOPED_TRACE(when);
    const QStringList labels = updateViewLabels(&panel);
    EXPECT_TRUE(labels.contains(QStringLiteral("This build doesn’t update itself")));
    EXPECT_FALSE(labels.contains(QStringLiteral("Couldn’t update Vantorell")));
    EXPECT_TRUE(labels.contains(QStringLiteral(
        "Only release builds of Vantorell check kelvra.com for updates. You have 1.1.0 (202610010000).")));
    EXPECT_EQ(updateViewButtons(&panel),
              (QStringList{QStringLiteral("Download from kelvra.com"), QStringLiteral("OK")}));
    finish(updater.check(true));
    ASSERT_EQ(updater.phase().kind, Updater::Phase::Kind::failed);
  }
}

// The update window is no dialog, so Qt gives its default button no keys of
// its own: Return and Enter press it, and it has the first focus.
TEST(UpdatePanelTest, ReturnAndEnterPressTheDefaultButton) {
  for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
    SCOPED_TRACE(key == Qt::Key_Return ? "Return" : "Enter");
    UpdaterHarness h;
    Updater &updater = h.make();
    finish(updater.check(false));
    ASSERT_EQ(updater.phase().kind, Updater::Phase::Kind::ready);
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    layout->addWidget(new UpdatePanel(&updater, &window));
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QAbstractButton *restart = updateViewButton(&window, QStringLiteral("Restart to Update"));
    ASSERT_TRUE(restart);
    EXPECT_EQ(QApplication::focusWidget(), restart);
    // Even with the focus on another button.
    updateViewButton(&window, QStringLiteral("Later"))->setFocus();
    QTest::keyClick(QApplication::focusWidget(), key);
    EXPECT_EQ(h.terminated, 1);
  }
}

TEST(UpdatePanelTest, TheReleaseDateIsTheLocalDayWithoutItsWeekday) {
  // 03:00 UTC on 2 November is still 1 November in New York.
  const QDateTime published = QDateTime::fromString(QStringLiteral("2026-11-02T03:00:00Z"), Qt::ISODate);
  const QTimeZone newYork("America/New_York");
  ASSERT_TRUE(newYork.isValid());
  const QTimeZone utc = QTimeZone::utc();
  EXPECT_EQ(UpdatePanel::releaseDate(published, QLocale(QLocale::English, QLocale::UnitedStates), newYork),
            QStringLiteral("November 1, 2026"));
  EXPECT_EQ(UpdatePanel::releaseDate(published, QLocale(QLocale::English, QLocale::UnitedStates), utc),
            QStringLiteral("November 2, 2026"));
  EXPECT_EQ(UpdatePanel::releaseDate(published, QLocale(QLocale::German, QLocale::Germany), utc),
            QStringLiteral("2. November 2026"));
  EXPECT_EQ(UpdatePanel::releaseDate(published, QLocale(QLocale::French, QLocale::France), utc),
            QStringLiteral("2 novembre 2026"));
  // No locale's long date keeps a weekday.
  for (const QLocale &locale : {QLocale(QLocale::English, QLocale::UnitedKingdom), QLocale(QLocale::Spanish),
                                QLocale(QLocale::Hungarian), QLocale(QLocale::Japanese)}) {
    const QString text = UpdatePanel::releaseDate(published, locale, utc);
    EXPECT_FALSE(text.contains(locale.dayName(1, QLocale::LongFormat))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("2026"))) << text.toStdString();
  }
}

// The window's and the pane's sentences are English: their dates are written
// with 0 to 9 under a locale whose own digits differ, as their numbers are.
TEST(UpdatePanelTest, DatesInTheSentencesHaveTheSentencesDigits) {
  const ScopedLocale arabic(QLocale(QLocale::Arabic, QLocale::Egypt));
  const auto otherDigits = [](const QString &text) {
    return std::any_of(text.begin(), text.end(),
                       [](QChar c) { return c.isDigit() && (c.unicode() < u'0' || c.unicode() > u'9'); });
  };
  UpdaterHarness h;
  h.manifest.publishedAt = QStringLiteral("2026-11-02T12:00:00Z");
  Updater &updater = h.make();
  updater.setInstallAutomatically(false);
  finish(updater.check(false));
  UpdatePanel panel(&updater);
  UpdatesSettings pane(&updater);
  QStringList dated;
  for (const QString &label : updateViewLabels(&panel) + updateViewLabels(&pane))
    if (label.contains(QStringLiteral("Released ")) || label.startsWith(QStringLiteral("Last checked ")))
      dated << label;
  ASSERT_EQ(dated.size(), 2) << dated.join(u'|').toStdString();
  EXPECT_TRUE(dated[0].endsWith(QStringLiteral(" Released November 2, 2026."))) << dated[0].toStdString();
  for (const QString &label : dated)
    EXPECT_FALSE(otherDigits(label)) << label.toStdString();
}
