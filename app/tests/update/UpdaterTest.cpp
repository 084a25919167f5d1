// The updater controller against fakes of the site, the staging folder, the
// helper, the window, the transfers and the clock: checks and their phases,
// the announcement, the schedule, restart and install at quit, the move to
// Applications and the start-up.

#include "LocalHttpServer.h"
#include "ReleaseFixture.h"
#include "UpdaterHarness.h"
#include "support/ScopedEnv.h"
#include "support/Wait.h"
#include "update/PendingInstall.h"
#include "update/UpdateInstallerResult.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QFileInfo>
#include <QMessageBox>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

using namespace vantorell;
using namespace vantorell::testing;
using namespace std::chrono_literals;

namespace {

using UpdaterPhaseKind = Updater::Phase::Kind;

void updaterTestTurn() {
  for (int i = 0; i < 5; ++i)
    QCoreApplication::processEvents();
}

// Advances the clock in steps, letting the woken tasks run after each.
void updaterTestAdvance(FakeClock &clock, std::chrono::milliseconds total, std::chrono::milliseconds step) {
  for (std::chrono::milliseconds done{0}; done < total; done += step) {
    clock.advance(std::min(step, total - done));
    updaterTestTurn();
  }
}

} // namespace

TEST(UpdaterTest, ChecksEndInTheirPhases) {
  struct Case {
    const char *name;
    int64_t build;
    bool installAutomatically;
    bool fetchFails;
    UpdaterPhaseKind phase;
    bool staged;
  };
  const Case cases[] = {
      {"not newer", 202610010000LL, true, false, UpdaterPhaseKind::upToDate, false},
      {"newer, offered", 202611011200LL, false, false, UpdaterPhaseKind::available, false},
      {"newer, downloaded and staged", 202611011200LL, true, false, UpdaterPhaseKind::ready, true},
      {"site unreachable", 202611011200LL, true, true, UpdaterPhaseKind::failed, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    UpdaterHarness h;
    h.manifest.build = c.build;
    if (c.fetchFails)
      h.fetchError = QStringLiteral("Connection refused");
    Updater &updater = h.make();
    updater.setInstallAutomatically(c.installAutomatically);
    std::vector<UpdaterPhaseKind> seen;
    QObject::connect(&updater, &Updater::phaseChanged, [&] { seen.push_back(updater.phase().kind); });
    finish(updater.check(true));
    EXPECT_EQ(updater.phase().kind, c.phase);
    EXPECT_EQ(updater.staged().has_value(), c.staged);
    EXPECT_EQ(seen.front(), UpdaterPhaseKind::checking);
    if (c.staged) {
      EXPECT_EQ(seen, (std::vector<UpdaterPhaseKind>{UpdaterPhaseKind::checking, UpdaterPhaseKind::downloading,
                                                     UpdaterPhaseKind::ready}));
      EXPECT_TRUE(h.logLines().contains(QStringLiteral("staged 1.2.0 (202611011200)")));
    }
    if (c.fetchFails) {
      EXPECT_FALSE(updater.lastCheck());
      EXPECT_TRUE(h.logLines().value(0).startsWith(QStringLiteral("check failed: Connection refused")));
    } else {
      EXPECT_TRUE(updater.lastCheck());
      EXPECT_TRUE(h.defaults.store().doubleValue(Updater::kLastCheck));
    }
  }
}

TEST(UpdaterTest, AFailedDownloadRemovesTheStagedFolderAndSaysWhy) {
  UpdaterHarness h;
  h.stageError = QStringLiteral("The download's checksum is wrong, so it is not installed.");
  Updater &updater = h.make();
  finish(updater.check(true));
  EXPECT_EQ(updater.phase(), Updater::Phase::failed(*h.stageError));
  EXPECT_FALSE(QFileInfo::exists(updater.stagedFolder()));
  EXPECT_FALSE(updater.staged());
  EXPECT_EQ(h.logLines(), QStringList{QStringLiteral("download failed: ") + *h.stageError});
  EXPECT_EQ(h.shown.back(), (UpdaterHarness::Shown{true, false}));
}

TEST(UpdaterTest, ABuildWithoutAKeyRefusesEveryReleaseAndDownloadsNothing) {
  const QString noKey = QStringLiteral(
      "This copy of Vantorell has no key to check updates with. Download the new version from kelvra.com.");
  for (const bool installAutomatically : {true, false}) {
    SCOPED_TRACE(installAutomatically ? "installs automatically" : "offers");
    UpdaterHarness h;
    h.publicKey.clear();
    Updater &updater = h.make();
    updater.setInstallAutomatically(installAutomatically);
    finish(updater.check(true));
    EXPECT_EQ(updater.phase(), Updater::Phase::failed(noKey));
    EXPECT_TRUE(h.staged.empty());
    EXPECT_FALSE(QFileInfo::exists(updater.stagedFolder()));
    EXPECT_EQ(h.logLines(), QStringList{QStringLiteral("check failed: ") + noKey});
    updater.installAvailable();
    EXPECT_TRUE(h.staged.empty());
  }
}

TEST(UpdaterTest, AnAutomaticFailureWhileReadyStaysReady) {
  UpdaterHarness h;
  Updater &updater = h.make();
  finish(updater.check(false));
  ASSERT_EQ(updater.phase().kind, UpdaterPhaseKind::ready);
  const Updater::Phase ready = updater.phase();

  h.fetchError = QStringLiteral("The network connection was lost.");
  finish(updater.check(false));
  EXPECT_EQ(updater.phase(), ready);
  EXPECT_TRUE(h.logLines().last().startsWith(QStringLiteral("check failed: The network connection was lost.")));

  // Asked for by the user, the same failure shows.
  finish(updater.check(true));
  EXPECT_EQ(updater.phase().kind, UpdaterPhaseKind::failed);
}

TEST(UpdaterTest, TheFailureSentenceCarriesNoPasswordOfTheBaseURL) {
  UpdaterHarness h;
  ScopedEnv base("VANTORELL_BASE_URL", QByteArray("https://maria:hunter2@127.0.0.1:9/"));
  h.fetchError = QStringLiteral("Connection refused");
  Updater &updater = h.make();
  finish(updater.check(true));
  EXPECT_FALSE(h.logText().contains(QStringLiteral("hunter2")));
  EXPECT_FALSE(updater.phase().message.contains(QStringLiteral("hunter2")));
  EXPECT_FALSE(Updater::withoutUserInfo(Updater::downloadPage()).contains(QStringLiteral("hunter2")));
  EXPECT_EQ(Updater::downloadPage().path(), QStringLiteral("/tools/products/vantorell"));
}

TEST(UpdaterTest, ABuildThatIsNoBundleDoesNotUpdateItself) {
  UpdaterHarness h;
  Updater::Services services = h.services();
  services.mainBundle = h.dir.filePath(QStringLiteral("build/app"));
  Updater updater(services);
  EXPECT_FALSE(updater.isSupported());
  finish(updater.check(false));
  EXPECT_EQ(updater.phase().kind, UpdaterPhaseKind::idle);
  EXPECT_TRUE(h.shown.empty());
  finish(updater.check(true));
  EXPECT_EQ(updater.phase(), Updater::Phase::failed(QStringLiteral(
                                 "This build can't update itself: it isn't a signed release app. Download Vantorell "
                                 "from kelvra.com.")));
  EXPECT_EQ(h.shown, (std::vector<UpdaterHarness::Shown>{{true, false}}));
  EXPECT_EQ(h.fetches, 0);
}

TEST(UpdaterTest, AnnouncesEachBuildOncePerPhaseUnlessCriticalOrAsked) {
  UpdaterHarness h;
  Updater &updater = h.make();
  updater.setInstallAutomatically(false);
  finish(updater.check(false));
  EXPECT_EQ(h.defaults.store().stringValue(Updater::kAnnouncedBuild), QStringLiteral("202611011200-available"));
  finish(updater.check(false));
  EXPECT_EQ(h.shown, (std::vector<UpdaterHarness::Shown>{{false, false}}));

  updater.setInstallAutomatically(true);
  finish(updater.check(false));
  EXPECT_EQ(updater.phase().kind, UpdaterPhaseKind::ready) << updater.phase().message.toStdString();
  EXPECT_EQ(h.defaults.store().stringValue(Updater::kAnnouncedBuild), QStringLiteral("202611011200-ready"));
  finish(updater.check(false)); // finds the staged build again: nothing downloaded, nothing shown
  EXPECT_EQ(h.staged.size(), 1u);
  EXPECT_EQ(h.shown.size(), 2u);

  // A user's check always shows the window.
  h.shown.clear();
  finish(updater.check(true));
  EXPECT_EQ(h.shown, (std::vector<UpdaterHarness::Shown>{{true, false}, {true, false}}));

  // A critical release: a window, activated and on top, at every check.
  h.shown.clear();
  h.manifest = harnessManifest(QStringLiteral("1.3.0"), 202612011200LL);
  h.manifest.critical = true;
  updater.setInstallAutomatically(false);
  finish(updater.check(false));
  finish(updater.check(false));
  EXPECT_EQ(h.shown, (std::vector<UpdaterHarness::Shown>{{true, true}, {true, true}}));
}

TEST(UpdaterTest, AReleaseThatIsNotNewerDiscardsTheStagedOne) {
  UpdaterHarness h;
  Updater &updater = h.make();
  finish(updater.check(false));
  ASSERT_TRUE(updater.staged());
  QDir().mkpath(updater.stagedFolder());
  h.manifest.build = 202610010000LL;
  finish(updater.check(false));
  EXPECT_EQ(updater.phase().kind, UpdaterPhaseKind::upToDate);
  EXPECT_FALSE(updater.staged());
  EXPECT_FALSE(QFileInfo::exists(updater.stagedFolder()));
}

TEST(UpdaterTest, AnUnwritableCopyIsOfferedTheReleaseAndMovesToInstallIt) {
  UpdaterHarness h;
  h.location.isWritable = false;
  Updater &updater = h.make();
  finish(updater.check(false));
  EXPECT_EQ(updater.phase().kind, UpdaterPhaseKind::available);
  EXPECT_TRUE(h.staged.empty());
  updater.installAvailable();
  ASSERT_EQ(h.dialogs.asked.size(), 1u);
  EXPECT_EQ(h.dialogs.asked[0].alert.message,
            QStringLiteral("Move Vantorell to ") + h.dir.filePath(QStringLiteral("opt")) + QStringLiteral("?"));
  EXPECT_EQ(h.dialogs.asked[0].alert.buttons.value(2), QStringLiteral("Download from kelvra.com"));
}

TEST(UpdaterTest, TheFirstCheckWaitsForTheDelay) {
  struct Case {
    std::optional<QByteArray> value;
    std::chrono::milliseconds delay;
  };
  const Case cases[] = {{std::nullopt, 15s},        {QByteArray("0.5"), 500ms}, {QByteArray("abc"), 15s},
                        {QByteArray("inf"), 15s},   {QByteArray("nan"), 15s},   {QByteArray("-3"), 0ms},
                        {QByteArray("1e9"), 86400s}};
  for (const Case &c : cases) {
    ScopedEnv delay("VANTORELL_UPDATE_DELAY", c.value);
    EXPECT_EQ(Updater::firstCheckDelay(), c.delay) << (c.value ? c.value->constData() : "(none)");
  }

  UpdaterHarness h;
  ScopedEnv delay("VANTORELL_UPDATE_DELAY", QByteArray("0.5"));
  Updater &updater = h.make();
  updater.setInstallAutomatically(false);
  updater.start();
  updaterTestAdvance(h.clock, 499ms, 499ms);
  EXPECT_EQ(h.fetches, 0);
  updaterTestAdvance(h.clock, 1ms, 1ms);
  EXPECT_TRUE(waitUntil([&] { return h.fetches == 1; }));
}

TEST(UpdaterTest, NoAutomaticCheckUnderAutomation) {
  UpdaterHarness h;
  Updater::setScriptedRun(true);
  const auto unscripted = qScopeGuard([] { Updater::setScriptedRun(false); });
  Updater &updater = h.make();
  updater.start();
  updaterTestAdvance(h.clock, 48h, 1h);
  EXPECT_EQ(h.fetches, 0);
  EXPECT_TRUE(h.dialogs.asked.empty()); // a development run gets no move offer either
  finish(updater.check(true));
  EXPECT_EQ(h.fetches, 1);
}

TEST(UpdaterTest, TheHourlyTimerChecksOnceADayHasPassed) {
  UpdaterHarness h;
  ScopedEnv delay("VANTORELL_UPDATE_DELAY", QByteArray("0"));
  ScopedEnv data("VANTORELL_DATA_DIR", QByteArray("/tmp")); // no move offer
  Updater &updater = h.make();
  updater.setInstallAutomatically(false);
  updater.start();
  ASSERT_TRUE(waitUntil([&] { return h.fetches == 1; }));
  updaterTestAdvance(h.clock, 23h, 1h);
  EXPECT_EQ(h.fetches, 1);
  updaterTestAdvance(h.clock, 1h, 1h);
  EXPECT_TRUE(waitUntil([&] { return h.fetches == 2; }));

  // Turned off, the timer is gone.
  updater.setCheckAutomatically(false);
  EXPECT_EQ(h.defaults.store().boolValue(Updater::kCheckAutomatically), false);
  updaterTestAdvance(h.clock, 48h, 1h);
  EXPECT_EQ(h.fetches, 2);
}

TEST(UpdaterTest, PreferencesWriteOnEverySetAndSignalOnlyOnChange) {
  UpdaterHarness h;
  h.defaults.store().set(Updater::kCheckAutomatically, QStringLiteral("no"));
  Updater &updater = h.make();
  EXPECT_TRUE(updater.checkAutomatically());
  QSignalSpy spy(&updater, &Updater::checkAutomaticallyChanged);
  updater.setCheckAutomatically(true);
  EXPECT_EQ(spy.count(), 0);
  EXPECT_EQ(h.defaults.store().boolValue(Updater::kCheckAutomatically), true);
  updater.setInstallAutomatically(true);
  EXPECT_EQ(h.defaults.store().boolValue(Updater::kInstallAutomatically), true);
  EXPECT_EQ(updater.versionLabel(), QStringLiteral("1.1.0 (202610010000)"));
}

// MARK: restart

class UpdaterRestartTest : public ::testing::Test {
protected:
  void SetUp() override {
    Updater &updater = h.make();
    finish(updater.check(false));
    ASSERT_EQ(updater.phase().kind, UpdaterPhaseKind::ready);
  }
  UpdaterHarness h;
};

TEST_F(UpdaterRestartTest, RestartsAtOnceWhenNothingBlocks) {
  h.updater->restartToUpdate();
  EXPECT_TRUE(h.updater->isRestarting());
  EXPECT_EQ(h.terminated, 1);
  EXPECT_TRUE(h.dialogs.asked.empty());
}

TEST_F(UpdaterRestartTest, CopyingOutranksAnOpenDialog) {
  h.copying = true;
  h.sheetOpen = true;
  h.updater->restartToUpdate();
  ASSERT_EQ(h.dialogs.asked.size(), 1u);
  const Alert &alert = h.dialogs.asked[0].alert;
  EXPECT_EQ(alert.message, QStringLiteral("Restart when this is done?"));
  EXPECT_EQ(alert.informativeText,
            QStringLiteral("Files are still being copied. Vantorell restarts to update as soon as it finishes; "
                           "nothing is interrupted."));
  EXPECT_EQ(alert.buttons, (QStringList{QStringLiteral("Restart When Done"), QStringLiteral("Cancel")}));
  EXPECT_EQ(h.terminated, 0); // dismissed
}

TEST_F(UpdaterRestartTest, WaitsPollingEveryTwoSecondsThenQuits) {
  h.copying = true;
  h.sheetOpen = true;
  h.dialogs.answers.push_back({0, false});
  h.updater->restartToUpdate();
  EXPECT_EQ(h.updater->waitingToRestart(), Updater::kCopyingSentence);
  h.copying = false;
  updaterTestAdvance(h.clock, 2s, 2s);
  EXPECT_TRUE(waitUntil([&] { return h.updater->waitingToRestart() == Updater::kDialogSentence; }));
  h.sheetOpen = false;
  updaterTestAdvance(h.clock, 1s, 1s);
  EXPECT_EQ(h.terminated, 0);
  updaterTestAdvance(h.clock, 1s, 1s);
  EXPECT_TRUE(waitUntil([&] { return h.terminated == 1; }));
  EXPECT_FALSE(h.updater->waitingToRestart());
  EXPECT_TRUE(h.updater->isRestarting());
}

TEST_F(UpdaterRestartTest, TheOpenQuitQuestionHoldsARestartBack) {
  // Asked at once: the question counts as an open dialog.
  h.quitQuestion = true;
  h.updater->restartToUpdate();
  ASSERT_EQ(h.dialogs.asked.size(), 1u);
  EXPECT_EQ(h.dialogs.asked[0].alert.informativeText,
            Updater::kDialogSentence +
                QStringLiteral(" Vantorell restarts to update as soon as it finishes; nothing is "
                               "interrupted."));
  EXPECT_EQ(h.terminated, 0);

  // Waiting for a copy: the copy ends while the quit question is up, which
  // keeps the wait going until the question is answered.
  h.quitQuestion = false;
  h.copying = true;
  h.dialogs.answers.push_back({0, false});
  h.updater->restartToUpdate();
  h.copying = false;
  h.quitQuestion = true;
  updaterTestAdvance(h.clock, 4s, 2s);
  EXPECT_EQ(h.terminated, 0);
  EXPECT_EQ(h.updater->waitingToRestart(), Updater::kDialogSentence);
  EXPECT_FALSE(h.updater->isRestarting());
  h.quitQuestion = false;
  updaterTestAdvance(h.clock, 2s, 2s);
  EXPECT_TRUE(waitUntil([&] { return h.terminated == 1; }));
}

TEST_F(UpdaterRestartTest, ARestartWhoseQuitDoesntGoOnLeavesNoRestartFlag) {
  h.quitGoesOn = false;
  h.updater->restartToUpdate();
  EXPECT_EQ(h.terminated, 1);
  EXPECT_FALSE(h.updater->isRestarting());
}

TEST(UpdaterDialogTest, AModalDialogInAVisibleWindowBlocksARestart) {
  QWidget window;
  window.show();
  EXPECT_FALSE(Updater::visibleDialogOpen());
  // A delete confirmation: an alert on the window.
  auto *alert =
      new QMessageBox(QMessageBox::Warning, QStringLiteral("Delete?"), QString(), QMessageBox::Cancel, &window);
  alert->setWindowModality(Qt::WindowModal);
  alert->open();
  EXPECT_TRUE(Updater::visibleDialogOpen());
  window.hide();
  EXPECT_FALSE(Updater::visibleDialogOpen());
  window.show();
  alert->done(QMessageBox::Cancel);
  EXPECT_FALSE(Updater::visibleDialogOpen());
  // An application-modal alert without a window.
  QMessageBox question(QMessageBox::Question, QStringLiteral("Quit?"), QString(), QMessageBox::Cancel);
  question.setWindowModality(Qt::ApplicationModal);
  question.show();
  EXPECT_TRUE(Updater::visibleDialogOpen());
  question.hide();
  EXPECT_FALSE(Updater::visibleDialogOpen());
}

TEST_F(UpdaterRestartTest, DontRestartEndsTheWait) {
  h.sheetOpen = true;
  h.dialogs.answers.push_back({0, false});
  h.updater->restartToUpdate();
  ASSERT_TRUE(h.updater->waitingToRestart());
  h.updater->setWaitingToRestart(std::nullopt);
  h.sheetOpen = false;
  updaterTestAdvance(h.clock, 6s, 2s);
  EXPECT_EQ(h.terminated, 0);
  EXPECT_FALSE(h.updater->isRestarting());
}

TEST_F(UpdaterRestartTest, ACopyThatCantReplaceItselfIsOfferedTheMoveInstead) {
  h.location.isWritable = false;
  h.updater->offerMove(false); // refreshes the location
  h.dialogs.asked.clear();
  h.updater->restartToUpdate();
  EXPECT_EQ(h.terminated, 0);
  ASSERT_EQ(h.dialogs.asked.size(), 1u);
  EXPECT_EQ(h.dialogs.asked[0].alert.message,
            QStringLiteral("Move Vantorell to ") + h.dir.filePath(QStringLiteral("opt")) + QStringLiteral("?"));
}

// MARK: the quit hook

TEST(UpdaterQuitTest, TheQuitHookStartsTheHelperAndRecordsTheInstall) {
  for (const bool restart : {false, true}) {
    SCOPED_TRACE(restart ? "restart" : "quit");
    UpdaterHarness other;
    Updater &updater = other.make();
    finish(updater.check(false));
    if (restart)
      updater.restartToUpdate();
    updater.applicationWillTerminate();
    ASSERT_EQ(other.launched.size(), 1u);
    const UpdateInstaller::Options &options = other.launched[0];
    EXPECT_EQ(options.pid, 4242);
    EXPECT_EQ(options.source, updater.stagedFolder() + QStringLiteral("/app/Vantorell.app"));
    EXPECT_EQ(options.target, other.bundle);
    EXPECT_TRUE(options.trash.isEmpty());
    EXPECT_FALSE(options.eject);
    EXPECT_EQ(options.relaunch, restart);
    EXPECT_TRUE(options.credentialsOnStdin);
    EXPECT_EQ(options.result, other.updates() + QStringLiteral("/install-result.json"));
    EXPECT_TRUE(updater.helperStarted());
    const PendingInstall pending = PendingInstall::decode(other.defaults.store().dataValue(Updater::kPendingInstall));
    EXPECT_EQ(pending.version, QStringLiteral("1.2.0"));
    EXPECT_EQ(pending.build, 202611011200LL);
    EXPECT_EQ(pending.notes, QStringList{QStringLiteral("Faster listing")});
    EXPECT_EQ(pending.from, QStringLiteral("1.1.0"));
    EXPECT_EQ(other.logLines().last(), QStringLiteral("installing 1.2.0 (202611011200) over 1.1.0 (202610010000)") +
                                           (restart ? QStringLiteral(", relaunching") : QString()));
    updater.applicationWillTerminate();
    EXPECT_EQ(other.launched.size(), 1u);
  }
}

TEST_F(UpdaterRestartTest, TheQuitHookStartsNothingAtPowerOffOrAfterTheMove) {
  h.updater->powerOffAnnounced();
  h.updater->applicationWillTerminate();
  EXPECT_TRUE(h.launched.empty());
  EXPECT_FALSE(h.defaults.store().contains(Updater::kPendingInstall));

  UpdaterHarness moved;
  Updater &updater = moved.make();
  finish(updater.check(false));
  moved.dialogs.answers.push_back({0, false});
  updater.offerMove(false);
  ASSERT_EQ(moved.launched.size(), 1u); // the move's helper
  updater.applicationWillTerminate();
  EXPECT_EQ(moved.launched.size(), 1u);
}

TEST_F(UpdaterRestartTest, AStagedCopyThatChangedIsNotStarted) {
  h.recheckError = QStringLiteral("The update's application is invalid (-1).");
  QDir().mkpath(h.updater->stagedFolder());
  h.updater->applicationWillTerminate();
  EXPECT_TRUE(h.launched.empty());
  EXPECT_EQ(h.logLines().last(),
            QStringLiteral("could not start the installer: The update's application is invalid (-1)."));
  EXPECT_FALSE(h.updater->staged());
  EXPECT_FALSE(QFileInfo::exists(h.updater->stagedFolder()));
  EXPECT_EQ(PendingInstall::decode(h.defaults.store().dataValue(Updater::kPendingInstall)).failure,
            QStringLiteral("The update's application is invalid (-1)."));
}

// At quit nobody reads the log: an installer that couldn't start is told at
// the next start, in the install report, and its release is given up.
TEST_F(UpdaterRestartTest, AHelperThatCantStartAtQuitIsReportedAtTheNextStart) {
  ScopedEnv data("VANTORELL_DATA_DIR", QByteArray("/tmp")); // no move offer
  const struct {
    QString failure;
    QString message;
  } cases[] = {
      {QStringLiteral("The installer ended before it started."),
       QStringLiteral("The installer didn't start when Vantorell quit. The installer ended before it started.")},
      {QStringLiteral("Exec format error"),
       QStringLiteral("The installer didn't start when Vantorell quit. Exec format error.")},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.failure.toStdString());
    h.make();
    finish(h.updater->check(false));
    ASSERT_EQ(h.updater->phase().kind, UpdaterPhaseKind::ready);
    h.launchError = c.failure;
    h.updater->applicationWillTerminate();
    EXPECT_EQ(h.logLines().last(), QStringLiteral("could not start the installer: ") + c.failure);
    EXPECT_FALSE(h.updater->helperStarted());
    EXPECT_FALSE(h.updater->staged());
    EXPECT_FALSE(QFileInfo::exists(h.updater->stagedFolder()));
    h.launchError.reset();

    // The next start.
    h.shown.clear();
    Updater &next = h.make();
    next.start();
    EXPECT_EQ(next.report(), (Updater::InstallReport{false, QStringLiteral("1.2.0"), {}, c.message}));
    EXPECT_FALSE(h.defaults.store().contains(Updater::kPendingInstall));
    updaterTestAdvance(h.clock, 1500ms, 1500ms);
    EXPECT_TRUE(waitUntil([&] { return h.shown.size() == 1; }));
    // Told once.
    h.make().start();
    EXPECT_FALSE(h.updater->report());
  }
}

