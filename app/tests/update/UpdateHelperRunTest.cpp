// The update helper as it runs: the built executable started with
// "--install-update" in a folder of the test's own, and the run in-process
// where the test needs the clock.
#include "update/UpdateHelper.h"
#include "platform/ProcessSpawner.h"
#include "update/BundleCopier.h"
#include "update/SecretStore.h"
#include "update/UpdateInstallerResult.h"

#include "HelperFixture.h"
#include "support/FakeClock.h"
#include "support/Wait.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

using namespace vantorell;
using namespace vantorell::testing;

namespace {

// Also the expected message when the source folder is gone altogether, as in the hand-off test
// below.
const QString kHelperNotVantorell = QStringLiteral("The update isn't Vantorell.");
// The data is base64 for "secret", which CountingSecretStore shows as "alice:secret".
const QByteArray kHelperHandoff =
    R"([{"service":"com.kelvra.vantorell.sync","account":"alice","label":"Sync","data":"c2VjcmV0"}])";

// A status of -1 means that the helper didn't start, didn't finish in time or crashed. No normal
// exit code is negative, so it can't pass for one.
struct HelperProcessRun {
  int status = -1;
  QByteArray output;
};

// Runs the executable with `arguments`, `input` on its standard input, in
// this test's environment (HelperHome's HOME and XDG_DATA_HOME) plus `extra`.
HelperProcessRun runHelperProcess(const QStringList &arguments, const QByteArray &input = {},
                                  const QList<std::pair<QString, QString>> &extra = {}) {
  QProcess process;
  // Read at the time of the call, so a HelperHome must already exist for the helper to use the
  // test's Trash.
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  for (const auto &[name, value] : extra)
    environment.insert(name, value);
  process.setProcessEnvironment(environment);
  process.start(QStringLiteral(VANTORELL_EXECUTABLE), arguments);
  if (!process.waitForStarted(30000))
    return {};
  process.write(input);
  // The helper sees the end of its input only once this side is closed; with credentials on
  // standard input it would otherwise go on waiting for more.
  process.closeWriteChannel();
  // Five minutes is longer than the roughly three that the helper waits for an application that
  // doesn't quit, so even that run would end by itself.
  if (!process.waitForFinished(300000) || process.exitStatus() != QProcess::NormalExit)
    return {};
  return {process.exitCode(), process.readAllStandardOutput()};
}

// The id of a child that has ended and been reaped.
pid_t endedPid() {
  // Once reaped, the process no longer exists, so the helper's wait for it is over at once.
  const pid_t pid = startTrue();
  ProcessSpawner::wait(pid);
  return pid;
}

// An installed copy in "<dir>/Apps" and a staged new one, with the helper's
// log and result files beside them.
struct HelperFolder {
  // The order of the members matters: each path below is built from `dir`, and `target` from
  // `apps`, while the object is constructed. Making the object also writes both bundles, build 100
  // installed and build 200 staged.
  QTemporaryDir dir;
  QString apps = dir.filePath(QStringLiteral("Apps"));
  QString target = makeApp(apps + QStringLiteral("/Vantorell.app"), QStringLiteral("1.0.0"), QStringLiteral("100"));
  QString source =
      makeApp(dir.filePath(QStringLiteral("staged/Vantorell.app")), QStringLiteral("1.1.0"), QStringLiteral("200"));
  // Nothing here creates the "logs" folder; the helper has to do that before its first line.
  QString log = dir.filePath(QStringLiteral("logs/update.log"));
  QString result = dir.filePath(QStringLiteral("result.json"));

  // The process id is the third word, which AnInvalidCommandLineDoesNothing relies on when it
  // replaces words[2]. Further options go at the end.
  QStringList words(pid_t pid, const QStringList &more = {}) const {
    return QStringList{
               "--install-update", "--pid", QString::number(pid), "--source", source, "--target", target, "--log", log,
               "--result",         result} +
           more;
  }
  // A missing or unreadable result becomes a value that no test expects, so the comparison fails
  // with a clear text.
  UpdateInstaller::Result readResult() const {
    return UpdateInstaller::Result::decode(readFile(result)).value_or(UpdateInstaller::Result{false, "none", "none"});
  }
};

// Accepts each item and notes it as "account:data", so a test sees that the secret itself arrived
// and not only its name. Removal is ignored.
class CountingSecretStore final : public SecretStore {
public:
  int32_t add(const UpdateInstaller::HandoffItem &item) override {
    added << item.account + ":" + QString::fromUtf8(item.data);
    return 0;
  }
  void remove(const QString &, const QString &) override {}
  QStringList added;
};

} // namespace

