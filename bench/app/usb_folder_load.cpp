// A big folder on a phone that answers object by object: the MTP responder on
// the virtual USB bus, whose property lists come without the folder's items,
// so that every entry costs a GetObjectInfo. The phone also has a camera folder
// of three photos, as phones do (unless the big folder is the camera folder).
// Prints, for one folder of BENCH_LOAD_FILES small files (default 10,000) at
// BENCH_LOAD_FOLDER (default /many<files>; /DCIM/Camera makes them photos,
// which the new-photo count reads too): the core's own whole read of the
// folder through the C interface, the same read again from the core's cache,
// and then the application's model layer (the phone center and a browser
// window with its view on screen, offscreen: BENCH_LOAD_VIEW list (default) or
// icons) the way a person goes: from the phone center's start to the storage
// root shown, then to the big folder, until every row of it is shown; with its
// ratio to the core's whole read, the first rows and when the new-photo count
// became known. Ends with one line for the table of e2e/bench-usb-vusb --load,
// which runs it; started without the bus, it says so and fails.
//
// With BENCH_LOAD_CORE_ONLY=1 it is the core alone as its own process, the
// way e2e/bench-usb-vusb --first-view sets it beside the application itself:
// from the start of the process to the folder read whole (the manager, the
// phone's opening and the read), leaving a folder already there as it is.
// With BENCH_LOAD_CORE_ONLY=pages it is the plain client of the folder: the
// same, but the folder read in pages of 200 from the start, each asked for
// once the one before it is in, as the window asks for its first page.
#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bridge/PhoneDevice.h"
#include "bridge/PhoneManager.h"
#include "main_turns.hpp"
#include "model/browser/BrowserModel.h"
#include "model/browser/EntryArrangement.h"
#include "model/browser/EntryList.h"
#include "model/browser/FolderListing.h"
#include "model/media/MediaFacts.h"
#include "model/media/Thumbnails.h"
#include "model/phone/PhoneCenter.h"
#include "platform/HeapRetention.h"
#include "views/files/EntryListModel.h"
#include "views/files/IconBrowser.h"
#include "views/files/ListBrowser.h"

namespace {

using namespace vantorell;
namespace fs = std::filesystem;

// The plain client's page: the window's first page.
constexpr std::int64_t kPlainPage = 200;

// Bus 1, ports 1.3, as e2e/bench-usb-vusb plugs the phone in.
const QString kPhoneId = QStringLiteral("usb-01130000-18d1-4ee1");

double msSince(const QElapsedTimer &clock) { return static_cast<double>(clock.nsecsElapsed()) / 1e6; }

// Writes `files` small files into the folder, named so that the new-photo
// count takes them for photos in a camera folder.
void makeFolder(const fs::path &folder, int files, bool photos) {
  fs::create_directories(folder);
  for (int i = 0; i < files; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, photos ? "IMG_%05d.jpg" : "file%05d.txt", i);
    std::ofstream(folder / name) << i;
  }
}

// The core alone: a fresh manager and phone (an empty cache), the whole
// folder, then the same again from the cache, and the folder's handles alone
// (what the responder takes to answer GetObjectHandles, which grows from one
// listing of a big folder to the next: the application's read is compared with
// whole reads made before and after it). Milliseconds, or none when the phone
// does not open.
struct CoreRead {
  double whole = 0;
  double cached = 0;
  double handles = 0;
};

std::optional<CoreRead> readWithCore(const QString &folder, size_t files) {
  std::shared_ptr<PhoneManager> manager = PhoneManager::create();
  (void)manager->devices();
  std::shared_ptr<PhoneDevice> device = manager->open(kPhoneId);
  const std::vector<Storage> storages = device->storages();
  if (storages.empty())
    return std::nullopt;
  CoreRead read;
  QElapsedTimer clock;
  clock.start();
  const size_t listed = device->list(storages.front().id, folder).size();
  read.whole = msSince(clock);
  clock.restart();
  (void)device->list(storages.front().id, folder);
  read.cached = msSince(clock);
  // A folder kept is counted from what is kept: the phone is asked for the
  // handles of a folder dropped first.
  device->forgetListing(storages.front().id, folder);
  clock.restart();
  (void)device->countItems(storages.front().id, folder);
  read.handles = msSince(clock);
  device->close();
  if (listed != files)
    std::fprintf(stderr, "the core listed %zu entries of %zu\n", listed, files);
  return read;
}

} // namespace

