#pragma once
// The application's delegate: one requestQuit() serves File › Quit, the last
// window closing, SIGINT and SIGTERM and the session's end. Quitting asks
// first while copies or backups run, unless a script drives the application
// or the updater restarts it. "Quit and Stop" cancels the jobs and waits a
// moment for them to end, so that stopped copies remove their part files;
// copies that have not ended by then are left to the next start's sweep
// (StoppedCopies). The termination steps release the keep-awake
// guard and let the updater finish, then the process ends with _exit(0): no
// static object and no core handle is torn down under a running core worker.
// Main thread only.

#include "model/Alert.h"
#include "model/jobs/TransferJob.h"

#include <qcoro/qcorotask.h>

#include <QObject>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

class QSocketNotifier;

namespace vantorell {

class AppController : public QObject {
  Q_OBJECT
public:
  // What quitting reads and does; defaults to the shared transfer center,
  // no script (a scripted run sets automationActive), the keep-awake guard
  // and _exit(0).
  struct Environment {
    std::function<bool()> isRunning;     // a job other than a backup scan is active
    std::function<bool()> backupRunning; // a backup job is active
    std::function<std::vector<std::shared_ptr<TransferJob>>()> jobs;
    std::function<void(TransferJob &)> cancel;
    std::function<bool()> automationActive;
    std::function<bool()> updaterRestarting;
    // The stopped jobs that had not ended when the process quits.
    std::function<void(const std::vector<std::shared_ptr<TransferJob>> &)> leftBehind;
    std::function<void()> terminationSteps; // before the process ends
    std::function<void()> exit;             // ends the process
  };

  AppController();
  ~AppController() override;

  static AppController &shared();

  void setEnvironment(Environment environment);
  // Runs last before the process ends, after the termination steps: what
  // the process holds for its session (the single-instance marker and
  // socket) is given back.
  void setBeforeExit(std::function<void()> beforeExit) { m_beforeExit = std::move(beforeExit); }

  // The question asked before quitting while jobs run.
  static Alert quitAlert(bool backupRunning);
  // Asks (when something runs) and quits, or keeps running.
  void requestQuit();
  // The last window closed: quits when nothing runs, else keeps the process.
  void lastWindowClosed();
  // Runs the termination steps and ends the process.
  void terminate();
  // Cancels every queued, running or paused job, hidden ones and backup
  // scans too; finished ones are left alone.
  void cancelActiveJobs();

  // How long "Quit and Stop" waits for the stopped jobs to end, and how
  // often it looks.
  static constexpr std::chrono::milliseconds kStopWait{5000};
  static constexpr std::chrono::milliseconds kStopPoll{50};

  // Turns SIGINT and SIGTERM into requestQuit() on the main thread.
  void watchSignals();
  // The quit question is up.
  bool asking() const { return m_asking; }
  // The termination steps have begun: the process is ending.
  bool terminating() const { return m_terminating; }

private:
  QCoro::Task<void> askThenQuit();
  // A job is still queued, running or paused.
  bool anyActive() const;

  Environment m_environment;
  std::function<void()> m_beforeExit;
  bool m_asking = false;
  bool m_terminating = false;
  QSocketNotifier *m_signals = nullptr;
};

} // namespace vantorell
