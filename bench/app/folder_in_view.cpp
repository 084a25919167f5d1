// A big folder of the simulated phone loaded page by page into a real view,
// the list, the icon and the column view, shown on screen (offscreen), sorted
// by name, by size and by date: the longest single step of the main thread
// from going to the folder until every row is shown (in the column view, the
// folder's own column), over 10,000, 50,000 and 100,000 files. The names
// carry unpadded numbers ("file1", "file10", "file100") and neither the sizes
// nor the dates follow the phone's order, so every sort lands each page's
// rows among those shown, as a real camera folder does when sorted by size.
// Also the same folder read again while scrolled to its middle (Refresh):
// the longest step and whether the rows ever shrank.
//
// Counters: longest_main_step_ms (wall clock: a busy machine's pauses count),
// longest_step_cpu_ms (the same turns' processor time) and, for the reload,
// rows_removed (rows the view was told were removed; 0 when the view stays).
// After the usual rows, a table of the longest steps per view and sort.
#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "big_folder.hpp"
#include "model/browser/BrowserModel.h"
#include "model/browser/EntryArrangement.h"
#include "model/browser/EntryList.h"
#include "model/browser/FolderListing.h"
#include "model/media/MediaFacts.h"
#include "model/media/Thumbnails.h"
#include "model/phone/PhoneCenter.h"
#include "platform/HeapRetention.h"
#include "views/files/ColumnBrowser.h"
#include "views/files/ColumnBrowserList.h"
#include "views/files/ColumnBrowserRows.h"
#include "views/files/EntryListModel.h"
#include "views/files/IconBrowser.h"
#include "views/files/ListBrowser.h"

#include "main_turns.hpp"

