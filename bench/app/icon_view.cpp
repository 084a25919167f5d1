// The icon view over 10,000, 50,000 and 100,000 entries, plain or photos over 24
// months (the Photos shortcut, with month headers):
// - first paint: from the rows telling their change (arranged beforehand,
//   as the worker does) to the first frame painted;
// - scrolling: one viewport step from top to bottom, painted, with the
//   thumbnails asked for per step (about the tiles shown, never all);
// - scrolling with pictures: the same steps over photos whose pictures the
//   phone gives as it would (512 by 384 JPEG thumbnails, decoded and scaled,
//   also to the tiles' size, as the cache's worker does), with the cache's
//   bytes and pictures after the last step (held to its byte budgets however
//   many photos scrolled by);
// - a reload of the photos with new sizes for one in a hundred, in the same
//   order: the months are read once for the new list, not once per changed
//   tile;
// - a selection change and a hover: repaint only, no relayout;
// - the view's memory per entry;
// - a screen reader's walk over every tile (the tiles' accessibility).
#include <QAccessible>
#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <limits>

#include "main_turns.hpp"
#include "side_by_side.hpp"

#include <malloc.h>

#include "model/browser/BrowserModel.h"
#include "model/browser/EntryArrangement.h"
#include "model/browser/EntryList.h"
#include "model/browser/EntrySelection.h"
#include "model/browser/FolderListing.h"
#include "model/media/MediaFacts.h"
#include "model/media/Thumbnails.h"
#include "model/phone/PhoneCenter.h"
#include "platform/HeapRetention.h"
#include "task/Clock.h"
#include "views/files/EntryListModel.h"
#include "views/files/IconBrowser.h"
#include "views/files/TileDelegate.h"
#include "views/files/TileFlow.h"

namespace vantorell::testing {

struct BrowserModelAccess {
  static void setEntries(BrowserModel &model, const std::vector<Entry> &entries) {
    model.rows().takeItems(std::make_shared<std::vector<Entry>>(entries));
    // The rows follow now (they are arranged at once, see arrangeAtOnce()).
    model.rows().arrangeNow();
  }
  // The listing itself, not a copy of it.
  static void setListing(BrowserModel &model, std::shared_ptr<std::vector<Entry>> entries) {
    model.rows().takeItems(std::move(entries));
  }
  // The ordering is not what is measured here: every listing is arranged at
  // once, so the visible entries are there as soon as they are set.
  static void arrangeAtOnce(BrowserModel &model) {
    model.rows().setArrangeOnWorkerFrom(std::numeric_limits<size_t>::max());
  }
};

// Stores a picture, and the same scaled to fit a view's tiles, as the cache
// does when its worker's fetch ends.
struct ThumbnailsAccess {
  static void store(Thumbnails &thumbnails, quint64 id, const QImage &image, const QImage &fitted,
                    const Thumbnails::Fit &fit) {
    thumbnails.store(id, image);
    thumbnails.keepFitted(Thumbnails::FitKey{id, fit}, image, fitted);
  }
};

} // namespace vantorell::testing

namespace {

using namespace vantorell;

constexpr std::int64_t kIconBenchStart = 1640995200; // 2022-01-01

std::vector<Entry> iconBenchEntries(int count, bool photos) {
  std::vector<Entry> entries;
  entries.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    Entry entry;
    entry.handle = static_cast<std::uint32_t>(i + 1);
    entry.storageId = 0x10001;
    entry.kind = photos ? QStringLiteral("image") : QStringLiteral("document");
    entry.name =
        (photos ? QStringLiteral("IMG_%1.jpg") : QStringLiteral("file_%1.txt")).arg(i, 6, 10, QLatin1Char('0'));
    entry.path = QStringLiteral("/DCIM/Camera/") + entry.name;
    entry.size = 1000 + i;
    // Spread over 24 months.
    entry.modified = kIconBenchStart + static_cast<std::int64_t>(i) * (24LL * 30 * 86400) / count;
    entries.push_back(std::move(entry));
  }
  return entries;
}

struct IconBench {
  explicit IconBench(bool photos) : thumbs(center), facts(center), model(center) {
    testing::BrowserModelAccess::arrangeAtOnce(model);
    if (photos)
      model.setLocation(Location::shortcut(Shortcut::photos));
    else
      model.setLocation(Location::folder(0x10001, QStringLiteral("/DCIM/Camera")));
  }
  void show() {
    view = std::make_unique<IconBrowser>(&model);
    view->setCaches(thumbs, facts);
    view->resize(1000, 700);
    view->show();
    QCoreApplication::processEvents();
  }
  PhoneCenter center;
  Thumbnails thumbs;
  MediaFacts facts;
  BrowserModel model;
  std::unique_ptr<IconBrowser> view;
};