// The plain case from start to end: the staged build 200 takes the place of build 100, the old
// bundle goes to the Trash, and the desktop entry points at the installed program.
TEST(UpdateHelperRun, SwapsTheBundleInPlace) {
  HelperHome home;
  HelperFolder folder;
  const pid_t pid = endedPid();
  const HelperProcessRun run = runHelperProcess(folder.words(pid));

  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(readFile(folder.result), QByteArray(R"json({"ok":true,"installed":"1.1.0 (200)"})json"));
  // The old bundle gets its version added to its name in the Trash: "Vantorell.app" at 1.0.0
  // becomes "Vantorell 1.0.0.app".
  const QString old = home.trash() + QStringLiteral("/Vantorell 1.0.0.app");
  EXPECT_EQ(helperMessages(folder.log), (QStringList{QStringLiteral("waiting for Vantorell (%1) to quit").arg(pid),
                                                     "swapped Vantorell.app in place", "previous app: " + old,
                                                     "installed 1.1.0 (200) at " + folder.target}));
  EXPECT_EQ(namesIn(folder.apps), QStringList{"Vantorell.app"}); // no hidden copy left
  EXPECT_EQ(buildAt(folder.target), 200);
  EXPECT_EQ(buildAt(old), 100);
  // This test's path is written without quotes; InstallsUnderTheStandardNameAndRelaunches covers
  // one that needs them.
  EXPECT_TRUE(readFile(home.dataHome() + QStringLiteral("/applications/com.kelvra.vantorell.desktop"))
                  .contains("\nExec=" + folder.target.toUtf8() + "/Contents/MacOS/Vantorell %U\n"));
}

// A process that has ended but wasn't reaped still has its id, so merely asking whether the id
// exists would say that the application is running. The helper must see that it has ended.
TEST(UpdateHelperRun, AnEndedButUnreapedAppHoldsNothingUp) {
  HelperHome home;
  HelperFolder folder;
  const pid_t zombie = startTrue();
  // Waits until /proc shows the end, so that the helper meets this state from its first look and
  // not a program still running.
  ASSERT_TRUE(waitUntil(
      [&] { return ProcessLiveness::statShowsEnded(readFile(QStringLiteral("/proc/%1/stat").arg(zombie))); }));
  const HelperProcessRun run = runHelperProcess(folder.words(zombie));
  // Must come after the helper's run: reaping the child earlier would turn this into the plain
  // case of a process that is gone.
  ProcessSpawner::wait(zombie);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(buildAt(folder.target), 200);
}

// One case spoils the source and the other the target. Both must end with status 1, a message in
// the result file, and the target, its folder and the Trash as they were.
TEST(UpdateHelperRun, RefusesWhatIsNotVantorellAndChangesNothing) {
  struct Case {
    const char *name;
    std::function<void(HelperFolder &)> setUp;
    QString message;
  };
  const std::vector<Case> cases = {
      {"a source of another application",
       [](HelperFolder &f) {
         // The other application has a higher version and build than the installed copy, so only
         // its identifier can be the reason for the refusal.
         BundleCopier::remove(f.source);
         makeApp(f.source, "9.0.0", "300", "com.example.other");
       },
       kHelperNotVantorell},
      {"a plain folder as the target",
       [](HelperFolder &f) {
         // The target then exists but is no bundle: it has a file of the user's and no Info.plist.
         BundleCopier::remove(f.target);
         writeFile(f.target + QStringLiteral("/notes.txt"), "mine\n");
       },
       QStringLiteral("The new version couldn't be put in place (Invalid argument). The previous version is "
                      "unchanged.")},
  };
  for (const Case &each : cases) {
    SCOPED_TRACE(each.name);
    HelperHome home;
    HelperFolder folder;
    each.setUp(folder);
    // Joins two files of which each case has only one; the missing one reads as empty, so the same
    // comparison serves both cases.
    const QByteArray before = readFile(folder.target + QStringLiteral("/Contents/Info.plist")) +
                              readFile(folder.target + QStringLiteral("/notes.txt"));
    const pid_t pid = endedPid();
    const HelperProcessRun run = runHelperProcess(folder.words(pid));

    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(folder.readResult(), (UpdateInstaller::Result{false, each.message, std::nullopt}));
    EXPECT_EQ(helperMessages(folder.log),
              (QStringList{QStringLiteral("waiting for Vantorell (%1) to quit").arg(pid),
                           "install failed, the previous app is unchanged: " + each.message}));
    EXPECT_EQ(readFile(folder.target + QStringLiteral("/Contents/Info.plist")) +
                  readFile(folder.target + QStringLiteral("/notes.txt")),
              before);
    EXPECT_EQ(namesIn(folder.apps), QStringList{"Vantorell.app"});
    // A Trash folder that was never created lists as empty too.
    EXPECT_TRUE(namesIn(home.trash()).isEmpty());
  }
}

