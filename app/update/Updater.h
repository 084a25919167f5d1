#pragma once
// The updater controller: the one object that holds the application's
// update state for the whole run. It knows the running application and where
// it lies, the phase of the current update, the staged release, the two
// update preferences, the time of the last check and the report of the last
// installation. It checks the update site on a schedule, downloads and
// stages newer releases, installs the staged one when the application quits
// (or restarts for it) and offers to move a copy that can't replace itself
// into an Applications folder.
//
// A main-thread QObject: every observable value signals only on a real
// change; the two preferences are written on every set. Everything it
// reaches outside itself (the site, the staging folder, the helper, the
// window, the transfers, the clock) can be replaced by tests.

#include "task/CancelToken.h"
#include "update/InstallLocation.h"
#include "update/InstalledApp.h"
#include "update/UpdateDownloader.h"
#include "update/UpdateInstallerOptions.h"
#include "update/UpdateManifest.h"

#include <qcoro/qcorotask.h>

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>

#include <sys/types.h>

namespace vantorell {

class PowerOffWatcher;

class Updater : public QObject {
  Q_OBJECT

public:
  // Where the current update stands.
  struct Phase {
    enum class Kind { idle, checking, upToDate, available, downloading, ready, failed };
    Kind kind = Kind::idle;
    std::optional<UpdateManifest> release; // available, downloading, ready
    QString message;                       // failed: the sentence shown unchanged

    static Phase idle() { return {}; }
    static Phase checking() { return {Kind::checking, std::nullopt, {}}; }
    static Phase upToDate() { return {Kind::upToDate, std::nullopt, {}}; }
    static Phase available(const UpdateManifest &m) { return {Kind::available, m, {}}; }
    static Phase downloading(const UpdateManifest &m) { return {Kind::downloading, m, {}}; }
    static Phase ready(const UpdateManifest &m) { return {Kind::ready, m, {}}; }
    static Phase failed(const QString &sentence) { return {Kind::failed, std::nullopt, sentence}; }

    friend bool operator==(const Phase &, const Phase &) = default;
  };

  // The result of the last installation, shown once after a relaunch.
  struct InstallReport {
    bool installed = false;
    QString version;
    QStringList notes;
    std::optional<QString> message;
    friend bool operator==(const InstallReport &, const InstallReport &) = default;
  };

  // A verified release waiting for installation and its unpacked bundle.
  struct Staged {
    UpdateManifest manifest;
    QString app;
  };

  // What the updater reaches outside itself with.
  struct Services {
    // The running application and its bundle as the process sees it.
    InstalledApp running;
    QString mainBundle;
    std::function<InstallLocation()> currentLocation;
    // The caches folder (the updater keeps "Updates" in it) and the log.
    QString caches;
    QString logFile;
    // The Applications folder candidates, in order: the first when it is
    // writable, else the second.
    QStringList applicationsRoots;
    std::function<bool(const QString &)> isWritable;
    pid_t pid = 0;
    // The key release archives are checked with (base64 of an Ed25519
    // public key); a build without one refuses every release it finds.
    QString publicKey;

    std::function<QCoro::Task<UpdateManifest>(QUrl)> fetchManifest;
    std::function<QCoro::Task<QString>(UpdateManifest, QUrl, QString, InstalledApp, QString)> stage;
    std::function<std::optional<UpdateDownloader::Staged>(const QString &, const InstalledApp &)> restore;
    // Checks the staged bundle again against its manifest and integrity
    // record; throws UpdateError with the sentence when it changed.
    std::function<void(const Staged &, const QString &folder)> recheck;
    // Starts the update helper; throws when it cannot. An install helper
    // (credentialsOnStdin) counts as started only once it has answered.
    std::function<void(const UpdateInstaller::Options &)> launchHelper;
    // Copies a bundle folder (throws UpdateError with `failure`).
    std::function<void(const QString &source, const QString &copy, const QString &failure)> copyBundle;
    std::function<void(const QString &bundle)> removeLeftovers;

