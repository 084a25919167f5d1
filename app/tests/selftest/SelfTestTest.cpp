// The self-test: the whole run through the built executable, and the frame
// with sections of the test's own (counting, output lines, the section's
// error scope, the run folder in a shared temporary folder).
#include "selftest/SelfTest.h"
#include "selftest/SelfTestFolder.h"
#include "selftest/SelfTestSections.h"

#include "bridge/PhoneError.h"

#include "support/ScopedEnv.h"
#include "support/Wait.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QDBusVirtualObject>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <vector>

using namespace vantorell;

namespace {

// Collects the printed lines for comparison. The printer holds a pointer to this object, so the
// capture must stay in place and outlive the SelfTest using it; the tests declare it first for
// that reason.
struct SelfTestCapture {
  QStringList lines;
  SelfTest::Printer printer() {
    return [this](const QString &line) { lines << line; };
  }
};

// The name SelfTest tries first for its run folder, built from the process id. The planted-link
// test depends on the two agreeing: under another name the link would not be in the way.
QString selfTestRunFolderName() {
  return QStringLiteral("vantorell-selftest-%1").arg(QCoreApplication::applicationPid());
}

// The built executable's self-test in a home of its own, without a display,
// with `systemBus` as the system bus's address and `sessionBus` as the
// session bus's; its output. Every folder it made in the temporary folder is
// gone afterwards.
QByteArray
selfTestOfTheExecutable(const QString &systemBus, const std::function<void()> &whileRunning = {},
                        const QString &sessionBus = QStringLiteral("unix:path=/nonexistent/session_bus_socket")) {
  QTemporaryDir home;
  EXPECT_TRUE(home.isValid());
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  // Each of these could change the run from outside: a display, a mock, a script or another data
  // folder in the caller's environment would make the exact output depend on the machine.
  for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "VANTORELL_LOG", "VANTORELL_MOCK",
                           "VANTORELL_AUTOMATION", "VANTORELL_BASE_URL", "VANTORELL_DATA_DIR"})
    environment.remove(QString::fromLatin1(name));
  environment.insert(QStringLiteral("HOME"), home.path());
  environment.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), systemBus);
  environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), sessionBus);
  for (const char *name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
    const QString path = home.filePath(QString::fromLatin1(name));
    EXPECT_TRUE(QDir().mkpath(path));
    // The XDG rules ask for a runtime folder that only its owner can enter; the other folders get
    // the same permissions for simplicity of the loop.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    environment.insert(QString::fromLatin1(name), path);
  }
  // A temporary folder of its own holds nothing but what the executable makes, so the listing at
  // the end can demand that it is empty.
  const QString temporary = home.filePath(QStringLiteral("tmp"));
  EXPECT_TRUE(QDir().mkpath(temporary));
  environment.insert(QStringLiteral("TMPDIR"), temporary);

  QProcess process;
  process.setProcessEnvironment(environment);
  process.start(QStringLiteral(VANTORELL_EXECUTABLE), {QStringLiteral("--self-test")});
  QElapsedTimer timer;
  timer.start();
  // waitForFinished answers false both on its 20 ms timeout and for a process that is not running,
  // hence the look at the state. Between waits `whileRunning` gets its turn, about every 20 ms,
  // which is how a caller serves D-Bus from this same thread. The limit is 300000 ms, or five
  // minutes.
  while (!process.waitForFinished(20) && process.state() != QProcess::NotRunning && !timer.hasExpired(300000))
    if (whileRunning)
      whileRunning();
  EXPECT_EQ(process.state(), QProcess::NotRunning) << "the self-test did not end";
  // After the limit the process is killed and waited for, so the output can still be read and no
  // child is left running. The kill then also shows as an abnormal exit below.
  if (process.state() != QProcess::NotRunning) {
    process.kill();
    process.waitForFinished();
  }
  const QByteArray out = process.readAllStandardOutput();
  EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
  // The process's own output goes into the message, since a failed check is named there and not in
  // the exit code.
  EXPECT_EQ(process.exitCode(), 0) << out.constData() << process.readAllStandardError().constData();
  EXPECT_EQ(QDir(temporary).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
  return out;
}