// Goes through the options the plain case leaves out: a target with another name, further copies
// to move to the Trash, credentials and a relaunch. "Vantorell 2.app" must be replaced by a bundle
// called "Vantorell.app".
TEST(UpdateHelperRun, InstallsUnderTheStandardNameAndRelaunches) {
  HelperHome home;
  QTemporaryDir dir;
  // A folder name that quoting must survive.
  const QString apps = dir.filePath(QStringLiteral("My \"Apps\" 100%"));
  const QString target = makeApp(apps + QStringLiteral("/Vantorell 2.app"), "1.1.0", "200");
  const QString source = makeApp(dir.filePath(QStringLiteral("staged/Vantorell.app")), "1.2.0", "300");
  // A second copy of the application, which may go to the Trash. The folder "photos" below is
  // named by --trash as well but isn't Vantorell, so it must stay, and "gone.app" doesn't exist;
  // neither gets a line in the log.
  const QString downloaded = makeApp(dir.filePath(QStringLiteral("Downloads/Vantorell.app")), "1.1.0", "200");
  const QString notOurs = dir.filePath(QStringLiteral("Downloads/photos"));
  writeFile(notOurs + QStringLiteral("/a.jpg"), "jpeg");
  const QString log = dir.filePath(QStringLiteral("u.log"));
  const QString dataDir = dir.filePath(QStringLiteral("data dir"));
  const pid_t pid = endedPid();

  const HelperProcessRun run = runHelperProcess(
      {"--install-update", "--pid", QString::number(pid), "--source", source, "--target", target, "--trash", downloaded,
       "--trash", notOurs, "--trash", dir.filePath(QStringLiteral("gone.app")), "--relaunch", "--credentials-on-stdin",
       "--log", log, "--result", dir.filePath(QStringLiteral("r.json"))},
      kHelperHandoff, {{"VANTORELL_MOCK", "1"}, {"VANTORELL_DATA_DIR", dataDir}});

  EXPECT_EQ(run.status, 0);
  // The answer says only that the list was received. The item itself isn't taken over in this run,
  // as the log below shows, and the status is still 0.
  EXPECT_EQ(run.output, QByteArray("ok\n"));
  const QString installed = apps + QStringLiteral("/Vantorell.app");
  // The order of the lines is the order of the work: the new version is in place before other
  // copies are moved, and the relaunch comes last.
  EXPECT_EQ(helperMessages(log), (QStringList{QStringLiteral("waiting for Vantorell (%1) to quit").arg(pid),
                                              "previous app: " + home.trash() + "/Vantorell 2 1.1.0.app",
                                              "installed as Vantorell.app", "installed 1.2.0 (300) at " + installed,
                                              "also moved " + downloaded + ": " + home.trash() + "/Vantorell.app",
                                              "keychain item alice: not taken over (-4)", "relaunched " + installed}));
  EXPECT_EQ(namesIn(apps), QStringList{"Vantorell.app"});
  // The replaced bundle gets its version added to its name and the downloaded copy keeps its own,
  // so the two don't collide.
  EXPECT_EQ(namesIn(home.trash()), (QStringList{"Vantorell 2 1.1.0.app", "Vantorell.app"}));
  EXPECT_EQ(readFile(notOurs + QStringLiteral("/a.jpg")), QByteArray("jpeg"));
  // The spaces force quotes around the program's path. Each quote inside it is written with two
  // backslashes, one for the quoting and one for the escaping of the entry's strings, and "100%"
  // becomes "100%%" so that it isn't read as a field code.
  EXPECT_TRUE(readFile(home.dataHome() + QStringLiteral("/applications/com.kelvra.vantorell.desktop"))
                  .contains("\nExec=\"" + dir.path().toUtf8() +
                            R"(/My \\"Apps\\" 100%%/Vantorell.app/Contents/MacOS/Vantorell")"
                            " %U\n"));

  // The relaunched program received the application's settings.
  const QString recorded = installed + QStringLiteral("/Contents/MacOS/Vantorell.env");
  // The relaunched program runs on its own after the helper has ended, so its file may come later.
  // It is renamed into place when complete, so once it exists it can be read.
  ASSERT_TRUE(waitUntil([&] { return QFile::exists(recorded); }));
  const QStringList environment = QString::fromUtf8(readFile(recorded)).split(QLatin1Char('\n'));
  EXPECT_TRUE(environment.contains(QStringLiteral("VANTORELL_MOCK=1")));
  EXPECT_TRUE(environment.contains(QStringLiteral("VANTORELL_DATA_DIR=") + dataDir));
}