TEST_F(UpdaterRestartTest, ARestartWhoseHelperDoesntStartKeepsRunningAndSaysWhy) {
  h.launchError = QStringLiteral("The installer didn't answer.");
  const int logged = int(h.logLines().size());
  h.updater->restartToUpdate();
  EXPECT_EQ(h.terminated, 0);
  EXPECT_FALSE(h.updater->isRestarting());
  EXPECT_EQ(h.updater->phase(), Updater::Phase::failed(*h.launchError));
  EXPECT_EQ(h.shown.back(), (UpdaterHarness::Shown{true, false}));
  EXPECT_FALSE(h.defaults.store().contains(Updater::kPendingInstall));
  EXPECT_EQ(h.logLines().mid(logged),
            QStringList{QStringLiteral("could not start the installer: The installer didn't answer.")});
  // Given up: a later quit starts nothing and says nothing more.
  EXPECT_FALSE(h.updater->staged());
  h.launchError.reset();
  h.updater->applicationWillTerminate();
  h.updater->restartToUpdate();
  EXPECT_TRUE(h.launched.empty());
  EXPECT_EQ(h.terminated, 0);
  EXPECT_EQ(h.logLines().size(), logged + 1);
}

// MARK: move to Applications

TEST(UpdaterMoveTest, OffersTheMoveFromDownloadsAndRemembersNotNow) {
  UpdaterHarness h;
  // The folder where this user's applications live is named by its path.
  const ScopedEnv home("HOME", h.dir.filePath(QStringLiteral("home")).toUtf8());
  h.readOnly << h.dir.filePath(QStringLiteral("opt"));
  Updater &updater = h.make();
  h.dialogs.answers.push_back({1, false});
  updater.offerMove(true);
  ASSERT_EQ(h.dialogs.asked.size(), 1u);
  const Alert &alert = h.dialogs.asked[0].alert;
  EXPECT_EQ(alert.message, QStringLiteral("Move Vantorell to ~/Applications?"));
  EXPECT_EQ(alert.informativeText,
            QStringLiteral("It's running from Downloads. In ~/Applications it can keep itself up to date."));
  EXPECT_EQ(alert.buttons, (QStringList{QStringLiteral("Move to ~/Applications"), QStringLiteral("Not Now")}));
  EXPECT_EQ(h.defaults.store().stringValue(Updater::kMoveDeclinedPath), h.bundle);
  updater.offerMove(true);
  EXPECT_EQ(h.dialogs.asked.size(), 1u);

  // On request: "Cancel" and the download page.
  h.dialogs.answers.push_back({2, false});
  updater.offerMove(false);
  ASSERT_EQ(h.dialogs.asked.size(), 2u);
  EXPECT_EQ(h.dialogs.asked[1].alert.buttons,
            (QStringList{QStringLiteral("Move to ~/Applications"), QStringLiteral("Cancel"),
                         QStringLiteral("Download from kelvra.com")}));
  ASSERT_EQ(h.opened.size(), 1u);
  EXPECT_EQ(h.opened[0].path(), QStringLiteral("/tools/products/vantorell"));
}

