// The queue handle against the simulated phone, and how long its snapshot
// registration outlives it.
#include <chrono>
#include <memory>
#include <thread>

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "bridge/CallbackBox.h"
#include "bridge/Collector.h"
#include "bridge/PhoneDevice.h"
#include "bridge/PhoneManager.h"
#include "bridge/PhoneQueue.h"
#include "bridge/ReleaseDelay.h"
#include "bridge/TransferReport.h"

namespace vantorell {
namespace {

using bridgetest::Collector;
using bridgetest::eventually;
using State = JobSnapshot::State;

using bridgetest::ReleaseDelay;

Json download(const QTemporaryDir &dir, const char *path) {
  return {{"type", "download"}, {"storage_id", 65537}, {"paths", {path}}, {"destination", dir.path().toStdString()}};
}

auto inState(State state) {
  return [state](const JobSnapshot &s) { return s.state == state; };
}

TEST(PhoneQueue, AddsJobsAndReportsThem) {
  QTemporaryDir dir;
  auto manager = PhoneManager::createMock();
  auto device = manager->open(QStringLiteral("mock-1"));
  auto snapshots = std::make_shared<Collector<JobSnapshot>>();
  auto queue = PhoneQueue::create(device, snapshots->handler());
  EXPECT_TRUE(queue->jobs().empty());

  const std::uint64_t id = queue->add(download(dir, "/Download/boarding-pass.pdf"));
  EXPECT_EQ(id, 1u);
  // The queued snapshot came on this thread before add returned (the worker
  // may already have sent its own).
  const auto early = snapshots->records();
  const auto threads = snapshots->threads();
  bool queuedHere = false;
  for (size_t k = 0; k < early.size(); ++k) {
    EXPECT_EQ(early[k].id, id);
    EXPECT_EQ(early[k].title, QStringLiteral("boarding-pass.pdf"));
    queuedHere = queuedHere || (early[k].state == State::queued && threads[k] == std::this_thread::get_id());
  }
  EXPECT_TRUE(queuedHere);

  ASSERT_TRUE(snapshots->waitFor(inState(State::completed)));
  const auto jobs = queue->jobs();
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_TRUE(jobs[0].isFinished());
  const TransferReport report(jobs[0].report);
  ASSERT_EQ(report.files.size(), 1u);
  EXPECT_EQ(report.files[0].bytes, 40000);
  EXPECT_EQ(report.copied().size(), 1u);
  EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("boarding-pass.pdf"))));
}

TEST(PhoneQueue, RefusedRequests) {
  auto manager = PhoneManager::createMock();
  auto queue = PhoneQueue::create(manager->open(QStringLiteral("mock-1")), [](JobSnapshot) {});
  try {
    queue->add(Json{{"type", "teleport"}});
    FAIL() << "added a job of no known type";
  } catch (const PhoneError &e) {
    EXPECT_EQ(e.code, 14);
    EXPECT_TRUE(e.message.startsWith(QStringLiteral("request: "))) << e.message.toStdString();
  }
  // A request that cannot be written as JSON never reaches the core.
  EXPECT_THROW(queue->add(Json{{"type", "download"}, {"paths", {std::string("\xFF")}}}), Json::exception);
  EXPECT_TRUE(queue->jobs().empty());
}

TEST(PhoneQueue, HoldsItsDeviceAndManager) {
  auto manager = PhoneManager::createMock();
  std::weak_ptr<PhoneManager> weakManager = manager;
  auto device = manager->open(QStringLiteral("mock-1"));
  std::weak_ptr<PhoneDevice> weakDevice = device;
  auto queue = PhoneQueue::create(device, [](JobSnapshot) {});
  manager.reset();
  device.reset();
  EXPECT_FALSE(weakDevice.expired());
  EXPECT_FALSE(weakManager.expired());
  EXPECT_TRUE(queue->jobs().empty());
  queue.reset();
  EXPECT_TRUE(weakDevice.expired());
  EXPECT_TRUE(weakManager.expired());
}

// A queue released while its job runs: the worker goes on after the core's
// queue is freed. Its snapshots reach the handler within the release delay;
// after it they find nothing, and nothing touches freed memory.
TEST(PhoneQueue, SnapshotsAfterRelease) {
  QTemporaryDir dir;
  auto manager = PhoneManager::createMock(QStringLiteral(R"({"speed":1000000})"));
  auto device = manager->open(QStringLiteral("mock-1"));
  {
    auto snapshots = std::make_shared<Collector<JobSnapshot>>();
    auto queue = PhoneQueue::create(device, snapshots->handler());
    queue->add(download(dir, "/DCIM"));
    ASSERT_TRUE(snapshots->waitFor(inState(State::running)));
    queue.reset();
    EXPECT_TRUE(snapshots->waitFor([](const JobSnapshot &s) { return s.isFinished(); }));
  }
  {
    ReleaseDelay delay(std::chrono::milliseconds(0));
    auto snapshots = std::make_shared<Collector<JobSnapshot>>();
    std::weak_ptr<Collector<JobSnapshot>> alive = snapshots;
    auto queue = PhoneQueue::create(device, snapshots->handler());
    queue->add(download(dir, "/DCIM"));
    ASSERT_TRUE(snapshots->waitFor(inState(State::running)));
    snapshots.reset();
    queue.reset();
    EXPECT_TRUE(eventually([&] { return alive.expired(); }));
    // Reading the phone waits for the worker's transfer in flight to end;
    // what the worker sends afterwards finds no box.
    EXPECT_NO_THROW(device->stat(65537, QStringLiteral("/DCIM")));
  }
}

// Pausing, resuming and cancelling a job, and clearing the finished ones, on
// a slow phone so that the job is still running when each is asked. A call
// answers whether it changed a job on the spot; the snapshot of that change
// reaches the handler before it returns.
TEST(PhoneQueue, ControlsItsJobs) {
  QTemporaryDir dir;
  auto manager = PhoneManager::createMock(
      QStringLiteral(R"({"bare":true,"speed":100000,"files":[{"path":"DCIM/big.jpg","size":3000000}]})"));
  auto device = manager->open(QStringLiteral("mock-1"));
  auto snapshots = std::make_shared<Collector<JobSnapshot>>();
  auto queue = PhoneQueue::create(device, snapshots->handler());
  const std::uint64_t id = queue->add(download(dir, "/DCIM/big.jpg"));
  ASSERT_TRUE(snapshots->waitFor(inState(State::running)));

  const auto latest = [&] { return snapshots->records().back().state; };
  EXPECT_TRUE(queue->pause(id));
  EXPECT_EQ(latest(), State::paused);
  EXPECT_FALSE(queue->pause(id));
  EXPECT_FALSE(queue->pause(id + 1));
  EXPECT_TRUE(queue->resume(id));
  EXPECT_NE(latest(), State::paused);
  ASSERT_TRUE(eventually([&] { return latest() == State::running; }));
  // A started job is only told to stop: its worker reports the end.
  EXPECT_FALSE(queue->cancel(id));
  ASSERT_TRUE(eventually([&] { return latest() == State::cancelled; }));
  EXPECT_FALSE(queue->cancel(id));

  ASSERT_EQ(queue->jobs().size(), 1u);
  queue->clearFinished();
  EXPECT_TRUE(queue->jobs().empty());
}

} // namespace
} // namespace vantorell
