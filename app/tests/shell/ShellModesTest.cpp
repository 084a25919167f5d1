// The process entry's modes, through the executable itself, without a
// display: the switch order, exact matching, the path query, and the
// windowed start (its own runtime folder) with its single instance.
#include "bridge/Bridge.h"
#include "shell/LogSink.h"

#include "support/Wait.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace vantorell;

namespace {

// The status stays -1 unless the process ended normally. Exit codes are not negative on Unix, so
// -1 can't be mistaken for one.
struct ShellModesRun {
  int status = -1;
  QByteArray out;
  QByteArray err;
};

// Starts from the caller's environment and replaces what would make a run depend on it. The
// runtime folder decides which instance a start meets: two processes given the same folder find
// each other, two with different folders don't.
QProcessEnvironment shellModesEnvironment(const QString &runtime, const QList<QPair<QString, QString>> &extra) {
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
  environment.remove(QStringLiteral("VANTORELL_LOG"));
  environment.remove(QStringLiteral("VANTORELL_AUTOMATION"));
  // Applied last, so a test can set a variable again that was removed just above, as the scripted
  // start does with VANTORELL_AUTOMATION.
  for (const auto &[name, value] : extra)
    environment.insert(name, value);
  return environment;
}

ShellModesRun shellModesRun(const QStringList &arguments, const QList<QPair<QString, QString>> &extra = {}) {
  // Declared before the process and so destroyed after it: the folder is still there for as long
  // as the process may use it.
  QTemporaryDir runtime;
  QProcess process;
  process.setProcessEnvironment(shellModesEnvironment(runtime.path(), extra));
  process.start(QStringLiteral(VANTORELL_EXECUTABLE), arguments);
  ShellModesRun run;
  // Also false when the executable could not be started. Either way the caller gets status -1 and
  // empty output.
  if (!process.waitForFinished(60000)) {
    process.kill();
    process.waitForFinished();
    return run;
  }
  // After a crash the exit code means nothing, so it is reported as -1 too.
  run.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  run.out = process.readAllStandardOutput();
  run.err = process.readAllStandardError();
  return run;
}

// A windowed instance over the simulated phone, in its own runtime folder.
class ShellWindowed {
public:
  // Returns without waiting for the windows; call listening() before relying on the instance. The
  // logging rule turns on the info lines of the shell, among which the tests look for "forwarded
  // ".
  explicit ShellWindowed(const QStringList &arguments, const QString &runtime) : m_runtime(runtime) {
    m_process.setProcessEnvironment(shellModesEnvironment(
        runtime, {{QStringLiteral("VANTORELL_MOCK"), QStringLiteral("1")},
                  {QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("vantorell.shell.info=true")}}));
    m_process.start(QStringLiteral(VANTORELL_EXECUTABLE), arguments);
  }
  // A failed ASSERT leaves a test before terminate(); the process is then ended here, before the
  // test's runtime folder goes.
  ~ShellWindowed() {
    if (m_process.state() != QProcess::NotRunning) {
      m_process.kill();
      m_process.waitForFinished();
    }
  }
  // The instance listens for later starts: it reached the windows.
  bool listening() {
    // An instance that exits early ends the wait at once instead of using up the time limit. The
    // state is therefore checked again afterwards: a socket file alone does not count as success.
    return vantorell::testing::waitUntil([&] {
             return m_process.state() == QProcess::NotRunning ||
                    QFile::exists(QDir(m_runtime).filePath(QStringLiteral("com.kelvra.vantorell.socket")));
           }) &&
           m_process.state() == QProcess::Running;
  }
  // SIGTERM quits at once while nothing is copied.
  int terminate() {
    ::kill(pid_t(m_process.processId()), SIGTERM);
    // A process that the signal itself kills does not count as a normal exit and gives -1, so a
    // result of 0 shows that the application handled SIGTERM and left by its own way.
    if (!m_process.waitForFinished(60000))
      return -1;
    return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
  }
  QProcess &process() { return m_process; }

private:
  QString m_runtime;
  QProcess m_process;
};

TEST(ShellModesTest, PathsPrintsTheDataFolderAndCreatesNothing) {
  const ShellModesRun run = shellModesRun({QStringLiteral("--paths")},
                                          {{QStringLiteral("VANTORELL_DATA_DIR"), QStringLiteral("/nonexistent/x")}});
  EXPECT_EQ(run.status, 0);
  // Compared whole, so any further line on standard output would fail the test.
  EXPECT_EQ(run.out, QByteArray("data: /nonexistent/x\n"));
  EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/nonexistent/x")));
}

TEST(ShellModesTest, TheOrderOfTheSwitchesDecidesNotTheirPlace) {
  // The self-test comes before the path query.
  const ShellModesRun selfTest = shellModesRun({QStringLiteral("--paths"), QStringLiteral("--self-test")});
  EXPECT_EQ(selfTest.status, 0);
  EXPECT_TRUE(selfTest.out.contains("Self-test: ")) << selfTest.out.constData();
  EXPECT_FALSE(selfTest.out.contains("data: "));

  // The update helper gets the words from its switch on, "--usb-agent"
  // among them: the helper refuses them as bad arguments (64) and the
  // agent never runs.
  const ShellModesRun helper =
      shellModesRun({QStringLiteral("x"), QStringLiteral("--install-update"), QStringLiteral("--pid"),
                     QStringLiteral("7"), QStringLiteral("--usb-agent")});
  EXPECT_EQ(helper.status, 64);
  EXPECT_FALSE(helper.out.contains("data: "));
}

TEST(ShellModesTest, ASwitchThatDiffersInCaseOrCarriesAValueStartsTheWindows) {
  for (const QString &word : {QStringLiteral("--PATHS"), QStringLiteral("--paths=1")}) {
    SCOPED_TRACE(word.toStdString());
    // A fresh folder for each word, so the second start can't meet anything left by the first and
    // hand itself over.
    QTemporaryDir runtime;
    ShellWindowed app({word}, runtime.path());
    ASSERT_TRUE(app.listening());
    // Ended before its output is read, so the check below covers everything the process printed.
    EXPECT_EQ(app.terminate(), 0);
    EXPECT_FALSE(app.process().readAllStandardOutput().contains("data: "));
  }
}

TEST(ShellModesTest, ASecondStartForwardsItsFilesAndExits) {
  QTemporaryDir runtime;
  QTemporaryDir files;
  const QString photo = files.filePath(QStringLiteral("holiday.jpg"));
  QFile created(photo);
  ASSERT_TRUE(created.open(QIODevice::WriteOnly));
  created.close();

  ShellWindowed first({}, runtime.path());
  ASSERT_TRUE(first.listening());

  QProcess second;
  // The same runtime folder as the first instance is what makes this start the second one.
  second.setProcessEnvironment(shellModesEnvironment(runtime.path(), {}));
  // The relative "holiday.jpg" exists only as seen from this folder, so it arrives only if it is
  // resolved against the sender's working directory.
  second.setWorkingDirectory(files.path());
  // A relative path, one that does not exist and a switch-like word.
  second.start(QStringLiteral(VANTORELL_EXECUTABLE),
               {QStringLiteral("holiday.jpg"), QStringLiteral("missing.jpg"), QStringLiteral("--whatever")});
  ASSERT_TRUE(second.waitForFinished(60000));
  EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second.exitCode(), 0);