// The core alone, in a process of its own: milliseconds from the start of
// main to the folder read whole (or, with `paged`, read in pages of 200 from
// the start, the way the window asks for its first page), and of the read
// itself.
int readOnly(const QElapsedTimer &sinceStart, const QString &folder, int files, bool paged) {
  const fs::path storage(std::getenv("E2E_STORAGE"));
  if (!fs::exists(storage / folder.mid(1).toStdString()))
    makeFolder(storage / folder.mid(1).toStdString(), files, folder.startsWith(QStringLiteral("/DCIM/")));
  try {
    std::shared_ptr<PhoneManager> manager = PhoneManager::create();
    (void)manager->devices();
    std::shared_ptr<PhoneDevice> device = manager->open(kPhoneId);
    const std::vector<Storage> storages = device->storages();
    if (storages.empty()) {
      std::fprintf(stderr, "the phone shows no storage\n");
      return 1;
    }
    QElapsedTimer read;
    read.start();
    size_t listed = 0;
    if (paged) {
      std::vector<Entry> entries;
      for (std::int64_t start = 0;; start += kPlainPage) {
        const std::int64_t total = device->appendPage(storages.front().id, folder, start, kPlainPage, entries,
                                                      [](const Entry &) { return true; });
        if (start + kPlainPage >= total)
          break;
      }
      listed = entries.size();
    } else {
      listed = device->list(storages.front().id, folder).size();
    }
    const double readMs = msSince(read);
    const double wholeMs = msSince(sinceStart);
    device->close();
    if (listed != static_cast<size_t>(files)) {
      std::fprintf(stderr, "the core listed %zu entries of %d\n", listed, files);
      return 1;
    }
    std::printf("%s %.0f %.0f\n", paged ? "PAGED" : "CORE", wholeMs, readMs);
  } catch (const std::exception &error) {
    std::fprintf(stderr, "the core could not read the folder: %s\n", error.what());
    return 1;
  }
  return 0;
}

