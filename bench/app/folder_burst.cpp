// Many files added at once to a big folder a window shows: the simulated
// phone's folder "Big" of BENCH_LOAD_FILES files (default 20,000) shown in the
// list view (offscreen); once it is listed, BENCH_ADD_FILES files (default
// 500) are added to it in one go, each told as the phone's event. Prints the
// time the folder took to be read whole when the window went to it and when
// it was read again (Refresh), the time from the first file added until the
// rows held every one of them (each once), the longest turn of the main
// thread meanwhile, and any row twice or missing.
//
//   taskset -c 0,1 build/bench/bench_folder_burst
#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>

#include "big_folder.hpp"
#include "main_turns.hpp"
#include "model/browser/BrowserModel.h"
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

double msSince(const QElapsedTimer &clock) { return static_cast<double>(clock.nsecsElapsed()) / 1e6; }

int setting(const char *name, int fallback) {
  const char *value = std::getenv(name);
  return value ? std::atoi(value) : fallback;
}

using bench::folderFixture;

// Rows held more than once, and names of the folder not among the rows.
struct RowCheck {
  int twice = 0;
  int missing = 0;
};

RowCheck checkRows(const std::vector<Entry> &rows, int files, int added) {
  std::map<QString, int> seen;
  for (const Entry &entry : rows)
    ++seen[entry.name];
  RowCheck check;
  for (const auto &[name, count] : seen)
    check.twice += count > 1 ? 1 : 0;
  for (int i = 0; i < files; ++i)
    check.missing += seen.contains(QStringLiteral("file%1.jpg").arg(i)) ? 0 : 1;
  for (int i = 0; i < added; ++i)
    check.missing += seen.contains(QStringLiteral("new%1.jpg").arg(i)) ? 0 : 1;
  return check;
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
  const int files = setting("BENCH_LOAD_FILES", 20000);
  const int added = setting("BENCH_ADD_FILES", 500);

  PhoneCenter center;
  Thumbnails thumbnails(center);
  MediaFacts facts(center);
  qputenv("VANTORELL_MOCK", folderFixture(files));
  center.start();
  while (!center.state().is(PhoneState::Kind::ready))
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
  BrowserModel model(center);
  model.setViewMode(ViewMode::list);
  ListBrowser view(&model, thumbnails, facts);
  EntryListModel *rows = view.findChild<EntryListModel *>();
  view.resize(1000, 700);
  view.show();
  const auto shows = [&](int count) {
    return !model.listing().loading() && model.rows().current() && &rows->entries() == model.rows().snapshot().get() &&
           rows->rowCount() == count;
  };

  QElapsedTimer clock;
  clock.start();
  model.go(Location::folder(center.phone()->storages.front().id, QStringLiteral("/Big")));
  bench::runMainUntil([&] { return shows(files); }, 120000);
  const double firstRead = msSince(clock);

  clock.restart();
  model.listing().refresh();
  bench::runMainUntil([&] { return !model.listing().loading(); }, 120000);
  const double readAgain = msSince(clock);
  bench::runMainUntil([] { return false; }, 500);

  clock.restart();
  for (int i = 0; i < added; ++i)
    center.mock(QStringLiteral(R"({"cmd":"add_file","path":"Big/new%1.jpg","size":10})").arg(i));
  const double told = msSince(clock);
  const bench::Turns longest = bench::runMainTurnsUntil([&] { return shows(files + added); }, 120000);
  const double burst = msSince(clock);
  const RowCheck check = checkRows(*model.rows().snapshot(), files, added);
  std::printf("%d files, %d added at once: read whole %.0f ms (again %.0f ms); the %d added told by the phone in "
              "%.0f ms, all shown %.0f ms after the first; longest main turn %.1f ms (%.1f ms processor); rows %d, "
              "twice %d, missing %d\n",
              files, added, firstRead, readAgain, added, told, burst, longest.wallMs, longest.cpuMs, rows->rowCount(),
              check.twice, check.missing);
  return check.twice == 0 && check.missing == 0 && rows->rowCount() == files + added ? 0 : 1;
}