// The rows are arranged untimed (the worker's part in the application): the
// clock runs from the rows telling their change, before the view follows
// it, to the first frame painted.
void iconFirstPaint(benchmark::State &state, bool photos) {
  IconBench bench(photos);
  QElapsedTimer told;
  double toldCpuMs = 0;
  QObject::connect(&bench.model.rows(), &EntryList::changed, [&] {
    told.start();
    toldCpuMs = bench::threadCpuMs();
  });
  bench.show();
  const auto entries = std::make_shared<std::vector<Entry>>(iconBenchEntries(static_cast<int>(state.range(0)), photos));
  double cpuMs = 0;
  for (auto _ : state) {
    testing::BrowserModelAccess::setEntries(bench.model, {});
    QCoreApplication::processEvents();
    testing::BrowserModelAccess::setListing(bench.model, entries);
    bench.model.rows().arrangeNow();
    bench.view->viewport()->repaint();
    state.SetIterationTime(static_cast<double>(told.nsecsElapsed()) / 1e9);
    cpuMs += bench::threadCpuMs() - toldCpuMs;
    if (bench.view->rows()->rowCount() != state.range(0))
      state.SkipWithError("the view does not show the rows");
  }
  // The main thread's processor time of the same: a busy machine's pauses
  // left out.
  state.counters["cpu_ms"] = benchmark::Counter(cpuMs, benchmark::Counter::kAvgIterations);
}
void BM_IconFirstPaintPlain(benchmark::State &state) { iconFirstPaint(state, false); }
void BM_IconFirstPaintPhotos(benchmark::State &state) { iconFirstPaint(state, true); }
BENCHMARK(BM_IconFirstPaintPlain)->Arg(10000)->Arg(50000)->Arg(100000)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IconFirstPaintPhotos)->Arg(10000)->Arg(50000)->Arg(100000)->UseManualTime()->Unit(benchmark::kMillisecond);