// The launching side waits for "ok", so the helper has to answer even when it can use nothing of
// the input. The log has no line about a keychain item, which shows that each of these inputs
// counted as an empty list.
TEST(UpdateHelperRun, AHandOffThatIsNotAListIsStillAnswered) {
  // A good list followed by enough spaces to exceed the limit, so it is refused for its size and
  // not for its content.
  const QByteArray oversized = kHelperHandoff + QByteArray(UpdateInstaller::kLargestHandoff, ' ');
  for (const QByteArray &input : {QByteArray("not json"), QByteArray(R"([{"account":"alice"}])"), oversized}) {
    SCOPED_TRACE(input.left(40).toStdString());
    HelperHome home;
    HelperFolder folder;
    // Without a source the install fails early. That gives status 1 beside the answer "ok", so the
    // two are seen to be independent.
    BundleCopier::remove(folder.source);
    const pid_t pid = endedPid();
    const HelperProcessRun run = runHelperProcess(folder.words(pid, {"--credentials-on-stdin"}), input);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output, QByteArray("ok\n"));
    EXPECT_EQ(helperMessages(folder.log),
              (QStringList{QStringLiteral("waiting for Vantorell (%1) to quit").arg(pid),
                           "install failed, the previous app is unchanged: " + kHelperNotVantorell}));
  }
}

// A bad command line must be refused before the helper does anything at all, including opening its
// log.
TEST(UpdateHelperRun, AnInvalidCommandLineDoesNothing) {
  HelperHome home;
  HelperFolder folder;
  const QStringList base = folder.words(endedPid());
  std::vector<QStringList> cases;
  // Zero, a negative number, a word, a fraction, and 4294967296, which is 2 to the power of 32 and
  // would turn into 0 if it were cut to 32 bits.
  for (const char *pid : {"0", "-5", "abc", "12.5", "4294967296"}) {
    QStringList words = base;
    words[2] = QString::fromLatin1(pid);
    cases.push_back(words);
  }
  for (const char *option : {"--pid", "--source", "--target"}) {
    QStringList words = base;
    // Takes out the option together with its value; leaving the value would shift the words after
    // it and test something else.
    words.remove(words.indexOf(QString::fromLatin1(option)), 2);
    cases.push_back(words);
  }
  // All eight command lines share one folder, which works because none of them may change it.
  for (const QStringList &words : cases) {
    SCOPED_TRACE(words.join(' ').toStdString());
    // Credentials are offered each time, so the empty output shows that the refusal comes before
    // the hand-off is answered.
    const HelperProcessRun run = runHelperProcess(words + QStringList{"--credentials-on-stdin"}, kHelperHandoff);
    // A status of its own, distinct from the 1 of an install that failed.
    EXPECT_EQ(run.status, 64);
    EXPECT_TRUE(run.output.isEmpty());
    EXPECT_FALSE(QFile::exists(folder.log));
    EXPECT_FALSE(QFile::exists(folder.result));
  }
  EXPECT_EQ(buildAt(folder.target), 100);
}

