// Type-ahead from the key press to the repainted selection: the key goes
// through the view's key handling, the prefix is matched against 10,000 or
// 50,000 shown names, the selection changes, the row model tells the view,
// and the view repaints. A name matched at the end of the list and a prefix
// that matches nothing (every name is compared) are measured.
#include <QApplication>
#include <QKeyEvent>
#include <QListView>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <limits>

#include <random>

#include "model/browser/BrowserModel.h"
#include "model/browser/EntryArrangement.h"
#include "model/browser/EntryList.h"
#include "model/browser/EntrySelection.h"
#include "model/browser/FolderListing.h"
#include "model/phone/PhoneCenter.h"
#include "task/Clock.h"
#include "views/files/EntryActions.h"
#include "views/files/EntryListModel.h"

namespace vantorell::testing {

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
using namespace std::chrono_literals;

// Every reading of the time lies two seconds after the last, so each key
// starts a new prefix.
class TypeAheadBenchClock final : public Clock {
public:
  Instant now() const override { return m_now += 2s; }
  QDateTime wallNow() const override { return QDateTime::currentDateTime(); }
  QCoro::Task<bool> sleepFor(std::chrono::milliseconds, CancelToken) override { co_return true; }

private:
  mutable Instant m_now{};
};

std::vector<Entry> typeAheadNames(int count) {
  std::mt19937 random(7);
  std::vector<Entry> entries;
  entries.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    Entry entry;
    entry.handle = static_cast<std::uint32_t>(i + 1);
    entry.storageId = 0x10001;
    entry.kind = QStringLiteral("image");
    // Names from "a" to "y"; only the last one starts with "y".
    const QChar first = i == count - 1 ? QLatin1Char('y') : QChar(u'a' + static_cast<char16_t>(random() % 24));
    entry.name = first + QStringLiteral("IMG_%1.jpg").arg(i);
    entry.path = QStringLiteral("/DCIM/Camera/") + entry.name;
    entries.push_back(std::move(entry));
  }
  return entries;
}

void typeAheadKeyToRepaint(benchmark::State &state, const QString &key) {
  TypeAheadBenchClock clock;
  Clock::setShared(&clock);
  PhoneCenter center;
  BrowserModel model(center);
  testing::BrowserModelAccess::arrangeAtOnce(model);
  testing::BrowserModelAccess::setEntries(model, typeAheadNames(static_cast<int>(state.range(0))));
  EntryListModel rows(model);
  QListView view;
  view.setModel(&rows);
  view.setUniformItemSizes(true);
  view.resize(400, 600);
  view.show();
  QCoreApplication::processEvents();

  const QKeyEvent event(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, key);
  for (auto _ : state) {
    model.selection().setIds({});
    QCoreApplication::processEvents();
    const bool used = EntryActions::key(event, model, &rows.entries());
    QCoreApplication::processEvents();
    benchmark::DoNotOptimize(used);
  }
  Clock::setShared(nullptr);
}

void BM_TypeAheadMatchAtTheEnd(benchmark::State &state) { typeAheadKeyToRepaint(state, QStringLiteral("y")); }
BENCHMARK(BM_TypeAheadMatchAtTheEnd)->Arg(10000)->Arg(50000)->Unit(benchmark::kMicrosecond);

void BM_TypeAheadNoMatch(benchmark::State &state) { typeAheadKeyToRepaint(state, QStringLiteral("z")); }
BENCHMARK(BM_TypeAheadNoMatch)->Arg(10000)->Arg(50000)->Unit(benchmark::kMicrosecond);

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
