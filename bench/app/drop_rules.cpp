// DropRules.evaluate as a drag move calls it, with 10,000 dragged items: phone
// items onto another folder (every item is checked against the folder), phone
// items onto their own folder, and 10,000 files of this computer.
#include <QApplication>
#include <QMimeData>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include "model/browser/BrowserModel.h"
#include "model/desktop/PhonePromiseProvider.h"
#include "model/phone/PhoneCenter.h"
#include "views/files/DropRules.h"

namespace {

using namespace vantorell;

// Item i gets handle i + 1, so handles run from 1 to `count` without a repeat. For i = 0 the path
// is /DCIM/Camera/IMG_0.jpg. The benchmarks below rely on this one parent folder and on storage
// 0x10001.
QList<Entry> dropBenchItems(int count) {
  QList<Entry> items;
  items.reserve(count);
  for (int i = 0; i < count; ++i) {
    Entry entry;
    entry.handle = static_cast<std::uint32_t>(i + 1);
    entry.storageId = 0x10001;
    entry.name = QStringLiteral("IMG_%1.jpg").arg(i);
    entry.path = QStringLiteral("/DCIM/Camera/") + entry.name;
    items << entry;
  }
  return items;
}

void BM_EvaluatePhoneItemsOntoAnotherFolder(benchmark::State &state) {
  PhoneCenter center;
  BrowserModel model(center);
  PhonePromiseProvider drag(dropBenchItems(static_cast<int>(state.range(0))));
  // Same storage as the items but a different path from their parent, so only the folder sets this
  // case apart from the next one.
  const DropRules::Target target{0x10001, QStringLiteral("/Pictures/Holiday"), QStringLiteral("Holiday")};
  for (auto _ : state) {
    DropRules::Decision decision = DropRules::evaluate(&drag, Qt::NoModifier, target, model, false);
    // Keeps the compiler from dropping a call whose result is otherwise unused.
    benchmark::DoNotOptimize(decision);
  }
}
BENCHMARK(BM_EvaluatePhoneItemsOntoAnotherFolder)->Arg(10000)->Unit(benchmark::kMicrosecond);

void BM_EvaluatePhoneItemsOntoTheirOwnFolder(benchmark::State &state) {
  PhoneCenter center;
  BrowserModel model(center);
  PhonePromiseProvider drag(dropBenchItems(static_cast<int>(state.range(0))));
  // The path must stay equal to the folder part that dropBenchItems puts before each name; if the
  // two differ, this measures a drop onto another folder instead.
  const DropRules::Target target{0x10001, QStringLiteral("/DCIM/Camera"), QStringLiteral("Camera")};
  for (auto _ : state) {
    DropRules::Decision decision = DropRules::evaluate(&drag, Qt::NoModifier, target, model, false);
    benchmark::DoNotOptimize(decision);
  }
}
BENCHMARK(BM_EvaluatePhoneItemsOntoTheirOwnFolder)->Arg(10000)->Unit(benchmark::kMicrosecond);

void BM_EvaluateFilesOfThisComputer(benchmark::State &state) {
  PhoneCenter center;
  BrowserModel model(center);
  QTemporaryDir place;
  QList<QUrl> urls;
  // The URLs only name files in the temporary folder; none is created on disk.
  for (int i = 0; i < state.range(0); ++i)
    urls << QUrl::fromLocalFile(place.filePath(QStringLiteral("file %1.jpg").arg(i)));
  // Filled once before the loop, so building the URL list is not timed.
  QMimeData data;
  data.setUrls(urls);
  const DropRules::Target target{0x10001, QStringLiteral("/Download"), QStringLiteral("Download")};
  for (auto _ : state) {
    DropRules::Decision decision = DropRules::evaluate(&data, Qt::NoModifier, target, model, false);
    benchmark::DoNotOptimize(decision);
  }
}
BENCHMARK(BM_EvaluateFilesOfThisComputer)->Arg(10000)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv) {
  QTemporaryDir home;
  qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
  qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
  // Qt picks its platform plugin while QApplication is constructed, so this must be set before;
  // offscreen needs no display.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  // Removes the benchmark flags it recognises from argv, after QApplication has taken out Qt's
  // own.
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
