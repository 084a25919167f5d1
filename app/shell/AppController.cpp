/*
 * Brings the ways of ending the program together in terminate(), with a question first when work
 * is under way. requestQuit() either goes there directly or starts the askThenQuit() coroutine,
 * which shows the alert, cancels the jobs, polls until they end and then terminates. Jobs, updater
 * and exit are reached through the functions in m_environment, which the constructor fills and
 * setEnvironment() replaces one by one. Signals join the same path through a socket pair read on
 * the event loop.
 */
#include "shell/AppController.h"

#include "model/Dialogs.h"
#include "model/desktop/PhonePromiseProvider.h"
#include "model/transfer/OpenOnComputer.h"
#include "model/transfer/StoppedCopies.h"
#include "model/transfer/TransferCenter.h"
#include "platform/BackupAwake.h"
#include "task/Clock.h"
#include "task/Task.h"
#include "update/Updater.h"

#include <QSocketNotifier>

#include <algorithm>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace vantorell {

namespace {

// The handler writes to end 1 and the notifier reads end 0; global because a signal handler
// receives no object to work on.
int appControllerSignalPipe[2] = {-1, -1};

void appControllerOnSignal(int) {
  // The interrupted code may be about to read its own errno, which write() can change.
  const int saved = errno;
  const char byte = 1;
  // write() may be called from a signal handler. A full buffer makes it fail instead of block, and
  // the bytes already waiting wake the notifier anyway.
  [[maybe_unused]] const ssize_t written = ::write(appControllerSignalPipe[1], &byte, 1);
  errno = saved;
}

bool appControllerActive(const TransferJob &job) {
  const auto state = job.snapshot().state;
  return state == JobSnapshot::State::queued || state == JobSnapshot::State::running ||
         state == JobSnapshot::State::paused;
}

} // namespace

AppController::AppController() {
  m_environment.isRunning = [] { return TransferCenter::shared().isRunning(); };
  m_environment.backupRunning = [] { return TransferCenter::shared().backupRunning(); };
  m_environment.jobs = [] { return TransferCenter::shared().jobs(); };
  m_environment.cancel = [](TransferJob &job) { TransferCenter::shared().cancel(job); };
  // A scripted run says so when it starts (VantorellApp's scripting).
  m_environment.automationActive = [] { return false; };
  m_environment.updaterRestarting = [] { return Updater::shared().isRestarting(); };
  m_environment.leftBehind = [](const std::vector<std::shared_ptr<TransferJob>> &jobs) {
    // Copies to this computer leave a part file; a backup keeps what it
    // copied on purpose, and the next backup continues from there.
    std::vector<StoppedCopies::Copy> copies;
    for (const auto &job : jobs)
      if (job && job->destination() && job->destination()->isLocalFile() &&
          (job->direction() == TransferJob::Direction::toComputer ||
           job->direction() == TransferJob::Direction::importNew))
        copies.push_back(
            {job->destination()->toLocalFile(), job->startedAt(),
             job->snapshot().progress.part.isEmpty() ? QStringList() : QStringList{job->snapshot().progress.part}});
    if (!StoppedCopies::record(StoppedCopies::journalPath(), copies))
      std::fprintf(stderr, "vantorell: cannot note the stopped copies for the next start\n");
  };
  m_environment.terminationSteps = [] {
    // The copies of items dragged out to other programs go.
    PhonePromiseProvider::removeCopies();
    // So do the copies made for previews.
    OpenOnComputer::removePreviewCopies();
    // The keep-awake guard lets the computer sleep again.
    BackupAwake &awake = BackupAwake::shared();
    if (awake.isOn())
      awake.release();
    // Then the updater starts the installer of a ready release.
    Updater::shared().applicationWillTerminate();
  };
  m_environment.exit = [] {
    // _exit() does not flush stdio, so buffered output would be lost without these two calls.
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(0);
  };
}

AppController::~AppController() = default;

AppController &AppController::shared() {
  static AppController *controller = new AppController;
  return *controller;
}

void AppController::setEnvironment(Environment environment) {
  // An empty function leaves the current one in place, so the members stay callable without a
  // check. A member added to Environment needs its own line below.
  auto take = [](auto &into, auto &from) {
    if (from)
      into = std::move(from);
  };
  take(m_environment.isRunning, environment.isRunning);
  take(m_environment.backupRunning, environment.backupRunning);
  take(m_environment.jobs, environment.jobs);
  take(m_environment.cancel, environment.cancel);
  take(m_environment.leftBehind, environment.leftBehind);
  take(m_environment.automationActive, environment.automationActive);
  take(m_environment.updaterRestarting, environment.updaterRestarting);
  take(m_environment.terminationSteps, environment.terminationSteps);
  take(m_environment.exit, environment.exit);
}