TEST(UpdaterMoveTest, ACopyOnAReadOnlyImageIsOfferedACopyNamingTheFolder) {
  UpdaterHarness h;
  const ScopedEnv home("HOME", h.dir.filePath(QStringLiteral("home")).toUtf8());
  h.readOnly << h.dir.filePath(QStringLiteral("opt"));
  h.location.isOnDiskImage = true;
  Updater &updater = h.make();
  h.dialogs.answers.push_back({1, false});
  updater.offerMove(true);
  ASSERT_EQ(h.dialogs.asked.size(), 1u);
  const Alert &alert = h.dialogs.asked[0].alert;
  EXPECT_EQ(alert.message, QStringLiteral("Copy Vantorell to ~/Applications?"));
  EXPECT_EQ(alert.informativeText,
            QStringLiteral("It's running from a read-only folder. Copied to ~/Applications it opens from there, keeps "
                           "itself up to date, and the read-only folder is unmounted."));
  EXPECT_EQ(alert.buttons.value(0), QStringLiteral("Copy to ~/Applications and Open"));
}

TEST(UpdaterMoveTest, TheMoveCopiesStartsTheHelperAndQuits) {
  UpdaterHarness h;
  Updater &updater = h.make();
  const QString opt = h.dir.filePath(QStringLiteral("opt"));
  h.dialogs.answers.push_back({0, false});
  updater.offerMove(false);
  ASSERT_EQ(h.copies.size(), 1u);
  EXPECT_EQ(h.copies[0].first, h.bundle);
  EXPECT_EQ(h.copies[0].second, h.updates() + QStringLiteral("/move/Vantorell.app"));
  ASSERT_EQ(h.launched.size(), 1u);
  const UpdateInstaller::Options &options = h.launched[0];
  EXPECT_EQ(options.target, opt + QStringLiteral("/Vantorell.app"));
  EXPECT_EQ(options.trash, QStringList{h.bundle});
  EXPECT_TRUE(options.relaunch);
  EXPECT_FALSE(options.credentialsOnStdin);
  EXPECT_TRUE(updater.isRestarting());
  EXPECT_EQ(h.terminated, 1);
  EXPECT_EQ(h.logLines().last(), QStringLiteral("moving to ") + opt + QStringLiteral("/Vantorell.app"));
}