  // Each read empties the process's buffer, so the pieces are collected here; otherwise text seen
  // in one round would be lost to the next.
  QByteArray log;
  EXPECT_TRUE(vantorell::testing::waitUntil([&] {
    log += first.process().readAllStandardError();
    return log.contains("forwarded ");
  })) << log.constData();
  // Three words were passed and one names an existing file. The line end right after "file" rules
  // out a plural such as "forwarded 3 files".
  EXPECT_TRUE(log.contains("forwarded 1 file\n") || log.contains("forwarded 1 file\r")) << log.constData();
  EXPECT_EQ(first.terminate(), 0);
}

// A scripted start beside a running instance runs its own script instead of
// handing its start to the other one.
TEST(ShellModesTest, AScriptedStartBesideARunningInstanceRunsItsOwnScript) {
  QTemporaryDir runtime;
  QTemporaryDir files;
  const QString script = files.filePath(QStringLiteral("quit.script"));
  QFile written(script);
  ASSERT_TRUE(written.open(QIODevice::WriteOnly));
  // The script's one command ends the second process; without it the windowed start would run on
  // until the wait below gives up.
  written.write("quit\n");
  written.close();

  ShellWindowed first({}, runtime.path());
  ASSERT_TRUE(first.listening());

  QProcess second;
  second.setProcessEnvironment(
      shellModesEnvironment(runtime.path(), {{QStringLiteral("VANTORELL_MOCK"), QStringLiteral("1")},
                                             {QStringLiteral("VANTORELL_AUTOMATION"), script}}));
  second.start(QStringLiteral(VANTORELL_EXECUTABLE), QStringList());
  ASSERT_TRUE(second.waitForFinished(60000));
  EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second.exitCode(), 0);
  // The exact output shows that the script ran in this process and that nothing else was printed.
  EXPECT_EQ(second.readAllStandardOutput(), QByteArray("automation: quit\n"));

  // The running instance heard of nothing.
  EXPECT_FALSE(first.process().readAllStandardError().contains("forwarded "));
  EXPECT_EQ(first.terminate(), 0);
}