// A lock of the test's logind: the read end of the pipe whose write end the
// caller holds, and what the caller asked for.
struct SelfTestLogindLock {
  QString what, who, why, mode;
  quint32 uid = 0;
  quint32 pid = 0;
};

// QtDBus derives the D-Bus signature from what is written here: four strings and two unsigned
// 32-bit numbers, (ssssuu), the form logind uses in its list. The order and the types must stay
// the same as in the reading operator below.
QDBusArgument &operator<<(QDBusArgument &argument, const SelfTestLogindLock &lock) {
  argument.beginStructure();
  argument << lock.what << lock.who << lock.why << lock.mode << lock.uid << lock.pid;
  argument.endStructure();
  return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, SelfTestLogindLock &lock) {
  argument.beginStructure();
  argument >> lock.what >> lock.who >> lock.why >> lock.mode >> lock.uid >> lock.pid;
  argument.endStructure();
  return argument;
}

// logind's Inhibit and ListInhibitors on a private bus that stands in for
// the system bus: a lock is a pipe, held while its write end is open.
class SelfTestLogind : public QDBusVirtualObject {
public:
  ~SelfTestLogind() override {
    // The read ends belong to this object, including those of locks already let go, because
    // entries are not taken out of m_locks.
    for (const auto &[end, lock] : m_locks)
      ::close(end);
  }
  QString introspect(const QString &) const override { return {}; }
  // Answering false leaves the message unhandled, and QtDBus replies with an error to the caller.
  // That is what happens to another interface, an unknown member or an Inhibit without its four
  // arguments.
  bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override {
    if (message.interface() != QLatin1String("org.freedesktop.login1.Manager"))
      return false;
    if (message.member() == QLatin1String("Inhibit") && message.arguments().size() == 4) {
      int ends[2];
      // Close-on-exec keeps programs started by this process from inheriting a pipe end; an
      // inherited write end would make a lock look held after its owner let go.
      if (::pipe2(ends, O_CLOEXEC) != 0)
        return false;
      const QVariantList asked = message.arguments();
      // The message names its sender only by bus name, so the bus is asked for the process id. The
      // user id is this process's own, as the executable under test runs as the same user.
      m_locks.emplace_back(ends[0], SelfTestLogindLock{asked[0].toString(), asked[1].toString(), asked[2].toString(),
                                                       asked[3].toString(), ::getuid(),
                                                       connection.interface()->servicePid(message.service())});
      ++taken;
      whats << asked[0].toString();
      // QDBusUnixFileDescriptor duplicates the descriptor, so the original is closed straight
      // away. If a write end stayed open here, the pipe would not hang up and the lock would count
      // as held for good.
      const QDBusUnixFileDescriptor handed(ends[1]);
      ::close(ends[1]);
      connection.send(message.createReply(QVariant::fromValue(handed)));
      return true;
    }
    if (message.member() == QLatin1String("ListInhibitors")) {
      QList<SelfTestLogindLock> listed;
      // Released locks are still in m_locks, so each pipe is tested again at the time of the call.
      for (const auto &[end, lock] : m_locks)
        if (held(end))
          listed << lock;
      connection.send(message.createReply(QVariant::fromValue(listed)));
      return true;
    }
    return false;
  }
  // Locks asked for (and what each blocks), and those still held.
  int taken = 0;
  QStringList whats;
  int heldNow() const {
    return int(std::count_if(m_locks.begin(), m_locks.end(), [](const auto &entry) { return held(entry.first); }));
  }

private:
  static bool held(int end) {
    // A timeout of 0 makes this a look without waiting. No event means that a write end is still
    // open and nothing was written; POLLHUP means that the last write end is closed, whether by
    // the holder or by its process ending.
    pollfd watched{end, POLLIN, 0};
    return ::poll(&watched, 1, 0) == 0 || !(watched.revents & POLLHUP);
  }
  std::vector<std::pair<int, SelfTestLogindLock>> m_locks;
};

