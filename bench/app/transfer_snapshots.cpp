// Applying the core's job snapshots on the main thread while 10, 1,000 and
// 10,000 jobs are listed. Each iteration a worker thread sends a
// file-by-file burst of 2,000 progress snapshots for the oldest listed job
// (the one a lane runs first), as fast as it can, while the main thread turns
// its event loop; the iteration ends when the main thread has applied the
// last of them. Counters: the longest single turn of the main thread and the
// snapshots actually applied per burst (the rest were taken over by a later
// one of the same job before the main thread got to them). The launcher bar,
// the keep-awake and the notifications are fakes that only count.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <thread>

#include "bridge/PhoneDevice.h"
#include "bridge/PhoneManager.h"
#include "model/phone/ConnectedPhone.h"
#include "model/transfer/TransferCenter.h"
#include "platform/BackupAwake.h"
#include "platform/Notifications.h"
#include "platform/TaskbarSink.h"

namespace vantorell {

// The bench's way to list jobs without running them and to play a lane's
// callback.
struct TransferCenterAccess {
  static std::shared_ptr<TransferJob> listJobs(TransferCenter &center, int count) {
    std::vector<std::shared_ptr<TransferJob>> jobs;
    jobs.reserve(std::size_t(count));
    for (int k = 0; k < count; ++k) {
      TransferJob::Fixed fixed;
      fixed.id = center.m_nextId++;
      fixed.coreId = 1'000'000 + fixed.id;
      fixed.lane = TransferJob::Lane::down;
      fixed.phoneId = center.m_phone->id;
      fixed.phoneName = center.m_phone->name();
      fixed.destinationLabel = QStringLiteral("Downloads");
      fixed.noun = QStringLiteral("file");
      auto job = std::make_shared<TransferJob>(std::move(fixed));
      center.m_jobAttachment.insert(job->id(), center.m_attachments);
      jobs.insert(jobs.begin(), std::move(job));
    }
    center.setJobs(jobs);
    return jobs.back(); // the oldest
  }

  static void receive(TransferCenter &center, JobSnapshot snapshot) {
    TransferCenter::receive(center.m_tokens[std::size_t(TransferJob::Lane::down)], std::move(snapshot));
  }
};

} // namespace vantorell

namespace {

using namespace vantorell;

class TransferBenchTaskbar final : public TaskbarSink {
public:
  void show(double) override { ++calls; }
  void remove() override { ++calls; }
  int calls = 0;
};

class TransferBenchAwake final : public BackupAwake {
public:
  void update(bool on, const QString &) override { m_on = on; }
  void release() override { m_on = false; }
  bool isOn() const override { return m_on; }

private:
  bool m_on = false;
};

class TransferBenchNotifications final : public Notifications {
public:
  void post(const QString &, const QString &) override { ++posted; }
  int posted = 0;
};

constexpr int kTransferBurst = 2000;

void BM_TransferSnapshotBurst(benchmark::State &state) {
  TransferBenchTaskbar taskbar;
  TransferBenchAwake awake;
  TransferBenchNotifications notifications;
  TaskbarSink::setShared(&taskbar);
  BackupAwake::setShared(&awake);
  Notifications::setShared(&notifications);
  {
    const auto manager = PhoneManager::createMock(QStringLiteral(R"({"bare":true,"model":"Bench Phone","files":[]})"));
    const auto device = manager->open(QStringLiteral("mock-1"));
    TransferCenter center;
    center.attach(std::make_shared<ConnectedPhone>(QStringLiteral("mock-1"), device, device->details(),
                                                   device->storages(), std::nullopt));
    const auto job = TransferCenterAccess::listJobs(center, int(state.range(0)));
    std::int64_t applied = 0;
    job->setOnProgress([&applied](const JobSnapshot &) { ++applied; });

    std::int64_t filesDone = 0;
    double longestStepMs = 0;
    for (auto _ : state) {
      const std::int64_t last = filesDone + kTransferBurst - 1;
      std::atomic<bool> sent = false;
      std::thread worker([&center, &sent, first = filesDone, coreId = job->coreId()] {
        for (std::int64_t k = first; k < first + kTransferBurst; ++k) {
          JobSnapshot snapshot;
          snapshot.id = coreId;
          snapshot.state = JobSnapshot::State::running;
          snapshot.progress.filesDone = k;
          snapshot.progress.filesTotal = 1'000'000;
          snapshot.progress.bytesDone = k * 1000;
          snapshot.progress.bytesTotal = 1'000'000'000;
          snapshot.progress.current = QStringLiteral("IMG_%1.jpg").arg(k);
          TransferCenterAccess::receive(center, std::move(snapshot));
        }
        sent = true;
      });
      while (!sent || job->snapshot().progress.filesDone != last) {
        QElapsedTimer step;
        step.start();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        longestStepMs = std::max(longestStepMs, double(step.nsecsElapsed()) / 1e6);
        std::this_thread::yield();
      }
      worker.join();
      filesDone += kTransferBurst;
    }
    state.counters["longest_main_step_ms"] = longestStepMs;
    state.counters["applied_per_burst"] = double(applied) / double(state.iterations());
    center.detach(QStringLiteral("mock-1"));
    QCoreApplication::processEvents();
  }
  Notifications::setShared(nullptr);
  BackupAwake::setShared(nullptr);
  TaskbarSink::setShared(nullptr);
}
BENCHMARK(BM_TransferSnapshotBurst)->Arg(10)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
  QTemporaryDir home;
  qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
  qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
