// From launch to what a person first sees, offscreen: a new browser window
// made, laid out and painted (the phone center not started); and the demo
// phone of app/fixtures and a phone with 50,000 photos in one folder, from the
// phone center's start to the first listing shown in the window's file view.
#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStackedWidget>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>

#include "model/browser/BrowserModel.h"
#include "model/browser/FolderListing.h"
#include "model/phone/ConnectedPhone.h"
#include "model/phone/PhoneCenter.h"
#include "task/PhoneIO.h"
#include "views/browser/BrowserContent.h"
#include "views/browser/BrowserWindow.h"

namespace {

using namespace vantorell;

void launchSpin() {
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents();
}

void BM_FirstWindowPainted(benchmark::State &state) {
  PhoneCenter center;
  for (auto _ : state) {
    auto *window = new BrowserWindow(center);
    window->show();
    const QPixmap painted = window->grab();
    benchmark::DoNotOptimize(painted.cacheKey());
    state.PauseTiming();
    delete window;
    launchSpin();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_FirstWindowPainted)->Unit(benchmark::kMillisecond);

// The demo phone's text, with its pictures found in this build.
QString launchDemoFixture() {
  // This source names its place from the build folder (the program's parent)
  // when it is not absolute.
  const QDir build(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("..")));
  const QFileInfo source(build, QStringLiteral(__FILE__));
  QFile file(source.dir().filePath(QStringLiteral("../../app/fixtures/demo-phone.json")));
  if (!file.open(QIODevice::ReadOnly))
    return {};
  const QString photos = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../demo-photos/"));
  return QString::fromUtf8(file.readAll()).replace(QStringLiteral("build/demo-photos/"), QDir::cleanPath(photos) + "/");
}

// Whether the window's file view shows at least one entry: the stack shows
// the view and the view's model has rows (the views are item views over the
// browser model's entries).
bool listingShown(BrowserWindow &window) {
  BrowserContent *content = window.content();
  if (content->fileStack()->currentWidget() != content->fileView())
    return false;
  auto *view = qobject_cast<QAbstractItemView *>(content->fileView());
  if (!view)
    view = content->fileView()->findChild<QAbstractItemView *>();
  return view && view->model() && view->model()->rowCount(view->rootIndex()) > 0;
}

// A bare phone with `count` photos in DCIM/Camera.
QString launchBigFixture(int count) {
  QString fixture = QStringLiteral(R"({"bare":true,"model":"Bench Phone","files":[)");
  for (int i = 0; i < count; ++i)
    fixture += (i ? QStringLiteral(",") : QString()) +
               QStringLiteral(R"({"path":"DCIM/Camera/IMG_%1.jpg","size":1})").arg(i, 6, 10, QLatin1Char('0'));
  return fixture + QStringLiteral("]}");
}

// From the phone center's start to the first listing shown, with the longest
// single step the main thread took meanwhile. `folder` is opened once the
// phone is ready (empty: the window's own first place).
void firstListing(benchmark::State &state, const QString &fixture, const QString &folder) {
  if (fixture.isEmpty()) {
    state.SkipWithError("no demo phone");
    return;
  }
  qputenv("VANTORELL_MOCK", fixture.toUtf8());
  double longestStepMs = 0;
  for (auto _ : state) {
    QElapsedTimer timer;
    timer.start();
    auto center = std::make_unique<PhoneCenter>();
    auto *window = new BrowserWindow(*center);
    window->show();
    center->start();
    bool opened = folder.isEmpty();
    while (timer.elapsed() < 60000) {
      if (!opened && center->state().is(PhoneState::Kind::ready) && center->phone() && window->model().location() &&
          !window->model().listing().loading()) {
        window->model().go(Location::folder(center->phone()->storages.front().id, folder));
        opened = true;
      }
      if (opened && listingShown(*window))
        break;
      QElapsedTimer step;
      step.start();
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
      longestStepMs = std::max(longestStepMs, double(step.nsecsElapsed()) / 1e6);
    }
    if (timer.elapsed() >= 60000)
      state.SkipWithError("the listing did not show");
    window->grab();
    state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    delete window;
    center.reset();
    PhoneIO::pool()->waitForDone();
    launchSpin();
  }
  state.counters["longest_main_step_ms"] = longestStepMs;
  qunsetenv("VANTORELL_MOCK");
}

void BM_DemoPhoneFirstListing(benchmark::State &state) { firstListing(state, launchDemoFixture(), QString()); }
BENCHMARK(BM_DemoPhoneFirstListing)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

// A simulated phone with 50,000 photos in one folder, to that folder shown.
void BM_BigFolderFirstListing(benchmark::State &state) {
  firstListing(state, launchBigFixture(50000), QStringLiteral("/DCIM/Camera"));
}
BENCHMARK(BM_BigFolderFirstListing)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
  QTemporaryDir home;
  qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
  qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