void iconScroll(benchmark::State &state, bool photos) {
  IconBench bench(photos);
  testing::BrowserModelAccess::setEntries(bench.model, iconBenchEntries(static_cast<int>(state.range(0)), photos));
  bench.show();
  QScrollBar *bar = bench.view->verticalScrollBar();
  std::int64_t steps = 0;
  const int requestsBefore = bench.view->thumbnailRequests();
  for (auto _ : state) {
    bar->setValue(0);
    for (int at = 0; at <= bar->maximum(); at += bar->pageStep()) {
      bar->setValue(at);
      bench.view->viewport()->repaint();
      ++steps;
    }
  }
  state.counters["steps"] =
      benchmark::Counter(static_cast<double>(steps), benchmark::Counter::kIsIterationInvariantRate);
  // Seconds per step (the counter prints with a unit prefix).
  state.counters["time_per_step"] =
      benchmark::Counter(static_cast<double>(steps), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["thumbnail_requests_per_step"] =
      static_cast<double>(bench.view->thumbnailRequests() - requestsBefore) /
      static_cast<double>(std::max<std::int64_t>(1, steps));
}
void BM_IconScrollPlain(benchmark::State &state) { iconScroll(state, false); }
void BM_IconScrollPhotos(benchmark::State &state) { iconScroll(state, true); }
BENCHMARK(BM_IconScrollPlain)->Arg(10000)->Arg(50000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IconScrollPhotos)->Arg(10000)->Arg(50000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_IconPhotosChangedInPlace(benchmark::State &state) {
  IconBench bench(true);
  const std::vector<Entry> entries = iconBenchEntries(static_cast<int>(state.range(0)), true);
  std::vector<Entry> changed = entries;
  for (size_t k = 0; k < changed.size(); k += 100)
    changed[k].size += 1;
  testing::BrowserModelAccess::setEntries(bench.model, entries);
  bench.show();
  const int reads = bench.view->sectionReadCount();
  bool flip = false;
  for (auto _ : state) {
    testing::BrowserModelAccess::setEntries(bench.model, flip ? entries : changed);
    flip = !flip;
    bench.view->viewport()->repaint();
  }
  state.counters["month_reads"] = benchmark::Counter(static_cast<double>(bench.view->sectionReadCount() - reads),
                                                     benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_IconPhotosChangedInPlace)->Arg(10000)->Arg(50000)->Arg(100000)->Unit(benchmark::kMillisecond);

// A phone's thumbnail of a photo: a 512 by 384 JPEG of a few tens of
// kilobytes, as phones give for their camera pictures.
QByteArray iconBenchPhoneThumbnail() {
  QImage image(512, 384, QImage::Format_RGB32);
  QPainter painter(&image);
  QLinearGradient sky(0, 0, 0, 384);
  sky.setColorAt(0, QColor(90, 140, 200));
  sky.setColorAt(1, QColor(230, 200, 150));
  painter.fillRect(image.rect(), sky);
  painter.setBrush(QColor(60, 110, 60));
  painter.drawEllipse(QRectF(-100, 250, 700, 300));
  painter.end();
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "JPEG", 85);
  return bytes;
}

// The ids of the tiles a viewport at `top` shows.
std::vector<quint64> iconBenchShownIds(const IconBrowser &view, int top) {
  std::vector<quint64> ids;
  const TileFlow &flow = view.flow();
  const int bottom = top + view.viewport()->height();
  for (int s = std::max(0, flow.sectionAt(top)); s >= 0 && s < flow.sectionCount(); ++s) {
    if (flow.sectionRect(s).top() >= bottom)
      break;
    const auto [from, to] = flow.itemsBetween(s, top, bottom);
    for (int k = from; k < to; ++k)
      ids.push_back(view.rows()->entry(view.tileIndex(s, k).row()).id());
  }
  return ids;
}

// Scrolls through the photos a page at a time; before each step the pictures
// of the tiles it shows arrive in the cache (untimed: the phone's part and
// the worker's), then the step paints them. Each picture is decoded and
// scaled to the tiles on its own, as each fetch does.
void BM_IconScrollPictures(benchmark::State &state) {
  IconBench bench(true);
  testing::BrowserModelAccess::setEntries(bench.model, iconBenchEntries(static_cast<int>(state.range(0)), true));
  bench.show();
  const QByteArray phoneBytes = iconBenchPhoneThumbnail();
  const int side = Thumbnails::largestSide();
  const Thumbnails::Fit fit = TileDelegate::pictureFit(bench.view->tileSize(), bench.view->devicePixelRatioF());
  QScrollBar *bar = bench.view->verticalScrollBar();
  std::int64_t steps = 0;
  double longestStepMs = 0;
  double longestStepCpuMs = 0; // the same step's processor time: a busy machine's pauses left out
  int slowSteps = 0;           // steps that took the processor more than a frame
  int slowWallSteps = 0;       // steps that took more than a frame by the clock
  for (auto _ : state) {
    for (int at = 0; at <= bar->maximum(); at += bar->pageStep()) {
      state.PauseTiming();
      for (const quint64 id : iconBenchShownIds(*bench.view, at))
        if (bench.thumbs.image(id).isNull()) {
          const QImage image = Thumbnails::decode(phoneBytes, side);
          testing::ThumbnailsAccess::store(bench.thumbs, id, image, Thumbnails::fit(image, fit), fit);
        }
      QCoreApplication::processEvents();
      state.ResumeTiming();
      QElapsedTimer step;
      step.start();
      const double cpuBefore = bench::threadCpuMs();
      bar->setValue(at);
      bench.view->viewport()->repaint();
      const double stepMs = static_cast<double>(step.nsecsElapsed()) / 1e6;
      longestStepMs = std::max(longestStepMs, stepMs);
      if (stepMs > 16)
        ++slowWallSteps;
      const double cpuMs = bench::threadCpuMs() - cpuBefore;
      longestStepCpuMs = std::max(longestStepCpuMs, cpuMs);
      if (cpuMs > 16)
        ++slowSteps;
      ++steps;
    }
  }
  state.counters["time_per_step"] =
      benchmark::Counter(static_cast<double>(steps), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["longest_main_step_ms"] = longestStepMs;
  state.counters["longest_step_cpu_ms"] = longestStepCpuMs;
  state.counters["steps_over_16ms_cpu"] = slowSteps;
  state.counters["steps_over_16ms"] = slowWallSteps;
  state.counters["cache_MB"] = static_cast<double>(bench.thumbs.bytes()) / (1024.0 * 1024.0);
  state.counters["fitted_MB"] = static_cast<double>(bench.thumbs.fittedBytes()) / (1024.0 * 1024.0);
  state.counters["cache_pictures"] = static_cast<double>(bench.thumbs.order().size());
  state.counters["picture_side"] = side;
}
BENCHMARK(BM_IconScrollPictures)->Arg(10000)->Arg(50000)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_IconSelectionChange(benchmark::State &state) {
  IconBench bench(true);
  const std::vector<Entry> entries = iconBenchEntries(static_cast<int>(state.range(0)), true);
  testing::BrowserModelAccess::setEntries(bench.model, entries);
  bench.show();
  const int relayouts = bench.view->relayoutCount();
  const std::uint64_t first = bench.view->rows()->entry(0).id();
  const std::uint64_t second = bench.view->rows()->entry(1).id();
  bool flip = false;
  for (auto _ : state) {
    bench.model.selection().setIds({flip ? first : second});
    flip = !flip;
    QCoreApplication::processEvents();
  }
  state.counters["relayouts"] = bench.view->relayoutCount() - relayouts;
}
BENCHMARK(BM_IconSelectionChange)->Arg(10000)->Arg(50000)->Arg(100000)->Unit(benchmark::kMicrosecond);

void BM_IconHover(benchmark::State &state) {
  IconBench bench(false);
  testing::BrowserModelAccess::setEntries(bench.model, iconBenchEntries(static_cast<int>(state.range(0)), false));
  bench.show();
  const int relayouts = bench.view->relayoutCount();
  const QPoint a = bench.view->visualRect(bench.view->rows()->index(0)).center();
  const QPoint b = bench.view->visualRect(bench.view->rows()->index(1)).center();
  bool flip = false;
  for (auto _ : state) {
    const QPoint at = flip ? a : b;
    flip = !flip;
    QMouseEvent move(QEvent::MouseMove, at, bench.view->viewport()->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(bench.view->viewport(), &move);
    QCoreApplication::processEvents();
  }
  state.counters["relayouts"] = bench.view->relayoutCount() - relayouts;
}
BENCHMARK(BM_IconHover)->Arg(10000)->Arg(50000)->Arg(100000)->Unit(benchmark::kMicrosecond);

void iconMemory(benchmark::State &state, bool photos) {
  const int count = static_cast<int>(state.range(0));
  double perEntry = 0;
  for (auto _ : state) {
    IconBench bench(photos);
    testing::BrowserModelAccess::setEntries(bench.model, iconBenchEntries(count, photos));
    const size_t before = mallinfo2().uordblks;
    bench.show();
    bench.view->viewport()->repaint();
    const size_t after = mallinfo2().uordblks;
    perEntry = static_cast<double>(after > before ? after - before : 0) / count;
  }
  state.counters["view_bytes_per_entry"] = perEntry;
}
void BM_IconMemoryPlain(benchmark::State &state) { iconMemory(state, false); }
void BM_IconMemoryPhotos(benchmark::State &state) { iconMemory(state, true); }
BENCHMARK(BM_IconMemoryPlain)->Arg(10000)->Arg(50000)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IconMemoryPhotos)->Arg(10000)->Arg(50000)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);

// A screen reader walking the whole view: every child of the view's
// accessibility, its name, and its position asked back, as AT-SPI bridges do
// when they read a list.
void iconEnumerate(benchmark::State &state, bool photos) {
  IconBench bench(photos);
  testing::BrowserModelAccess::setEntries(bench.model, iconBenchEntries(static_cast<int>(state.range(0)), photos));
  bench.show();
  QAccessibleInterface *grid = QAccessible::queryAccessibleInterface(bench.view.get());
  std::int64_t children = 0;
  for (auto _ : state) {
    const int count = grid->childCount();
    for (int k = 0; k < count; ++k) {
      QAccessibleInterface *child = grid->child(k);
      benchmark::DoNotOptimize(child->text(QAccessible::Name));
      benchmark::DoNotOptimize(grid->indexOfChild(child));
    }
    children += count;
  }
  state.counters["children"] = benchmark::Counter(static_cast<double>(children), benchmark::Counter::kAvgIterations);
}
void BM_IconEnumeratePlain(benchmark::State &state) { iconEnumerate(state, false); }
void BM_IconEnumeratePhotos(benchmark::State &state) { iconEnumerate(state, true); }
BENCHMARK(BM_IconEnumeratePlain)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IconEnumeratePhotos)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
  // The heap as the application sets it.
  vantorell::HeapRetention::apply();
  QTemporaryDir home;
  qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
  qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  vantorell::bench::SideBySideReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
