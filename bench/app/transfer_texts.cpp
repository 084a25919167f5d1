// The transfer center's wording and size rules on the main thread: the title,
// detail and notice cards of a job whose report lists 100,000 files (read on
// every repaint of the transfer list), the notice stack's cards with five
// such jobs listed, taking in the snapshot that brings such a report (the one
// time it is parsed), and sorting 100,000 files of this computer by a
// storage's largest file before a copy to the phone.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include "bridge/JSONValue.h"
#include "model/jobs/TransferJob.h"
#include "model/jobs/TransferJobTexts.h"
#include "model/notices/Toasts.h"
#include "model/notices/TransferJobCards.h"
#include "model/transfer/TransferRules.h"

namespace {

using namespace vantorell;

constexpr int kTransferBenchFiles = 100'000;

JobSnapshot transferBenchSnapshot(int firstBytes = 1'000'000) {
  Json files = Json::array();
  for (int k = 0; k < kTransferBenchFiles; ++k)
    files.push_back({{"source", "/DCIM/IMG_" + std::to_string(k) + ".jpg"},
                     {"destination", "/home/a/Downloads/IMG_" + std::to_string(k) + ".jpg"},
                     {"bytes", k ? 1'000'000 : firstBytes},
                     {"outcome", k % 10 ? "copied" : "skipped"},
                     {"original_name", k % 1000 ? Json(nullptr) : Json("a:b")}});
  JobSnapshot snapshot;
  snapshot.id = 1;
  snapshot.state = JobSnapshot::State::completed;
  snapshot.progress.filesDone = snapshot.progress.filesTotal = kTransferBenchFiles;
  snapshot.report = Decoder::read<JSONValue>(Json{{"files", files}, {"failed", Json::array()}});
  return snapshot;
}

std::shared_ptr<TransferJob> transferBenchJob(std::uint64_t id = 1) {
  static const JobSnapshot snapshot = transferBenchSnapshot();
  TransferJob::Fixed fixed;
  fixed.id = id;
  fixed.direction = TransferJob::Direction::toComputer;
  fixed.destinationLabel = QStringLiteral("~/Downloads");
  fixed.noun = QStringLiteral("file");
  auto job = std::make_shared<TransferJob>(std::move(fixed));
  job->setSnapshot(snapshot);
  return job;
}

void BM_TransferTextsOfALargeReport(benchmark::State &state) {
  const auto job = transferBenchJob();
  const std::vector<std::shared_ptr<TransferJob>> jobs{job};
  for (auto _ : state) {
    benchmark::DoNotOptimize(TransferJobTexts::title(*job));
    benchmark::DoNotOptimize(TransferJobTexts::detail(*job));
    benchmark::DoNotOptimize(TransferJobCards::cards(jobs));
  }
}
BENCHMARK(BM_TransferTextsOfALargeReport)->Unit(benchmark::kMillisecond);

void BM_TransferToastItemsOfLargeReports(benchmark::State &state) {
  std::vector<std::shared_ptr<TransferJob>> jobs;
  for (std::uint64_t id = 5; id >= 1; --id)
    jobs.push_back(transferBenchJob(id));
  Toasts toasts;
  toasts.post(QStringLiteral("exclamationmark.triangle.fill"), QStringLiteral("Couldn't delete"), ToastTone::failure);
  for (auto _ : state)
    benchmark::DoNotOptimize(toasts.items(jobs));
}
BENCHMARK(BM_TransferToastItemsOfLargeReports)->Unit(benchmark::kMillisecond);

void BM_TransferTakeInALargeReport(benchmark::State &state) {
  const auto job = transferBenchJob();
  // Two reports that differ in one file's size, taken in by turns, so each
  // is parsed again.
  const JobSnapshot snapshots[] = {transferBenchSnapshot(1), transferBenchSnapshot(2)};
  std::size_t turn = 0;
  for (auto _ : state)
    job->update(snapshots[turn++ % 2]);
}
BENCHMARK(BM_TransferTakeInALargeReport)->Unit(benchmark::kMillisecond);

void BM_TransferSplitBySize(benchmark::State &state) {
  QTemporaryDir root;
  QDir().mkpath(root.filePath("tree"));
  QList<QUrl> urls;
  for (int k = 0; k < kTransferBenchFiles; ++k) {
    const QString path = root.filePath(QStringLiteral("tree/f%1").arg(k));
    QFile(path).open(QIODevice::WriteOnly);
    if (k < 1000)
      urls << QUrl::fromLocalFile(path);
  }
  urls << QUrl::fromLocalFile(root.filePath("tree"));
  for (auto _ : state)
    benchmark::DoNotOptimize(TransferRules::splitBySize(urls, 4'294'967'295));
}
BENCHMARK(BM_TransferSplitBySize)->Unit(benchmark::kMillisecond);

} // namespace
