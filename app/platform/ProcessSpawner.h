#pragma once
// Starting other programs with posix_spawn: no shell between us and the
// program, every argument passed as one word, standard streams chosen by the
// caller (the null device by default), signals back at their defaults in the
// child.

#include <QString>
#include <QStringList>

#include <optional>
#include <sys/types.h>

namespace vantorell {

class ProcessSpawner {
public:
  struct Request {
    // An absolute path; a bare name is looked up in $PATH.
    QString program;
    // The words after the program's own name.
    QStringList arguments;
    // The child's standard streams: a descriptor of ours, or -1 for the null
    // device. Our descriptors should be close-on-exec; the child gets copies.
    int input = -1;
    int output = -1;
    int error = -1;
    // Starts the child in a session of its own, so that it outlives ours.
    bool newSession = false;
    // "NAME=value" entries; nothing: this process's environment.
    std::optional<QStringList> environment;
  };

  // Starts the program and answers its process id. Throws std::system_error
  // with the system's reason when it cannot be started.
  static pid_t spawn(const Request &request);

  // Waits for a child of ours and answers its exit status (128 plus the
  // signal's number when a signal ended it; -1 when it cannot be waited for).
  static int wait(pid_t pid);

  // Runs the program with all three streams on the null device and waits for
  // it: its exit status. Throws std::system_error when it cannot be started.
  static int run(const QString &program, const QStringList &arguments);

  // The environment of this process as "NAME=value" entries.
  static QStringList currentEnvironment();
};

} // namespace vantorell
