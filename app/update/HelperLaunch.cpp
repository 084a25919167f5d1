#include "update/HelperLaunch.h"

#include "platform/ProcessSpawner.h"
#include "update/LockedValue.h"
#include "update/SecretStore.h"
#include "update/UpdateError.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <semaphore>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace vantorell::UpdateInstaller {

namespace {

// What the reading thread and the waiting caller share.
struct HelperAnswer {
  LockedValue<QString> text{QString()};
  std::binary_semaphore ready{0};
};

void closeHelperEnd(int &fd) {
  if (fd >= 0)
    ::close(fd);
  fd = -1;
}

// Writes all of `bytes` to the pipe. A helper that closed its input makes
// the write fail (EPIPE) instead of ending this process: the broken-pipe
// signal is blocked on this thread for the write and a pending one is taken
// back before it is unblocked.
void writeToHelper(int fd, const QByteArray &bytes) {
  sigset_t pipeSignal, previous;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
  bool broken = false;
  qsizetype done = 0;
  while (done < bytes.size()) {
    const ssize_t wrote = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
    if (wrote < 0 && errno == EINTR)
      continue;
    if (wrote <= 0) {
      broken = errno == EPIPE;
      break;
    }
    done += wrote;
  }
  if (broken && !sigismember(&previous, SIGPIPE)) {
    const struct timespec now {};
    while (sigtimedwait(&pipeSignal, nullptr, &now) == SIGPIPE) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

} // namespace

pid_t launch(const Options &options, std::vector<HandoffItem> items, SecretStore &store,
             std::chrono::milliseconds answerWait, bool mustStart) {
  const QString program = options.source + QStringLiteral("/Contents/MacOS/Vantorell");
  const QFileInfo programInfo(program);
  if (!programInfo.isFile() || !programInfo.isExecutable()) {
    wipe(items);
    throw UpdateError(UpdateError::Kind::install, QStringLiteral("The update has no installer."));
  }

  int input[2] = {-1, -1};
  int output[2] = {-1, -1};
  if (::pipe2(input, O_CLOEXEC) != 0) {
    wipe(items);
    throw std::system_error(errno, std::generic_category());
  }
  if (::pipe2(output, O_CLOEXEC) != 0) {
    const int error = errno;
    closeHelperEnd(input[0]);
    closeHelperEnd(input[1]);
    wipe(items);
    throw std::system_error(error, std::generic_category());
  }

  ProcessSpawner::Request request;
  request.program = program;
  request.arguments = options.arguments();
  request.input = input[0];
  request.output = output[1];
  request.newSession = true;
  pid_t pid = -1;
  try {
    pid = ProcessSpawner::spawn(request);
  } catch (...) {
    for (int *fd : {&input[0], &input[1], &output[0], &output[1]})
      closeHelperEnd(*fd);
    wipe(items);
    throw;
  }
  // The helper's ends belong to the helper now.
  closeHelperEnd(input[0]);
  closeHelperEnd(output[1]);

  if (!options.credentialsOnStdin) {
    closeHelperEnd(input[1]);
    closeHelperEnd(output[0]);
    wipe(items);
    return pid;
  }
  QByteArray handoff = encodeHandoff(items);
  writeToHelper(input[1], handoff);
  wipe(handoff);
  closeHelperEnd(input[1]);
  if (items.empty() && !mustStart) {
    closeHelperEnd(output[0]);
    return pid;
  }

  // One read of the helper's answer on a thread of its own, which owns the
  // reading end: when the wait below gives up, the thread stays in its read
  // until the helper writes or ends, and its answer is then dropped.
  auto answer = std::make_shared<HelperAnswer>();
  std::thread([answer, fd = output[0]] {
    char buffer[256];
    ssize_t got;
    do
      got = ::read(fd, buffer, sizeof buffer);
    while (got < 0 && errno == EINTR);
    ::close(fd);
    answer->text.set(QString::fromUtf8(buffer, got > 0 ? qsizetype(got) : 0));
    answer->ready.release();
  }).detach();

  const bool answered = answer->ready.try_acquire_for(answerWait);
  const bool started = answered && answer->text.get().startsWith(QLatin1String("ok"));
  if (started) {
    for (const HandoffItem &item : items)
      store.remove(item.service, item.account);
  }
  wipe(items);
  if (!started && mustStart) {
    // A helper that stays silent must not go on to install later, behind
    // the back of an application that now keeps running.
    ::kill(pid, SIGKILL);
    ProcessSpawner::wait(pid);
    throw UpdateError(UpdateError::Kind::install, answered ? QStringLiteral("The installer ended before it started.")
                                                           : QStringLiteral("The installer didn't answer."));
  }
  return pid;
}

} // namespace vantorell::UpdateInstaller