TEST(UpdaterMoveTest, ApplicationsFolderIsOptWhenWritableElseHomeApplications) {
  const QStringList roots{QStringLiteral("/opt"), QStringLiteral("/home/m/Applications")};
  EXPECT_EQ(Updater::applicationsFolder(roots, [](const QString &) { return true; }), QStringLiteral("/opt"));
  EXPECT_EQ(Updater::applicationsFolder(roots, [](const QString &) { return false; }),
            QStringLiteral("/home/m/Applications"));
}

TEST(UpdaterMoveTest, BusyReplaceAndUnreadableVersions) {
  UpdaterHarness h;
  Updater &updater = h.make();
  h.copying = true;
  h.dialogs.answers.push_back({0, false});
  updater.offerMove(false);
  ASSERT_EQ(h.dialogs.asked.size(), 2u);
  EXPECT_EQ(h.dialogs.asked[1].alert.message, QStringLiteral("Vantorell is busy"));
  EXPECT_EQ(h.dialogs.asked[1].alert.informativeText, QStringLiteral("Files are still being copied. Move it to ") +
                                                          h.dir.filePath(QStringLiteral("opt")) +
                                                          QStringLiteral(" when that is done (Settings › Updates)."));
  EXPECT_TRUE(h.launched.empty());

  // A copy already in the folder whose Info.plist can't be read.
  h.copying = false;
  QDir().mkpath(h.dir.filePath(QStringLiteral("opt/Vantorell.app")));
  h.dialogs.answers = {{0, false}, {1, false}};
  updater.offerMove(false);
  ASSERT_EQ(h.dialogs.asked.size(), 4u);
  EXPECT_EQ(h.dialogs.asked[3].alert.message, QStringLiteral("Replace the Vantorell in opt?"));
  EXPECT_EQ(h.dialogs.asked[3].alert.informativeText,
            QStringLiteral("It is version ?; this one is 1.1.0. The other copy is moved to the Trash."));
  EXPECT_TRUE(h.launched.empty());
  EXPECT_TRUE(h.copies.empty());
}