TEST(ShellModesTest, LogLinesFromManyThreadsArriveWhole) {
  int pipeEnds[2];
  ASSERT_EQ(::pipe(pipeEnds), 0);
  const int writeEnd = pipeEnds[1];
  Bridge::setLog([writeEnd](const std::string &text) { LogSink::writeWhole(writeEnd, text + '\n'); });

  constexpr int kThreads = 8;
  constexpr int kLines = 200;
  const std::string padding(300, 'x');
  QByteArray read;
  // The writers produce roughly 500 KB, 1600 lines of a little over 300 bytes, more than a pipe
  // usually holds. Without a reader running beside them they would block and the joins below would
  // never return.
  std::thread reader([&] {
    char buffer[65536];
    for (;;) {
      const ssize_t got = ::read(pipeEnds[0], buffer, sizeof buffer);
      // Zero means that the write end is closed and the pipe is drained; that is how the thread
      // ends.
      if (got <= 0)
        break;
      read.append(buffer, got);
    }
  });
  std::vector<std::thread> writers;
  for (int thread = 0; thread < kThreads; ++thread)
    writers.emplace_back([&, thread] {
      for (int line = 0; line < kLines; ++line) {
        const std::string message = std::to_string(thread) + ":" + std::to_string(line) + ":" + padding;
        Bridge::warn(message);
      }
    });
  for (auto &writer : writers)
    writer.join();
  ::close(writeEnd);
  // The order matters: writers joined, write end closed, then the reader joined. Joining the
  // reader with the write end still open would wait forever.
  reader.join();
  ::close(pipeEnds[0]);
  // The log function holds the number of a descriptor that is now closed, so it must not stay
  // installed for later tests.
  Bridge::setLog(nullptr);

  const QList<QByteArray> lines = read.split('\n');
  // Each message ends in a newline, so splitting 8 * 200 = 1600 lines gives 1601 parts, the last
  // one empty.
  ASSERT_EQ(lines.size(), kThreads * kLines + 1);
  EXPECT_TRUE(lines.last().isEmpty());
  // Anchored at both ends with exactly 300 padding characters: a line cut short, or mixed with
  // another thread's, can't match.
  const QRegularExpression whole(QStringLiteral("^\\[[23]\\] [0-7]:\\d+:x{300}$"));
  for (qsizetype i = 0; i + 1 < lines.size(); ++i)
    ASSERT_TRUE(whole.match(QString::fromLatin1(lines[i])).hasMatch()) << lines[i].constData();
  EXPECT_EQ(LogSink::line(2, "careful"), "[2] careful\n");
}

// The log asked for at start-up is the bridge's: its own warnings reach
// standard error beside the core's lines.
TEST(ShellModesTest, TheStartUpLogIsTheBridgesOneRoad) {
  int pipeEnds[2];
  ASSERT_EQ(::pipe(pipeEnds), 0);
  // Keeps the real standard error so that it can be put back after the redirection.
  const int savedError = ::dup(STDERR_FILENO);
  ASSERT_GE(savedError, 0);
  ::dup2(pipeEnds[1], STDERR_FILENO);
  LogSink::install();
  // Read before the log is removed below, and checked only once standard error is restored.
  const bool logging = Bridge::isLogging();
  Bridge::warn("a record was dropped");
  Bridge::setLog(nullptr);
  ::dup2(savedError, STDERR_FILENO);
  ::close(savedError);
  ::close(pipeEnds[1]);
  // Both descriptors of the write end are gone by now, the pipe's own and the one placed over
  // standard error, so the loop below reaches the end of the data. The single short warning fits
  // into the pipe, and no reader thread is needed.
  QByteArray read;
  char buffer[4096];
  for (ssize_t got; (got = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
    read.append(buffer, got);
  ::close(pipeEnds[0]);
  EXPECT_TRUE(logging);
  EXPECT_TRUE(read.contains("[2] a record was dropped\n")) << read.constData();
}

} // namespace
