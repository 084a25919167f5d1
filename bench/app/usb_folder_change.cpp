// A big folder that changes on the phone while a browser window reads it: the
// MTP responder on the virtual USB bus (every entry a GetObjectInfo), a folder
// of BENCH_LOAD_FILES small files (default 20,000) shown in the list view
// (offscreen). Once BENCH_CHANGE_AFTER rows show (default 2,000), two files are
// written into the folder on the responder's disk and one is removed, and the
// responder tells the phone's events. Prints when the load ended, when the
// rows became the folder as it stands (every file once, the two new ones
// there, the removed one gone) and, at the end, any row twice or missing.
// Started without the bus, it says so and fails.
//
//   vusb-run --storage DIR ... -- env E2E_STORAGE=DIR bench_usb_folder_change
#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>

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
#include "views/files/ListBrowser.h"

namespace {

using namespace vantorell;
namespace fs = std::filesystem;

double msSince(const QElapsedTimer &clock) { return static_cast<double>(clock.nsecsElapsed()) / 1e6; }

QString fileName(int i) { return QString::asprintf("file%05d.txt", i); }

// How the rows stand against the folder as it is.
struct RowCheck {
  int rows = 0;
  int twice = 0;
  int missing = 0;
  bool removedShown = false;
};

RowCheck checkRows(const std::vector<Entry> &entries, int files, int removed) {
  std::map<QString, int> seen;
  for (const Entry &entry : entries)
    ++seen[entry.name];
  RowCheck check;
  check.rows = static_cast<int>(entries.size());
  for (const auto &[name, count] : seen)
    check.twice += count - 1;
  for (int i = 0; i < files; ++i)
    if (i != removed && !seen.contains(fileName(i)))
      ++check.missing;
  for (const char *added : {"added-1.txt", "added-2.txt"})
    if (!seen.contains(QString::fromLatin1(added)))
      ++check.missing;
  check.removedShown = seen.contains(fileName(removed));
  return check;
}

bool whole(const RowCheck &check) { return check.twice == 0 && check.missing == 0 && !check.removedShown; }

} // namespace

int main(int argc, char **argv) {
  HeapRetention::apply();
  QTemporaryDir home;
  qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
  qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
  qputenv("XDG_CACHE_HOME", home.filePath(QStringLiteral("cache")).toUtf8());
  qunsetenv("VANTORELL_MOCK");
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);

  const char *storageDir = std::getenv("E2E_STORAGE");
  if (std::getenv("VUSB_HOST_SOCK") == nullptr || storageDir == nullptr) {
    std::fprintf(stderr, "not on the virtual USB bus: run it under vusb-run with E2E_STORAGE set\n");
    return 2;
  }
  const char *filesSetting = std::getenv("BENCH_LOAD_FILES");
  const int files = filesSetting ? std::atoi(filesSetting) : 20000;
  const char *afterSetting = std::getenv("BENCH_CHANGE_AFTER");
  const int changeAfter = afterSetting ? std::atoi(afterSetting) : 2000;
  const int removed = files / 2;
  const QString folder = QStringLiteral("/many%1").arg(files);
  const fs::path onDisk = fs::path(storageDir) / folder.mid(1).toStdString();
  fs::create_directories(onDisk);
  for (int i = 0; i < files; ++i)
    std::ofstream(onDisk / fileName(i).toStdString()) << i;

  QElapsedTimer clock;
  clock.start();
  PhoneCenter center;
  center.start();
  bench::runMainUntil([&] { return center.state().is(PhoneState::Kind::ready); }, 60000);
  if (!center.state().is(PhoneState::Kind::ready) || center.phone()->storages.empty()) {
    std::fprintf(stderr, "the application did not open the phone\n");
    return 1;
  }
  BrowserModel model(center);
  Thumbnails thumbnails(center);
  MediaFacts facts(center);
  ListBrowser view(&model, thumbnails, facts);
  EntryListModel *rows = view.findChild<EntryListModel *>();
  if (!rows) {
    std::fprintf(stderr, "the view shows no rows model\n");
    return 1;
  }
  view.resize(1000, 700);
  view.show();
  model.listing().phoneChanged();
  bench::runMainUntil([&] { return model.location() && !model.listing().loading(); }, 120000);

  std::optional<double> loadEnded;
  bool changed = false;
  QObject::connect(&model.listing(), &FolderListing::loadingChanged, [&] {
    if (changed && !model.listing().loading())
      loadEnded = msSince(clock);
  });
  const double went = msSince(clock);
  model.go(Location::folder(center.phone()->storages.front().id, folder));
  bench::runMainUntil([&] { return static_cast<int>((*model.rows().items()).size()) >= changeAfter; }, 600000);
  const double changedAt = msSince(clock);
  const int rowsAtChange = static_cast<int>((*model.rows().items()).size());
  std::ofstream(onDisk / "added-1.txt") << "a";
  fs::remove(onDisk / fileName(removed).toStdString());
  std::ofstream(onDisk / "added-2.txt") << "b";
  changed = true;

  const auto settled = [&] {
    return loadEnded && !model.listing().loading() && model.rows().current() &&
           &rows->entries() == model.rows().snapshot().get() && rows->rowCount() == files + 1 &&
           whole(checkRows((*model.rows().items()), files, removed));
  };
  bench::runMainUntil(settled, 600000);
  const double settledAt = msSince(clock);
  // Anything more that would still arrive.
  bench::runMainUntil([] { return false; }, 3000);
  const RowCheck last = checkRows((*model.rows().items()), files, removed);

  std::printf("%d files in %s, list view; changed (2 added, 1 removed) at %d rows\n", files, qPrintable(folder),
              rowsAtChange);
  std::printf("  went to the folder          %9.0f ms\n", went);
  std::printf("  changed on the phone        %9.0f ms\n", changedAt);
  if (loadEnded)
    std::printf("  load ended                  %9.0f ms\n", *loadEnded);
  else
    std::printf("  load ended                  never\n");
  if (settled())
    std::printf("  rows the folder as it is    %9.0f ms  (%.0f ms after the load ended)\n", settledAt,
                settledAt - loadEnded.value_or(settledAt));
  else
    std::printf("  rows the folder as it is    not within 10 minutes\n");
  std::printf("  3 s later: %d rows, %d twice, %d missing, removed file %s\n", last.rows, last.twice, last.missing,
              last.removedShown ? "shown" : "gone");
  return whole(last) && last.rows == files + 1 ? 0 : 1;
}