// A backup decides the wording even if a copy runs too. askThenQuit() relies on the button order:
// index 1 must stay "Quit and Stop".
Alert AppController::quitAlert(bool backupRunning) {
  Alert alert;
  alert.style = Alert::Style::warning;
  if (backupRunning) {
    alert.message = QStringLiteral("A backup is still running. Quit anyway?");
    alert.informativeText = QStringLiteral("What was copied stays, and the next backup continues from there.");
    alert.buttons = {QStringLiteral("Keep Backing Up"), QStringLiteral("Quit and Stop")};
  } else {
    alert.message = QStringLiteral("A copy is still running. Quit anyway?");
    alert.informativeText = QStringLiteral("Files copied so far stay; the one in progress is removed.");
    alert.buttons = {QStringLiteral("Keep Copying"), QStringLiteral("Quit and Stop")};
  }
  return alert;
}

void AppController::requestQuit() {
  if (m_terminating || m_asking)
    return;
  if (!m_environment.isRunning() || m_environment.automationActive() || m_environment.updaterRestarting()) {
    terminate();
    return;
  }
  // Set before the coroutine starts, since askThenQuit() clears it: set afterwards, it could stay
  // true and block later requests.
  m_asking = true;
  startDetached(askThenQuit(), "ask before quitting");
}

QCoro::Task<void> AppController::askThenQuit() {
  const Alert alert = quitAlert(m_environment.backupRunning());
  const AlertAnswer answer = co_await Dialogs::shared().alert(alert, nullptr);
  m_asking = false;
  if (answer.button != 1)
    co_return;
  cancelActiveJobs();
  // A stopped copy removes the file in progress as it ends, and a stopped
  // backup records its run: the process gives them a moment to do so.
  Clock &clock = Clock::shared();
  // Bounds the wait by time, not by count: 5000 ms at 50 ms a poll gives about 100 looks, fewer if
  // sleeps run long. Awaiting the sleep leaves the event loop free meanwhile.
  const Clock::Instant deadline = clock.now() + kStopWait;
  while (anyActive() && clock.now() < deadline)
    co_await clock.sleepFor(kStopPoll);
  // What a slow phone kept from ending goes at the next start.
  std::vector<std::shared_ptr<TransferJob>> unfinished;
  for (const auto &job : m_environment.jobs())
    if (job && appControllerActive(*job))
      unfinished.push_back(job);
  if (!unfinished.empty())
    m_environment.leftBehind(unfinished);
  terminate();
}

bool AppController::anyActive() const {
  const auto jobs = m_environment.jobs();
  return std::any_of(jobs.begin(), jobs.end(), [](const auto &job) { return job && appControllerActive(*job); });
}

void AppController::cancelActiveJobs() {
  // jobs() returns its own vector of shared pointers, so cancelling may change the source list
  // without upsetting this loop.
  for (const auto &job : m_environment.jobs())
    if (job && appControllerActive(*job))
      m_environment.cancel(*job);
}

void AppController::lastWindowClosed() {
  if (!m_environment.isRunning())
    terminate();
}

void AppController::terminate() {
  if (m_terminating)
    return;
  // Set before the steps, so a call to terminate() or requestQuit() made from within them returns
  // at once instead of running them twice.
  m_terminating = true;
  m_environment.terminationSteps();
  if (m_beforeExit)
    m_beforeExit();
  m_environment.exit();
  // Only a test's exit returns.
  m_terminating = false;
}

void AppController::watchSignals() {
  if (m_signals)
    return;
  // On failure no handler is installed and the signals keep their previous action. The handlers
  // come last, so they never write to descriptor -1.
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, appControllerSignalPipe) != 0)
    return;
  m_signals = new QSocketNotifier(appControllerSignalPipe[0], QSocketNotifier::Read, this);
  connect(m_signals, &QSocketNotifier::activated, this, [this] {
    char bytes[64];
    // Unread bytes would fire the notifier again, so the socket is drained until read() finds
    // nothing. Three signals in quick succession can thus end in one requestQuit().
    while (::read(appControllerSignalPipe[0], bytes, sizeof bytes) > 0) {
    }
    requestQuit();
  });
  struct sigaction action {};
  action.sa_handler = appControllerOnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGINT, &action, nullptr);
  ::sigaction(SIGTERM, &action, nullptr);
}

} // namespace vantorell
