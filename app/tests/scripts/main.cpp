// The end-to-end script suite's program: one script, one verdict.
//
//   vantorell_scripts --app EXE --scripts DIR --script NAME
//                     [--mode plain|update-road|usb] [--vusb DIR]
//
// plain: runs EXE on DIR/NAME.script (see ScriptSuite.h) and compares its
// "automation: " lines with DIR/NAME.expected.
// update-road: installs EXE as release 1.1.0 in a temporary Applications
// folder, serves release 1.2.0 from a local site, runs NAME, waits for the
// install, then runs NAME-second on the new copy (UpdateRoad.cpp).
// usb: runs the script against the virtual USB phone of the vusb folder DIR,
// without the simulated phone.
// Exit status 0 when everything matched, 1 otherwise, 77 when the test cannot
// run here.
#include "ScriptSuite.h"
#include "UpdateRoad.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>

using namespace vantorell;
using namespace vantorell::scripts;

namespace {

struct ScriptsOptions {
  QString app;
  QString folder;
  QString name;
  QString mode = QStringLiteral("plain");
  QString vusb;
};

// The longest run folder the virtual USB bus takes (its sockets go inside).
constexpr qsizetype kLongestBusFolder = 90;

std::optional<ScriptsOptions> scriptsOptions(const QStringList &arguments) {
  ScriptsOptions options;
  for (qsizetype i = 1; i + 1 < arguments.size(); i += 2) {
    const QString &key = arguments[i];
    const QString &value = arguments[i + 1];
    if (key == QLatin1String("--app"))
      options.app = QFileInfo(value).absoluteFilePath();
    else if (key == QLatin1String("--scripts"))
      options.folder = QFileInfo(value).absoluteFilePath();
    else if (key == QLatin1String("--script"))
      options.name = value;
    else if (key == QLatin1String("--mode"))
      options.mode = value;
    else if (key == QLatin1String("--vusb"))
      options.vusb = QFileInfo(value).absoluteFilePath();
    else
      return std::nullopt;
  }
  if (arguments.size() % 2 == 0 || options.app.isEmpty() || options.folder.isEmpty() || options.name.isEmpty())
    return std::nullopt;
  return options;
}

// The folder the runs work in; kept for a look when VANTORELL_SCRIPTS_KEEP
// is set.
std::unique_ptr<QTemporaryDir> scriptsWorkFolder() {
  auto folder = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/vantorell-script-XXXXXX"));
  if (!folder->isValid())
    return nullptr;
  if (qEnvironmentVariableIsSet("VANTORELL_SCRIPTS_KEEP")) {
    folder->setAutoRemove(false);
    std::fprintf(stdout, "working in %s\n", qPrintable(folder->path()));
  }
  return folder;
}

int scriptsPlain(const ScriptsOptions &options) {
  const auto work = scriptsWorkFolder();
  if (!work) {
    std::fprintf(stdout, "no temporary folder\n");
    return kFailed;
  }
  const QString tmp = QFileInfo(work->path()).absoluteFilePath();
  const std::optional<Script> script = readScript(options.folder, options.name, tmp);
  const std::optional<QStringList> expected = readExpected(options.folder, options.name);
  if (!script || !expected) {
    std::fprintf(stdout, "%s: the script or its expected lines cannot be read\n", qPrintable(options.name));
    return kFailed;
  }
  QString problem;
  if (!prepare(*script, problem)) {
    std::fprintf(stdout, "%s\n", problem.toUtf8().constData());
    return kFailed;
  }

  const QString scriptPath = tmp + QStringLiteral("/script.txt");
  QFile file(scriptPath);
  if (!file.open(QIODevice::WriteOnly) || file.write(script->text.toUtf8()) < 0) {
    std::fprintf(stdout, "cannot write %s\n", qPrintable(scriptPath));
    return kFailed;
  }
  file.close();

  QProcessEnvironment environment = isolatedEnvironment(tmp);
  environment.insert(QStringLiteral("VANTORELL_AUTOMATION"), scriptPath);
  if (script->mock == QLatin1String("sample"))
    environment.insert(QStringLiteral("VANTORELL_MOCK"), QStringLiteral("sample"));
  else if (script->mock != QLatin1String("none"))
    environment.insert(QStringLiteral("VANTORELL_MOCK"), options.folder + QLatin1Char('/') + script->mock);

  QString program = options.app;
  QStringList arguments;
  // The bus keeps its sockets in its run folder, and the path of a socket
  // holds little more than 100 bytes: below a deep temporary folder the run
  // folder is one of its own in /tmp.
  QString runFolder = tmp + QStringLiteral("/vusb");
  std::unique_ptr<QTemporaryDir> shortRunFolder;
  if (options.mode == QLatin1String("usb") && QFile::encodeName(runFolder).size() > kLongestBusFolder) {
    shortRunFolder = std::make_unique<QTemporaryDir>(QStringLiteral("/tmp/vantorell-vusb-XXXXXX"));
    if (!shortRunFolder->isValid()) {
      std::fprintf(stdout, "no folder for the virtual USB bus\n");
      return kFailed;
    }
    shortRunFolder->setAutoRemove(!qEnvironmentVariableIsSet("VANTORELL_SCRIPTS_KEEP"));
    runFolder = shortRunFolder->path();
  }
  if (options.mode == QLatin1String("usb")) {
    // The phone's storage is the folder "phone" of the run; the script's
    // "#@ make" lines fill it.
    QDir().mkpath(tmp + QStringLiteral("/phone"));
    program = options.vusb + QStringLiteral("/vusb-run");
    arguments = {QStringLiteral("--storage"),
                 tmp + QStringLiteral("/phone"),
                 QStringLiteral("--storage-name"),
                 QStringLiteral("Internal shared storage"),
                 QStringLiteral("--vid"),
                 QStringLiteral("0x18d1"),
                 QStringLiteral("--pid"),
                 QStringLiteral("0x4ee1"),
                 QStringLiteral("--manufacturer"),
                 QStringLiteral("Vantorell Test"),
                 QStringLiteral("--product"),
                 QStringLiteral("Virtual Phone"),
                 QStringLiteral("--serial"),
                 QStringLiteral("SCRIPT0001"),
                 QStringLiteral("--run-dir"),
                 runFolder,
                 QStringLiteral("--keep"),
                 QStringLiteral("--"),
                 options.app};
  }

  const RunOutcome run = runApp(program, arguments, environment);
  bool passed = run.finished && run.exitCode == 0;
  if (!passed)
    reportRun(run);
  if (!sameLines(*expected, normalised(run.lines, tmp, bundleOf(options.app))))
    passed = false;
  QStringList problems;
  check(*script, problems);
  for (const QString &each : problems)
    std::fprintf(stdout, "%s\n", each.toUtf8().constData());
  if (!problems.isEmpty())
    passed = false;
  if (!passed && options.mode == QLatin1String("usb")) {
    for (const char *log : {"hub.log", "umtprd.log"}) {
      QFile logFile(runFolder + QLatin1Char('/') + QLatin1String(log));
      if (logFile.open(QIODevice::ReadOnly))
        std::fprintf(stdout, "---- the end of %s:\n%s\n", log, logFile.readAll().right(3000).constData());
    }
  }
  std::fprintf(stdout, "%s: %s\n", qPrintable(options.name), passed ? "passed" : "FAILED");
  return passed ? kPassed : kFailed;
}

} // namespace

int main(int argc, char **argv) {
  // The update road serves its release from this process's event loop.
  QCoreApplication application(argc, argv);
  const std::optional<ScriptsOptions> options = scriptsOptions(QCoreApplication::arguments());
  if (!options) {
    std::fprintf(stderr, "usage: vantorell_scripts --app EXE --scripts DIR --script NAME "
                         "[--mode plain|update-road|usb] [--vusb DIR]\n");
    return 2;
  }
  if (options->mode == QLatin1String("plain"))
    return scriptsPlain(*options);
  if (options->mode == QLatin1String("usb")) {
    if (!QFileInfo(options->vusb + QStringLiteral("/vusb-run")).isExecutable()) {
      std::fprintf(stdout, "%s: skipped: no virtual USB bus at %s\n", qPrintable(options->name),
                   qPrintable(options->vusb));
      return kSkipped;
    }
    return scriptsPlain(*options);
  }
  if (options->mode == QLatin1String("update-road")) {
    const auto work = scriptsWorkFolder();
    if (!work)
      return kFailed;
    return runUpdateRoad(options->app, options->folder, options->name, QFileInfo(work->path()).absoluteFilePath());
  }
  std::fprintf(stderr, "unknown mode %s\n", qPrintable(options->mode));
  return 2;
}
