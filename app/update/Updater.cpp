/*
 * Finds a newer release, stages it on disk and hands it to a helper that replaces the application
 * once it has quit. m_phase steers the flow: check moves it through checking to upToDate,
 * available, downloading, ready or failed, and the restart and quit paths act only on ready with
 * m_staged set. Network, disk and window work mostly goes through the functions in m_services. The
 * waits are coroutines that hold a QPointer to the updater and test it after every pause. An
 * install's outcome crosses the quit in the kPendingInstall default, which the next start reads
 * and turns into a report.
 */
#include "update/Updater.h"
#include "model/text/Formatting.h"
#include "model/text/ShownText.h"

#include "model/AppPaths.h"
#include "model/Dialogs.h"
#include "model/transfer/TransferCenter.h"
#include "platform/DefaultsStore.h"
#include "task/Clock.h"
#include "task/Observable.h"
#include "task/Task.h"
#include "update/BundleCopier.h"
#include "update/BundleDisposal.h"
#include "update/BundleReplacement.h"
#include "update/CodeSignature.h"
#include "update/HelperLaunch.h"
#include "update/PendingInstall.h"
#include "update/PowerOffWatcher.h"
#include "update/SecretStore.h"
#include "update/UpdateConfig.h"
#include "update/UpdateError.h"
#include "update/UpdateLog.h"
#include "update/UpdateRules.h"
#include "update/UpdateVerifier.h"
#include "update/UpdateWindow.h"
#include "views/browser/SheetHost.h"
#include "views/sheets/SheetDialog.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QStandardPaths>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>

#include <unistd.h>

