// Starting the application for a script: its isolated environment, the time
// limit, and what it printed.
#include "ScriptSuite.h"

#include "update/InstalledApp.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>

#include <cstdio>

#include <csignal>
#include <unistd.h>

namespace vantorell::scripts {

QProcessEnvironment isolatedEnvironment(const QString &tmp) {
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  // keys() returns a list of its own, so removing entries during the loop does not disturb it. The
  // LC_ variables have to go because they take precedence over the LANG set below.
  for (const QString &key : environment.keys())
    if (key.startsWith(QLatin1String("VANTORELL_")) || key.startsWith(QLatin1String("XDG_")) ||
        key.startsWith(QLatin1String("VUSB_")) || key.startsWith(QLatin1String("LC_")))
      environment.remove(key);
  for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "SESSION_MANAGER", "LANGUAGE"})
    environment.remove(QString::fromLatin1(name));

  const QString home = tmp + QStringLiteral("/home");
  const QList<std::pair<QString, QString>> folders = {
      {QStringLiteral("HOME"), home},
      {QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config")},
      {QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share")},
      {QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache")},
      {QStringLiteral("XDG_STATE_HOME"), home + QStringLiteral("/.local/state")},
      {QStringLiteral("XDG_RUNTIME_DIR"), tmp + QStringLiteral("/runtime")},
      {QStringLiteral("TMPDIR"), tmp + QStringLiteral("/tmp")},
      {QStringLiteral("VANTORELL_DATA_DIR"), tmp + QStringLiteral("/data")},
      {QStringLiteral("VANTORELL_CACHE_DIR"), tmp + QStringLiteral("/cache")},
  };
  // Runs after the removals above, which would otherwise take the XDG_ and VANTORELL_ entries set
  // here away again.
  for (const auto &[name, path] : folders) {
    QDir().mkpath(path);
    environment.insert(name, path);
  }
  // The XDG rules want the runtime folder open to its owner alone, whatever the umask gave it.
  QFile::setPermissions(tmp + QStringLiteral("/runtime"),
                        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

  environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  // Texts, sizes and dates the same on every machine.
  environment.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
  environment.insert(QStringLiteral("TZ"), QStringLiteral("UTC"));
  return environment;
}

RunOutcome runApp(const QString &program, const QStringList &arguments, const QProcessEnvironment &environment,
                  int limitMs) {
  RunOutcome outcome;
  QProcess process;
  process.setProcessEnvironment(environment);
  process.setWorkingDirectory(environment.value(QStringLiteral("HOME"), QDir::tempPath()));
  // A program that reads its standard input meets the end of it at once instead of waiting until
  // the limit.
  process.setStandardInputFile(QProcess::nullDevice());
  // A group of its own, so that a run that overstays is ended with whatever
  // it started (the virtual bus, a responder).
  process.setChildProcessModifier([] { ::setsid(); });

  QEventLoop loop;
  QTimer limit;
  limit.setSingleShot(true);
  bool timedOut = false;
  QObject::connect(&limit, &QTimer::timeout, &loop, [&] {
    timedOut = true;
    loop.quit();
  });
  QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
  // finished() is not sent for a program that never started, so that case must end the loop here.
  // After a crash finished() does follow, so other errors are left to it.
  QObject::connect(&process, &QProcess::errorOccurred, &loop, [&](QProcess::ProcessError error) {
    if (error == QProcess::FailedToStart)
      loop.quit();
  });
  QObject::connect(&process, &QProcess::readyReadStandardOutput, &loop,
                   [&] { outcome.output += process.readAllStandardOutput(); });
  QObject::connect(&process, &QProcess::readyReadStandardError, &loop,
                   [&] { outcome.errors += process.readAllStandardError(); });

  process.start(program, arguments);
  limit.start(limitMs);
  // A failed start may be reported inside start() already, when quit() has no loop to end;
  // entering the loop then would wait out the whole limit.
  if (process.state() != QProcess::NotRunning || process.error() != QProcess::FailedToStart)
    loop.exec();

  // On this path `finished` stays false and the exit code -1, even if the program ends in good
  // order after SIGTERM.
  if (timedOut || process.state() != QProcess::NotRunning) {
    const pid_t group = pid_t(process.processId());
    // setsid() made the child's process id the id of its group, and the minus sign sends the
    // signal to all of that group. An id of 0 must be kept out, since kill() would then signal the
    // caller's own group.
    if (group > 0) {
      ::kill(-group, SIGTERM);
      // The group gets five seconds to end by itself before SIGKILL; the wait of up to ten seconds
      // below lets the process be collected. With the default limit a stuck run thus takes at most
      // about 75 seconds.
      if (!process.waitForFinished(5000))
        ::kill(-group, SIGKILL);
    }
    process.waitForFinished(10000);
  } else {
    outcome.finished = process.error() != QProcess::FailedToStart;
    outcome.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  }
  // Takes what the handlers above have not read yet; reading empties the buffer, so nothing is
  // added twice.
  outcome.output += process.readAllStandardOutput();
  outcome.errors += process.readAllStandardError();
  if (process.error() == QProcess::FailedToStart)
    outcome.errors += "could not start " + QFile::encodeName(program) + "\n";

  static const QByteArray prefix = "automation: ";
  // Split only once the output is complete, because a chunk delivered during the run may end in
  // the middle of a line. The prefix stays in the kept lines.
  for (const QByteArray &line : outcome.output.split('\n'))
    if (line.startsWith(prefix))
      outcome.lines << QString::fromUtf8(line);
  return outcome;
}

void reportRun(const RunOutcome &run) {
  if (!run.finished)
    std::fprintf(stdout, "the application did not end within %d s and was killed\n", kRunLimitMs / 1000);
  else if (run.exitCode != 0)
    std::fprintf(stdout, "the application ended with %s %d\n", run.exitCode < 0 ? "a crash, status" : "status",
                 run.exitCode);
  // Only the last 6000 bytes are shown, as the cause of a failure tends to stand at the end.
  const QByteArray errors = run.errors.right(6000);
  if (!errors.isEmpty())
    std::fprintf(stdout, "---- the end of its standard error:\n%s\n----\n", errors.constData());
  std::fflush(stdout);
}

QString bundleOf(const QString &executable) {
  // Links are resolved first, so a link to the executable leads to the folder it really lies in.
  // The result is empty for a file that does not exist, and the path is then used as given.
  const QString resolved = QFileInfo(executable).canonicalFilePath();
  return InstalledApp::mainBundlePathFor(resolved.isEmpty() ? executable : resolved);
}

} // namespace vantorell::scripts
