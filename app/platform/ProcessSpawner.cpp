/*
 * Starts child programs and collects their exit status. spawn() prepares the streams, signal
 * settings, arguments and environment, then hands them to posix_spawn; the objects that own them
 * must live until that call returns. The posix_spawn functions return their error number instead
 * of setting errno, so the first failure is carried in one variable and thrown. An ended child
 * stays a zombie until wait() reaps it, which run() does itself.
 */
#include "platform/ProcessSpawner.h"

#include <QByteArray>
#include <QFile>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace vantorell {

namespace {

// Owns the posix_spawn attribute and file-action objects.
struct SpawnerActions {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  SpawnerActions() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
  }
  ~SpawnerActions() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
  SpawnerActions(const SpawnerActions &) = delete;
  SpawnerActions &operator=(const SpawnerActions &) = delete;

  // Queues one step that the child carries out before the program starts. The copy made by dup2
  // lacks the close-on-exec flag, so it stays open in the program while our own descriptor closes.
  int stream(int ours, int target) {
    if (ours < 0)
      return posix_spawn_file_actions_addopen(&actions, target, "/dev/null", target == 0 ? O_RDONLY : O_WRONLY, 0);
    return posix_spawn_file_actions_adddup2(&actions, ours, target);
  }
};

// A NULL-terminated list of C strings over byte arrays that it keeps alive.
struct SpawnerWords {
  std::vector<QByteArray> storage;
  std::vector<char *> pointers;
  explicit SpawnerWords(const QStringList &words) {
    storage.reserve(size_t(words.size()));
    for (const QString &word : words)
      storage.push_back(QFile::encodeName(word));
    // Taken only once storage is complete: the pointers lead into its arrays, which must not
    // change afterwards.
    for (QByteArray &bytes : storage)
      pointers.push_back(bytes.data());
    pointers.push_back(nullptr);
  }
};

} // namespace

pid_t ProcessSpawner::spawn(const Request &request) {
  SpawnerActions spawn;
  int failure = spawn.stream(request.input, 0);
  if (failure == 0)
    failure = spawn.stream(request.output, 1);
  if (failure == 0)
    failure = spawn.stream(request.error, 2);

  // The child starts with every signal at its default and none blocked, even
  // when this process ignores hang-ups and broken pipes.
  sigset_t defaults;
  sigfillset(&defaults);
  // The system refuses to change the action of these two signals, so they are left out of the set.
  sigdelset(&defaults, SIGKILL);
  sigdelset(&defaults, SIGSTOP);
  sigset_t none;
  sigemptyset(&none);
  // The two signal sets take effect only when these flags are set.
  short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
  if (request.newSession)
    flags |= POSIX_SPAWN_SETSID;
  if (failure == 0)
    failure = posix_spawnattr_setsigdefault(&spawn.attributes, &defaults);
  if (failure == 0)
    failure = posix_spawnattr_setsigmask(&spawn.attributes, &none);
  if (failure == 0)
    failure = posix_spawnattr_setflags(&spawn.attributes, flags);
  if (failure != 0)
    throw std::system_error(failure, std::generic_category());

  // By convention the first word is the program's own name: "ls" with the argument "-l" becomes
  // "ls", "-l", null.
  QStringList argumentWords{request.program};
  argumentWords += request.arguments;
  SpawnerWords argv(argumentWords);
  // Declared outside the condition because `environment` points into it until the spawn. An empty
  // list still counts as given: the child then starts with no variables.
  std::optional<SpawnerWords> envp;
  if (request.environment)
    envp.emplace(*request.environment);
  char *const *environment = envp ? envp->pointers.data() : environ;

  pid_t pid = -1;
  const QByteArray program = QFile::encodeName(request.program);
  failure =
      request.program.contains(QLatin1Char('/'))
          ? posix_spawn(&pid, program.constData(), &spawn.actions, &spawn.attributes, argv.pointers.data(), environment)
          : posix_spawnp(&pid, program.constData(), &spawn.actions, &spawn.attributes, argv.pointers.data(),
                         environment);
  if (failure != 0)
    throw std::system_error(failure, std::generic_category());
  return pid;
}

int ProcessSpawner::wait(pid_t pid) {
  int status = 0;
  pid_t done;
  // A signal handled by this process can interrupt the wait; the child is still there, so it is
  // waited for again.
  do
    done = ::waitpid(pid, &status, 0);
  while (done < 0 && errno == EINTR);
  if (done != pid)
    return -1;
  if (WIFEXITED(status))
    return WEXITSTATUS(status);
  // SIGKILL, number 9, gives 137; a program that exits with 137 by itself looks the same.
  if (WIFSIGNALED(status))
    return 128 + WTERMSIG(status);
  return -1;
}

int ProcessSpawner::run(const QString &program, const QStringList &arguments) {
  Request request;
  request.program = program;
  request.arguments = arguments;
  return wait(spawn(request));
}

QStringList ProcessSpawner::currentEnvironment() {
  QStringList entries;
  for (char **entry = environ; entry && *entry; ++entry)
    entries << QFile::decodeName(*entry);
  return entries;
}

} // namespace vantorell