TEST(UpdaterMoveTest, AHelperThatCantStartShowsTheFailure) {
  UpdaterHarness h;
  h.launchError = QStringLiteral("The update has no installer.");
  Updater &updater = h.make();
  h.dialogs.answers.push_back({0, false});
  updater.offerMove(false);
  ASSERT_EQ(h.dialogs.asked.size(), 2u);
  EXPECT_EQ(h.dialogs.asked[1].alert.message, QStringLiteral("Vantorell couldn't be moved"));
  EXPECT_EQ(h.dialogs.asked[1].alert.informativeText, QStringLiteral("The update has no installer. Move it into ") +
                                                          h.dir.filePath(QStringLiteral("opt")) +
                                                          QStringLiteral(" with the file manager instead."));
  EXPECT_EQ(h.terminated, 0);
  EXPECT_TRUE(h.logLines().isEmpty());
}

TEST(UpdaterMoveTest, ABareExecutableOrAForeignBundleIsNeverMoved) {
  UpdaterHarness h;
  const QString foreign = makeApp(h.dir.filePath(QStringLiteral("Other/Vantorell.app")), QStringLiteral("1.0"),
                                  QStringLiteral("1"), QStringLiteral("org.example.other"));
  for (const QString &bundle : {h.dir.filePath(QStringLiteral("usr/bin")), foreign}) {
    SCOPED_TRACE(bundle.toStdString());
    Updater::Services services = h.services();
    services.mainBundle = bundle;
    h.location.bundle = h.location.original = bundle;
    Updater updater(services);
    updater.offerMove(false);
    updater.offerMove(true);
    EXPECT_TRUE(h.dialogs.asked.empty());
    EXPECT_TRUE(h.copies.empty());
    EXPECT_FALSE(updater.canMove());
  }
}

