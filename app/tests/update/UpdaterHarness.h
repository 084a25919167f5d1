#pragma once
// An updater over fakes: the site, the staging folder, the helper launcher,
// the window, the transfers, the sheets and the quit. Its folders live in a
// temporary folder; the running copy is "Downloads/Vantorell.app" there,
// version 1.1.0 (202610010000). The clock, the defaults and the dialogs are
// the test's fakes, installed for the harness's lifetime.

#include "HelperFixture.h"
#include "support/FakeClock.h"
#include "support/FakeDialogs.h"
#include "support/ScopedDefaults.h"
#include "support/ScopedEnv.h"
#include "update/UpdateError.h"
#include "update/UpdateRules.h"
#include "update/Updater.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <memory>
#include <utility>
#include <vector>

namespace vantorell::testing {

// A release 1.2.0 (202611011200) that the rules accept.
inline UpdateManifest harnessManifest(const QString &version = QStringLiteral("1.2.0"),
                                      int64_t build = 202611011200LL) {
  UpdateManifest manifest;
  manifest.app = QStringLiteral("Vantorell");
  manifest.version = version;
  manifest.build = build;
  manifest.minimumSystemVersion = QStringLiteral("2.17");
  manifest.architectures = {UpdateRules::machineArchitecture()};
  manifest.url = QStringLiteral("/mac-apps/vantorell/") + version + QStringLiteral("/vantorell.zip");
  manifest.size = 100;
  manifest.sha256 = QString(64, QLatin1Char('a'));
  manifest.signature = QString::fromLatin1(QByteArray(64, 'x').toBase64());
  manifest.notes = {QStringLiteral("Faster listing")};
  return manifest;
}

class UpdaterHarness;

inline QCoro::Task<UpdateManifest> harnessFetch(UpdaterHarness *harness, QUrl base);
inline QCoro::Task<QString> harnessStage(UpdaterHarness *harness, UpdateManifest manifest, QString folder);

class UpdaterHarness {
public:
  struct Shown {
    bool activate;
    bool critical;
    friend bool operator==(const Shown &, const Shown &) = default;
  };

  UpdaterHarness() {
    bundle = makeApp(dir.filePath(QStringLiteral("Downloads/Vantorell.app")), QStringLiteral("1.1.0"),
                     QStringLiteral("202610010000"));
    location.bundle = bundle;
    location.original = bundle;
    location.isWritable = true;
    manifest = harnessManifest();
  }

  Updater::Services services() {
    Updater::Services s;
    s.running = runningApp();
    s.mainBundle = bundle;
    s.currentLocation = [this] { return location; };
    s.caches = dir.filePath(QStringLiteral("caches"));
    s.logFile = dir.filePath(QStringLiteral("state/Vantorell/updates.log"));
    s.applicationsRoots = {dir.filePath(QStringLiteral("opt")), dir.filePath(QStringLiteral("home/Applications"))};
    s.isWritable = [this](const QString &path) { return !readOnly.contains(path); };
    s.pid = 4242;
    s.publicKey = publicKey;
    s.fetchManifest = [this](QUrl base) { return harnessFetch(this, base); };
    s.stage = [this](UpdateManifest m, QUrl, QString folder, InstalledApp, QString) {
      return harnessStage(this, m, folder);
    };
    s.restore = [this](const QString &, const InstalledApp &) {
      ++restores;
      return restored;
    };
    s.recheck = [this](const Updater::Staged &, const QString &) {
      if (recheckError)
        throw UpdateError(UpdateError::Kind::bundle, *recheckError);
    };
    s.launchHelper = [this](const UpdateInstaller::Options &options) {
      if (launchError)
        throw UpdateError(UpdateError::Kind::install, *launchError);
      launched.push_back(options);
    };
    s.copyBundle = [this](const QString &source, const QString &copy, const QString &) {
      copies.emplace_back(source, copy);
      QDir().mkpath(copy);
    };
    s.removeLeftovers = [this](const QString &b) { leftovers << b; };
    s.showWindow = [this](bool activate, bool critical) { shown.push_back({activate, critical}); };
    s.transfersRunning = [this] { return copying; };
    s.dialogOpen = [this] { return sheetOpen; };
    s.quitQuestionOpen = [this] { return quitQuestion; };
    s.terminate = [this] {
      ++terminated;
      return quitGoesOn;
    };
    s.openURL = [this](const QUrl &url) { opened.push_back(url); };
    s.watchPowerOff = [this](Updater *) { ++powerWatches; };
    return s;
  }

