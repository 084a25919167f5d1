// From launch to what a person first sees, offscreen: a new browser window
// made, laid out and painted (the phone center not started); and the demo
// phone of app/fixtures from the phone center's start to its first listing
// shown in the window's file view.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QStackedWidget>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include "model/PhoneCenter.h"
#include "model/browser/BrowserModel.h"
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

void BM_DemoPhoneFirstListing(benchmark::State &state) {
  const QString fixture = launchDemoFixture();
  if (fixture.isEmpty()) {
    state.SkipWithError("no demo phone");
    return;
  }
  qputenv("VANTORELL_MOCK", fixture.toUtf8());
  for (auto _ : state) {
    QElapsedTimer timer;
    timer.start();
    auto center = std::make_unique<PhoneCenter>();
    auto *window = new BrowserWindow(*center);
    window->show();
    center->start();
    auto *list = window->content()->fileView()->findChild<QListWidget *>();
    if (!list)
      list = qobject_cast<QListWidget *>(window->content()->fileView());
    while (!(window->content()->fileStack()->currentWidget() == window->content()->fileView() && list &&
             list->count() > 0) &&
           timer.elapsed() < 20000)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    if (timer.elapsed() >= 20000)
      state.SkipWithError("the listing did not show");
    window->grab();
    state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    delete window;
    center.reset();
    PhoneIO::pool()->waitForDone();
    launchSpin();
  }
  qunsetenv("VANTORELL_MOCK");
}
BENCHMARK(BM_DemoPhoneFirstListing)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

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