int main(int argc, char **argv) {
  QElapsedTimer sinceStart;
  sinceStart.start();
  // The heap as the application sets it.
  HeapRetention::apply();
  QTemporaryDir home;
  qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
  qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
  qputenv("XDG_CACHE_HOME", home.filePath(QStringLiteral("cache")).toUtf8());
  qunsetenv("VANTORELL_MOCK");
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const bool icons = qgetenv("BENCH_LOAD_VIEW") == "icons";

  const char *storageDir = std::getenv("E2E_STORAGE");
  if (std::getenv("VUSB_HOST_SOCK") == nullptr || storageDir == nullptr) {
    std::fprintf(stderr, "not on the virtual USB bus: run e2e/bench-usb-vusb --load\n");
    return 2;
  }
  const char *filesSetting = std::getenv("BENCH_LOAD_FILES");
  const int files = filesSetting ? std::atoi(filesSetting) : 10000;
  const char *folderSetting = std::getenv("BENCH_LOAD_FOLDER");
  const QString folder = folderSetting ? QString::fromUtf8(folderSetting) : QStringLiteral("/many%1").arg(files);
  if (qgetenv("BENCH_LOAD_CORE_ONLY") == "1")
    return readOnly(sinceStart, folder, files, false);
  if (qgetenv("BENCH_LOAD_CORE_ONLY") == "pages")
    return readOnly(sinceStart, folder, files, true);
  const bool photos = folder.startsWith(QStringLiteral("/DCIM/"));
  makeFolder(fs::path(storageDir) / folder.mid(1).toStdString(), files, photos);
  if (!photos)
    makeFolder(fs::path(storageDir) / "DCIM" / "Camera", 3, true);

  std::optional<CoreRead> core;
  try {
    core = readWithCore(folder, static_cast<size_t>(files));
  } catch (const std::exception &error) {
    std::fprintf(stderr, "the core could not read the folder: %s\n", error.what());
    return 1;
  }
  if (!core) {
    std::fprintf(stderr, "the phone shows no storage\n");
    return 1;
  }

  // The application: from the phone center's start to every row shown.
  QElapsedTimer clock;
  clock.start();
  PhoneCenter center;
  std::optional<double> countKnown;
  QObject::connect(&center, &PhoneCenter::newCountChanged, [&] {
    if (!countKnown && center.newCount())
      countKnown = msSince(clock);
  });
  center.start();
  bench::runMainUntil([&] { return center.state().is(PhoneState::Kind::ready); }, 60000);
  if (!center.state().is(PhoneState::Kind::ready) || center.phone()->storages.empty()) {
    std::fprintf(stderr, "the application did not open the phone\n");
    return 1;
  }
  const double ready = msSince(clock);
  BrowserModel model(center);
  Thumbnails thumbnails(center);
  MediaFacts facts(center);
  std::unique_ptr<QAbstractScrollArea> view;
  EntryListModel *shown = nullptr;
  if (icons) {
    auto grid = std::make_unique<IconBrowser>(&model);
    grid->setCaches(thumbnails, facts);
    shown = grid->rows();
    view = std::move(grid);
  } else {
    auto list = std::make_unique<ListBrowser>(&model, thumbnails, facts);
    shown = list->findChild<EntryListModel *>();
    view = std::move(list);
  }
  if (!shown) {
    std::fprintf(stderr, "the view shows no rows model\n");
    return 1;
  }
  EntryListModel &rows = *shown;
  view->resize(1000, 700);
  view->show();
  std::optional<double> firstRows;
  QObject::connect(&rows, &QAbstractItemModel::rowsInserted, [&] {
    if (!firstRows)
      firstRows = msSince(clock);
  });
  QObject::connect(&rows, &QAbstractItemModel::modelReset, [&] {
    if (!firstRows && rows.rowCount() > 0)
      firstRows = msSince(clock);
  });
  // The window's first place, the storage root; the count runs meanwhile (and
  // goes on reading a camera folder that is the big one).
  model.listing().phoneChanged();
  bench::runMainUntil([&] { return model.location() && !model.listing().loading() && (photos || countKnown); }, 120000);
  const double rootShown = msSince(clock);
  firstRows.reset();
  model.go(Location::folder(center.phone()->storages.front().id, folder));
  const auto listed = [&] {
    return !model.listing().loading() && model.rows().current() && &rows.entries() == model.rows().snapshot().get() &&
           rows.rowCount() == files;
  };
  const double longestTurn = bench::runMainUntil(listed, 600000);
  const double allRows = msSince(clock);
  if (!listed()) {
    std::fprintf(stderr, "the application showed %d rows of %d\n", rows.rowCount(), files);
    return 1;
  }
  // The count may still be on its way.
  bench::runMainUntil([&] { return countKnown.has_value(); }, 120000);
  const long long newCount = center.newCount().value_or(-1);
  // The application lets go of the phone before the core reads it again.
  center.disconnect();
  std::optional<CoreRead> after;
  for (int attempt = 0; !after; ++attempt) {
    bench::runMainUntil([] { return false; }, 200);
    try {
      after = readWithCore(folder, static_cast<size_t>(files));
    } catch (const std::exception &error) {
      if (attempt == 50) {
        std::fprintf(stderr, "the core could not read the folder again: %s\n", error.what());
        break;
      }
    }
  }

  std::printf("%d entries in %s\n", files, qPrintable(folder));
  std::printf("  core, whole read            %9.0f ms\n", core->whole);
  std::printf("  core, again from its cache  %9.0f ms\n", core->cached);
  std::printf("  core, the folder's handles  %9.0f ms\n", core->handles);
  std::printf("  application, start -> ready %9.0f ms\n", ready);
  std::printf("  application, root shown     %9.0f ms\n", rootShown);
  std::printf("  application, first rows     %9.0f ms\n", firstRows.value_or(-1));
  std::printf("  application, all rows       %9.0f ms  (%.2f x the core's whole read)\n", allRows,
              allRows / core->whole);
  if (after)
    std::printf("  core, whole read after it   %9.0f ms  (all rows %.2f x that, %.2f x the mean of both)\n",
                after->whole, allRows / after->whole, 2 * allRows / (core->whole + after->whole));
  std::printf("    from going to the folder  %9.0f ms  (%.2f x)\n", allRows - rootShown,
              (allRows - rootShown) / core->whole);
  if (countKnown)
    std::printf("  new-photo count known       %9.0f ms  (%lld)\n", *countKnown, newCount);
  else
    std::printf("  new-photo count             unknown after 2 min\n");
  std::printf("  longest main-thread turn    %9.1f ms\n", longestTurn);
  // One line for the table: entries, view, the core's whole read before the
  // application's, all rows from the start and from going to the folder.
  std::printf("TABLE %d %s %.0f %.0f %.0f\n", files, icons ? "icons" : "list", core->whole, allRows,
              allRows - rootShown);
  return 0;
}