// The output is compared whole. The two skipped checks are not counted as passed, which gives 159
// here against 161 in the runs below where something holds. A check added to the self-test changes
// both numbers.
TEST(SelfTestTest, TheBuiltExecutablePassesEveryCheckWithoutADisplay) {
  // Without a session or system bus the keep-awake checks say that nothing
  // held.
  EXPECT_EQ(selfTestOfTheExecutable(QStringLiteral("unix:path=/nonexistent/system_bus_socket")),
            QByteArray("SKIPPED: keeps the computer awake while copying (not held: no desktop session or logind "
                       "answered)\n"
                       "SKIPPED: lets it sleep again (not held: no desktop session or logind answered)\n"
                       "Self-test: 159 passed, 0 failed\n"));
}

// The inhibit portal: Inhibit hands back a request, whose Close lets go. A
// portal whose backend can't inhibit suspend (`refuses`) ends the request
// with the response 2 right after its reply.
class SelfTestPortal : public QDBusVirtualObject {
public:
  // `refuses` decides whether a Response signal follows the reply; the reply itself is the same in
  // both cases.
  explicit SelfTestPortal(bool refuses = false) : m_refuses(refuses) {}
  QString introspect(const QString &) const override { return {}; }
  bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override {
    if (message.interface() == QLatin1String("org.freedesktop.portal.Inhibit") &&
        message.member() == QLatin1String("Inhibit")) {
      asked.fetchAndAddRelaxed(1);
      // The portal's request path is made from the caller's bus name without its colon and with
      // dots as underscores: ":1.42" with the token "abc" ends in "request/1_42/abc". The caller
      // can work out the path itself and listen before it calls.
      QString sender = message.service().mid(1);
      sender.replace(QLatin1Char('.'), QLatin1Char('_'));
      const QString token =
          qdbus_cast<QVariantMap>(message.arguments().value(2)).value(QStringLiteral("handle_token")).toString();
      const QString handle = QStringLiteral("/org/freedesktop/portal/desktop/request/") + sender + '/' + token;
      connection.send(message.createReply(QVariant::fromValue(QDBusObjectPath(handle))));
      if (m_refuses) {
        // The signal goes out on the same connection after the reply, and D-Bus keeps that order,
        // so the caller first gets its handle and then learns that the request has ended.
        QDBusMessage ended = QDBusMessage::createSignal(handle, QStringLiteral("org.freedesktop.portal.Request"),
                                                        QStringLiteral("Response"));
        ended << quint32(2) << QVariantMap();
        connection.send(ended);
      }
      return true;
    }
    // Close arrives at the path of the request, not at the portal's own, and reaches this object
    // because it is registered with SubPath. It is counted without comparing the path with a
    // handle given out.
    if (message.interface() == QLatin1String("org.freedesktop.portal.Request") &&
        message.member() == QLatin1String("Close")) {
      closed.fetchAndAddRelaxed(1);
      connection.send(message.createReply());
      return true;
    }
    return false;
  }
  QAtomicInt asked;
  QAtomicInt closed;

private:
  bool m_refuses;
};

