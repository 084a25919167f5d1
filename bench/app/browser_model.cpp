// A browser window's work over large listings: sorting by each key, grouping
// by month and the status line over 10,000 and 50,000 entries; and loading a
// 10,000-file folder from the simulated phone, page by page, with the mean
// time to the first page, the total time and the longest single step the main
// thread took while the pages were published.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include "side_by_side.hpp"

#include <algorithm>
#include <cstdint>
#include <random>
#include <thread>

#include "model/PhoneCenter.h"
#include "model/browser/BrowserModel.h"

namespace vantorell::testing {

// The bench's way to the states only a load makes.
struct BrowserModelAccess {
  static void setEntries(BrowserModel &model, const std::vector<Entry> &entries) { model.setEntries(entries); }
};

} // namespace vantorell::testing

namespace {

using namespace vantorell;

// A phone's worth of photos, videos and a few folders, in no order.
std::vector<Entry> benchEntries(int count) {
  std::mt19937 random(42);
  std::uniform_int_distribution<std::int64_t> when(1600000000, 1700000000);
  std::vector<Entry> entries;
  entries.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    Entry entry;
    entry.handle = static_cast<std::uint32_t>(i + 1);
    entry.storageId = 0x10001;
    entry.isFolder = i % 50 == 0;
    entry.kind = entry.isFolder ? QStringLiteral("folder")
                                : (i % 7 == 0 ? QStringLiteral("video") : QStringLiteral("image"));
    entry.name =
        (i % 3 == 0 ? QStringLiteral("IMG_%1.jpg") : QStringLiteral("photo %1 copy.JPG")).arg(random() % 100000);
    entry.path = QStringLiteral("/DCIM/Camera/") + entry.name;
    entry.size = static_cast<std::int64_t>(random() % 5000000);
    if (i % 97 != 0)
      entry.modified = when(random);
    entries.push_back(std::move(entry));
  }
  return entries;
}

void BM_Sorted(benchmark::State &state) {
  const std::vector<Entry> entries = benchEntries(static_cast<int>(state.range(0)));
  const auto key = static_cast<SortKey>(state.range(1));
  for (auto _ : state)
    benchmark::DoNotOptimize(BrowserModel::sorted(entries, key, true));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Sorted)
    ->ArgsProduct({{10000, 50000},
                   {static_cast<int>(SortKey::name), static_cast<int>(SortKey::modified),
                    static_cast<int>(SortKey::size), static_cast<int>(SortKey::kind)}})
    ->Unit(benchmark::kMillisecond);

void BM_Months(benchmark::State &state) {
  const std::vector<Entry> entries =
      BrowserModel::sorted(benchEntries(static_cast<int>(state.range(0))), SortKey::modified, false);
  for (auto _ : state)
    benchmark::DoNotOptimize(BrowserModel::months(entries, {}));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Months)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

void BM_StatusLeft(benchmark::State &state) {
  PhoneCenter center;
  BrowserModel model(center);
  const std::vector<Entry> entries = benchEntries(static_cast<int>(state.range(0)));
  testing::BrowserModelAccess::setEntries(model, entries);
  model.setLocation(Location::folder(0x10001, QStringLiteral("/DCIM/Camera")));
  QSet<std::uint64_t> selection;
  for (size_t i = 0; i < entries.size(); i += 2)
    selection.insert(entries[i].id());
  model.setSelection(selection);
  model.setQuery(QStringLiteral("IMG"));
  for (auto _ : state)
    benchmark::DoNotOptimize(model.statusLeft());
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_StatusLeft)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

// Loads a 10,000-file folder of the simulated phone. Each iteration reads it
// again (the core answers later reads from its cache).
void BM_LoadLargeFolder(benchmark::State &state) {
  QByteArray fixture = R"({"bare":true,"model":"Bench Phone","files":[)";
  for (int i = 0; i < 10000; ++i)
    fixture += (i ? "," : "") + QStringLiteral(R"({"path":"Big/file%1.jpg","size":1})").arg(i).toUtf8();
  fixture += "]}";
  qputenv("VANTORELL_MOCK", fixture);
  PhoneCenter center;
  center.start();
  while (!center.state().is(PhoneState::Kind::ready))
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  BrowserModel model(center);
  model.phoneChanged();
  while (!model.location() || model.loading())
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  const Location big = Location::folder(center.phone()->storages.front().id, QStringLiteral("/Big"));
  model.go(big);

  double firstPageMs = 0;
  double longestStepMs = 0;
  for (auto _ : state) {
    QElapsedTimer total;
    total.start();
    double firstPage = -1;
    const QMetaObject::Connection published = QObject::connect(&model, &BrowserModel::entriesChanged, [&] {
      if (firstPage < 0)
        firstPage = static_cast<double>(total.nsecsElapsed()) / 1e6;
    });
    model.setLocation(Location::folder(big.storage(), QStringLiteral("/")));
    model.setLocation(big);
    model.reload();
    // Each turn handles what has arrived without waiting for more, so a turn
    // measures only the main thread's own work (publishing a page, asking
    // for the next).
    while (model.loading()) {
      QElapsedTimer step;
      step.start();
      QCoreApplication::processEvents(QEventLoop::AllEvents);
      longestStepMs = std::max(longestStepMs, static_cast<double>(step.nsecsElapsed()) / 1e6);
      std::this_thread::yield();
    }
    QObject::disconnect(published);
    state.SetIterationTime(static_cast<double>(total.nsecsElapsed()) / 1e9);
    firstPageMs += firstPage;
    if (model.entries().size() != 10000)
      state.SkipWithError("the folder did not arrive whole");
  }
  state.counters["first_page_ms"] = firstPageMs / static_cast<double>(state.iterations());
  state.counters["longest_main_step_ms"] = longestStepMs;
}
BENCHMARK(BM_LoadLargeFolder)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
  QTemporaryDir home;
  qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
  qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  vantorell::bench::SideBySideReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