// Runs the helper inside the test, with its clock, pauses, secret store and pipes replaced, so
// that the three-minute wait takes no real time. The application it waits for is this very
// process.
TEST(UpdateHelperRun, GivesUpWhenTheAppDoesNotQuit) {
  HelperHome home;
  HelperFolder folder;
  FakeClock clock;
  const Clock::Instant start = clock.now();
  CountingSecretStore secrets;
  int input[2], output[2];
  // Close-on-exec keeps the pipe ends out of programs started during the run; an inherited write
  // end would hold back the end of file.
  ASSERT_EQ(::pipe2(input, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(output, O_CLOEXEC), 0);
  // The text is far smaller than a pipe's buffer, so this can't block although nobody reads yet.
  // Closing the write end next lets the helper find the end of its input.
  ASSERT_EQ(::write(input[1], kHelperHandoff.constData(), size_t(kHelperHandoff.size())), kHelperHandoff.size());
  ::close(input[1]);

  UpdateInstaller::HelperServices services;
  services.clock = &clock;
  // Each pause moves the fake clock forward by its own length. If it didn't, the time would stand
  // still and the wait would never reach its limit.
  services.pause = [&clock](std::chrono::milliseconds duration) { clock.advance(duration); };
  services.secrets = &secrets;
  services.input = input[0];
  services.output = output[1];
  // --relaunch is given, yet an application that is still running must not be started a second
  // time.
  services.relaunch = [](const QString &, const UpdateInstaller::LogAction &) { ADD_FAILURE() << "relaunched"; };
  // This test's own process never quits.
  const int32_t status =
      UpdateInstaller::runHelper(folder.words(::getpid(), {"--credentials-on-stdin", "--relaunch"}), services);

  EXPECT_EQ(status, 1);
  EXPECT_EQ(folder.readResult(),
            (UpdateInstaller::Result{false,
                                     "Vantorell didn't quit, so the update wasn't installed. It is installed the next "
                                     "time you quit.",
                                     std::nullopt}));
  EXPECT_EQ(helperMessages(folder.log),
            (QStringList{QStringLiteral("waiting for Vantorell (%1) to quit").arg(::getpid()),
                         "it did not quit; nothing was changed", "keychain item alice: taken over"}));
  // The application forgets the items after the answer: they were kept.
  EXPECT_EQ(secrets.added, QStringList{"alice:secret"});
  const auto waited = clock.now() - start;
  // The helper gives up only after the full 180 seconds, and the next line allows at most 200 ms
  // more, for the last step of its waiting.
  EXPECT_GT(waited, std::chrono::seconds(180));
  EXPECT_LE(waited, std::chrono::milliseconds(180200));
  EXPECT_EQ(buildAt(folder.target), 100);
  EXPECT_EQ(namesIn(folder.apps), QStringList{"Vantorell.app"});

  char answer[8] = {};
  // Three bytes are "ok" and the line break. The buffer is larger and filled with zeros, so what
  // was read is still a terminated string for the comparison below.
  EXPECT_EQ(::read(output[0], answer, sizeof answer), 3);
  EXPECT_STREQ(answer, "ok\n");
  // The write end of `input` was closed before the run, so three descriptors are left.
  for (int fd : {input[0], output[0], output[1]})
    ::close(fd);
}

// Each call must leave exactly one line in the log, whether the tool ran and failed or couldn't be
// started.
TEST(UpdateHelperRun, EjectLogsHowItWent) {
  QTemporaryDir dir;
  QStringList logged;
  const UpdateInstaller::LogAction log = [&](const QString &line) { logged << line; };
  // Not a mounted volume: the tool refuses.
  UpdateInstaller::eject(dir.path(), log);
  // An ASSERT, since the next line reads the first entry and there has to be one.
  ASSERT_EQ(logged.size(), 1);
  EXPECT_TRUE(logged[0].startsWith(QStringLiteral("ejected ") + dir.path() + QStringLiteral(": failed (")))
      << logged[0].toStdString();
  {
    // With PATH set to a folder without programs the tool isn't found, which is the other kind of
    // failure. The block limits the change to this one call.
    ScopedEnv path("PATH", dir.path().toUtf8());
    UpdateInstaller::eject(dir.path(), log);
  }
  // value(1) gives an empty text when there is no second line, so the test fails here without
  // reading past the end.
  EXPECT_EQ(logged.value(1),
            QStringLiteral("could not eject ") + dir.path() + QStringLiteral(": No such file or directory"));
}

// The bundle doesn't exist, so starting its program fails with "No such file or directory".
// relaunch must report that once, name the fallback and return normally.
TEST(UpdateHelperRun, RelaunchFallsBack) {
  QTemporaryDir dir;
  QStringList logged;
  UpdateInstaller::relaunch(dir.filePath(QStringLiteral("Missing.app")), [&](const QString &line) { logged << line; });
  EXPECT_EQ(logged, QStringList{"relaunch through Launch Services failed (No such file or directory); using open"});
}
