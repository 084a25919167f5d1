// The transfers views under load: 1,000 listed jobs, each receiving 10
// snapshots a second (10,000 a second in all). Each iteration applies one
// progress snapshot to the next job in turn, as the transfer center does on
// the main thread; every 160 snapshots (one 60 Hz frame's worth at that
// rate) the event loop turns, so the coalesced refreshes and the repaint of
// the visible rows are paid for too. The time per iteration is the main
// thread's time per snapshot; the counter "busy_share" is the part of each
// second the main thread spends on them at 10,000 snapshots a second.
// Shown: the transfers window's list, a window's Transfers button and its
// notice stack.
#include <QApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "model/browser/BrowserModel.h"
#include "model/jobs/TransferJob.h"
#include "model/notices/ToastState.h"
#include "model/notices/Toasts.h"
#include "views/transfers/ToastStack.h"
#include "views/transfers/TransfersButton.h"
#include "views/transfers/TransfersFeed.h"
#include "views/transfers/TransfersList.h"

namespace {

using namespace vantorell;

class BenchTransfersFeed final : public TransfersFeed {
public:
  const std::vector<JobPtr> &jobs() const override { return listed; }
  bool everStarted() const override { return true; }
  bool isRunning() const override { return !listed.empty(); }
  std::optional<double> fraction() const override {
    double done = 0, total = 0;
    for (const JobPtr &job : listed) {
      done += double(job->snapshot().progress.bytesDone);
      total += double(job->snapshot().progress.bytesTotal);
    }
    return total < 1 ? 0.0 : done / total;
  }
  void cancel(TransferJob &) override {}
  void pauseOrResume(const TransferJob &, bool) override {}
  void retry(const JobPtr &) override {}
  void show(const TransferJob &) override {}
  void clearFinished() override {}

  std::vector<JobPtr> listed;
};

std::vector<std::shared_ptr<TransferJob>> benchJobs(int count) {
  std::vector<std::shared_ptr<TransferJob>> jobs;
  jobs.reserve(std::size_t(count));
  for (int k = 0; k < count; ++k) {
    TransferJob::Fixed fixed;
    fixed.id = std::uint64_t(count - k);
    fixed.coreId = fixed.id;
    fixed.phoneId = QStringLiteral("phone");
    fixed.phoneName = QStringLiteral("Pixel");
    fixed.destinationLabel = QStringLiteral("~/Downloads");
    fixed.destination = QUrl::fromLocalFile(QStringLiteral("/tmp"));
    fixed.noun = QStringLiteral("photo");
    auto job = std::make_shared<TransferJob>(std::move(fixed));
    JobSnapshot snapshot;
    snapshot.id = job->coreId();
    snapshot.state = JobSnapshot::State::running;
    snapshot.progress.filesTotal = 500;
    snapshot.progress.bytesTotal = 5'000'000'000;
    job->setSnapshot(snapshot);
    jobs.push_back(std::move(job));
  }
  return jobs;
}

void BM_SnapshotsOfListedJobs(benchmark::State &state) {
  const int count = int(state.range(0));
  BenchTransfersFeed feed;
  feed.listed = benchJobs(count);
  BrowserModel model;
  TransfersList list(nullptr, true, model.phoneCenter(), feed);
  list.resize(460, 520);
  list.show();
  TransfersButton button(model, feed);
  button.show();
  QWidget corner;
  corner.resize(900, 600);
  new ToastStack(model, feed, Toasts::shared(), ToastState::shared(), &corner);
  corner.show();
  QCoreApplication::processEvents();

  std::size_t next = 0;
  std::int64_t applied = 0;
  for (auto _ : state) {
    TransferJob &job = *feed.listed[next];
    next = (next + 1) % feed.listed.size();
    JobSnapshot snapshot = job.snapshot();
    snapshot.progress.bytesDone = (snapshot.progress.bytesDone + 10'000'000) % snapshot.progress.bytesTotal;
    snapshot.progress.filesDone = (snapshot.progress.filesDone + 1) % snapshot.progress.filesTotal;
    job.setSnapshot(snapshot);
    if (++applied % 160 == 0)
      QCoreApplication::processEvents();
  }
  state.SetItemsProcessed(applied);
  state.counters["busy_share"] =
      benchmark::Counter(double(applied) / 10'000.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SnapshotsOfListedJobs)->Arg(1000)->Unit(benchmark::kMicrosecond);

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