// MARK: start-up

TEST(UpdaterStartTest, RestoresTheStagedReleaseAndOffersTheMoveLater) {
  UpdaterHarness h;
  h.restored = UpdateDownloader::Staged{h.manifest, QStringLiteral("/staged/app/Vantorell.app")};
  QDir().mkpath(h.updates() + QStringLiteral("/move"));
  Updater &updater = h.make();
  updater.start();
  updater.start();
  EXPECT_EQ(h.powerWatches, 1);
  EXPECT_EQ(h.restores, 1) << "the staged copy is checked once";
  EXPECT_EQ(updater.phase(), Updater::Phase::ready(h.manifest));
  EXPECT_TRUE(h.shown.empty());
  EXPECT_FALSE(QFileInfo::exists(h.updates() + QStringLiteral("/move")));
  EXPECT_EQ(h.leftovers, QStringList{h.bundle});
  EXPECT_TRUE(h.dialogs.asked.empty());
  updaterTestAdvance(h.clock, 2s, 2s);
  EXPECT_TRUE(waitUntil([&] { return h.dialogs.asked.size() == 1; }));
}

// A staged copy that no longer checks out is removed, and not checked again.
TEST(UpdaterStartTest, AStagedCopyThatFailsItsCheckIsRemovedAfterOneCheck) {
  UpdaterHarness h;
  QDir().mkpath(h.updates() + QStringLiteral("/staged/app"));
  Updater &updater = h.make();
  updater.start();
  EXPECT_EQ(h.restores, 1);
  EXPECT_EQ(updater.phase().kind, UpdaterPhaseKind::idle);
  EXPECT_FALSE(QFileInfo::exists(h.updates() + QStringLiteral("/staged")));
}