    std::function<void(bool activate, bool critical)> showWindow;
    std::function<bool()> transfersRunning;
    // Some visible window has a sheet or another modal dialog open.
    std::function<bool()> dialogOpen;
    // The application's question before quitting during a copy is open.
    std::function<bool()> quitQuestionOpen;
    // Asks the application to quit (its quit rule reads isRestarting());
    // true when termination goes on.
    std::function<bool()> terminate;
    std::function<void(const QUrl &)> openURL;
    // Calls `announced` when the computer announces that it powers off.
    std::function<void(Updater *updater)> watchPowerOff;
  };

  // The application's services, reading the quit hooks below when called.
  static Services defaultServices();
  // The application's quitting, which the shell installs at start: whether
  // its question before quitting is open, and asking it to quit (true when
  // termination goes on). Before they are installed the question is never
  // open and nothing quits.
  static void setApplicationQuit(std::function<bool()> questionOpen, std::function<bool()> terminate);
  // A run driven by a script checks only when the script asks: no scheduled
  // checks and no offer to move the application. The automation sets it.
  static void setScriptedRun(bool scripted);
  explicit Updater(Services services = defaultServices(), QObject *parent = nullptr);
  ~Updater() override;

  // The one updater of the application, made on first use (main thread).
  static Updater &shared();
  // Installs `updater` (not owned) as the shared one; nullptr goes back to
  // the application's own.
  static void setShared(Updater *updater);

  // The user-defaults keys.
  static inline const QString kCheckAutomatically = QStringLiteral("updates.checkAutomatically");
  static inline const QString kInstallAutomatically = QStringLiteral("updates.installAutomatically");
  static inline const QString kLastCheck = QStringLiteral("updates.lastCheck");
  static inline const QString kAnnouncedBuild = QStringLiteral("updates.announcedBuild");
  static inline const QString kPendingInstall = QStringLiteral("updates.pendingInstall");
  static inline const QString kMoveDeclinedPath = QStringLiteral("updates.moveDeclinedPath");

  // Observable values.
  const Phase &phase() const { return m_phase; }
  std::optional<QDateTime> lastCheck() const { return m_lastCheck; }
  const InstallLocation &location() const { return m_location; }
  const std::optional<InstallReport> &report() const { return m_report; }
  void setReport(const std::optional<InstallReport> &report);
  const std::optional<QString> &waitingToRestart() const { return m_waitingToRestart; }
  void setWaitingToRestart(const std::optional<QString> &reason);
  bool checkAutomatically() const { return m_checkAutomatically; }
  void setCheckAutomatically(bool on);
  bool installAutomatically() const { return m_installAutomatically; }
  void setInstallAutomatically(bool on);

  // Plain values.
  const InstalledApp &running() const { return m_services.running; }
  const std::optional<Staged> &staged() const { return m_staged; }
  bool isRestarting() const { return m_isRestarting; }
  bool helperStarted() const { return m_helperStarted; }
  bool poweringOff() const { return m_poweringOff; }

  // "1.1.0 (202610010000)".
  QString versionLabel() const;
  // The running copy is an application bundle ("….app"); a bare executable
  // or a build folder does not update itself.
  bool isSupported() const;
  // The running copy is an application bundle of ours, which may be copied
  // to Applications and the old copy put in the Trash.
  bool canMove() const;
  // Not translocated, not on a disk image, writable.
  bool canReplaceInPlace() const;

  // The launch sequence; runs once.
  void start();
  // A check of the update site; never throws.
  QCoro::Task<void> check(bool userInitiated);
  // Downloads the offered release (phase available).
  void installAvailable();
  // Quits to install the ready release, or asks to wait for what blocks.
  void restartToUpdate();
  // What holds a restart back, as the sentence of the restart question:
  // copying, then an open dialog (a sheet or another modal dialog in a
  // visible window, or the quit question); nothing when nothing blocks.
  std::optional<QString> restartBlocker() const;
  // A visible window shows a sheet or a window- or application-modal
  // dialog (the default of Services::dialogOpen).
  static bool visibleDialogOpen();
  // The quit hook: starts the helper for the ready release. A helper that
  // can't start is recorded as an install that didn't start, which the next
  // start reports.
  void applicationWillTerminate();
  // Offers to move the running copy into the Applications folder.
  void offerMove(bool automatic);
  // The computer announced that it powers off.
  void powerOffAnnounced();
  // Opens the manual download page in the browser.
  void openDownloadPage();
  // One line of the update log.
  void log(const QString &text) const;