namespace vantorell {

namespace {

using namespace std::chrono_literals;

// Not owned. setShared sets it, and an updater that is destroyed while installed clears it, so
// that shared never answers a dangling pointer.
Updater *updaterInstalled = nullptr;

// Dates in the user defaults: seconds since 2001-01-01 00:00:00 UTC.
const QDateTime &updaterReferenceDate() {
  // Held in UTC so that stored seconds mean the same moment in every time zone: 86400.0 is
  // 2001-01-02 00:00 UTC.
  static const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
  return reference;
}

// The date stored under a key, to the millisecond: 0.5 becomes 500 ms after the reference.
// Infinity and NaN count as no date, since llround has no defined result for them.
std::optional<QDateTime> updaterStoredDate(const QString &key) {
  const std::optional<double> seconds = DefaultsStore::shared().doubleValue(key);
  if (!seconds || !std::isfinite(*seconds))
    return std::nullopt;
  return updaterReferenceDate().addMSecs(qint64(std::llround(*seconds * 1000)));
}

// An error's description as the user sees it.
QString updaterDescribe(const std::exception &error) {
  // The two known error types carry a text for the user; any other exception falls back to what(),
  // read as UTF-8.
  if (const auto *update = dynamic_cast<const UpdateError *>(&error))
    return update->message();
  if (const auto *platform = dynamic_cast<const UpdatePlatformError *>(&error))
    return platform->description();
  return QString::fromUtf8(error.what());
}

// Makes paths comparable as text: relative paths become absolute, and "." parts, ".." parts and
// doubled slashes go. Links are not resolved, so two names for one folder still differ.
QString updaterClean(const QString &path) { return QDir::cleanPath(QFileInfo(path).absoluteFilePath()); }

// A folder as the move's texts name it, the home folder written "~"
// ("~/Applications", "/opt").
QString updaterFolderName(const QString &path) { return homeAbbreviated(QDir::cleanPath(path)); }

} // namespace

// Tells whether something modal waits for the user, which holds back a restart. Looks at visible
// top-level windows only: a modal QDialog counts by itself, any other window when one of its sheet
// hosts shows a sheet.
bool Updater::visibleDialogOpen() {
  for (QWidget *window : QApplication::topLevelWidgets()) {
    if (!window->isVisible())
      continue;
    // An alert on a window (a delete confirmation) is a modal dialog of its
    // own, beside the sheets.
    if (qobject_cast<QDialog *>(window) && window->windowModality() != Qt::NonModal) {
      // A dialog whose owner's window is hidden can't be what the user is busy with, so it doesn't
      // count; one without an owner does.
      const QWidget *owner = window->parentWidget();
      if (!owner || owner->window()->isVisible())
        return true;
      continue;
    }
    for (SheetHost *host : window->findChildren<SheetHost *>())
      if (host->shown())
        return true;
  }
  return false;
}

namespace {

// Empty until setApplicationQuit fills it. Kept outside the updater because the default services
// are plain functions that look it up at each call.
std::function<bool()> &updaterQuitQuestionOpen() {
  static std::function<bool()> questionOpen;
  return questionOpen;
}

std::function<bool()> &updaterTerminate() {
  static std::function<bool()> terminate;
  return terminate;
}

} // namespace

// Connects the updater to the application's own quit. Until this is called the default services
// report no open quit question, and their terminate answers false, so restartNow doesn't end the
// application.
void Updater::setApplicationQuit(std::function<bool()> questionOpen, std::function<bool()> terminate) {
  updaterQuitQuestionOpen() = std::move(questionOpen);
  updaterTerminate() = std::move(terminate);
}

// The real surroundings of an updater. `running` and `mainBundle` are read once here, while
// currentLocation stays a function, because offerMove asks for the location again.
Updater::Services Updater::defaultServices() {
  Services services;
  services.running = InstalledApp::current();
  services.mainBundle = InstalledApp::mainBundlePath();
  services.currentLocation = &InstallLocation::current;
  services.caches = AppPaths::caches();
  services.logFile = defaultLogFile();
  services.applicationsRoots = {QStringLiteral("/opt"), QDir::homePath() + QStringLiteral("/Applications")};
  // Asks the system about the real user's rights, with the path in the file system's encoding.
  services.isWritable = [](const QString &path) { return ::access(QFile::encodeName(path).constData(), W_OK) == 0; };
  services.pid = ::getpid();
  services.publicKey = UpdateConfig::publicKey();
  services.fetchManifest = &UpdateDownloader::fetchManifest;
  services.stage = &UpdateDownloader::stage;
  services.restore = &UpdateDownloader::restore;
  // Looks at the staged bundle again and then compares it with the app.sha256 kept beside it. An
  // exception from either makes startInstaller give the release up.
  services.recheck = [](const Staged &staged, const QString &folder) {
    UpdateVerifier::inspect(staged.app, staged.manifest, InstalledApp::current());
    CodeSignature::check(staged.app, folder + QStringLiteral("/app.sha256"));
  };
  services.launchHelper = [](const UpdateInstaller::Options &options) {
    UpdateInstaller::launch(options, {}, SecretStore::system(), std::chrono::seconds(5), true);
  };
  services.copyBundle = &BundleCopier::copy;
  services.removeLeftovers = [](const QString &bundle) { UpdateInstaller::removeLeftovers(bundle); };
  services.showWindow = &UpdateWindow::show;
  services.transfersRunning = [] { return TransferCenter::shared().isRunning(); };
  services.dialogOpen = &Updater::visibleDialogOpen;
  // The first call tests whether a function was registered, the second runs it; calling an empty
  // std::function would throw.
  services.quitQuestionOpen = [] { return updaterQuitQuestionOpen() && updaterQuitQuestionOpen()(); };
  services.terminate = [] { return updaterTerminate() && updaterTerminate()(); };
  services.openURL = [](const QUrl &url) { QDesktopServices::openUrl(url); };
  services.watchPowerOff = [](Updater *updater) {
    // Lives as long as the process; the updater it reports to is the shared one.
    auto *watcher = new PowerOffWatcher(updater);
    QObject::connect(watcher, &PowerOffWatcher::poweringOff, updater, &Updater::powerOffAnnounced);
    watcher->watch();
  };
  return services;
}

// Values are written straight to the members, so nothing is signalled during construction. Both
// automatic settings count as on until the user has stored a choice.
Updater::Updater(Services services, QObject *parent) : QObject(parent), m_services(std::move(services)) {
  m_location = m_services.currentLocation ? m_services.currentLocation() : InstallLocation{};
  DefaultsStore &defaults = DefaultsStore::shared();
  m_checkAutomatically = defaults.boolValue(kCheckAutomatically).value_or(true);
  m_installAutomatically = defaults.boolValue(kInstallAutomatically).value_or(true);
  m_lastCheck = updaterStoredDate(kLastCheck);
}

Updater::~Updater() {
  // Cancelling the tokens ends the pauses of detached coroutines, which may still be sleeping when
  // the updater goes.
  if (m_timer)
    m_timer->cancel();
  m_life.cancel();
  if (updaterInstalled == this)
    updaterInstalled = nullptr;
}

// An updater given to setShared comes first. Otherwise one is made on first use and held by a
// static pointer, so it isn't destroyed when statics are torn down at exit.
Updater &Updater::shared() {
  if (updaterInstalled)
    return *updaterInstalled;
  static Updater *own = new Updater;
  return *own;
}

// The caller keeps ownership. Passing nullptr brings back the updater that shared makes itself.
void Updater::setShared(Updater *updater) { updaterInstalled = updater; }

// MARK: observable values

void Updater::setPhase(const Phase &phase) { setIfChanged(this, m_phase, phase, &Updater::phaseChanged); }

void Updater::setLocation(const InstallLocation &location) {
  setIfChanged(this, m_location, location, &Updater::locationChanged);
}

void Updater::setReport(const std::optional<InstallReport> &report) {
  setIfChanged(this, m_report, report, &Updater::reportChanged);
}

// The value is the sentence that says what the restart waits for. Clearing it also calls the wait
// off: waitForIdleThenRestart stops when it finds no reason.
void Updater::setWaitingToRestart(const std::optional<QString> &reason) {
  setIfChanged(this, m_waitingToRestart, reason, &Updater::waitingToRestartChanged);
}

// The choice is stored and the timers are started anew even when the value is the same, so
// switching checks on leads to a first check after firstCheckDelay.
void Updater::setCheckAutomatically(bool on) {
  setIfChanged(this, m_checkAutomatically, on, &Updater::checkAutomaticallyChanged);
  DefaultsStore::shared().set(kCheckAutomatically, on);
  schedule();
}

void Updater::setInstallAutomatically(bool on) {
  setIfChanged(this, m_installAutomatically, on, &Updater::installAutomaticallyChanged);
  DefaultsStore::shared().set(kInstallAutomatically, on);
}

// MARK: facts

QString Updater::versionLabel() const {
  return running().version + QStringLiteral(" (") + QString::number(running().build) + QStringLiteral(")");
}

// Judged by the bundle's last suffix alone: "Vantorell.app" qualifies, a bare executable doesn't.
// Without it start, check and schedule do no update work.
bool Updater::isSupported() const { return QFileInfo(m_services.mainBundle).suffix() == QLatin1String("app"); }

bool Updater::canMove() const { return isSupported() && UpdateInstaller::isApplicationBundle(m_services.mainBundle); }

// Being writable isn't enough: a translocated copy and one on a disk image are refused first, and
// the user is offered a move instead.
bool Updater::canReplaceInPlace() const {
  return !m_location.isTranslocated && !m_location.isOnDiskImage && m_location.isWritable;
}

QString Updater::unsupportedSentence() {
  return QStringLiteral("This build can't update itself: it isn't a signed release app. Download Vantorell from ") +
         UpdateConfig::siteHost() + QStringLiteral(".");
}

// Appends to the base address's path with exactly one slash between: both "/x" and "/x/" give
// "/x/tools/products/vantorell".
QUrl Updater::downloadPage() {
  QUrl url = UpdateConfig::baseURL();
  QString path = url.path();
  if (!path.endsWith(QLatin1Char('/')))
    path += QLatin1Char('/');
  url.setPath(path + QStringLiteral("tools/products/vantorell"));
  return url;
}

QString Updater::withoutUserInfo(const QUrl &url) { return url.toString(QUrl::RemoveUserInfo); }

// Picks the folder a move goes to. The first root wins when it can be written to; otherwise the
// second is taken without a test. With the default roots that is /opt for a user who may write
// there and ~/Applications for everyone else.
QString Updater::applicationsFolder(const QStringList &roots, const std::function<bool(const QString &)> &isWritable) {
  if (roots.isEmpty())
    return QDir::homePath() + QStringLiteral("/Applications");
  if (roots.size() == 1 || (isWritable && isWritable(roots.first())))
    return roots.first();
  return roots.at(1);
}

QString Updater::applicationsFolder() const {
  return applicationsFolder(m_services.applicationsRoots, m_services.isWritable);
}

// The pause before the first check, 15 s unless the environment gives a number of seconds: "2.5"
// gives 2500 ms, "-3" gives 0 and "abc" gives 15 s. The value is cut to one day before it is
// multiplied, which keeps llround in range.
std::chrono::milliseconds Updater::firstCheckDelay() {
  if (!qEnvironmentVariableIsSet("VANTORELL_UPDATE_DELAY"))
    return 15s;
  bool ok = false;
  const double seconds = QString::fromUtf8(qgetenv("VANTORELL_UPDATE_DELAY")).trimmed().toDouble(&ok);
  if (!ok || !std::isfinite(seconds))
    return 15s;
  const double clamped = std::clamp(seconds, 0.0, 86400.0);
  return std::chrono::milliseconds(std::llround(clamped * 1000));
}

namespace {
// True for a run driven by a script: schedule then starts no checks, and start doesn't offer the
// move. A check asked for directly still works.
bool &updaterScriptedRun() {
  static bool scripted = false;
  return scripted;
}
} // namespace

void Updater::setScriptedRun(bool scripted) { updaterScriptedRun() = scripted; }

// Running against another server or data folder marks a development run, whatever the variable
// holds, even when it is empty. Such a run is only spared the automatic offer to move.
bool Updater::isDevelopmentRun() {
  if (updaterScriptedRun())
    return true;
  for (const char *name : {"VANTORELL_BASE_URL", "VANTORELL_DATA_DIR"})
    if (qEnvironmentVariableIsSet(name))
      return true;
  return false;
}

// A relative XDG_STATE_HOME is ignored like an empty one, as the log's place would otherwise
// depend on the working directory.
QString Updater::defaultLogFile() {
  QString state = qEnvironmentVariable("XDG_STATE_HOME");
  if (state.isEmpty() || !QDir::isAbsolutePath(state))
    state = QDir::homePath() + QStringLiteral("/.local/state");
  return state + QStringLiteral("/Vantorell/updates.log");
}

QString Updater::updatesFolder() const { return m_services.caches + QStringLiteral("/Updates"); }
QString Updater::stagedFolder() const { return updatesFolder() + QStringLiteral("/staged"); }
QString Updater::moveFolder() const { return updatesFolder() + QStringLiteral("/move"); }
QString Updater::resultFile() const { return updatesFolder() + QStringLiteral("/install-result.json"); }

// The first link between the cache folder and "Updates", or nothing when the way is free of links.
// cleanUp, readInstallResult, download and moveToApplications ask this before they use the folder,
// because what lies behind a link may belong to something else.
std::optional<QString> Updater::linkedCacheFolder() const {
  return BundleCopier::linkOnTheWay(m_services.caches, QStringLiteral("Updates"));
}

// `name` is relative to the "Updates" folder. The removal is anchored at the cache folder, not
// given as one long path.
void Updater::removeFromUpdates(const QString &name) const {
  BundleCopier::removeInside(m_services.caches, QStringLiteral("Updates/") + name);
}

namespace {

// Why nothing of an update goes into a cache folder that is a link.
QString updaterLinkedSentence(const QString &link, const QString &consequence) {
  return QStringLiteral("The folder “") + link + QStringLiteral("” is a link to another folder, so Vantorell ") +
         consequence;
}

} // namespace

void Updater::openDownloadPage() { m_services.openURL(downloadPage()); }

void Updater::log(const QString &text) const { UpdateInstaller::appendLog(text, m_services.logFile); }

// MARK: start-up

void Updater::start() {
  // A second call does nothing, so the power-off watch, the report and the timers are set up once.
  if (m_started)
    return;
  m_started = true;
  if (m_services.watchPowerOff)
    m_services.watchPowerOff(this);
  if (!isSupported())
    return;
  // Clean-up comes first because it decides whether a staged release survives. A restored one goes
  // straight to ready without an announcement: a quit can install it, and a later check that finds
  // the same build announces it.
  const std::optional<UpdateDownloader::Staged> restored = cleanUp();
  readInstallResult();
  if (restored) {
    m_staged = Staged{restored->manifest, restored->app};
    setPhase(Phase::ready(restored->manifest));
  }
  // A translocated copy gets the offer even if its original lies in Applications, since it can't
  // be replaced in place.
  if (!(m_location.inApplications && !m_location.isTranslocated) && !isDevelopmentRun())
    startDetached(offerMoveLater(m_life), "offer the move to Applications");
  schedule();
}

// Waits two seconds so that the offer doesn't come up in the middle of start-up. The updater may
// be gone by then, hence the test of `self` before it is used.
QCoro::Task<void> Updater::offerMoveLater(CancelToken token) {
  QPointer<Updater> self(this);
  // Every awaited task is bound to a local first: g++ 12 mishandles
  // temporaries inside co_await expressions.
  QCoro::Task<bool> pause = Clock::shared().sleepFor(2s, token);
  const bool fired = co_await std::move(pause);
  if (fired && self && !token.isCancelled())
    self->offerMove(true);
}

// Turns the record left before the last quit into a report. With no record there was no install
// and nothing is shown.
void Updater::readInstallResult() {
  DefaultsStore &defaults = DefaultsStore::shared();
  if (!defaults.contains(kPendingInstall))
    return;
  const PendingInstall pending = PendingInstall::decode(defaults.dataValue(kPendingInstall));
  // Removed before anything is judged, so that one install is reported once and not at every
  // start.
  defaults.remove(kPendingInstall);
  const bool ownFolder = !linkedCacheFolder();
  // The helper's result is read only from a folder that is really ours; through a link it counts
  // as absent, and the general sentence is used.
  const std::optional<UpdateInstaller::Result> result =
      ownFolder ? PendingInstall::readResult(resultFile()) : std::nullopt;
  removeFromUpdates(QStringLiteral("install-result.json"));

  InstallReport report;
  report.version = pending.version;
  // The running build is the proof, not the result file: with 120 pending, a running 120 means
  // installed, while a running 118 leads to a message saying why not.
  if (pending.build == running().build) {
    report.installed = true;
    report.notes = pending.notes;
  } else if (pending.failure) {
    // A platform's description may come without its full stop.
    const QString why = pending.failure->trimmed();
    // Adds the full stop only where there is none: "No space" becomes "No space." and "No space."
    // stays.
    report.message = QStringLiteral("The installer didn't start when Vantorell quit. ") + why +
                     (why.endsWith(QLatin1Char('.')) ? QString() : QStringLiteral("."));
  } else {
    report.message = result && result->message
                         ? *result->message
                         : QStringLiteral("The update to ") + ShownText::quoted(pending.version) +
                               QStringLiteral(" didn't finish. Vantorell tries again the next time it quits.");
  }
  setReport(report);
  startDetached(showReportLater(m_life), "show the install report");
}

QCoro::Task<void> Updater::showReportLater(CancelToken token) {
  QPointer<Updater> self(this);
  QCoro::Task<bool> pause = Clock::shared().sleepFor(1500ms, token);
  const bool fired = co_await std::move(pause);
  if (fired && self && !token.isCancelled())
    self->m_services.showWindow(true, false);
}

// Readies the update folder for a new run and answers the staged release that can still be used,
// if there is one. The copy made for a move is dropped in any case, as a new move makes its own.
std::optional<UpdateDownloader::Staged> Updater::cleanUp() {
  // Removed as links where they are links, never through them; a cache
  // folder that is a link is someone else's, and left as it is.
  std::optional<UpdateDownloader::Staged> restored;
  if (const auto link = linkedCacheFolder()) {
    log(QStringLiteral("left alone: ") + *link + QStringLiteral(" is a link, not a folder of Vantorell's own"));
  } else {
    restored = m_services.restore(stagedFolder(), running());
    // A staged folder that restore didn't accept is of no use, and a later check downloads the
    // release again.
    if (!restored)
      removeFromUpdates(QStringLiteral("staged"));
    removeFromUpdates(QStringLiteral("move"));
  }
  // Works on the installed bundle's location, not the cache, so it also runs when the cache folder
  // is a link.
  if (m_services.removeLeftovers)
    m_services.removeLeftovers(m_location.bundle);
  return restored;
}

// Forgets the staged release and deletes its folder. The phase isn't touched: a caller that leaves
// ready must set the next phase itself.
void Updater::discardStaged() {
  if (!m_staged)
    return;
  m_staged.reset();
  removeFromUpdates(QStringLiteral("staged"));
}

// Read by applicationWillTerminate, which then starts no installer while the computer goes down,
// unless the user asked for the restart.
void Updater::powerOffAnnounced() { m_poweringOff = true; }

// MARK: checks

void Updater::schedule() {
  // The old tasks are cancelled before new ones start, or each change of the setting would leave
  // another hourly loop running.
  if (m_timer) {
    m_timer->cancel();
    m_timer.reset();
  }
  if (!isSupported() || !m_checkAutomatically)
    return;
  if (updaterScriptedRun())
    return;
  // Both tasks get the same token, so one cancel ends the first check and the hourly loop
  // together.
  m_timer = CancelToken();
  startDetached(firstCheckAfter(firstCheckDelay(), *m_timer), "the first update check");
  startDetached(hourlyChecks(*m_timer), "the hourly update checks");
}

QCoro::Task<void> Updater::firstCheckAfter(std::chrono::milliseconds delay, CancelToken token) {
  QPointer<Updater> self(this);
  QCoro::Task<bool> pause = Clock::shared().sleepFor(delay, token);
  const bool fired = co_await std::move(pause);
  // The setting is looked at again after the pause, along with the token and the updater, because
  // each may have changed meanwhile.
  if (!fired || token.isCancelled() || !self || !self->m_checkAutomatically)
    co_return;
  QCoro::Task<void> checking = self->check(false);
  co_await std::move(checking);
}

// Wakes every hour but checks at most about once a day. A short rhythm lets a failed check be
// tried again within the hour, because only a fetched manifest moves m_lastCheck.
QCoro::Task<void> Updater::hourlyChecks(CancelToken token) {
  QPointer<Updater> self(this);
  while (true) {
    QCoro::Task<bool> pause = Clock::shared().sleepFor(1h, token);
    const bool fired = co_await std::move(pause);
    if (!fired || !self || token.isCancelled())
      co_return;
    if (!self->m_checkAutomatically)
      continue;
    const QDateTime now = Clock::shared().wallNow();
    // 86400 seconds are one day. A check made 23 h 59 min ago is left until the next wake, so two
    // checks can lie almost 25 hours apart.
    if (self->m_lastCheck && self->m_lastCheck->secsTo(now) < 86400)
      continue;
    // Not awaited: a check may go on into a long download, and the hourly rhythm shouldn't wait
    // for it.
    startDetached(self->check(false), "an hourly update check");
  }
}

// Fetches the manifest, compares it with the running application and ends in upToDate, ready,
// available or failed. `userInitiated` decides how loud it is: a check the user asked for shows
// the window at once, a background one shows it only through announce.
QCoro::Task<void> Updater::check(bool userInitiated) {
  if (!isSupported()) {
    if (userInitiated) {
      setPhase(Phase::failed(unsupportedSentence()));
      m_services.showWindow(true, false);
    }
    co_return;
  }
  // The phase is also the lock: a second check during a check or download starts nothing and at
  // most shows the window.
  if (m_phase.kind == Phase::Kind::checking || m_phase.kind == Phase::Kind::downloading) {
    if (userInitiated)
      m_services.showWindow(true, false);
    co_return;
  }
  // Kept so that a background check that fails can put a ready release back as it was.
  const Phase previous = m_phase;
  // Set before the first co_await, so that a call arriving while the manifest is fetched already
  // meets the lock above.
  setPhase(Phase::checking());
  if (userInitiated)
    m_services.showWindow(true, false);

  QPointer<Updater> self(this);
  const QUrl base = UpdateConfig::baseURL();
  std::optional<UpdateManifest> fetched;
  QString failure;
  try {
    QCoro::Task<UpdateManifest> fetch = m_services.fetchManifest(base);
    fetched = co_await std::move(fetch);
  } catch (const std::exception &error) {
    // The sentence ends up in the window and the log, so credentials from the base address are
    // taken out first.
    failure = UpdateDownloader::withoutCredentials(updaterDescribe(error), base);
  }
  // The updater may have been destroyed during the fetch; no member may be touched before this
  // test.
  if (!self)
    co_return;
  if (!fetched) {
    checkFailed(failure, previous, userInitiated);
    co_return;
  }
  const UpdateManifest manifest = *fetched;
  const QDateTime now = Clock::shared().wallNow();
  // Stored as soon as a manifest has arrived, before it is judged. A manifest that is then refused
  // still counts as the day's check, while a failed fetch doesn't.
  DefaultsStore::shared().set(kLastCheck, double(updaterReferenceDate().msecsTo(now)) / 1000.0);
  setIfChanged(this, m_lastCheck, std::optional<QDateTime>(now), &Updater::lastCheckChanged);

  std::optional<QUrl> archive;
  try {
    // Three outcomes: an address means there is a release to offer, nothing means the running one
    // is current, and an exception means the manifest is refused.
    archive = UpdateRules::evaluate(manifest, running(), base);
  } catch (const std::exception &error) {
    checkFailed(UpdateDownloader::withoutCredentials(updaterDescribe(error), base), previous, userInitiated);
    co_return;
  }
  if (!archive) {
    // With nothing newer on offer, a release staged earlier is dropped as well, so that the next
    // quit doesn't install it.
    discardStaged();
    setPhase(Phase::upToDate());
    co_return;
  }
  // The same build is already on disk, so it isn't fetched twice. Another build goes on below, and
  // downloading it replaces the staged one.
  if (m_staged && m_staged->manifest.build == manifest.build) {
    const UpdateManifest stagedManifest = m_staged->manifest;
    setPhase(Phase::ready(stagedManifest));
    announce(stagedManifest, userInitiated);
    co_return;
  }
  // Without a key nothing could be checked: the release is neither offered
  // nor downloaded.
  if (!UpdateVerifier::isUsableKey(m_services.publicKey)) {
    checkFailed(UpdateVerifier::noKey().message(), previous, userInitiated);
    co_return;
  }
  // The download starts by itself only if the result can be installed here and the user allows it.
  // Otherwise the release is just offered, and installAvailable goes on from there.
  if (canReplaceInPlace() && m_installAutomatically) {
    QCoro::Task<void> downloading = download(manifest, *archive, userInitiated);
    co_await std::move(downloading);
    co_return;
  }
  setPhase(Phase::available(manifest));
  announce(manifest, userInitiated);
}

void Updater::checkFailed(const QString &sentence, const Phase &previous, bool userInitiated) {
  // A background failure mustn't take a ready release from the user, so only the log tells of it.
  // After a failure the user sees, m_staged is still kept: the next check that finds the same
  // build returns to ready without a download.
  if (previous.kind == Phase::Kind::ready && !userInitiated)
    setPhase(previous);
  else
    setPhase(Phase::failed(sentence));
  log(QStringLiteral("check failed: ") + sentence);
}

// Manifest and address are taken by value, because the coroutine can run on after the caller's
// variables are gone.
QCoro::Task<void> Updater::download(UpdateManifest manifest, QUrl archive, bool userInitiated) {
  setPhase(Phase::downloading(manifest));
  // Staging empties the folder first: whatever was staged there is gone.
  m_staged.reset();
  QPointer<Updater> self(this);
  const QString folder = stagedFolder();
  std::optional<QString> app;
  QString failure;
  if (const auto link = linkedCacheFolder()) {
    failure =
        updaterLinkedSentence(*link, QStringLiteral("doesn't keep updates in it. Remove the link, then try again."));
  } else {
    try {
      QCoro::Task<QString> staging = m_services.stage(manifest, archive, folder, running(), m_services.publicKey);
      // Either a path comes back or an exception fills `failure`, so an empty `app` below means
      // failed, for this and for the linked folder.
      app = co_await std::move(staging);
    } catch (const std::exception &error) {
      failure = UpdateDownloader::withoutCredentials(updaterDescribe(error), archive);
    }
  }
  if (!self)
    co_return;
  if (!app) {
    // Clears away what a broken download may have left, so the next start doesn't find half a
    // release.
    removeFromUpdates(QStringLiteral("staged"));
    setPhase(Phase::failed(failure));
    log(QStringLiteral("download failed: ") + failure);
    if (userInitiated)
      m_services.showWindow(true, false);
    co_return;
  }
  // Set before the phase, since whoever is told of ready may restart at once, and restartToUpdate
  // needs both.
  m_staged = Staged{manifest, *app};
  setPhase(Phase::ready(manifest));
  log(QStringLiteral("staged ") + manifest.version + QStringLiteral(" (") + QString::number(manifest.build) +
      QStringLiteral(")"));
  announce(manifest, userInitiated);
}

// Shows the window for a found release. Call it after setPhase, as the phase is part of the key
// that remembers what was announced.
void Updater::announce(const UpdateManifest &manifest, bool userInitiated) {
  const QString word = m_phase.kind == Phase::Kind::ready       ? QStringLiteral("ready")
                       : m_phase.kind == Phase::Kind::available ? QStringLiteral("available")
                                                                : QStringLiteral("other");
  // For build 120 the keys are "120-available" and "120-ready", so a release offered first and
  // staged later is announced once for each.
  const QString key = QString::number(manifest.build) + QLatin1Char('-') + word;
  DefaultsStore &defaults = DefaultsStore::shared();
  if (userInitiated) {
    defaults.set(kAnnouncedBuild, key);
    m_services.showWindow(true, manifest.critical);
    return;
  }
  // A critical release ignores the remembered key and comes to the front at every check until it
  // is installed.
  if (manifest.critical) {
    defaults.set(kAnnouncedBuild, key);
    m_services.showWindow(true, true);
    return;
  }
  // An ordinary release found in the background is shown once per key, and without taking the
  // focus from other applications.
  if (defaults.stringValue(kAnnouncedBuild) == key)
    return;
  defaults.set(kAnnouncedBuild, key);
  m_services.showWindow(false, false);
}

void Updater::installAvailable() {
  if (m_phase.kind != Phase::Kind::available || !m_phase.release)
    return;
  // Downloading would be pointless where the bundle can't be replaced, so the move is offered
  // instead.
  if (!canReplaceInPlace()) {
    offerMove(false);
    return;
  }
  const UpdateManifest manifest = *m_phase.release;
  QUrl archive;
  try {
    archive = UpdateRules::archiveURL(manifest.url, UpdateConfig::baseURL());
  } catch (const std::exception &) {
    return;
  }
  startDetached(download(manifest, archive, true), "download the update");
}

// MARK: restart and quit

std::optional<QString> Updater::restartBlocker() const {
  if (m_services.transfersRunning && m_services.transfersRunning())
    return kCopyingSentence;
  if ((m_services.dialogOpen && m_services.dialogOpen()) ||
      (m_services.quitQuestionOpen && m_services.quitQuestionOpen()))
    return kDialogSentence;
  return std::nullopt;
}

void Updater::restartNow() {
  // applicationWillTerminate reads this flag too: it allows an install during a power-off and
  // makes the helper open the application again.
  m_isRestarting = true;
  // The flag holds only while the application really ends: the quit rule
  // would otherwise skip its question at every later quit.
  if (!m_services.terminate())
    m_isRestarting = false;
}

void Updater::restartIntoUpdate() {
  // A wait may outlast the staged release (a check found nothing newer).
  if (!m_staged || m_phase.kind != Phase::Kind::ready)
    return;
  // The helper starts before the quit, so that a helper that doesn't start
  // leaves the application running and saying why.
  if (const std::optional<QString> failure = startInstaller(true)) {
    // startInstaller has already discarded the staged release, so the phase must leave ready here.
    setPhase(Phase::failed(*failure));
    m_services.showWindow(true, false);
    return;
  }
  restartNow();
}

// The user's request to restart. It goes ahead at once when nothing is in the way; otherwise the
// user may choose to wait, and the restart follows by itself.
void Updater::restartToUpdate() {
  if (m_phase.kind != Phase::Kind::ready || !m_staged)
    return;
  if (!canReplaceInPlace()) {
    offerMove(false);
    return;
  }
  const std::optional<QString> blocker = restartBlocker();
  if (!blocker) {
    restartIntoUpdate();
    return;
  }
  Alert alert;
  alert.style = Alert::Style::informational;
  alert.message = QStringLiteral("Restart when this is done?");
  alert.informativeText =
      *blocker + QStringLiteral(" Vantorell restarts to update as soon as it finishes; nothing is interrupted.");
  alert.buttons = {QStringLiteral("Restart When Done"), QStringLiteral("Cancel")};
  const AlertAnswer answer = Dialogs::shared().runModal(alert);
  if (answer.button != 0)
    return;
  // Asked again because the transfer or dialog may have ended while the alert was open; then there
  // is nothing left to wait for.
  const std::optional<QString> still = restartBlocker();
  if (!still) {
    restartIntoUpdate();
    return;
  }
  // Must come before the task starts: the loop takes an empty reason as a cancelled wait and would
  // end at once.
  setWaitingToRestart(still);
  startDetached(waitForIdleThenRestart(), "wait to restart for the update");
}

// Looks every two seconds whether the way is free. The reason is set anew each round, so the
// window follows when a finished copy gives way to an open dialog.
QCoro::Task<void> Updater::waitForIdleThenRestart() {
  QPointer<Updater> self(this);
  while (self) {
    if (!self->m_waitingToRestart)
      co_return;
    const std::optional<QString> blocker = self->restartBlocker();
    if (!blocker) {
      self->setWaitingToRestart(std::nullopt);
      self->restartIntoUpdate();
      co_return;
    }
    self->setWaitingToRestart(blocker);
    // A local token, because the updater and its m_life may be gone when the pause ends.
    CancelToken life = self->m_life;
    QCoro::Task<bool> pause = Clock::shared().sleepFor(2s, life);
    const bool fired = co_await std::move(pause);
    if (!fired || life.isCancelled())
      co_return;
  }
}

void Updater::applicationWillTerminate() {
  // Installs a ready release at an ordinary quit. m_helperStarted keeps a second helper from
  // starting after a restart or a move has already started one.
  if (m_helperStarted || !m_staged || m_phase.kind != Phase::Kind::ready || !canReplaceInPlace())
    return;
  if (m_poweringOff && !m_isRestarting)
    return;
  const UpdateManifest release = m_staged->manifest;
  // After a plain quit the application stays closed; it is opened again only when the user asked
  // for a restart.
  const std::optional<QString> failure = startInstaller(m_isRestarting);
  if (!failure)
    return;
  // Nobody is left to read the log: the next start says it instead.
  PendingInstall pending;
  pending.version = release.version;
  pending.build = release.build;
  pending.from = running().version;
  // With a failure in the record, readInstallResult says at the next start that the installer
  // didn't start, and why.
  pending.failure = *failure;
  DefaultsStore::shared().set(kPendingInstall, pending.encode());
}

// Checks the staged release again, starts the helper and records what to expect. Answers nothing
// on success and the reason on failure. m_staged must be set, which both callers test first.
std::optional<QString> Updater::startInstaller(bool relaunch) {
  const Staged staged = *m_staged;
  // A release whose installer can't start is given up, not tried again at
  // every quit; the next check finds it anew.
  auto givenUp = [this](const std::exception &error) {
    const QString description = updaterDescribe(error);
    log(QStringLiteral("could not start the installer: ") + description);
    discardStaged();
    return description;
  };
  // The staged copy was checked when it was staged or restored; it runs
  // now, so it is checked once more right before it starts.
  try {
    m_services.recheck(staged, stagedFolder());
  } catch (const std::exception &error) {
    return givenUp(error);
  }
  UpdateInstaller::Options options;
  options.pid = int32_t(m_services.pid);
  options.source = staged.app;
  options.target = m_location.bundle;
  options.relaunch = relaunch;
  options.credentialsOnStdin = true;
  options.log = m_services.logFile;
  // The next start reads this file for the reason when the running build isn't the pending one.
  options.result = resultFile();
  try {
    m_services.launchHelper(options);
  } catch (const std::exception &error) {
    return givenUp(error);
  }
  // The helper has answered: the install is under way once this process
  // ends.
  m_helperStarted = true;
  // Written only after the helper has started. The next start compares this build with its own to
  // learn whether the install worked.
  PendingInstall pending;
  pending.version = staged.manifest.version;
  pending.build = staged.manifest.build;
  pending.notes = staged.manifest.notes;
  pending.from = running().version;
  DefaultsStore::shared().set(kPendingInstall, pending.encode());
  log(QStringLiteral("installing ") + staged.manifest.version + QStringLiteral(" (") +
      QString::number(staged.manifest.build) + QStringLiteral(") over ") + versionLabel() +
      (relaunch ? QStringLiteral(", relaunching") : QString()));
  return std::nullopt;
}

// MARK: move to Applications

void Updater::offerMove(bool automatic) {
  // Read afresh, as the location found at start-up may no longer hold.
  if (m_services.currentLocation)
    setLocation(m_services.currentLocation());
  // Only an application bundle of ours is copied, and its old copy trashed:
  // a bare executable's folder (/usr/bin, a build folder) never is.
  if (!canMove())
    return;
  // A refusal counts for one path: the same copy started from another folder asks again. A
  // translocated copy or one on a disk image asks at every start.
  if (automatic && !m_location.isTranslocated && !m_location.isOnDiskImage &&
      DefaultsStore::shared().stringValue(kMoveDeclinedPath) == m_location.original)
    return;
  if (m_location.inApplications && !m_location.isTranslocated)
    return;

  Alert alert;
  alert.style = Alert::Style::informational;
  const QString folder = updaterFolderName(applicationsFolder());
  if (m_location.isOnDiskImage) {
    alert.message = QStringLiteral("Copy Vantorell to ") + folder + QStringLiteral("?");
    alert.informativeText = QStringLiteral("It's running from a read-only folder. Copied to ") + folder +
                            QStringLiteral(" it opens from there, keeps itself up to date, and the read-only folder "
                                           "is unmounted.");
    alert.buttons << QStringLiteral("Copy to ") + folder + QStringLiteral(" and Open");
  } else {
    alert.message = QStringLiteral("Move Vantorell to ") + folder + QStringLiteral("?");
    const std::optional<QString> problem = m_location.problem();
    const QString reason = problem
                               ? *problem
                               : QStringLiteral("It's running from ") +
                                     QFileInfo(QFileInfo(m_location.original).path()).fileName() + QStringLiteral(".");
    alert.informativeText =
        reason + QStringLiteral(" In ") + folder + QStringLiteral(" it can keep itself up to date.");
    alert.buttons << QStringLiteral("Move to ") + folder;
  }
  // The order gives the answers below their numbers: 0 moves, 1 declines and 2, present only when
  // the user asked, opens the download page.
  alert.buttons << (automatic ? QStringLiteral("Not Now") : QStringLiteral("Cancel"));
  if (!automatic)
    alert.buttons << QStringLiteral("Download from ") + UpdateConfig::siteHost();

  const AlertAnswer answer = Dialogs::shared().runModal(alert);
  if (answer.button == 0) {
    moveToApplications({});
  } else if (answer.button == 2 && !automatic) {
    m_services.openURL(downloadPage());
  } else if (automatic) {
    // Any answer other than moving counts as a refusal of the automatic offer and is remembered
    // for this path.
    DefaultsStore::shared().set(kMoveDeclinedPath, m_location.original);
  }
}

// `description` has to be a whole sentence with its full stop, because another sentence is joined
// to it.
void Updater::moveFailed(const QString &description) {
  Alert alert;
  alert.style = Alert::Style::warning;
  alert.message = QStringLiteral("Vantorell couldn't be moved");
  alert.informativeText = description + QStringLiteral(" Move it into ") + updaterFolderName(applicationsFolder()) +
                          QStringLiteral(" with the file manager instead.");
  Dialogs::shared().runModal(alert);
}

// Copies the bundle into the cache, lets the helper put that copy in place and restarts.
// `trashing` names further items for the helper to trash besides the old copy.
void Updater::moveToApplications(const QStringList &trashing) {
  if (m_services.transfersRunning && m_services.transfersRunning()) {
    Alert alert;
    alert.style = Alert::Style::informational;
    alert.message = QStringLiteral("Vantorell is busy");
    alert.informativeText = kCopyingSentence + QStringLiteral(" Move it to ") +
                            updaterFolderName(applicationsFolder()) +
                            QStringLiteral(" when that is done (Settings › Updates).");
    Dialogs::shared().runModal(alert);
    return;
  }
  const QString folder = applicationsFolder();
  const QString destination = folder + QLatin1Char('/') + QLatin1String(UpdateInstaller::kBundleName);
  std::error_code made;
  // This form reports failure in `made` and doesn't throw; a folder that already exists is no
  // error.
  std::filesystem::create_directories(QFile::encodeName(folder).toStdString(), made);
  if (made) {
    moveFailed(QString::fromLocal8Bit(made.message()) + QStringLiteral("."));
    return;
  }
  // Asks only if another copy stands there. A translocated application whose original is already
  // at the destination replaces itself without a question.
  if (UpdateInstaller::itemExists(destination) && updaterClean(destination) != updaterClean(m_location.original)) {
    const std::optional<InstalledApp> there = InstalledApp::at(destination);
    Alert alert;
    alert.style = Alert::Style::warning;
    alert.message = QStringLiteral("Replace the Vantorell in ") + QFileInfo(folder).fileName() + QStringLiteral("?");
    alert.informativeText = QStringLiteral("It is version ") +
                            (there ? ShownText::quoted(there->version) : QStringLiteral("?")) +
                            QStringLiteral("; this one is ") + running().version +
                            QStringLiteral(". The other copy is moved to the Trash.");
    alert.buttons = {QStringLiteral("Replace"), QStringLiteral("Cancel")};
    if (Dialogs::shared().runModal(alert).button != 0)
      return;
  }
  // The helper installs from this copy rather than from the running bundle, whose original may be
  // trashed or whose volume ejected.
  const QString copy = moveFolder() + QLatin1Char('/') + QLatin1String(UpdateInstaller::kBundleName);
  if (const auto link = linkedCacheFolder()) {
    moveFailed(updaterLinkedSentence(*link, QStringLiteral("doesn't copy itself through it.")));
    return;
  }
  // An earlier attempt may have left its copy here; the new one starts from an empty folder.
  removeFromUpdates(QStringLiteral("move"));
  std::filesystem::create_directories(QFile::encodeName(moveFolder()).toStdString(), made);
  if (made) {
    moveFailed(QString::fromLocal8Bit(made.message()) + QStringLiteral("."));
    return;
  }
  UpdateInstaller::Options options;
  try {
    m_services.copyBundle(m_services.mainBundle, copy, QStringLiteral("Vantorell couldn't be copied"));
    QStringList trash = trashing;
    const QString original = m_location.original;
    // The old copy goes to the Trash only if it isn't on a disk image, isn't the destination
    // itself and is an application bundle. Its parent folder must be writable, since moving an
    // item away changes that folder.
    if (!m_location.isOnDiskImage && updaterClean(original) != updaterClean(destination) &&
        m_services.isWritable(QFileInfo(original).path()) && UpdateInstaller::isApplicationBundle(original))
      trash << original;
    options.pid = int32_t(m_services.pid);
    options.source = copy;
    options.target = destination;
    options.trash = trash;
    if (m_location.isOnDiskImage)
      options.eject = m_location.volume;
    options.relaunch = true;
    options.credentialsOnStdin = false;
    options.log = m_services.logFile;
    options.result = resultFile();
    m_services.launchHelper(options);
  } catch (const std::exception &error) {
    // The old application is still in place and keeps running. The copy in the cache is removed by
    // the next attempt or the next start.
    moveFailed(updaterDescribe(error));
    return;
  }
  // Set before the quit, so that applicationWillTerminate doesn't start a second helper for a
  // staged release while this one moves the application.
  m_helperStarted = true;
  log(QStringLiteral("moving to ") + destination);
  restartNow();
}

} // namespace vantorell
