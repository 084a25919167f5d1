// The list view over folders of 10,000 and 50,000 entries: the first paint
// (making the table and painting its first screen), scrolling from top to
// bottom one screen at a time (the time per painted step; the photos' cells
// ask for their thumbnails and taken dates only as they show), select all,
// and the view's memory per entry.
#include <QApplication>
#include <QScrollBar>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <limits>

#include <malloc.h>

#include "model/browser/BrowserModel.h"
#include "model/browser/EntryArrangement.h"
#include "model/browser/EntryList.h"
#include "model/browser/EntrySelection.h"
#include "model/browser/FolderListing.h"
#include "model/media/MediaFacts.h"
#include "model/media/Thumbnails.h"
#include "model/phone/PhoneCenter.h"
#include "views/files/ListBrowser.h"

namespace vantorell::testing {

// Call arrangeAtOnce() before setEntries(), as ListBench does, so that the limit is already in
// place when the rows arrive.
struct BrowserModelAccess {
  static void setEntries(BrowserModel &model, const std::vector<Entry> &entries) {
    model.rows().takeItems(std::make_shared<std::vector<Entry>>(entries));
    // The rows follow now (they are arranged at once, see arrangeAtOnce()).
    model.rows().arrangeNow();
  }
  // The ordering is not what is measured here: every listing is arranged at
  // once, so the visible entries are there as soon as they are set.
  static void arrangeAtOnce(BrowserModel &model) {
    model.rows().setArrangeOnWorkerFrom(std::numeric_limits<size_t>::max());
  }
};

} // namespace vantorell::testing

namespace {

using namespace vantorell;

std::vector<Entry> listBenchEntries(int count) {
  std::vector<Entry> entries;
  entries.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    Entry entry;
    entry.handle = static_cast<std::uint32_t>(i + 1);
    entry.storageId = 0x10001;
    // Index 0 counts as a folder too, so 10,000 entries hold 200 folders. This test wins over the
    // one for 3 below: 150 is a folder, 3 is "other" and 4 is an image.
    entry.isFolder = i % 50 == 0;
    entry.kind =
        entry.isFolder ? QStringLiteral("folder") : (i % 3 ? QStringLiteral("image") : QStringLiteral("other"));
    entry.name = entry.isFolder ? QStringLiteral("Folder %1").arg(i)
                                : QStringLiteral("IMG_%1.jpg").arg(i, 6, 10, QLatin1Char('0'));
    entry.path = QStringLiteral("/DCIM/Camera/") + entry.name;
    entry.size = 1000 + i * 37;
    // The sum is worked out in int: the largest case, index 99,999, gives 1,605,999,940, which
    // still fits in 32 bits.
    entry.modified = 1'600'000'000 + i * 60;
    entries.push_back(std::move(entry));
  }
  return entries;
}

// The heap bytes in use.
double listBenchHeap() { return double(mallinfo2().uordblks); }

struct ListBench {
  explicit ListBench(int count) : model(center), thumbnails(center), facts(center) {
    testing::BrowserModelAccess::arrangeAtOnce(model);
    testing::BrowserModelAccess::setEntries(model, listBenchEntries(count));
    // Storage and folder must match the storageId and path that listBenchEntries() gives its
    // entries.
    model.setLocation(Location::folder(0x10001, QStringLiteral("/DCIM/Camera")));
  }
  // Declared first because the three members below are constructed from it; it is also destroyed
  // last, after them.
  PhoneCenter center;
  BrowserModel model;
  Thumbnails thumbnails;
  MediaFacts facts;
};

void BM_ListFirstPaint(benchmark::State &state) {
  ListBench bench(static_cast<int>(state.range(0)));
  // The view is built and destroyed inside each timed iteration, so its teardown is part of the
  // figure. The model and its entries are made once, outside the loop.
  for (auto _ : state) {
    ListBrowser list(&bench.model, bench.thumbnails, bench.facts);
    list.resize(900, 700);
    list.show();
    // grab() renders the viewport before it returns, so the paint is timed without turning the
    // event loop.
    const QPixmap shot = list.viewport()->grab();
    benchmark::DoNotOptimize(shot.cacheKey());
    if (list.model()->rowCount() != state.range(0))
      state.SkipWithError("the view does not show the rows");
  }
}
BENCHMARK(BM_ListFirstPaint)->Arg(10000)->Arg(50000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_ListScrollStep(benchmark::State &state) {
  ListBench bench(static_cast<int>(state.range(0)));
  ListBrowser list(&bench.model, bench.thumbnails, bench.facts);
  list.resize(900, 700);
  list.show();
  QCoreApplication::processEvents();
  QScrollBar *bar = list.verticalScrollBar();
  std::int64_t steps = 0;
  for (auto _ : state) {
    // One page further each step, back to the top once that would pass the end. With a maximum of
    // 1,000 and a page of 300 the bar goes 300, 600, 900, then 0, since 1,200 is too far; the jump
    // back counts as a step like the others.
    const int next = bar->value() + bar->pageStep();
    bar->setValue(next > bar->maximum() ? 0 : next);
    // repaint() paints at once, where update() would only queue the work for an event loop that
    // does not turn here.
    list.viewport()->repaint();
    ++steps;
  }
  state.counters["rows_per_step"] = double(list.viewport()->height()) / ListBrowser::kRowHeight;
  state.SetItemsProcessed(steps);
}
BENCHMARK(BM_ListScrollStep)->Arg(10000)->Arg(50000)->Arg(100000)->Unit(benchmark::kMicrosecond);

void BM_ListSelectAll(benchmark::State &state) {
  ListBench bench(static_cast<int>(state.range(0)));
  ListBrowser list(&bench.model, bench.thumbnails, bench.facts);
  list.resize(900, 700);
  list.show();
  QCoreApplication::processEvents();
  for (auto _ : state) {
    list.selectAll();
    QCoreApplication::processEvents();
    benchmark::DoNotOptimize(bench.model.selection().ids().size());
    // Clearing the selection is not timed, but each pass needs it, or the next selectAll() would
    // find everything selected already. The events are handled before the timing resumes so that
    // the repaint after clearing is not charged to the next pass.
    state.PauseTiming();
    bench.model.selection().setIds({});
    QCoreApplication::processEvents();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ListSelectAll)->Arg(10000)->Arg(50000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_ListMemoryPerEntry(benchmark::State &state) {
  const int count = static_cast<int>(state.range(0));
  ListBench bench(count);
  double perEntry = 0;
  for (auto _ : state) {
    // Read after the bench has filled the model, so the entries themselves are left out and only
    // what the view adds is counted.
    const double before = listBenchHeap();
    // Held on the heap so that the view object itself is in the difference as well.
    auto list = std::make_unique<ListBrowser>(&bench.model, bench.thumbnails, bench.facts);
    list->resize(900, 700);
    list->show();
    list->viewport()->repaint();
    // Taken while the view is still alive. A growth of 2,000,000 bytes over 10,000 entries would
    // give 200.
    perEntry = (listBenchHeap() - before) / count;
    benchmark::DoNotOptimize(list.get());
  }
  state.counters["bytes_per_entry"] = perEntry;
}
BENCHMARK(BM_ListMemoryPerEntry)->Arg(10000)->Arg(50000)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
  // The variables are set before QApplication is constructed, which picks its platform plugin
  // then. The folder is declared before the application, so it is removed only after the
  // application is gone.
  QTemporaryDir home;
  qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
  qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