  // The sentence for a build that can't update itself.
  static QString unsupportedSentence();
  // The manual download page below the base URL.
  static QUrl downloadPage();
  // `url` as text without its user name and password.
  static QString withoutUserInfo(const QUrl &url);
  // The first root when `isWritable` says so, else the second.
  static QString applicationsFolder(const QStringList &roots, const std::function<bool(const QString &)> &isWritable);
  QString applicationsFolder() const;
  // $VANTORELL_UPDATE_DELAY as seconds: 15 when absent, not a number or not
  // finite; clamped to 0...86,400.
  static std::chrono::milliseconds firstCheckDelay();
  static bool isDevelopmentRun();

  // ${XDG_STATE_HOME:-~/.local/state}/Vantorell/updates.log
  static QString defaultLogFile();
  QString updatesFolder() const;
  QString stagedFolder() const;

  // The restart question and the move alerts' texts.
  static inline const QString kCopyingSentence = QStringLiteral("Files are still being copied.");
  static inline const QString kDialogSentence =
      QStringLiteral("A dialog is open in a Vantorell window: finish or cancel it.");

Q_SIGNALS:
  void phaseChanged();
  void lastCheckChanged();
  void locationChanged();
  void reportChanged();
  void waitingToRestartChanged();
  void checkAutomaticallyChanged();
  void installAutomaticallyChanged();

private:
  void setPhase(const Phase &phase);
  void setLocation(const InstallLocation &location);
  void schedule();
  QCoro::Task<void> firstCheckAfter(std::chrono::milliseconds delay, CancelToken token);
  QCoro::Task<void> hourlyChecks(CancelToken token);
  QCoro::Task<void> download(UpdateManifest manifest, QUrl archive, bool userInitiated);
  void announce(const UpdateManifest &manifest, bool userInitiated);
  void checkFailed(const QString &sentence, const Phase &previous, bool userInitiated);
  QCoro::Task<void> waitForIdleThenRestart();
  void restartNow();
  void restartIntoUpdate();
  std::optional<QString> startInstaller(bool relaunch);
  // Removes what an earlier run left in the updates folder: the staged
  // release, unless it still checks out (then it is what this answers).
  std::optional<UpdateDownloader::Staged> cleanUp();
  void discardStaged();
  void readInstallResult();
  QCoro::Task<void> showReportLater(CancelToken token);
  QCoro::Task<void> offerMoveLater(CancelToken token);
  void moveToApplications(const QStringList &trashing);
  void moveFailed(const QString &description);
  QString moveFolder() const;
  QString resultFile() const;
  // The cache folder or its "Updates" when either is a link: the updater
  // then keeps nothing there and removes nothing through it.
  std::optional<QString> linkedCacheFolder() const;
  // Removes `name` in "Updates" of the cache folder, never through a link.
  void removeFromUpdates(const QString &name) const;

  Services m_services;
  Phase m_phase;
  std::optional<QDateTime> m_lastCheck;
  InstallLocation m_location;
  std::optional<InstallReport> m_report;
  std::optional<QString> m_waitingToRestart;
  bool m_checkAutomatically = true;
  bool m_installAutomatically = true;
  std::optional<Staged> m_staged;
  bool m_isRestarting = false;
  bool m_helperStarted = false;
  bool m_poweringOff = false;
  bool m_started = false;
  std::optional<CancelToken> m_timer;
  // Ends the waits of this updater's detached tasks when it goes.
  CancelToken m_life;
};

} // namespace vantorell
