// A browser window's work over large listings: sorting by each key, grouping
// by month and the status line over 10,000, 50,000 and 100,000 entries; the window's
// reaction to a change of its sort, grouping, photo filter and query, with the
// list model of the views attached, and the longest single step its main
// thread took until the views showed the new list (arranged on the worker, and
// at once as before for comparison); and loading a 10,000- and a 50,000-file
// folder from the simulated phone, page by page, with the mean time to the
// first page, the total time and the longest main-thread step while the pages
// were published; and the whole way from the simulated phone's start to every
// row of a camera folder shown, with photos whose pictures are files on this
// computer (as scripts/big-phone-fixture makes them), the peak memory of the
// process and what stays resident a second after (run one size alone for
// those figures).
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <sys/resource.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include "main_turns.hpp"
#include "platform/HeapRetention.h"
#include "side_by_side.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <random>

#include "model/browser/BrowserModel.h"
#include "model/browser/EntryArrangement.h"
#include "model/browser/EntryList.h"
#include "model/browser/EntrySelection.h"
#include "model/browser/FolderListing.h"
#include "model/browser/NewPhotoMarks.h"
#include "model/phone/PhoneCenter.h"
#include "views/files/EntryListModel.h"

#include <limits>

namespace vantorell::testing {

// The bench's way to the states only a load makes.
struct BrowserModelAccess {
  static void setEntries(BrowserModel &model, const std::vector<Entry> &entries) {
    model.rows().takeItems(std::make_shared<std::vector<Entry>>(entries));
    // The rows follow now, as on the next turn of the event loop.
    model.rows().arrangeNow();
  }
  static void setNewKeys(BrowserModel &model, const QSet<QString> &keys) {
    model.newPhotos().setNewKeys(keys);
    model.rows().arrangeNow();
  }
  // Every listing arranged at once on the main thread, as before the worker.
  static void arrangeAtOnce(BrowserModel &model) {
    model.rows().setArrangeOnWorkerFrom(std::numeric_limits<size_t>::max());
  }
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
    entry.kind =
        entry.isFolder ? QStringLiteral("folder") : (i % 7 == 0 ? QStringLiteral("video") : QStringLiteral("image"));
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
    benchmark::DoNotOptimize(EntryOrder::sorted(entries, key, true));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Sorted)
    ->ArgsProduct({{10000, 50000, 100000},
                   {static_cast<int>(SortKey::name), static_cast<int>(SortKey::modified),
                    static_cast<int>(SortKey::size), static_cast<int>(SortKey::kind)}})
    ->Unit(benchmark::kMillisecond);

void BM_Months(benchmark::State &state) {
  const std::vector<Entry> entries =
      EntryOrder::sorted(benchEntries(static_cast<int>(state.range(0))), SortKey::modified, false);
  for (auto _ : state)
    benchmark::DoNotOptimize(EntryOrder::months(entries, {}));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Months)->Arg(10000)->Arg(50000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_StatusLeft(benchmark::State &state) {
  PhoneCenter center;
  BrowserModel model(center);
  const std::vector<Entry> entries = benchEntries(static_cast<int>(state.range(0)));
  testing::BrowserModelAccess::setEntries(model, entries);
  model.setLocation(Location::folder(0x10001, QStringLiteral("/DCIM/Camera")));
  QSet<std::uint64_t> selection;
  for (size_t i = 0; i < entries.size(); i += 2)
    selection.insert(entries[i].id());
  model.selection().setIds(selection);
  model.arrangement().setQuery(QStringLiteral("IMG"));
  for (auto _ : state)
    benchmark::DoNotOptimize(model.statusLeft());
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_StatusLeft)->Arg(10000)->Arg(50000)->Arg(100000)->Unit(benchmark::kMillisecond);

// What a window's change is: a sort by each key in a folder, a new sort of the
// photos (grouped by month), the photo filter, the query.
enum class WindowChange { byName, byModified, bySize, byKind, grouping, filter, search };

// One change of the window's values, from the state before it, and back.
void changeWindow(BrowserModel &model, WindowChange change, bool forth) {
  switch (change) {
  case WindowChange::byName: model.arrangement().setSortKey(forth ? SortKey::name : SortKey::size); break;
  case WindowChange::byModified: model.arrangement().setSortKey(forth ? SortKey::modified : SortKey::name); break;
  case WindowChange::bySize: model.arrangement().setSortKey(forth ? SortKey::size : SortKey::name); break;
  case WindowChange::byKind: model.arrangement().setSortKey(forth ? SortKey::kind : SortKey::name); break;
  case WindowChange::grouping: model.arrangement().setAscending(!forth); break;
  case WindowChange::filter:
    model.arrangement().setPhotoFilter(forth ? EntryArrangement::PhotoFilter::new_
                                             : EntryArrangement::PhotoFilter::all);
    break;
  case WindowChange::search: model.arrangement().setQuery(forth ? QStringLiteral("img_1") : QString()); break;
  }
}

// From a change of the window's values until the views show the list that
// follows it: the longest single step of the main thread (the setter with
// the views' reactions, then each turn of the event loop). Arg 2 is 1 for the
// worker, 0 for the list arranged at once on the main thread.
void BM_WindowChange(benchmark::State &state) {
  const auto change = static_cast<WindowChange>(state.range(1));
  const bool onWorker = state.range(2) != 0;
  PhoneCenter center;
  BrowserModel model(center);
  EntryListModel rows(model);
  // The icon view reads the month groups each time its rows change.
  size_t groupedRows = 0;
  const auto regroup = [&] {
    if (const auto groups = model.rows().groups())
      for (const EntryGroup &group : *groups)
        groupedRows += group.rows.size();
  };
  QObject::connect(&rows, &QAbstractItemModel::modelReset, regroup);
  QObject::connect(&rows, &QAbstractItemModel::layoutChanged, regroup);
  if (!onWorker)
    testing::BrowserModelAccess::arrangeAtOnce(model);
  const std::vector<Entry> entries = benchEntries(static_cast<int>(state.range(0)));
  const bool photos = change == WindowChange::grouping || change == WindowChange::filter;
  model.setLocation(photos ? Location::shortcut(Shortcut::photos) : Location::folder(0x10001, QStringLiteral("/DCIM")));
  model.arrangement().setSortKey(change == WindowChange::grouping ? SortKey::modified : SortKey::name);
  model.arrangement().setAscending(change != WindowChange::grouping);
  testing::BrowserModelAccess::setEntries(model, entries);
  if (change == WindowChange::filter) {
    QSet<QString> fresh;
    for (size_t i = 0; i < entries.size(); i += 3)
      fresh.insert(NewPhotoMarks::newKey(entries[i]));
    testing::BrowserModelAccess::setNewKeys(model, fresh);
  }
  const auto shown = [&] { return model.rows().current() && &rows.entries() == model.rows().snapshot().get(); };
  const auto settle = [&](double *longest) {
    const double turn = bench::runMainUntil(shown, 20000);
    if (longest)
      *longest = std::max(*longest, turn);
  };
  settle(nullptr);
  double longestMs = 0;
  bool forth = true;
  for (auto _ : state) {
    QElapsedTimer total;
    total.start();
    QElapsedTimer step;
    step.start();
    changeWindow(model, change, forth);
    longestMs = std::max(longestMs, static_cast<double>(step.nsecsElapsed()) / 1e6);
    settle(&longestMs);
    state.SetIterationTime(static_cast<double>(total.nsecsElapsed()) / 1e9);
    forth = !forth;
  }
  benchmark::DoNotOptimize(groupedRows);
  state.counters["longest_main_step_ms"] = longestMs;
}
BENCHMARK(BM_WindowChange)
    ->ArgNames({"", "change", "worker"})
    ->ArgsProduct({{10000, 50000, 100000}, {0, 1, 2, 3, 4, 5, 6}, {0, 1}})
    ->UseManualTime()
    ->Iterations(6)
    ->Unit(benchmark::kMillisecond);

// Loads a folder of the simulated phone of 10,000 or 50,000 files, with the
// list model of the views attached. Each iteration reads it again (the core
// answers later reads from its cache).
void BM_LoadLargeFolder(benchmark::State &state) {
  const int files = static_cast<int>(state.range(0));
  QByteArray fixture = R"({"bare":true,"model":"Bench Phone","files":[)";
  for (int i = 0; i < files; ++i)
    fixture += (i ? "," : "") + QStringLiteral(R"({"path":"Big/file%1.jpg","size":1})").arg(i).toUtf8();
  fixture += "]}";
  qputenv("VANTORELL_MOCK", fixture);
  PhoneCenter center;
  center.start();
  while (!center.state().is(PhoneState::Kind::ready))
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  BrowserModel model(center);
  EntryListModel rows(model);
  model.listing().phoneChanged();
  while (!model.location() || model.listing().loading())
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  const Location big = Location::folder(center.phone()->storages.front().id, QStringLiteral("/Big"));
  model.go(big);

  double firstPageMs = 0;
  double longestStepMs = 0;
  for (auto _ : state) {
    QElapsedTimer total;
    total.start();
    double firstPage = -1;
    const QMetaObject::Connection published = QObject::connect(&model.rows(), &EntryList::itemsChanged, [&] {
      if (firstPage < 0)
        firstPage = static_cast<double>(total.nsecsElapsed()) / 1e6;
    });
    model.setLocation(Location::folder(big.storage(), QStringLiteral("/")));
    model.setLocation(big);
    model.listing().reload();
    // A turn measures only the main thread's own work (publishing a page,
    // asking for the next), not its waits.
    longestStepMs = std::max(longestStepMs, bench::runMainUntil(
                                                [&] {
                                                  return !model.listing().loading() && model.rows().current() &&
                                                         &rows.entries() == model.rows().snapshot().get();
                                                },
                                                120000));
    QObject::disconnect(published);
    state.SetIterationTime(static_cast<double>(total.nsecsElapsed()) / 1e9);
    firstPageMs += firstPage;
    if ((*model.rows().items()).size() != static_cast<size_t>(files))
      state.SkipWithError("the folder did not arrive whole");
  }
  state.counters["first_page_ms"] = firstPageMs / static_cast<double>(state.iterations());
  state.counters["longest_main_step_ms"] = longestStepMs;
}
BENCHMARK(BM_LoadLargeFolder)
    ->Arg(10000)
    ->Arg(50000)
    ->Arg(100000)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

// A fixture as scripts/big-phone-fixture writes it: `files` photos in
// DCIM/Camera over 24 months, one in twenty a video, the photos' pictures
// taken in turn from `sources`.
QByteArray bigPhoneFixture(int files, const QStringList &sources) {
  constexpr std::int64_t start = 1640995200; // 2022-01-01
  constexpr std::int64_t span = 24LL * 30 * 86400;
  QByteArray fixture = R"({"bare":true,"manufacturer":"Google","model":"Pixel 8","files":[)";
  fixture.reserve(files * 130);
  for (int i = 0; i < files; ++i) {
    const std::int64_t taken = start + static_cast<std::int64_t>(i) * span / files;
    if (i)
      fixture += ',';
    if (i % 20 == 19)
      fixture +=
          QStringLiteral(R"({"path":"DCIM/Camera/VID_%1.mp4","size":%2,"modified":%3,"taken":%4,"duration_ms":%5})")
              .arg(i, 6, 10, QLatin1Char('0'))
              .arg(20000000 + i)
              .arg(taken + 5)
              .arg(taken)
              .arg(1000 * (5 + i % 300))
              .toUtf8();
    else
      fixture += QStringLiteral(R"({"path":"DCIM/Camera/IMG_%1.jpg","source":"%2","modified":%3,"taken":%4})")
                     .arg(i, 6, 10, QLatin1Char('0'))
                     .arg(sources[i % sources.size()])
                     .arg(taken + 5)
                     .arg(taken)
                     .toUtf8();
  }
  fixture += "]}";
  return fixture;
}

// The process's resident memory now, in MB.
double residentNowMB() {
  std::FILE *statm = std::fopen("/proc/self/statm", "r");
  if (!statm)
    return 0;
  long pages = 0;
  long resident = 0;
  const int read = std::fscanf(statm, "%ld %ld", &pages, &resident);
  std::fclose(statm);
  return read == 2 ? static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0) : 0;
}

// From the phone center's start with a big camera folder to every row of the
// folder shown: the manager made from the fixture, the phone opened, the
// window gone to DCIM/Camera and every page published. Counters: the time
// from going to the folder to its first rows, the longest main-thread step
// from then on, the process's peak memory so far and its resident memory a
// second after the last load.
void BM_StartToListed(benchmark::State &state) {
  const int files = static_cast<int>(state.range(0));
  QTemporaryDir pictures;
  QStringList sources;
  for (int k = 0; k < 8; ++k) {
    QImage image(640, 480, QImage::Format_RGB32);
    image.fill(QColor::fromHsv(k * 40, 120, 200));
    QPainter(&image).drawEllipse(QRect(100 + k * 10, 80, 300, 300));
    const QString file = pictures.filePath(QStringLiteral("photo%1.jpg").arg(k));
    image.save(file, "JPEG", 85);
    sources << file;
  }
  qputenv("VANTORELL_MOCK", bigPhoneFixture(files, sources));
  double firstRowsMs = 0;
  double longestStepMs = 0;
  double residentMB = 0;
  for (auto _ : state) {
    QElapsedTimer total;
    total.start();
    auto center = std::make_unique<PhoneCenter>();
    center->start();
    while (!center->state().is(PhoneState::Kind::ready))
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    BrowserModel model(*center);
    EntryListModel rows(model);
    const Location camera = Location::folder(center->phone()->storages.front().id, QStringLiteral("/DCIM/Camera"));
    QElapsedTimer opened;
    opened.start();
    double firstRows = -1;
    const QMetaObject::Connection shown = QObject::connect(&rows, &QAbstractItemModel::modelReset, [&] {
      if (firstRows < 0 && rows.rowCount() > 0)
        firstRows = static_cast<double>(opened.nsecsElapsed()) / 1e6;
    });
    model.go(camera);
    const auto listed = [&] {
      return !model.listing().loading() && model.rows().current() && &rows.entries() == model.rows().snapshot().get() &&
             rows.rowCount() == files;
    };
    longestStepMs = std::max(longestStepMs, bench::runMainUntil(listed, 120000));
    if (!listed())
      state.SkipWithError("the folder did not arrive whole");
    QObject::disconnect(shown);
    state.SetIterationTime(static_cast<double>(total.nsecsElapsed()) / 1e9);
    // What stays resident once the load has settled: a second for the work
    // that follows a load (the freeing of the lists it replaced) to end.
    QElapsedTimer settled;
    settled.start();
    bench::runMainUntil([&] { return settled.hasExpired(1000); }, 5000);
    residentMB = residentNowMB();
    firstRowsMs += firstRows;
    state.PauseTiming();
    center.reset();
    QCoreApplication::processEvents();
    state.ResumeTiming();
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["first_rows_ms"] = firstRowsMs / static_cast<double>(state.iterations());
  state.counters["longest_main_step_ms"] = longestStepMs;
  state.counters["peak_rss_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
  state.counters["resident_after_MB"] = residentMB;
}
BENCHMARK(BM_StartToListed)
    ->Arg(10000)
    ->Arg(50000)
    ->Arg(100000)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
  // The heap as the application sets it.
  vantorell::HeapRetention::apply();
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