// Where the system bus has logind and no desktop answers, the keep-awake
// checks take logind's lock as the application does, read it back from its
// list and let it go; a desktop portal on the session bus is asked first.
TEST(SelfTestTest, TheKeepAwakeChecksTakeAndReleaseLogindsOwnLock) {
  QProcess daemon;
  // With --nofork the daemon stays the child that QProcess can end, and --print-address=1 writes
  // its address to stdout, which is read below.
  daemon.start(QStringLiteral("dbus-daemon"),
               {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
  ASSERT_TRUE(daemon.waitForStarted()) << "dbus-daemon is missing";
  QByteArray address;
  // The address may come in pieces, so reading goes on until its line is complete, for at most 100
  // waits of 100 ms, or 10 s.
  for (int i = 0; i < 100 && !address.contains('\n'); ++i) {
    daemon.waitForReadyRead(100);
    address += daemon.readAllStandardOutput();
  }
  address = address.trimmed();
  ASSERT_FALSE(address.isEmpty());
  // The types must be registered before a message carries them; QtDBus cannot marshal the
  // ListInhibitors reply without these calls.
  qDBusRegisterMetaType<SelfTestLogindLock>();
  qDBusRegisterMetaType<QList<SelfTestLogindLock>>();
  SelfTestLogind logind;
  {
    QDBusConnection bus = QDBusConnection::connectToBus(QString::fromUtf8(address), QStringLiteral("selftest-logind"));
    ASSERT_TRUE(bus.isConnected());
    ASSERT_TRUE(bus.registerService(QStringLiteral("org.freedesktop.login1")));
    ASSERT_TRUE(bus.registerVirtualObject(QStringLiteral("/org/freedesktop/login1"), &logind));

    // This thread is both the waiting test and the logind being called, so it has to process
    // events while the executable runs, or the calls would get no answer. The session bus keeps
    // its default address, where nothing listens, which leaves logind as the one that can hold.
    EXPECT_EQ(selfTestOfTheExecutable(QString::fromUtf8(address), [] { QCoreApplication::processEvents(); }),
              QByteArray("Keep awake: held through logind\nSelf-test: 161 passed, 0 failed\n"));
    // The application's one lock: sleep blocked, never idle.
    EXPECT_EQ(logind.taken, 1);
    EXPECT_EQ(logind.whats, QStringList{QStringLiteral("sleep")});
    EXPECT_EQ(logind.heldNow(), 0);
    bus.unregisterObject(QStringLiteral("/org/freedesktop/login1"));

    // A desktop portal on the session bus holds first; logind is not asked.
    SelfTestPortal portal;
    // The same daemon now plays both buses: its address is passed as the system and as the session
    // bus. A second named connection gives the portal a bus identity apart from logind's.
    QDBusConnection session =
        QDBusConnection::connectToBus(QString::fromUtf8(address), QStringLiteral("selftest-portal"));
    ASSERT_TRUE(session.registerService(QStringLiteral("org.freedesktop.portal.Desktop")));
    ASSERT_TRUE(
        session.registerVirtualObject(QStringLiteral("/org/freedesktop/portal"), &portal, QDBusConnection::SubPath));
    EXPECT_EQ(selfTestOfTheExecutable(
                  QString::fromUtf8(address), [] { QCoreApplication::processEvents(); }, QString::fromUtf8(address)),
              QByteArray("Keep awake: held through the desktop portal\nSelf-test: 161 passed, 0 failed\n"));
    EXPECT_EQ(logind.taken, 1);
    // The executable may have ended before its Close was handled here, so the count is waited for
    // and not read at once.
    EXPECT_TRUE(vantorell::testing::waitUntil([&] { return portal.closed.loadRelaxed() == 1; }));
    EXPECT_EQ(portal.asked.loadRelaxed(), 1);
    // The whole tree is unregistered, matching the SubPath registration, so that the refusing
    // portal can take the same path.
    session.unregisterObject(QStringLiteral("/org/freedesktop/portal"), QDBusConnection::UnregisterTree);

    // A portal that answers and then refuses holds nothing: the self-test
    // names the road that really held.
    SelfTestPortal refusing(true);
    ASSERT_TRUE(
        session.registerVirtualObject(QStringLiteral("/org/freedesktop/portal"), &refusing, QDBusConnection::SubPath));
    // The logind object was unregistered after the first run and comes back with its counters
    // intact. `taken` therefore goes from 1 to 2 below when this run takes a single lock.
    ASSERT_TRUE(bus.registerVirtualObject(QStringLiteral("/org/freedesktop/login1"), &logind));
    EXPECT_EQ(selfTestOfTheExecutable(
                  QString::fromUtf8(address), [] { QCoreApplication::processEvents(); }, QString::fromUtf8(address)),
              QByteArray("Keep awake: held through logind\nSelf-test: 161 passed, 0 failed\n"));
    EXPECT_EQ(refusing.asked.loadRelaxed(), 1);
    // A request that has ended with a Response is gone, so there is nothing left to close.
    EXPECT_EQ(refusing.closed.loadRelaxed(), 0);
    EXPECT_EQ(logind.taken, 2);
    EXPECT_EQ(logind.heldNow(), 0);
    bus.unregisterObject(QStringLiteral("/org/freedesktop/login1"));
    session.unregisterObject(QStringLiteral("/org/freedesktop/portal"), QDBusConnection::UnregisterTree);
    QDBusConnection::disconnectFromBus(QStringLiteral("selftest-portal"));
  }
  // The connections were used in an inner block, so no local copies remain when the names are
  // dropped, and the bus is left before the daemon is told to end.
  QDBusConnection::disconnectFromBus(QStringLiteral("selftest-logind"));
  daemon.terminate();
  daemon.waitForFinished();
}

} // namespace

// Covers the three ways to fail: a check that is false, a check that throws, and a section that
// throws outside a check. The first two leave the section running, the third ends it, and each
// adds one to the failures, which makes 3.
TEST(SelfTestTest, FailuresArePrintedCountedAndEndOnlyTheirSection) {
  SelfTestCapture capture;
  SelfTest test(capture.printer());
  QString folder;
  bool ranAfterError = false;
  const bool ok = test.run({
      {QStringLiteral("bridge"),
       [&](SelfTest &t) {
         // Kept for the check after the run: `test` is still alive there, so the folder must have
         // been removed by the run itself and not by the end of the object.
         folder = t.folder();
         t.check(QStringLiteral("holds"), true);
         t.check(QStringLiteral("a false check"), [] { return false; });
         t.check(QStringLiteral("a locked phone"), []() -> bool {
           throw PhoneError(3, QStringLiteral("locked"), QStringLiteral("Unlock the phone to see its files"));
         });
         // Thrown outside a check, this leaves the section at once and is reported under the
         // section's name. The assignment after it is there to show that nothing further ran.
         throw std::runtime_error("The phone was disconnected");
         ranAfterError = true;
       }},
      {QStringLiteral("rules"), [](SelfTest &t) { t.check(QStringLiteral("next section"), true); }},
  });
  EXPECT_FALSE(ok);
  EXPECT_FALSE(ranAfterError);
  EXPECT_EQ(capture.lines, (QStringList{QStringLiteral("FAILED: a false check"),
                                        QStringLiteral("FAILED: a locked phone (Unlock the phone to see its files)"),
                                        QStringLiteral("FAILED: bridge: The phone was disconnected"),
                                        QStringLiteral("Self-test: 6 passed, 3 failed")}));
  // The two version checks, "holds", the two constant checks and "next section".
  EXPECT_EQ(test.passed(), 6);
  ASSERT_FALSE(folder.isEmpty());
  EXPECT_FALSE(QFileInfo::exists(folder));
}

// The four passes are the checks that run adds around any sections, so a section that throws
// before its first check costs one failure and none of those.
TEST(SelfTestTest, ASectionStoppedAtOnceStillLeavesTheConstantChecksCounted) {
  SelfTestCapture capture;
  SelfTest test(capture.printer());
  EXPECT_FALSE(test.run({{QStringLiteral("bridge"), [](SelfTest &) {
                            throw PhoneError(14, QStringLiteral("invalid_argument"),
                                             QStringLiteral("Vantorell couldn't start"));
                          }}}));
  EXPECT_EQ(capture.lines, (QStringList{QStringLiteral("FAILED: bridge: Vantorell couldn't start"),
                                        QStringLiteral("Self-test: 4 passed, 1 failed")}));
}

// Passing checks print nothing, so the summary is the only line. Its 5 is the four checks of the
// run itself plus "holds".
TEST(SelfTestTest, APassingRunPrintsTheSummaryAlone) {
  SelfTestCapture capture;
  SelfTest test(capture.printer());
  EXPECT_TRUE(test.run({{QStringLiteral("bridge"), [](SelfTest &t) { t.check(QStringLiteral("holds"), true); }}}));
  EXPECT_EQ(capture.lines, QStringList{QStringLiteral("Self-test: 5 passed, 0 failed")});
}

TEST(SelfTestTest, ALinkPlantedAtTheRunFolderIsLeftAloneAndNeverWrittenThrough) {
  QTemporaryDir victim;
  ASSERT_TRUE(victim.isValid());
  const QString planted = QDir(QDir::tempPath()).filePath(selfTestRunFolderName());
  // A link left under this name by an earlier process with the same id would make QFile::link
  // fail. Removing it deletes the link, not what it points to.
  QFile::remove(planted);
  ASSERT_TRUE(QFile::link(victim.path(), planted));

  SelfTestCapture capture;
  SelfTest test(capture.printer());
  QString used;
  const bool ok = test.run(
      {{QStringLiteral("bridge"), [&](SelfTest &t) {
          used = t.folder();
          QFile file(QDir(used).filePath(QStringLiteral("imports.json")));
          t.check(QStringLiteral("writes in its own folder"), file.open(QIODevice::WriteOnly) && file.write("[]") == 2);
          struct stat info {};
          // lstat looks at the entry itself, so a link to a folder would not pass as one, which
          // stat would allow. The mode must be exactly 0700: group and others get nothing.
          t.check(QStringLiteral("the folder is private"), ::lstat(QFile::encodeName(used).constData(), &info) == 0 &&
                                                               S_ISDIR(info.st_mode) && (info.st_mode & 0777) == 0700);
        }}});
  EXPECT_TRUE(ok) << capture.lines.join(QLatin1Char('\n')).toStdString();
  // The taken name is extended with a dash and more: with "vantorell-selftest-42" planted, the
  // folder used starts with "vantorell-selftest-42-".
  EXPECT_TRUE(used.startsWith(planted + QLatin1Char('-'))) << used.toStdString();
  EXPECT_TRUE(QFileInfo(planted).isSymLink());
  EXPECT_EQ(QFileInfo(planted).symLinkTarget(), victim.path());
  // An empty target shows that imports.json did not go through the link, and the link itself must
  // have survived the clean-up of the run.
  EXPECT_TRUE(QDir(victim.path()).isEmpty());
  EXPECT_FALSE(QFileInfo::exists(used));
  QFile::remove(planted);
}

TEST(SelfTestTest, AnUnusableTemporaryFolderFailsChecksWithoutStoppingTheRun) {
  // A file where the temporary folder should be: nothing can be made in it,
  // whoever runs the test.
  QTemporaryDir parent;
  ASSERT_TRUE(parent.isValid());
  const QString notAFolder = parent.filePath(QStringLiteral("tmp"));
  QFile placeholder(notAFolder);
  ASSERT_TRUE(placeholder.open(QIODevice::WriteOnly));
  placeholder.close();
  // TMPDIR is changed only after `parent` was made, since QTemporaryDir would otherwise look for
  // its place below the file as well.
  const vantorell::testing::ScopedEnv tmp("TMPDIR", notAFolder.toUtf8());

  SelfTestCapture capture;
  SelfTest test(capture.printer());
  const bool ok = test.run({{QStringLiteral("bridge"),
                             [](SelfTest &t) {
                               QFile file(QDir(t.folder()).filePath(QStringLiteral("imports.json")));
                               t.check(QStringLiteral("writes in its own folder"), file.open(QIODevice::WriteOnly));
                             }},
                            {QStringLiteral("rules"), [](SelfTest &t) { SelfTestSections::rules(t); }}});
  EXPECT_FALSE(ok);
  ASSERT_FALSE(capture.lines.isEmpty());
  // Because passing checks are silent, the first line is the first failure, from the first
  // section. The FAT32 line and the summary then show that the run went on to its end.
  EXPECT_EQ(capture.lines.front(), QStringLiteral("FAILED: writes in its own folder"));
  // The size split needs its folder there too; it fails and is counted.
  EXPECT_TRUE(capture.lines.contains(QStringLiteral("FAILED: FAT32 split")));
  EXPECT_TRUE(capture.lines.back().startsWith(QStringLiteral("Self-test: ")));
}

TEST(SelfTestTest, AVerifierThatAcceptsEveryArchiveFailsTheTamperingChecks) {
  SelfTestCapture capture;
  SelfTest test(capture.printer());
  // A verifier refuses by throwing, so one with an empty body accepts everything. The five checks
  // that expect a refusal must then fail, while the other 7 pass. The section is called without
  // run, so neither the run's own four checks nor a summary line appear.
  SelfTestSections::verification(test, [](QByteArrayView, const UpdateManifest &, const QString &) {});
  EXPECT_EQ(test.passed(), 7);
  EXPECT_EQ(capture.lines,
            (QStringList{QStringLiteral("FAILED: tampered zip fails the checksum"),
                         QStringLiteral("FAILED: tampered zip with a matching checksum fails the signature"),
                         QStringLiteral("FAILED: wrong key fails the signature"),
                         QStringLiteral("FAILED: missing key refuses every update"),
                         QStringLiteral("FAILED: truncated download fails the size check")}));
}

TEST(SelfTestTest, TheRunFolderIsMadePrivateAndOnlyWhatWasMadeIsRemoved) {
  // The name differs from the one SelfTest uses, so the folder here cannot collide with a run of
  // the self-test in this process.
  const QString name = QStringLiteral("selftest-folder-%1").arg(QCoreApplication::applicationPid());
  QString path;
  {
    SelfTestFolder folder = SelfTestFolder::make(name);
    ASSERT_TRUE(folder.made());
    path = folder.path();
    EXPECT_EQ(path, QDir(QDir::tempPath()).filePath(name));
    EXPECT_EQ(QFileInfo(path).permissions() &
                  (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup | QFileDevice::WriteOther),
              QFileDevice::Permissions());
    // A dangling link inside the folder makes the clean-up prove that it removes links as entries,
    // without needing their target to exist.
    ASSERT_TRUE(QFile::link(QStringLiteral("/nonexistent"), QDir(path).filePath(QStringLiteral("link"))));
  }
  EXPECT_FALSE(QFileInfo::exists(path));

  // A folder already there is someone else's: kept, with what it holds.
  ASSERT_TRUE(QDir().mkpath(path));
  // The file stands for someone else's data: it must still be there after the second
  // SelfTestFolder, which had to take another path, has cleaned up its own folder.
  QFile keep(QDir(path).filePath(QStringLiteral("keep")));
  ASSERT_TRUE(keep.open(QIODevice::WriteOnly));
  keep.close();
  {
    SelfTestFolder folder = SelfTestFolder::make(name);
    EXPECT_TRUE(folder.made());
    EXPECT_NE(folder.path(), path);
  }
  EXPECT_TRUE(QFileInfo::exists(QDir(path).filePath(QStringLiteral("keep"))));
  // The folder was made by the test and is not SelfTestFolder's to remove, so the test deletes it
  // here.
  QDir(path).removeRecursively();
}
