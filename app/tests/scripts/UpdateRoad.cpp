/*
 * Builds two application bundles from one program that differ in their Info.plist versions, then
 * plays an update from the older to the newer. The newer bundle is zipped, described by a manifest
 * made with the test key, and served by an HTTP server living in this process. The older one is
 * started on a script, and after it ends the result file, the installed Info.plist, the log and
 * the defaults are polled until all agree. A second start from the same path must then clear what
 * the install left behind. Both starts get the same environment, because the second depends on
 * files written under it by the first.
 */
#include "UpdateRoad.h"

#include "ScriptSuite.h"
#include "update/InstalledApp.h"
#include "update/LocalHttpServer.h"
#include "update/ReleaseFixture.h"
#include "update/UpdateConfig.h"
#include "update/ZipWriter.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

#include <cstdio>

namespace vantorell::scripts {

namespace {

using testing::LocalHttpServer;

const QString kRoadOldVersion = QStringLiteral("1.1.0");
// The old build is text because it goes into the Info.plist and the expected log line as it
// stands. The new one is also compared with the number InstalledApp reads, and 202611011200 does
// not fit in 32 bits.
const QString kRoadOldBuild = QStringLiteral("202610010000");
const QString kRoadNewVersion = QStringLiteral("1.2.0");
constexpr int64_t kRoadNewBuild = 202611011200LL;

void roadSay(const QString &text) {
  std::fprintf(stdout, "%s\n", text.toUtf8().constData());
  // Stdout is fully buffered when it is a pipe. Flushing each message shows it before the next
  // long wait and keeps it if the process is killed.
  std::fflush(stdout);
}

// "<folder>/Vantorell.app" holding a copy of `program` as its executable.
bool roadBundle(const QString &folder, const QString &program, const QString &version, const QString &build) {
  const QString app = folder + QStringLiteral("/Vantorell.app");
  const QString executable = app + QStringLiteral("/Contents/MacOS/Vantorell");
  // Making Contents/MacOS makes Contents too, where the Info.plist goes. The result is not looked
  // at here: without the folder the copy below fails and the function answers false.
  QDir().mkpath(QFileInfo(executable).path());
  // QFile::copy does not overwrite, so a bundle whose executable already exists answers false;
  // each call needs a folder of its own. The permissions come last because they need the copied
  // file.
  return testing::writeFile(
             app + QStringLiteral("/Contents/Info.plist"),
             testing::infoPlist({{QStringLiteral("CFBundleIdentifier"), QStringLiteral("com.kelvra.vantorell")},
                                 {QStringLiteral("CFBundleName"), QStringLiteral("Vantorell")},
                                 {QStringLiteral("CFBundleExecutable"), QStringLiteral("Vantorell")},
                                 {QStringLiteral("CFBundleShortVersionString"), version},
                                 {QStringLiteral("CFBundleVersion"), build}})) &&
         QFile::copy(program, executable) && QFile::setPermissions(executable, testing::kExecutable);
}

// The test release key, when the build checks releases with it.
std::optional<testing::KeyPair> roadTestKey(const QString &folder) {
  const QByteArray secret = QByteArray::fromBase64(
      testing::readFile(folder + QStringLiteral("/../update/test-release-key.secret")).trimmed());
  // The size is checked before the bytes are handed to libsodium, which reads a full secret key
  // whatever the array holds. sodium_init answers 1 when it has already run, so only a negative
  // value is a failure.
  if (secret.size() != crypto_sign_SECRETKEYBYTES || sodium_init() < 0)
    return std::nullopt;
  unsigned char publicKey[crypto_sign_PUBLICKEYBYTES];
  // An Ed25519 secret key in libsodium's form carries its public key, so the pair is derived from
  // the one file and its halves cannot disagree.
  crypto_sign_ed25519_sk_to_pk(publicKey, reinterpret_cast<const unsigned char *>(secret.constData()));
  const QString text =
      QString::fromLatin1(QByteArray(reinterpret_cast<char *>(publicKey), sizeof publicKey).toBase64());
  // A release signed with a key other than the configured one would be refused, so a mismatch ends
  // as kSkipped in runUpdateRoad and not as a failure.
  if (text != UpdateConfig::publicKey())
    return std::nullopt;
  return testing::KeyPair{text, secret};
}

// One start of the installed copy on the script `name`, compared with its
// expected lines.
bool roadRun(const QString &program, const QString &folder, const QString &name, const QString &tmp,
             QProcessEnvironment environment) {
  const std::optional<Script> script = readScript(folder, name, tmp);
  const std::optional<QStringList> expected = readExpected(folder, name);
  if (!script || !expected) {
    roadSay(name + QStringLiteral(": the script or its expected lines cannot be read"));
    return false;
  }
  // The file is named after the script, so the "-second" run gets its own file beside the first
  // one.
  const QString scriptPath = tmp + QLatin1Char('/') + name + QStringLiteral(".txt");
  if (!testing::writeFile(scriptPath, script->text.toUtf8())) {
    roadSay(QStringLiteral("cannot write ") + scriptPath);
    return false;
  }
  // `environment` is this call's own copy: a mock set for the first script does not carry over to
  // the second.
  environment.insert(QStringLiteral("VANTORELL_AUTOMATION"), scriptPath);
  // "sample" is passed on as a word, "none" adds no variable, and anything else is a file beside
  // the scripts: "a.json" becomes "<folder>/a.json".
  if (script->mock == QLatin1String("sample"))
    environment.insert(QStringLiteral("VANTORELL_MOCK"), script->mock);
  else if (script->mock != QLatin1String("none"))
    environment.insert(QStringLiteral("VANTORELL_MOCK"), folder + QLatin1Char('/') + script->mock);
  const RunOutcome run = runApp(program, {}, environment);
  bool passed = run.finished && run.exitCode == 0;
  if (!passed)
    reportRun(run);
  // The lines are compared even after a bad exit, so a run that failed has its output checked as
  // well.
  if (!sameLines(*expected, normalised(run.lines, tmp, bundleOf(program))))
    passed = false;
  if (!passed)
    roadSay(name + QStringLiteral(": FAILED"));
  return passed;
}

// The first failing condition of the finished install, or nothing once all
// hold.
std::optional<QString> roadInstallPending(const QString &installed, const QString &resultFile, const QString &log,
                                          const QString &defaults) {
  // A file that is absent or half written does not parse and gives an empty object, whose "ok" is
  // undefined and so differs from true. That counts as still pending, not as an error.
  const QJsonObject result = QJsonDocument::fromJson(testing::readFile(resultFile)).object();
  if (result.value(QStringLiteral("ok")) != QJsonValue(true))
    return resultFile + QStringLiteral(" does not say \"ok\":true");
  const std::optional<InstalledApp> now = InstalledApp::at(installed);
  if (!now || now->build != kRoadNewBuild)
    return QStringLiteral("the Info.plist of %1 has the build %2")
        .arg(installed, now ? QString::number(now->build) : QStringLiteral("?"));
  const QString text = QString::fromUtf8(testing::readFile(log));
  // With the constants above this is "staged 1.2.0 (202611011200)", and the next line "installing
  // 1.2.0 (202611011200) over 1.1.0 (202610010000)". They must match the application's log wording
  // exactly.
  const QString staged = QStringLiteral("staged %1 (%2)").arg(kRoadNewVersion).arg(kRoadNewBuild);
  const QString installing = QStringLiteral("installing %1 (%2) over %3 (%4)")
                                 .arg(kRoadNewVersion)
                                 .arg(kRoadNewBuild)
                                 .arg(kRoadOldVersion, kRoadOldBuild);
  for (const QString &line : {staged, installing})
    if (!text.contains(line))
      return QStringLiteral("the update log has no line \"%1\"").arg(line);
  // This install belongs to a plain quit, so the application must not start itself again; the
  // second start is made by runUpdateRoad. Waiting does not cure this condition while the words
  // stay in the log.
  if (text.contains(QStringLiteral(", relaunching")))
    return QStringLiteral("the update log says the quit relaunches");
  // The record has to be seen here first, so that its absence after the second start shows that
  // this start removed it.
  if (!testing::readFile(defaults).contains("updates.pendingInstall"))
    return QStringLiteral("no pending install is recorded in ") + defaults;
  return std::nullopt;
}

} // namespace

int runUpdateRoad(const QString &app, const QString &folder, const QString &name, const QString &tmp) {
  const std::optional<testing::KeyPair> keys = roadTestKey(folder);
  if (!keys) {
    roadSay(name + QStringLiteral(
                       ": skipped: this build does not check releases with the test key (VANTORELL_UPDATE_TEST_KEY)"));
    return kSkipped;
  }

  // The installed copy, and the release: the same program as 1.2.0, zipped
  // with its folder as releases are.
  const QString apps = tmp + QStringLiteral("/Apps");
  const QString installed = apps + QStringLiteral("/Vantorell.app");
  const QString source = tmp + QStringLiteral("/release");
  const QString zipPath = tmp + QStringLiteral("/release.zip");
  if (!roadBundle(apps, app, kRoadOldVersion, kRoadOldBuild) ||
      !roadBundle(source, app, kRoadNewVersion, QString::number(kRoadNewBuild))) {
    roadSay(QStringLiteral("cannot make the application bundles in ") + tmp);
    return kFailed;
  }
  try {
    ZipWriter::writeFolder(source + QStringLiteral("/Vantorell.app"), zipPath, /*keepParent=*/true,
                           ZipWriter::Compression::store);
  } catch (const std::exception &error) {
    roadSay(QStringLiteral("cannot zip the release: ") + QString::fromUtf8(error.what()));
    return kFailed;
  }
  // From here on the new build exists only inside the zip, so finding it in Apps means it came
  // through the download.
  QDir(source).removeRecursively();
  const QByteArray zip = testing::readFile(zipPath);
  // The manifest is made from the same bytes that are served below; zipping again in between could
  // break its match with the download.
  const UpdateManifest manifest = testing::manifestFor(zip, *keys, kRoadNewVersion, kRoadNewBuild);

  LocalHttpServer site;
  site.serve("/mac-apps/vantorell/latest.json",
             LocalHttpServer::Response(200, manifest.encode()).header("Content-Type", "application/json"));
  site.serve(manifest.url.toUtf8(), LocalHttpServer::Response(200, zip).header("Content-Type", "application/zip"));

  QProcessEnvironment environment = isolatedEnvironment(tmp);
  environment.insert(QStringLiteral("VANTORELL_BASE_URL"), site.url().toString());
  const QString program = installed + QStringLiteral("/Contents/MacOS/Vantorell");
  const QString resultFile =
      environment.value(QStringLiteral("VANTORELL_CACHE_DIR")) + QStringLiteral("/Updates/install-result.json");
  const QString log = environment.value(QStringLiteral("XDG_STATE_HOME")) + QStringLiteral("/Vantorell/updates.log");
  const QString defaults =
      environment.value(QStringLiteral("XDG_CONFIG_HOME")) + QStringLiteral("/Vantorell/defaults.json");

  if (!roadRun(program, folder, name, tmp, environment))
    return kFailed;

  // The helper waits for the application to end, then installs: wait for
  // its result, the new bundle and the log.
  QDeadlineTimer deadline(kRunLimitMs);
  std::optional<QString> pending;
  // The conditions are read before the deadline, so an install that completes late still passes if
  // the last look finds it. Processing events keeps the local site answering, and the sleep keeps
  // the loop from spinning.
  while ((pending = roadInstallPending(installed, resultFile, log, defaults)) && !deadline.hasExpired()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    QThread::msleep(50);
  }
  if (pending) {
    roadSay(QStringLiteral("the install did not finish within %1 s: %2").arg(kRunLimitMs / 1000).arg(*pending));
    roadSay(QStringLiteral("---- the update log:\n") + QString::fromUtf8(testing::readFile(log)));
    roadSay(QStringLiteral("---- the result: ") + QString::fromUtf8(testing::readFile(resultFile)));
    return kFailed;
  }

  // The program path is unchanged, but the bundle behind it is now the new release. `site` is
  // still alive, so this start can reach it too.
  if (!roadRun(program, folder, name + QStringLiteral("-second"), tmp, environment))
    return kFailed;
  bool passed = true;
  // Both leftovers are looked at before the verdict, so one run reports each that remains.
  if (testing::readFile(defaults).contains("updates.pendingInstall")) {
    roadSay(QStringLiteral("the pending install is still recorded in ") + defaults);
    passed = false;
  }
  if (QFileInfo::exists(resultFile)) {
    roadSay(resultFile + QStringLiteral(" is still there"));
    passed = false;
  }
  roadSay(name + (passed ? QStringLiteral(": passed") : QStringLiteral(": FAILED")));
  return passed ? kPassed : kFailed;
}

} // namespace vantorell::scripts
