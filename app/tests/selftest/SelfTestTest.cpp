// The self-test: the whole run through the built executable, and the frame
// with sections of the test's own (counting, output lines, the section's
// error scope, the run folder in a shared temporary folder).
#include "selftest/SelfTest.h"
#include "selftest/SelfTestFolder.h"
#include "selftest/SelfTestSections.h"

#include "bridge/PhoneError.h"

#include "support/ScopedEnv.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <stdexcept>

using namespace vantorell;

namespace {

struct SelfTestCapture {
  QStringList lines;
  SelfTest::Printer printer() {
    return [this](const QString &line) { lines << line; };
  }
};

QString selfTestRunFolderName() {
  return QStringLiteral("vantorell-selftest-%1").arg(QCoreApplication::applicationPid());
}

} // namespace

TEST(SelfTestTest, TheBuiltExecutablePassesEveryCheckWithoutADisplay) {
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "VANTORELL_LOG", "VANTORELL_MOCK",
                           "VANTORELL_AUTOMATION", "VANTORELL_BASE_URL", "VANTORELL_DATA_DIR"})
    environment.remove(QString::fromLatin1(name));
  environment.insert(QStringLiteral("HOME"), home.path());
  for (const char *name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
    const QString path = home.filePath(QString::fromLatin1(name));
    ASSERT_TRUE(QDir().mkpath(path));
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    environment.insert(QString::fromLatin1(name), path);
  }
  const QString temporary = home.filePath(QStringLiteral("tmp"));
  ASSERT_TRUE(QDir().mkpath(temporary));
  environment.insert(QStringLiteral("TMPDIR"), temporary);

  QProcess process;
  process.setProcessEnvironment(environment);
  process.start(QStringLiteral(VANTORELL_EXECUTABLE), {QStringLiteral("--self-test")});
  ASSERT_TRUE(process.waitForFinished(300000)) << "the self-test did not end";
  const QByteArray out = process.readAllStandardOutput();
  EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(process.exitCode(), 0) << out.constData() << process.readAllStandardError().constData();
  EXPECT_EQ(out, QByteArray("Self-test: 161 passed, 0 failed\n"));
  // Every folder it made in the temporary folder is gone.
  EXPECT_EQ(QDir(temporary).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
}

TEST(SelfTestTest, FailuresArePrintedCountedAndEndOnlyTheirSection) {
  SelfTestCapture capture;
  SelfTest test(capture.printer());
  QString folder;
  bool ranAfterError = false;
  const bool ok = test.run({
      {QStringLiteral("bridge"),
       [&](SelfTest &t) {
         folder = t.folder();
         t.check(QStringLiteral("holds"), true);
         t.check(QStringLiteral("a false check"), [] { return false; });
         t.check(QStringLiteral("a locked phone"), []() -> bool {
           throw PhoneError(3, QStringLiteral("locked"), QStringLiteral("Unlock the phone to see its files"));
         });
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
  QFile::remove(planted);
  ASSERT_TRUE(QFile::link(victim.path(), planted));

  SelfTestCapture capture;
  SelfTest test(capture.printer());
  QString used;
  const bool ok = test.run({{QStringLiteral("bridge"), [&](SelfTest &t) {
                               used = t.folder();
                               QFile file(QDir(used).filePath(QStringLiteral("imports.json")));
                               t.check(QStringLiteral("writes in its own folder"),
                                       file.open(QIODevice::WriteOnly) && file.write("[]") == 2);
                               struct stat info {};
                               t.check(QStringLiteral("the folder is private"),
                                       ::lstat(QFile::encodeName(used).constData(), &info) == 0 &&
                                           S_ISDIR(info.st_mode) && (info.st_mode & 0777) == 0700);
                             }}});
  EXPECT_TRUE(ok) << capture.lines.join(QLatin1Char('\n')).toStdString();
  EXPECT_TRUE(used.startsWith(planted + QLatin1Char('-'))) << used.toStdString();
  EXPECT_TRUE(QFileInfo(planted).isSymLink());
  EXPECT_EQ(QFileInfo(planted).symLinkTarget(), victim.path());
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
  const vantorell::testing::ScopedEnv tmp("TMPDIR", notAFolder.toUtf8());

  SelfTestCapture capture;
  SelfTest test(capture.printer());
  const bool ok = test.run({{QStringLiteral("bridge"), [](SelfTest &t) {
                               QFile file(QDir(t.folder()).filePath(QStringLiteral("imports.json")));
                               t.check(QStringLiteral("writes in its own folder"), file.open(QIODevice::WriteOnly));
                             }},
                            {QStringLiteral("rules"), [](SelfTest &t) { SelfTestSections::rules(t); }}});
  EXPECT_FALSE(ok);
  ASSERT_FALSE(capture.lines.isEmpty());
  EXPECT_EQ(capture.lines.front(), QStringLiteral("FAILED: writes in its own folder"));
  // The size split needs its folder there too; it fails and is counted.
  EXPECT_TRUE(capture.lines.contains(QStringLiteral("FAILED: FAT32 split")));
  EXPECT_TRUE(capture.lines.back().startsWith(QStringLiteral("Self-test: ")));
}

TEST(SelfTestTest, AVerifierThatAcceptsEveryArchiveFailsTheTamperingChecks) {
  SelfTestCapture capture;
  SelfTest test(capture.printer());
  SelfTestSections::verification(test, [](QByteArrayView, const UpdateManifest &, const QString &) {});
  EXPECT_EQ(test.passed(), 7);
  EXPECT_EQ(capture.lines, (QStringList{QStringLiteral("FAILED: tampered zip fails the checksum"),
                                        QStringLiteral("FAILED: tampered zip with a matching checksum fails the signature"),
                                        QStringLiteral("FAILED: wrong key fails the signature"),
                                        QStringLiteral("FAILED: missing key refuses every update"),
                                        QStringLiteral("FAILED: truncated download fails the size check")}));
}

TEST(SelfTestTest, TheRunFolderIsMadePrivateAndOnlyWhatWasMadeIsRemoved) {
  const QString name = QStringLiteral("selftest-folder-%1").arg(QCoreApplication::applicationPid());
  QString path;
  {
    SelfTestFolder folder = SelfTestFolder::make(name);
    ASSERT_TRUE(folder.made());
    path = folder.path();
    EXPECT_EQ(path, QDir(QDir::tempPath()).filePath(name));
    EXPECT_EQ(QFileInfo(path).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther |
                                                QFileDevice::WriteGroup | QFileDevice::WriteOther),
              QFileDevice::Permissions());
    ASSERT_TRUE(QFile::link(QStringLiteral("/nonexistent"), QDir(path).filePath(QStringLiteral("link"))));
  }
  EXPECT_FALSE(QFileInfo::exists(path));

  // A folder already there is someone else's: kept, with what it holds.
  ASSERT_TRUE(QDir().mkpath(path));
  QFile keep(QDir(path).filePath(QStringLiteral("keep")));
  ASSERT_TRUE(keep.open(QIODevice::WriteOnly));
  keep.close();
  {
    SelfTestFolder folder = SelfTestFolder::make(name);
    EXPECT_TRUE(folder.made());
    EXPECT_NE(folder.path(), path);
  }
  EXPECT_TRUE(QFileInfo::exists(QDir(path).filePath(QStringLiteral("keep"))));
  QDir(path).removeRecursively();
}