namespace {

using namespace vantorell;

using bench::folderFixture;

using bench::runMainTurnsUntil;
using bench::Turns;

enum class View { list, icons, columns };
const char *viewName(View view) {
  switch (view) {
  case View::list: return "list";
  case View::icons: return "icons";
  default: return "columns";
  }
}
const char *sortName(SortKey key) {
  switch (key) {
  case SortKey::name: return "name";
  case SortKey::size: return "size";
  case SortKey::modified: return "date";
  default: return "kind";
  }
}

// The longest steps per view, sort and size, for the table at the end.
std::map<std::string, std::map<int, Turns>> &table() {
  static std::map<std::string, std::map<int, Turns>> rows;
  return rows;
}

struct FolderBench {
  FolderBench(int files, View kind) : thumbnails(center), facts(center) {
    qputenv("VANTORELL_MOCK", folderFixture(files));
    center.start();
    while (!center.state().is(PhoneState::Kind::ready))
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    model = std::make_unique<BrowserModel>(center);
    // The column view's window reads the columns with each listing.
    model->setViewMode(kind == View::list ? ViewMode::list : kind == View::icons ? ViewMode::icons : ViewMode::columns);
    if (kind == View::list) {
      auto list = std::make_unique<ListBrowser>(model.get(), thumbnails, facts);
      rows = list->findChild<EntryListModel *>();
      view = std::move(list);
    } else if (kind == View::columns) {
      auto strip = std::make_unique<ColumnBrowser>(model.get(), thumbnails, facts);
      columns = strip.get();
      columnView = std::move(strip);
    } else {
      auto icons = std::make_unique<IconBrowser>(model.get());
      icons->setCaches(thumbnails, facts);
      rows = icons->rows();
      view = std::move(icons);
    }
    QWidget &shown = view ? static_cast<QWidget &>(*view) : *columnView;
    shown.resize(1000, 700);
    shown.show();
    root = Location::folder(center.phone()->storages.front().id, QStringLiteral("/"));
    big = Location::folder(root.storage(), QStringLiteral("/Big"));
  }
  // Whether the last column shows the folder `path` with `files` rows.
  bool lastColumnShows(const QString &path, int files) const {
    if (columns->columns().empty())
      return false;
    const ColumnBrowserRows &last = columns->columns().back()->rows();
    return last.path() == path && last.rowCount() == files;
  }
  bool listed(int files) const {
    if (columns)
      return !model->listing().loading() && lastColumnShows(big.path(), files);
    return !model->listing().loading() && model->rows().current() &&
           &rows->entries() == model->rows().snapshot().get() && rows->rowCount() == files;
  }
  void goRoot() {
    model->go(root);
    runMainTurnsUntil(
        [&] {
          return !model->listing().loading() && model->rows().current() &&
                 (columns ? lastColumnShows(root.path(), 1) : rows->rowCount() == 1);
        },
        60000);
  }
  PhoneCenter center;
  Thumbnails thumbnails;
  MediaFacts facts;
  std::unique_ptr<BrowserModel> model;
  std::unique_ptr<QAbstractScrollArea> view;
  EntryListModel *rows = nullptr;
  // The column view instead of `view` and `rows`.
  std::unique_ptr<QWidget> columnView;
  ColumnBrowser *columns = nullptr;
  Location root;
  Location big;
};

void loadInView(benchmark::State &state, View kind, SortKey key) {
  const int files = static_cast<int>(state.range(0));
  FolderBench bench(files, kind);
  bench.model->arrangement().setSortKey(key);
  Turns longest;
  for (auto _ : state) {
    state.PauseTiming();
    bench.goRoot();
    state.ResumeTiming();
    QElapsedTimer total;
    total.start();
    bench.model->go(bench.big);
    const Turns turns = runMainTurnsUntil([&] { return bench.listed(files); }, 120000);
    longest.wallMs = std::max(longest.wallMs, turns.wallMs);
    longest.cpuMs = std::max(longest.cpuMs, turns.cpuMs);
    state.SetIterationTime(static_cast<double>(total.nsecsElapsed()) / 1e9);
    if (!bench.listed(files))
      state.SkipWithError("the folder did not arrive whole");
  }
  state.counters["longest_main_step_ms"] = longest.wallMs;
  state.counters["longest_step_cpu_ms"] = longest.cpuMs;
  table()[std::string("load, ") + viewName(kind) + ", by " + sortName(key)][files] = longest;
}

// The folder shown whole, scrolled to its middle, then read again.
void reloadInView(benchmark::State &state, View kind, SortKey key) {
  const int files = static_cast<int>(state.range(0));
  FolderBench bench(files, kind);
  bench.model->arrangement().setSortKey(key);
  bench.goRoot();
  bench.model->go(bench.big);
  runMainTurnsUntil([&] { return bench.listed(files); }, 120000);
  QScrollBar *bar = bench.view->verticalScrollBar();
  bar->setValue(bar->maximum() / 2);
  int removed = 0;
  QObject::connect(bench.rows, &QAbstractItemModel::rowsRemoved,
                   [&](const QModelIndex &, int first, int last) { removed += last - first + 1; });
  QObject::connect(bench.rows, &QAbstractItemModel::modelReset, [&] { removed += files; });
  Turns longest;
  int scrollMoved = 0;
  for (auto _ : state) {
    const int at = bar->value();
    QElapsedTimer total;
    total.start();
    bench.model->listing().reload();
    const Turns turns = runMainTurnsUntil([&] { return bench.listed(files); }, 120000);
    longest.wallMs = std::max(longest.wallMs, turns.wallMs);
    longest.cpuMs = std::max(longest.cpuMs, turns.cpuMs);
    state.SetIterationTime(static_cast<double>(total.nsecsElapsed()) / 1e9);
    if (bar->value() != at)
      ++scrollMoved;
  }
  state.counters["longest_main_step_ms"] = longest.wallMs;
  state.counters["longest_step_cpu_ms"] = longest.cpuMs;
  state.counters["rows_removed"] = removed;
  state.counters["scroll_moved"] = scrollMoved;
  table()[std::string("reload, ") + viewName(kind) + ", by " + sortName(key)][files] = longest;
}

void registerAll() {
  for (const View kind : {View::list, View::icons, View::columns})
    for (const SortKey key : {SortKey::name, SortKey::size, SortKey::modified}) {
      const std::string suffix = std::string(viewName(kind)) + "/" + sortName(key);
      benchmark::RegisterBenchmark(("BM_LoadInView/" + suffix).c_str(),
                                   [kind, key](benchmark::State &state) { loadInView(state, kind, key); })
          ->Arg(10000)
          ->Arg(50000)
          ->Arg(100000)
          ->UseManualTime()
          ->Iterations(2)
          ->Unit(benchmark::kMillisecond);
    }
  for (const View kind : {View::list, View::icons}) {
    const SortKey key = SortKey::size;
    const std::string suffix = std::string(viewName(kind)) + "/" + sortName(key);
    benchmark::RegisterBenchmark(("BM_ReloadInView/" + suffix).c_str(),
                                 [kind, key](benchmark::State &state) { reloadInView(state, kind, key); })
        ->Arg(10000)
        ->Arg(100000)
        ->UseManualTime()
        ->Iterations(2)
        ->Unit(benchmark::kMillisecond);
  }
}

void printTable() {
  if (table().empty())
    return;
  std::printf("\nLongest main-thread step, ms (wall clock / processor time)\n");
  std::printf("%-26s %17s %17s %17s\n", "case", "10,000", "50,000", "100,000");
  for (const auto &[name, sizes] : table()) {
    std::printf("%-26s", name.c_str());
    for (const int size : {10000, 50000, 100000}) {
      const auto found = sizes.find(size);
      if (found == sizes.end())
        std::printf(" %17s", "-");
      else
        std::printf(" %8.1f / %6.1f", found->second.wallMs, found->second.cpuMs);
    }
    std::printf("\n");
  }
  std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv) {
  vantorell::HeapRetention::apply();
  QTemporaryDir home;
  qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
  qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
  qputenv("XDG_CACHE_HOME", home.filePath(QStringLiteral("cache")).toUtf8());
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  registerAll();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  printTable();
  return 0;
}
