// One file deleted from a big folder a window shows: the simulated phone's
// folder "Big" of BENCH_LOAD_FILES files (default 100,000) shown in the list
// view (offscreen). Once it is listed, the window deletes one file (the
// Delete command's road once asked: EntryEdits::delete_), and once that has
// settled the phone deletes another one itself (its event tells the window).
// For each delete: the time until the view's rows no longer held the file
// and until no load of the folder was under way either, the longest turn of
// the main thread meanwhile, and what the window did about it until
// BENCH_SETTLE_MS (default 2,000) after that: the pages of a folder it read
// (qx_device_list_page) and the folders it listed whole (qx_device_list),
// counted where they cross the C interface; its whole arrangements
// ("arrange") and rows placed among the others ("place"); and the lists with
// a slot for every entry it built (allocations of at least 64 bytes per
// entry, as a list of the folder's entries takes).
//
//   taskset -c 6,7 build/bench/bench_folder_delete
#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <new>

#include "big_folder.hpp"
#include "main_turns.hpp"
#include "model/browser/BrowserModel.h"
#include "model/browser/EntryEdits.h"
#include "model/browser/EntryList.h"
#include "model/browser/FolderListing.h"
#include "model/media/MediaFacts.h"
#include "model/media/Thumbnails.h"
#include "model/phone/PhoneCenter.h"
#include "platform/HeapRetention.h"
#include "qx.h"
#include "views/files/EntryListModel.h"
#include "views/files/ListBrowser.h"

namespace {

struct Counts {
  std::atomic<int> pages{0};
  std::atomic<int> wholeListings{0};
  std::atomic<int> arranged{0};
  std::atomic<int> placed{0};
  std::atomic<int> entryLists{0};
  // Allocations of this many bytes or more count as lists of every entry;
  // none before the folder's size is known.
  std::atomic<std::size_t> entryListBytes{0};

  void reset() {
    pages = 0;
    wholeListings = 0;
    arranged = 0;
    placed = 0;
    entryLists = 0;
  }
};

Counts counts;

void noteAllocation(std::size_t size) {
  const std::size_t least = counts.entryListBytes.load(std::memory_order_relaxed);
  if (least && size >= least)
    ++counts.entryLists;
}

template <class Function> Function next(const char *name) { return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name)); }

} // namespace

// The application's calls of these reach the C interface through here.
extern "C" int32_t qx_device_list_page(QXDevice *device, uint32_t storage, const char *path, uint32_t offset,
                                       uint32_t limit, char **out, char **err) {
  static const auto call = next<decltype(&qx_device_list_page)>("qx_device_list_page");
  ++counts.pages;
  return call(device, storage, path, offset, limit, out, err);
}

extern "C" int32_t qx_device_list(QXDevice *device, uint32_t storage, const char *path, char **out, char **err) {
  static const auto call = next<decltype(&qx_device_list)>("qx_device_list");
  ++counts.wholeListings;
  return call(device, storage, path, out, err);
}

void *operator new(std::size_t size) {
  noteAllocation(size);
  if (void *block = std::malloc(size ? size : 1))
    return block;
  throw std::bad_alloc();
}

void *operator new[](std::size_t size) { return operator new(size); }
void operator delete(void *block) noexcept { std::free(block); }
void operator delete[](void *block) noexcept { std::free(block); }
void operator delete(void *block, std::size_t) noexcept { std::free(block); }
void operator delete[](void *block, std::size_t) noexcept { std::free(block); }

namespace {

using namespace vantorell;

double msSince(const QElapsedTimer &clock) { return static_cast<double>(clock.nsecsElapsed()) / 1e6; }

int setting(const char *name, int fallback) {
  const char *value = std::getenv(name);
  return value ? std::atoi(value) : fallback;
}

std::optional<Entry> rowNamed(const BrowserModel &model, const QString &name) {
  for (const Entry &entry : *model.rows().snapshot())
    if (entry.name == name)
      return entry;
  return std::nullopt;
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
  const int files = setting("BENCH_LOAD_FILES", 100000);
  const int settleMs = setting("BENCH_SETTLE_MS", 2000);

  PhoneCenter center;
  Thumbnails thumbnails(center);
  MediaFacts facts(center);
  qputenv("VANTORELL_MOCK", bench::folderFixture(files));
  center.start();
  while (!center.state().is(PhoneState::Kind::ready))
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
  BrowserModel model(center);
  model.setViewMode(ViewMode::list);
  model.rows().setProbe([](std::string_view call) {
    if (call == "arrange")
      ++counts.arranged;
    else if (call == "place")
      ++counts.placed;
  });
  ListBrowser view(&model, thumbnails, facts);
  EntryListModel *rows = view.findChild<EntryListModel *>();
  view.resize(1000, 700);
  view.show();
  // The view's rows are the model's latest, `count` of them.
  const auto shows = [&](int count) {
    return model.rows().current() && &rows->entries() == model.rows().snapshot().get() && rows->rowCount() == count;
  };
  const auto settled = [&](int count) { return !model.listing().loading() && shows(count); };

  model.go(Location::folder(center.phone()->storages.front().id, QStringLiteral("/Big")));
  bench::runMainUntil([&] { return settled(files); }, 120000);
  bench::runMainUntil([] { return false; }, 1000);
  counts.entryListBytes = static_cast<std::size_t>(files) * 64;

  // Deletes the file `name` by `remove`; prints what it took, under `title`.
  bool whole = true;
  int left = files;
  const auto measure = [&](const char *title, const QString &name, const auto &remove) {
    const std::optional<Entry> entry = rowNamed(model, name);
    if (!entry) {
      std::printf("%s: no row %s\n", title, qPrintable(name));
      whole = false;
      return;
    }
    counts.reset();
    QElapsedTimer clock;
    clock.start();
    remove(*entry);
    bench::Turns longest = bench::runMainTurnsUntil([&] { return shows(left - 1); }, 60000);
    const double gone = msSince(clock);
    const bench::Turns more = bench::runMainTurnsUntil([&] { return settled(left - 1); }, 60000);
    const double quiet = msSince(clock);
    longest.wallMs = std::max(longest.wallMs, more.wallMs);
    longest.cpuMs = std::max(longest.cpuMs, more.cpuMs);
    const bool went = settled(left - 1);
    bench::runMainUntil([] { return false; }, settleMs);
    left -= went ? 1 : 0;
    whole = whole && went && rows->rowCount() == left;
    std::printf("%d files, %s: row gone %s %.0f ms, no load under way after %.0f ms; longest main turn %.1f ms (%.1f "
                "ms processor); until %d ms after: pages read %d, folders listed whole %d, whole arrangements %d, rows "
                "placed %d, lists of every entry built %d; rows %d\n",
                files, title, went ? "after" : "NOT within", gone, quiet, longest.wallMs, longest.cpuMs, settleMs,
                counts.pages.load(), counts.wholeListings.load(), counts.arranged.load(), counts.placed.load(),
                counts.entryLists.load(), rows->rowCount());
    std::fflush(stdout);
  };
  measure("the window deletes one", QStringLiteral("file%1.jpg").arg(files / 2),
          [&](const Entry &entry) { model.edits().delete_({entry}); });
  measure("the phone deletes one", QStringLiteral("file%1.jpg").arg(files / 3), [&](const Entry &entry) {
    center.mock(QStringLiteral(R"({"cmd":"remove_file","path":"Big/%1"})").arg(entry.name));
  });
  return whole ? 0 : 1;
}
