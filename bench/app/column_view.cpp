// The column view with a last column of 10,000 or 50,000 entries: the first
// paint (making the columns, each a view of its folder's owner, the last one
// of the window's rows, painting), and a selection click in the last column,
// which selects and repaints without replacing any column's rows.
#include <QApplication>
#include <QMouseEvent>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <limits>

#include "model/browser/BrowserModel.h"
#include "model/browser/ColumnListings.h"
#include "model/browser/EntryArrangement.h"
#include "model/browser/EntryList.h"
#include "model/browser/FolderListing.h"
#include "model/media/MediaFacts.h"
#include "model/media/Thumbnails.h"
#include "model/phone/PhoneCenter.h"
#include "views/files/ColumnBrowser.h"
#include "views/files/ColumnBrowserList.h"
#include "views/files/ColumnBrowserRows.h"

namespace vantorell::testing {

struct BrowserModelAccess {
  static void setEntries(BrowserModel &model, std::shared_ptr<std::vector<Entry>> entries) {
    model.rows().takeItems(std::move(entries));
    // The rows follow now, as on the next turn of the event loop.
    model.rows().arrangeNow();
  }
  // The ordering is not what is measured here: every listing is arranged at
  // once, so the visible entries are there as soon as they are set.
  static void arrangeAtOnce(BrowserModel &model) {
    model.rows().setArrangeOnWorkerFrom(std::numeric_limits<size_t>::max());
  }
  // The columns as a load reads them: each folder's listing, none for the
  // location's own (the window's items).
  static void setColumns(BrowserModel &model, std::vector<std::pair<QString, std::vector<Entry>>> listed,
                         const QString &own) {
    std::vector<ColumnListings::Listed> columns;
    for (auto &[path, entries] : listed)
      columns.push_back(ColumnListings::Listed{path, std::make_shared<std::vector<Entry>>(std::move(entries))});
    columns.push_back(ColumnListings::Listed{own, nullptr});
    model.columnListings().setColumns(std::move(columns), 0x10001);
  }
};

} // namespace vantorell::testing

namespace {

using namespace vantorell;

std::vector<Entry> columnBenchEntries(const QString &folder, int count, std::uint32_t firstHandle) {
  std::vector<Entry> entries;
  entries.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    Entry entry;
    entry.handle = firstHandle + static_cast<std::uint32_t>(i);
    entry.storageId = 0x10001;
    entry.isFolder = i % 5000 == 0;
    entry.kind = entry.isFolder ? QStringLiteral("folder") : QStringLiteral("image");
    // Listed out of order, as a phone lists them.
    entry.name = QStringLiteral("IMG_%1.jpg").arg((i * 7919) % count, 6, 10, QLatin1Char('0'));
    entry.path = folder + QLatin1Char('/') + entry.name;
    entry.size = 1000 + i;
    entries.push_back(std::move(entry));
  }
  return entries;
}

struct ColumnBench {
  explicit ColumnBench(int count) : model(center), thumbnails(center), facts(center) {
    testing::BrowserModelAccess::arrangeAtOnce(model);
    model.setLocation(Location::folder(0x10001, QStringLiteral("/DCIM/Camera/Trip")));
    // The location's column is the window's own listing, as a load leaves it.
    const auto last =
        std::make_shared<std::vector<Entry>>(columnBenchEntries(QStringLiteral("/DCIM/Camera/Trip"), count, 100000));
    testing::BrowserModelAccess::setEntries(model, last);
    testing::BrowserModelAccess::setColumns(
        model,
        {{QStringLiteral("/DCIM"), columnBenchEntries(QStringLiteral("/DCIM"), 20, 1)},
         {QStringLiteral("/DCIM/Camera"), columnBenchEntries(QStringLiteral("/DCIM/Camera"), 200, 1000)}},
        QStringLiteral("/DCIM/Camera/Trip"));
  }
  PhoneCenter center;
  BrowserModel model;
  Thumbnails thumbnails;
  MediaFacts facts;
};

// Waits until every column's rows are in order.
void landed(const ColumnBrowser &columns) {
  for (const ColumnBrowserList *column : columns.columns())
    while (column->rows().pending())
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
}

void BM_ColumnFirstPaint(benchmark::State &state) {
  ColumnBench bench(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    ColumnBrowser columns(&bench.model, bench.thumbnails, bench.facts);
    columns.resize(1200, 700);
    columns.show();
    landed(columns);
    const QPixmap shot = columns.grab();
    benchmark::DoNotOptimize(shot.cacheKey());
  }
}
BENCHMARK(BM_ColumnFirstPaint)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

void BM_ColumnSelectionClick(benchmark::State &state) {
  ColumnBench bench(static_cast<int>(state.range(0)));
  ColumnBrowser columns(&bench.model, bench.thumbnails, bench.facts);
  columns.resize(1200, 700);
  columns.show();
  landed(columns);
  QCoreApplication::processEvents();
  ColumnBrowserList &last = *columns.columns().back();
  // A click changes the highlight only: the rows are not replaced.
  int replaced = 0;
  QObject::connect(&last.rows(), &QAbstractItemModel::modelReset, [&] { ++replaced; });
  QObject::connect(&last.rows(), &QAbstractItemModel::layoutChanged, [&] { ++replaced; });
  // The files among the first rows on screen.
  std::vector<int> files;
  for (int k = 0; k < 25 && k < last.rows().rowCount(); ++k)
    if (!last.rows().entry(k).isFolder)
      files.push_back(k);
  if (files.empty()) {
    state.SkipWithError("no file on screen");
    return;
  }
  size_t next = 0;
  for (auto _ : state) {
    const int row = files[next++ % files.size()];
    const QPointF at = QRectF(last.rowRect(last.rows().entry(row).id())).center();
    QMouseEvent press(QEvent::MouseButtonPress, at, last.viewport()->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(last.viewport(), &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, last.viewport()->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(last.viewport(), &release);
    last.viewport()->repaint();
  }
  state.counters["rows_replaced_during_clicks"] = replaced;
}
BENCHMARK(BM_ColumnSelectionClick)->Arg(50000)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv) {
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
