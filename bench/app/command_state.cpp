// The menu bar's item states brought up to date after a change of the
// window's model, as on every selection click: 50,000 visible entries with
// 25,000 of them selected, and for scale 10,000 and 5,000; also the whole
// round of a selection change with the refresh it causes.
#include <QAction>
#include <QApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <limits>

#include <cstdint>
#include <memory>
#include <vector>

#include "model/browser/BrowserModel.h"
#include "model/browser/EntryArrangement.h"
#include "model/browser/EntryList.h"
#include "model/browser/EntrySelection.h"
#include "model/browser/FolderListing.h"
#include "model/phone/PhoneCenter.h"
#include "shell/CommandState.h"
#include "shell/CommandTable.h"

namespace vantorell::testing {

// The bench's way to a listing without a phone.
struct BrowserModelAccess {
  static void setEntries(BrowserModel &model, const std::vector<Entry> &entries) {
    model.rows().takeItems(std::make_shared<std::vector<Entry>>(entries));
    // The rows follow now, as on the next turn of the event loop.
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

std::vector<Entry> commandBenchEntries(int count) {
  std::vector<Entry> entries;
  entries.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    Entry entry;
    entry.handle = static_cast<std::uint32_t>(i + 1);
    entry.storageId = 0x10001;
    entry.isFolder = i % 50 == 0;
    entry.kind = entry.isFolder ? QStringLiteral("folder") : QStringLiteral("image");
    entry.name = QStringLiteral("IMG_%1.jpg").arg(i, 6, 10, QLatin1Char('0'));
    entry.path = QStringLiteral("/DCIM/Camera/") + entry.name;
    entry.size = 1000 + i;
    entries.push_back(std::move(entry));
  }
  return entries;
}

// A model at /DCIM/Camera with `count` entries, every other one selected,
// and a command state over it with every item of the table.
struct CommandBench {
  PhoneCenter center;
  BrowserModel model{center};
  std::vector<std::unique_ptr<QAction>> actions;
  std::unique_ptr<CommandState> state;
  QSet<std::uint64_t> selection;

  explicit CommandBench(int count) {
    testing::BrowserModelAccess::arrangeAtOnce(model);
    const std::vector<Entry> entries = commandBenchEntries(count);
    testing::BrowserModelAccess::setEntries(model, entries);
    model.setLocation(Location::folder(0x10001, QStringLiteral("/DCIM/Camera")));
    for (size_t i = 1; i < entries.size(); i += 2)
      selection.insert(entries[i].id());
    model.selection().setIds(selection);
    (void)model.rows().entries(); // sorted once, as the views have done
    CommandEnvironment environment;
    environment.center = &center;
    environment.focused = [this] { return &model; };
    state = std::make_unique<CommandState>(environment);
    for (const MenuCommand &command : CommandTable::commands())
      if (!command.isSeparator()) {
        actions.push_back(std::make_unique<QAction>(command.title));
        state->add(command, actions.back().get());
      }
    state->refocus();
  }
};

void BM_CommandStateRefresh(benchmark::State &state) {
  CommandBench bench(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    // A change the rules read; the refresh it asks for is what is timed.
    state.PauseTiming();
    bench.model.selection().setIds({});
    bench.model.selection().setIds(bench.selection);
    state.ResumeTiming();
    bench.state->refresh();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_CommandStateRefresh)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

// A selection click as a whole: the model's change, then the gathered refresh
// on the next turn of the event loop.
void BM_SelectionClickWithRefresh(benchmark::State &state) {
  CommandBench bench(static_cast<int>(state.range(0)));
  QSet<std::uint64_t> other = bench.selection;
  bool flip = false;
  for (auto _ : state) {
    flip = !flip;
    if (flip)
      other.remove(*bench.selection.begin());
    bench.model.selection().setIds(flip ? other : bench.selection);
    QCoreApplication::sendPostedEvents(bench.state.get());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SelectionClickWithRefresh)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
  QTemporaryDir home;
  qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
  qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