  Updater &make() {
    updater = std::make_unique<Updater>(services());
    Updater::setShared(updater.get());
    return *updater;
  }

  ~UpdaterHarness() {
    Updater::setShared(nullptr);
    updater.reset();
    // Sleeps that the updater's end cancelled finish while their clock is
    // still there.
    for (int i = 0; i < 5; ++i)
      QCoreApplication::processEvents();
  }

  QString logText() const {
    QFile file(dir.filePath(QStringLiteral("state/Vantorell/updates.log")));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
  }
  // The log's lines without their times.
  QStringList logLines() const {
    QStringList lines;
    for (const QString &line : logText().split(QLatin1Char('\n'), Qt::SkipEmptyParts))
      lines << line.section(QLatin1Char(' '), 1);
    return lines;
  }
  QString updates() const { return dir.filePath(QStringLiteral("caches/Updates")); }

  // The variables that change the updater's ways, unset.
  ScopedEnv automationEnv{"VANTORELL_AUTOMATION", std::nullopt};
  ScopedEnv baseEnv{"VANTORELL_BASE_URL", std::nullopt};
  ScopedEnv dataEnv{"VANTORELL_DATA_DIR", std::nullopt};
  ScopedEnv delayEnv{"VANTORELL_UPDATE_DELAY", std::nullopt};
  QTemporaryDir dir;
  FakeClock clock;
  ScopedDefaults defaults;
  FakeDialogs dialogs;
  QString bundle;
  InstallLocation location;
  QStringList readOnly;

  // The test release key; the fakes check nothing with it.
  QString publicKey = QStringLiteral("sqFZpWiyt2EbQnxPB8woxI+uf4qJ+8oUWssIQWKZfC0=");
  UpdateManifest manifest;
  std::optional<QString> fetchError;
  int fetches = 0;
  std::optional<QString> stageError;
  std::vector<UpdateManifest> staged;
  std::optional<UpdateDownloader::Staged> restored;
  int restores = 0;
  std::optional<QString> recheckError;
  std::optional<QString> launchError;
  std::vector<UpdateInstaller::Options> launched;
  std::vector<std::pair<QString, QString>> copies;
  QStringList leftovers;
  std::vector<Shown> shown;
  bool copying = false;
  bool sheetOpen = false;
  bool quitQuestion = false;
  // Whether a quit asked for goes on (the quit question can hold it).
  bool quitGoesOn = true;
  int terminated = 0;
  std::vector<QUrl> opened;
  int powerWatches = 0;
  std::unique_ptr<Updater> updater;
};

inline QCoro::Task<UpdateManifest> harnessFetch(UpdaterHarness *harness, QUrl base) {
  ++harness->fetches;
  if (harness->fetchError)
    throw UpdatePlatformError(*harness->fetchError + QStringLiteral(" (") + base.toString() + QStringLiteral(")"));
  // A copy: g++ 12 moves from a member named in co_return.
  UpdateManifest manifest = harness->manifest;
  co_return manifest;
}

inline QCoro::Task<QString> harnessStage(UpdaterHarness *harness, UpdateManifest manifest, QString folder) {
  harness->staged.push_back(manifest);
  QDir().mkpath(folder);
  if (harness->stageError)
    throw UpdateError(UpdateError::Kind::checksum, *harness->stageError);
  co_return folder + QStringLiteral("/app/Vantorell.app");
}

} // namespace vantorell::testing