TEST(UpdaterStartTest, AnUnsupportedBuildOnlyWatchesForPowerOff) {
  UpdaterHarness h;
  Updater::Services services = h.services();
  services.mainBundle = h.dir.filePath(QStringLiteral("build/app"));
  Updater updater(services);
  h.defaults.store().set(Updater::kPendingInstall, PendingInstall{}.encode());
  updater.start();
  EXPECT_EQ(h.powerWatches, 1);
  EXPECT_TRUE(h.defaults.store().contains(Updater::kPendingInstall));
  EXPECT_TRUE(h.leftovers.isEmpty());
}

TEST(UpdaterStartTest, ReadsTheInstallReport) {
  struct Case {
    const char *name;
    QByteArray record;
    std::optional<QByteArray> result;
    Updater::InstallReport report;
  };
  const Case cases[] = {
      {"installed",
       R"({"version":"1.1.0","build":202610010000,"notes":["Faster"],"from":"1.0.0"})",
       std::nullopt,
       {true, QStringLiteral("1.1.0"), {QStringLiteral("Faster")}, std::nullopt}},
      {"not installed, the helper's message",
       R"({"version":"1.2.0","build":202611011200,"notes":["Faster"]})",
       QByteArray(R"({"ok":false,"message":"The disk is full."})"),
       {false, QStringLiteral("1.2.0"), {}, QStringLiteral("The disk is full.")}},
      {"not installed, no result",
       R"({"version":"1.2.0","build":202611011200})",
       std::nullopt,
       {false,
        QStringLiteral("1.2.0"),
        {},
        QStringLiteral("The update to 1.2.0 didn't finish. Vantorell tries again the next time it quits.")}},
      {"malformed result",
       R"({"version":"1.2.0","build":202611011200})",
       QByteArray(R"({"ok":"yes","message":"x"})"),
       {false,
        QStringLiteral("1.2.0"),
        {},
        QStringLiteral("The update to 1.2.0 didn't finish. Vantorell tries again the next time it quits.")}},
      {"oversized result",
       R"({"version":"1.2.0","build":202611011200})",
       QByteArray(R"({"ok":false,"message":")") + QByteArray(100000, 'x') + QByteArray(R"("})"),
       {false,
        QStringLiteral("1.2.0"),
        {},
        QStringLiteral("The update to 1.2.0 didn't finish. Vantorell tries again the next time it quits.")}},
      {"record without version or build",
       R"({"notes":"none"})",
       std::nullopt,
       {false,
        QStringLiteral("?"),
        {},
        QStringLiteral("The update to ? didn't finish. Vantorell tries again the next time it quits.")}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    UpdaterHarness h;
    ScopedEnv data("VANTORELL_DATA_DIR", QByteArray("/tmp")); // no move offer
    h.defaults.store().set(Updater::kPendingInstall, c.record);
    const QString resultFile = h.updates() + QStringLiteral("/install-result.json");
    if (c.result)
      writeFile(resultFile, *c.result);
    Updater &updater = h.make();
    updater.start();
    EXPECT_EQ(updater.report(), c.report);
    EXPECT_FALSE(h.defaults.store().contains(Updater::kPendingInstall));
    EXPECT_FALSE(QFileInfo::exists(resultFile));
    EXPECT_TRUE(h.shown.empty());
    updaterTestAdvance(h.clock, 1500ms, 1500ms);
    EXPECT_TRUE(waitUntil([&] { return h.shown.size() == 1; }));
    EXPECT_EQ(h.shown[0], (UpdaterHarness::Shown{true, false}));
  }
}

TEST(UpdaterStartTest, WithoutARecordTheResultFileStays) {
  UpdaterHarness h;
  const QString resultFile = h.updates() + QStringLiteral("/install-result.json");
  writeFile(resultFile, R"({"ok":true})");
  Updater &updater = h.make();
  updater.start();
  EXPECT_FALSE(updater.report());
  EXPECT_TRUE(QFileInfo::exists(resultFile));
}

TEST(UpdaterStartTest, ACopyInApplicationsGetsNoOffer) {
  UpdaterHarness h;
  h.location.inApplications = true;
  Updater &updater = h.make();
  updater.start();
  updaterTestAdvance(h.clock, 3s, 1s);
  EXPECT_TRUE(h.dialogs.asked.empty());
}

TEST(UpdaterStartTest, LinksInTheUpdatesFolderAreRemovedAsLinksNeverThroughThem) {
  UpdaterHarness h;
  QTemporaryDir user;
  for (const char *name : {"Photos/a.jpg", "Photos/2024/b.jpg", "Work/c.txt"}) {
    QDir().mkpath(QFileInfo(user.filePath(QString::fromLatin1(name))).path());
    QFile file(user.filePath(QString::fromLatin1(name)));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  }
  auto userFiles = [&] {
    QStringList found;
    QDirIterator it(user.path(), QDir::AllEntries | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
      found << it.next().mid(user.path().size() + 1);
    found.sort();
    return found;
  };
  const QStringList before = userFiles();
  QDir().mkpath(h.updates());
  ASSERT_TRUE(QFile::link(user.filePath(QStringLiteral("Photos")), h.updates() + QStringLiteral("/staged")));
  ASSERT_TRUE(QFile::link(user.filePath(QStringLiteral("Work")), h.updates() + QStringLiteral("/move")));
  Updater &updater = h.make();
  updater.start();
  EXPECT_FALSE(QFileInfo(h.updates() + QStringLiteral("/staged")).isSymLink());
  EXPECT_FALSE(QFileInfo(h.updates() + QStringLiteral("/move")).isSymLink());
  EXPECT_EQ(userFiles(), before);

  // A download that fails removes its staging folder the same way.
  ASSERT_TRUE(QFile::link(user.filePath(QStringLiteral("Photos")), updater.stagedFolder()));
  h.stageError = QStringLiteral("The download's checksum is wrong, so it is not installed.");
  finish(updater.check(true));
  EXPECT_EQ(updater.phase(), Updater::Phase::failed(*h.stageError));
  EXPECT_FALSE(QFileInfo(updater.stagedFolder()).isSymLink());
  EXPECT_EQ(userFiles(), before);
}

// A cache folder, or its "Updates", that is a link to a folder of the user's
// is not the updater's: nothing in it is read, removed or written, at start,
// for a download or for the move, and the log says why.
TEST(UpdaterStartTest, ACacheFolderThatIsALinkIsLeftAloneWhereverTheLinkIs) {
  struct Case {
    const char *what;
    QString linked;      // below the harness's folder, a link to the user's folder
    QString userUpdates; // "Updates" in the user's folder
  };
  const Case cases[] = {
      {"the cache folder itself", QStringLiteral("caches"), QStringLiteral("Updates")},
      {"its Updates", QStringLiteral("caches/Updates"), QString()},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    UpdaterHarness h;
    ScopedEnv data("VANTORELL_DATA_DIR", QByteArray("/tmp")); // no move offer
    QTemporaryDir user;
    const QString updates = c.userUpdates.isEmpty() ? user.path() : user.filePath(c.userUpdates);
    for (const char *name : {"staged/a.jpg", "staged/app/b.jpg", "move/c.txt", "install-result.json"})
      ASSERT_TRUE(writeFile(updates + QLatin1Char('/') + QString::fromLatin1(name), R"({"ok":false,"message":"x"})"));
    auto userFiles = [&] {
      QStringList found;
      QDirIterator it(user.path(), QDir::AllEntries | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
      while (it.hasNext())
        found << it.next().mid(user.path().size() + 1);
      found.sort();
      return found;
    };
    const QStringList before = userFiles();
    const QString link = h.dir.filePath(c.linked);
    QDir().mkpath(QFileInfo(link).path());
    ASSERT_TRUE(QFile::link(user.path(), link));
    h.defaults.store().set(Updater::kPendingInstall, QByteArray(R"({"version":"1.2.0","build":202611011200})"));
    h.restored = UpdateDownloader::Staged{h.manifest, h.updates() + QStringLiteral("/staged/app/Vantorell.app")};

    Updater &updater = h.make();
    updater.start();
    EXPECT_EQ(userFiles(), before);
    EXPECT_EQ(updater.phase().kind, UpdaterPhaseKind::idle) << "nothing is restored from a folder not our own";
    ASSERT_TRUE(updater.report());
    EXPECT_EQ(updater.report()->message,
              QStringLiteral("The update to 1.2.0 didn't finish. Vantorell tries again the next time it quits."));
    EXPECT_TRUE(h.logLines().contains(QStringLiteral("left alone: ") + link +
                                      QStringLiteral(" is a link, not a folder of Vantorell's own")))
        << h.logText().toStdString();

    finish(updater.check(true));
    EXPECT_TRUE(h.staged.empty());
    EXPECT_EQ(updater.phase(), Updater::Phase::failed(QStringLiteral("The folder “") + link +
                                                      QStringLiteral("” is a link to another folder, so Vantorell "
                                                                     "doesn't keep updates in it. Remove the link, "
                                                                     "then try again.")));
    EXPECT_EQ(userFiles(), before);

    h.dialogs.answers.push_back({0, false});
    updater.offerMove(false);
    EXPECT_TRUE(h.copies.empty());
    EXPECT_TRUE(h.launched.empty());
    ASSERT_FALSE(h.dialogs.asked.empty());
    EXPECT_TRUE(h.dialogs.asked.back().alert.informativeText.startsWith(
        QStringLiteral("The folder “") + link +
        QStringLiteral("” is a link to another folder, so Vantorell doesn't copy itself through it.")))
        << h.dialogs.asked.back().alert.informativeText.toStdString();
    EXPECT_EQ(userFiles(), before);
  }
}

// A release from the site whose version is longer than any real one is
// refused by the rules, in the release information's words, before its
// version names a file or its archive is asked for.
TEST(UpdaterTest, ASignedReleaseWithAnOverlongVersionIsRefusedBeforeItsDownload) {
  const KeyPair keys = freshKeyPair();
  const QString version = QStringLiteral("1.2.0-") + QString(9994, QLatin1Char('a'));
  const Release release = makeRelease(keys, QStringLiteral("1.2.0"));
  UpdateManifest manifest = release.manifest;
  manifest.version = version;
  LocalHttpServer server;
  server.serve("/mac-apps/vantorell/latest.json", {200, manifest.encode()});
  server.serve(manifest.url.toUtf8(), {200, release.zip});
  UpdaterHarness h;
  ScopedEnv base("VANTORELL_BASE_URL", server.url(QStringLiteral("/")).toString().toUtf8());
  Updater::Services services = h.services();
  services.fetchManifest = &UpdateDownloader::fetchManifest;
  services.stage = &UpdateDownloader::stage;
  services.publicKey = keys.publicKey;
  Updater updater(services);
  finish(updater.check(true));
  EXPECT_EQ(updater.phase().kind, UpdaterPhaseKind::failed);
  EXPECT_TRUE(updater.phase().message.startsWith(
      QStringLiteral("The release information on kelvra.com has an invalid version (")))
      << updater.phase().message.left(200).toStdString();
  ASSERT_EQ(server.requests().size(), 1);
  EXPECT_FALSE(QFileInfo::exists(updater.stagedFolder()));
}
