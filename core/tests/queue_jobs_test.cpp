// The job queue's own behaviour, with engines played by the test: ids and
// titles, the order of jobs, pause, resume and cancel in every state, the
// progress throttle, callbacks that call back into the queue, and dropping
// the queue while its worker waits or runs.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "device_support_test.hpp"
#include "mock/phone.hpp"
#include "queue/queue.hpp"
#include "transfer/report.hpp"

namespace qx::queue {
namespace {

using namespace std::chrono_literals;

// Generous bound for waits on another thread; reached only when something is broken.
constexpr auto patience = 20s;

// Collects every snapshot; waits for them without sleeping.
struct Recorder {
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<JobSnapshot> snapshots;
    std::vector<std::thread::id> threads;

    void record(const JobSnapshot& s) {
        std::lock_guard lock(mutex);
        snapshots.push_back(s);
        threads.push_back(std::this_thread::get_id());
        cv.notify_all();
    }

    template <typename P> bool wait(P predicate) {
        std::unique_lock lock(mutex);
        return cv.wait_for(lock, patience, [&] { return predicate(snapshots); });
    }

    // Waits for a snapshot of the job in that state.
    bool wait_state(uint64_t id, JobState state) {
        return wait([&](const std::vector<JobSnapshot>& all) {
            for (const auto& s : all)
                if (s.id == id && s.state == state) return true;
            return false;
        });
    }

    std::vector<JobState> states_of(uint64_t id) {
        std::lock_guard lock(mutex);
        std::vector<JobState> out;
        for (const auto& s : snapshots)
            if (s.id == id) out.push_back(s.state);
        return out;
    }

    size_t count() {
        std::lock_guard lock(mutex);
        return snapshots.size();
    }

    JobSnapshot last() {
        std::lock_guard lock(mutex);
        return snapshots.back();
    }

    JobSnapshot last_of(uint64_t id) {
        std::lock_guard lock(mutex);
        for (auto it = snapshots.rbegin(); it != snapshots.rend(); ++it)
            if (it->id == id) return *it;
        return {};
    }
};

// Engines played by the test. A job runs until the test finishes it (with a
// result) or its cancel flag is set; the progress callback it was given is
// kept so that the test can report progress for it.
struct Engines {
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<std::string> started; // destinations, in the order the jobs started
    std::map<std::string, Result<nlohmann::json>> results;
    std::map<std::string, transfer::ProgressCallback> progress;
    std::map<std::string, transfer::Control> controls;

    Runner runner(std::shared_ptr<Engines> self) {
        return [self](const device::Device&, const JobRequest& request, const transfer::Control& control,
                      const transfer::ProgressCallback& progress) -> Result<nlohmann::json> {
            std::string name = std::get<DownloadRequest>(request.value).destination;
            // An engine with a fault it does not report as an error.
            if (name == "throws") throw std::runtime_error("engine fault");
            std::unique_lock lock(self->mutex);
            self->started.push_back(name);
            self->progress[name] = progress;
            self->controls.insert_or_assign(name, control);
            self->cv.notify_all();
            for (;;) {
                auto it = self->results.find(name);
                if (it != self->results.end()) return it->second;
                if (control.is_cancelled()) return fail(error::Error::cancelled());
                // The cancel flag is not signalled: look at it often.
                self->cv.wait_for(lock, 1ms);
            }
        };
    }

    void finish(const std::string& name, Result<nlohmann::json> result) {
        std::lock_guard lock(mutex);
        results.insert_or_assign(name, std::move(result));
        cv.notify_all();
    }

    bool wait_started(const std::string& name) {
        std::unique_lock lock(mutex);
        return cv.wait_for(lock, patience, [&] { return progress.contains(name); });
    }

    std::vector<std::string> started_jobs() {
        std::lock_guard lock(mutex);
        return started;
    }

    void report(const std::string& name, const transfer::Progress& p) {
        transfer::ProgressCallback callback;
        {
            std::lock_guard lock(mutex);
            callback = progress.at(name);
        }
        callback(p);
    }
};

// Signals when it is destroyed: the worker let go of the queue's state.
struct Sentinel {
    std::shared_ptr<std::promise<void>> gone = std::make_shared<std::promise<void>>();
    ~Sentinel() { gone->set_value(); }
};

JobRequest download_request(std::string destination, std::vector<std::string> paths = {"/DCIM/a.jpg"}) {
    return JobRequest{DownloadRequest{mock::INTERNAL_STORAGE, std::move(paths), std::move(destination), {}}};
}

class QueueTest : public ::testing::Test {
  protected:
    void SetUp() override {
        phone_ = mock::MockPhone::bare();
        device_.emplace(testing::open_mock(phone_, std::make_shared<testing::Link>()));
    }

    // A queue whose callback runs `also` (when set) and then records.
    void start(std::function<void(const JobSnapshot&)> also = nullptr) {
        auto recorder = recorder_;
        auto callback = std::make_shared<const Callback>([recorder, also](const JobSnapshot& s) {
            if (also) also(s);
            recorder->record(s);
        });
        TransferQueue::Hooks hooks;
        hooks.clock = [now = now_ms_] {
            return std::chrono::steady_clock::time_point(std::chrono::milliseconds(now->load()));
        };
        hooks.runner = engines_->runner(engines_);
        auto q = TransferQueue::new_(*device_, callback, std::move(hooks));
        ASSERT_TRUE(q.has_value());
        queue_.emplace(std::move(*q));
    }

    void advance(int64_t ms) { now_ms_->fetch_add(ms); }

    mock::MockPhone phone_ = mock::MockPhone::new_();
    std::optional<device::Device> device_;
    std::shared_ptr<Recorder> recorder_ = std::make_shared<Recorder>();
    std::shared_ptr<Engines> engines_ = std::make_shared<Engines>();
    std::shared_ptr<std::atomic<int64_t>> now_ms_ = std::make_shared<std::atomic<int64_t>>(1'000'000);
    std::optional<TransferQueue> queue_;
};

TEST_F(QueueTest, AddNumbersJobsFromOneAndDeliversTheQueuedSnapshotBeforeReturning) {
    start();
    const auto caller = std::this_thread::get_id();
    uint64_t first = queue_->add(download_request("one", {"/DCIM/Camera/"}));
    EXPECT_EQ(first, 1u);
    {
        // The worker's running snapshot may come first; the queued one is
        // there, delivered on this thread, before add returned.
        std::lock_guard lock(recorder_->mutex);
        size_t k = 0;
        while (k < recorder_->snapshots.size() && recorder_->snapshots[k].state != JobState::Queued) ++k;
        ASSERT_LT(k, recorder_->snapshots.size());
        EXPECT_EQ(recorder_->snapshots[k].to_json(),
                  R"({"id":1,"kind":"download","title":"Camera","state":"queued","progress":{"bytes_done":0,)"
                  R"("bytes_total":0,"files_done":0,"files_total":0,"current":""},"report":null,"error":null})");
        EXPECT_EQ(recorder_->threads[k], caller);
    }
    EXPECT_EQ(queue_->add(download_request("two")), 2u);
    EXPECT_EQ(queue_->add(download_request("three")), 3u);
}

TEST_F(QueueTest, JobsRunOneAfterAnotherInListOrder) {
    start();
    uint64_t a = queue_->add(download_request("a"));
    uint64_t b = queue_->add(download_request("b"));
    ASSERT_TRUE(engines_->wait_started("a"));
    auto listed = queue_->jobs();
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].state, JobState::Running);
    EXPECT_EQ(listed[1].state, JobState::Queued);

    transfer::TransferReport report;
    report.add({"/DCIM/a.jpg", "/tmp/a/a.jpg", 3, transfer::Outcome::Copied, std::nullopt, false, std::nullopt});
    engines_->finish("a", report.to_json());
    ASSERT_TRUE(recorder_->wait_state(a, JobState::Completed));
    ASSERT_TRUE(engines_->wait_started("b"));
    engines_->finish("b", fail(error::Error::not_found("/DCIM/b.jpg")));
    ASSERT_TRUE(recorder_->wait_state(b, JobState::Failed));

    EXPECT_EQ(engines_->started_jobs(), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(recorder_->states_of(a),
              (std::vector<JobState>{JobState::Queued, JobState::Running, JobState::Completed}));
    listed = queue_->jobs();
    EXPECT_EQ(listed[0].to_json(),
              R"({"id":1,"kind":"download","title":"a.jpg","state":"completed","progress":{"bytes_done":0,)"
              R"("bytes_total":0,"files_done":0,"files_total":0,"current":""},"report":{"bytes":3,"failed":[],)"
              R"("files":[{"bytes":3,"destination":"/tmp/a/a.jpg","original_name":null,"outcome":"copied",)"
              R"("removed":false,"source":"/DCIM/a.jpg"}]},"error":null})");
    EXPECT_EQ(listed[1].to_json(),
              R"({"id":2,"kind":"download","title":"a.jpg","state":"failed","progress":{"bytes_done":0,)"
              R"("bytes_total":0,"files_done":0,"files_total":0,"current":""},"report":null,)"
              R"("error":{"code":1,"kind":"not_found","message":"/DCIM/b.jpg wasn't found"}})");
    EXPECT_EQ(to_json(listed), "[" + listed[0].to_json() + "," + listed[1].to_json() + "]");
}

TEST_F(QueueTest, AnEngineThatThrowsFailsItsJobWithTheInternalErrorAndTheNextJobRuns) {
    start();
    uint64_t bad = queue_->add(download_request("throws"));
    uint64_t next = queue_->add(download_request("next"));
    ASSERT_TRUE(recorder_->wait_state(bad, JobState::Failed));
    ASSERT_TRUE(engines_->wait_started("next"));
    engines_->finish("next", nlohmann::json::object());
    ASSERT_TRUE(recorder_->wait_state(next, JobState::Completed));

    auto listed = queue_->jobs();
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].state, JobState::Failed);
    ASSERT_NE(listed[0].error, nullptr);
    EXPECT_EQ(listed[0].error->dump(),
              R"({"code":-2,"kind":"internal","message":"Something went wrong inside Vantorell"})");
    EXPECT_EQ(listed[0].report, nullptr);
}

TEST_F(QueueTest, PausedQueuedJobIsSkippedAndKeepsItsPlaceWhenResumed) {
    start();
    uint64_t a = queue_->add(download_request("a"));
    ASSERT_TRUE(engines_->wait_started("a"));
    uint64_t b = queue_->add(download_request("b"));
    uint64_t c = queue_->add(download_request("c"));
    uint64_t d = queue_->add(download_request("d"));

    EXPECT_TRUE(queue_->pause(b));
    EXPECT_FALSE(queue_->pause(b));
    EXPECT_EQ(recorder_->last().state, JobState::Paused);
    engines_->finish("a", nlohmann::json(nullptr));
    ASSERT_TRUE(engines_->wait_started("c"));
    EXPECT_FALSE(queue_->resume(c)); // running, not paused

    // Resumed, b is queued again ahead of d, which was added after it.
    EXPECT_TRUE(queue_->resume(b));
    EXPECT_EQ(recorder_->last().state, JobState::Queued);
    EXPECT_EQ(recorder_->last().id, b);
    engines_->finish("c", nlohmann::json(nullptr));
    ASSERT_TRUE(engines_->wait_started("b"));
    engines_->finish("b", nlohmann::json(nullptr));
    ASSERT_TRUE(engines_->wait_started("d"));
    engines_->finish("d", nlohmann::json(nullptr));
    ASSERT_TRUE(recorder_->wait_state(d, JobState::Completed));
    EXPECT_EQ(engines_->started_jobs(), (std::vector<std::string>{"a", "c", "b", "d"}));
    EXPECT_EQ(recorder_->states_of(b), (std::vector<JobState>{JobState::Queued, JobState::Paused, JobState::Queued,
                                                              JobState::Running, JobState::Completed}));
    (void)a;
}

TEST_F(QueueTest, PauseAndResumeOfARunningJobSetTheFlagTheEngineWaitsOn) {
    start();
    uint64_t a = queue_->add(download_request("a"));
    ASSERT_TRUE(engines_->wait_started("a"));
    transfer::Control control = [&] {
        std::lock_guard lock(engines_->mutex);
        return engines_->controls.at("a");
    }();
    EXPECT_TRUE(queue_->pause(a));
    EXPECT_TRUE(control.is_paused());
    EXPECT_EQ(queue_->jobs()[0].state, JobState::Paused);
    EXPECT_TRUE(queue_->resume(a));
    EXPECT_FALSE(control.is_paused());
    EXPECT_EQ(recorder_->last().state, JobState::Running);
    EXPECT_FALSE(queue_->resume(a));
    engines_->finish("a", nlohmann::json::object());
    ASSERT_TRUE(recorder_->wait_state(a, JobState::Completed));
    // Final jobs are left alone.
    EXPECT_FALSE(queue_->pause(a));
    EXPECT_FALSE(queue_->cancel(a));
    EXPECT_FALSE(queue_->pause(99));
}

TEST_F(QueueTest, CancelInEveryUnfinishedState) {
    start();
    uint64_t running = queue_->add(download_request("running"));
    ASSERT_TRUE(engines_->wait_started("running"));
    uint64_t queued = queue_->add(download_request("queued"));
    uint64_t paused = queue_->add(download_request("paused"));
    ASSERT_TRUE(queue_->pause(paused));

    // Not started: cancelled at once, on the calling thread.
    EXPECT_TRUE(queue_->cancel(queued));
    EXPECT_EQ(recorder_->last().id, queued);
    EXPECT_EQ(recorder_->last().state, JobState::Cancelled);
    EXPECT_TRUE(queue_->cancel(paused));
    EXPECT_EQ(recorder_->last().state, JobState::Cancelled);
    EXPECT_FALSE(queue_->resume(paused));

    // Started: the flag is set, the worker reports the end.
    EXPECT_FALSE(queue_->cancel(running));
    ASSERT_TRUE(recorder_->wait_state(running, JobState::Cancelled));
    auto listed = queue_->jobs();
    EXPECT_EQ(listed[0].report, nullptr);
    EXPECT_EQ(listed[0].error, nullptr);
    EXPECT_EQ(engines_->started_jobs(), (std::vector<std::string>{"running"}));
}

TEST_F(QueueTest, StartedJobCancelledWhilePausedEndsCancelled) {
    start();
    uint64_t a = queue_->add(download_request("a"));
    ASSERT_TRUE(engines_->wait_started("a"));
    ASSERT_TRUE(queue_->pause(a));
    EXPECT_FALSE(queue_->cancel(a));
    ASSERT_TRUE(recorder_->wait_state(a, JobState::Cancelled));
    EXPECT_EQ(recorder_->states_of(a),
              (std::vector<JobState>{JobState::Queued, JobState::Running, JobState::Paused, JobState::Cancelled}));
}

TEST_F(QueueTest, ActionsOnEveryJobReportWhetherAnythingChanged) {
    start();
    uint64_t a = queue_->add(download_request("a"));
    ASSERT_TRUE(engines_->wait_started("a"));
    queue_->add(download_request("b"));
    queue_->add(download_request("c"));

    EXPECT_TRUE(queue_->pause(0));
    for (const auto& s : queue_->jobs()) EXPECT_EQ(s.state, JobState::Paused);
    EXPECT_FALSE(queue_->pause(0));
    EXPECT_TRUE(queue_->resume(0));
    auto listed = queue_->jobs();
    EXPECT_EQ(listed[0].state, JobState::Running);
    EXPECT_EQ(listed[1].state, JobState::Queued);
    EXPECT_EQ(listed[2].state, JobState::Queued);
    EXPECT_FALSE(queue_->resume(0));

    EXPECT_TRUE(queue_->cancel(0)); // b and c change at once
    ASSERT_TRUE(recorder_->wait_state(a, JobState::Cancelled));
    for (const auto& s : queue_->jobs()) EXPECT_EQ(s.state, JobState::Cancelled);
    EXPECT_FALSE(queue_->cancel(0));
    EXPECT_EQ(engines_->started_jobs(), (std::vector<std::string>{"a"}));
}

TEST_F(QueueTest, ClearFinishedKeepsUnfinishedJobsInOrder) {
    start();
    uint64_t done = queue_->add(download_request("done"));
    ASSERT_TRUE(engines_->wait_started("done"));
    engines_->finish("done", nlohmann::json(nullptr));
    ASSERT_TRUE(recorder_->wait_state(done, JobState::Completed));
    uint64_t failed = queue_->add(download_request("failed"));
    ASSERT_TRUE(engines_->wait_started("failed"));
    engines_->finish("failed", fail(error::Error::timeout()));
    ASSERT_TRUE(recorder_->wait_state(failed, JobState::Failed));
    uint64_t running = queue_->add(download_request("running"));
    ASSERT_TRUE(engines_->wait_started("running"));
    uint64_t cancelled = queue_->add(download_request("cancelled"));
    uint64_t paused = queue_->add(download_request("paused"));
    uint64_t queued = queue_->add(download_request("queued"));
    queue_->cancel(cancelled);
    queue_->pause(paused);

    size_t before = recorder_->count();
    queue_->clear_finished();
    EXPECT_EQ(recorder_->count(), before);
    std::vector<uint64_t> ids;
    for (const auto& s : queue_->jobs()) ids.push_back(s.id);
    EXPECT_EQ(ids, (std::vector<uint64_t>{running, paused, queued}));
    queue_->cancel(0);
}

TEST_F(QueueTest, ProgressSnapshotsAreThrottledUnlessTheFileOrCountChanges) {
    start();
    uint64_t a = queue_->add(download_request("a"));
    ASSERT_TRUE(engines_->wait_started("a"));
    // Progress reaches the callback on the delivery thread. A call that
    // delivers a snapshot of its own delivers every older one first, so
    // pausing or resuming a waiting job shows what the throttle let through.
    uint64_t waiting = queue_->add(download_request("waiting"));
    bool waiting_paused = false;
    auto delivered_of_a = [&] {
        EXPECT_TRUE(waiting_paused ? queue_->resume(waiting) : queue_->pause(waiting));
        waiting_paused = !waiting_paused;
        return recorder_->states_of(a).size();
    };
    size_t base = delivered_of_a();

    transfer::Progress p;
    p.current = "one.jpg";
    p.files_total = 3;
    p.bytes_total = 1000;
    // The first report always goes out.
    engines_->report("a", p);
    EXPECT_EQ(delivered_of_a(), base + 1);

    // Same file and count, 10 ms apart: one snapshot per 100 ms.
    for (int k = 1; k <= 25; ++k) {
        advance(10);
        p.bytes_done = static_cast<uint64_t>(k);
        engines_->report("a", p);
        // jobs() always shows the newest values.
        EXPECT_EQ(queue_->jobs()[0].progress.bytes_done, static_cast<uint64_t>(k));
        // Looked at every 100 ms, before a newer snapshot could replace one
        // still waiting.
        if (k % 10 == 0) {
            EXPECT_EQ(delivered_of_a(), base + 1 + static_cast<size_t>(k / 10)) << k;
        }
    }
    EXPECT_EQ(delivered_of_a(), base + 1 + 2); // at 100 ms and at 200 ms

    // A new current file goes out at once, so does a new count.
    advance(1);
    p.current = "two.jpg";
    engines_->report("a", p);
    EXPECT_EQ(delivered_of_a(), base + 4);
    EXPECT_EQ(recorder_->last_of(a).progress.current, "two.jpg");
    advance(1);
    p.files_done = 1;
    engines_->report("a", p);
    EXPECT_EQ(delivered_of_a(), base + 5);
    advance(1);
    p.bytes_done = 999; // bytes alone are no change
    engines_->report("a", p);
    EXPECT_EQ(delivered_of_a(), base + 5);
    EXPECT_EQ(queue_->jobs()[0].progress, p);

    // The final snapshot does not wait for the throttle and carries the progress.
    engines_->finish("a", nlohmann::json(nullptr));
    ASSERT_TRUE(recorder_->wait_state(a, JobState::Completed));
    EXPECT_EQ(recorder_->last_of(a).progress, p);
    queue_->cancel(waiting);
}

TEST_F(QueueTest, CallbacksMayCallBackIntoTheQueue) {
    std::atomic<TransferQueue*> self{nullptr};
    std::atomic<int> listed{0};
    start([&](const JobSnapshot& s) {
        TransferQueue* q = self.load();
        if (!q) return;
        auto all = q->jobs();
        for (const auto& j : all)
            if (j.id == s.id) listed.fetch_add(1);
        // Pausing from the running snapshot, on the worker thread.
        if (s.state == JobState::Running) q->pause(s.id);
    });
    self = &*queue_;
    uint64_t a = queue_->add(download_request("a"));
    ASSERT_TRUE(recorder_->wait_state(a, JobState::Paused));
    EXPECT_FALSE(queue_->cancel(0)); // started: the worker reports the end
    ASSERT_TRUE(recorder_->wait_state(a, JobState::Cancelled));
    EXPECT_GE(listed.load(), 4); // queued, running, paused, cancelled
    self = nullptr;
}

// Holds the callback of one chosen snapshot until the test opens it.
struct CallbackGate {
    std::promise<void> entered;
    std::promise<void> open;
    std::shared_future<void> opened = open.get_future().share();
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};

    // Called by the callback: holds it when `hold` and notes callbacks that
    // run at the same time.
    void pass(bool hold) {
        if (inside.fetch_add(1) != 0) overlapped = true;
        if (hold) {
            entered.set_value();
            opened.wait();
        }
        inside.fetch_sub(1);
    }
};

TEST_F(QueueTest, ProgressWaitingForASlowCallbackIsCoalescedAndNeverComesAfterANewerChange) {
    auto gate = std::make_shared<CallbackGate>();
    start([gate](const JobSnapshot& s) { gate->pass(s.state == JobState::Running && s.progress.bytes_done == 1); });
    uint64_t a = queue_->add(download_request("a"));
    ASSERT_TRUE(engines_->wait_started("a"));

    transfer::Progress p;
    p.current = "one.jpg";
    auto report = [&](uint64_t bytes) {
        advance(150); // past the throttle every time
        p.bytes_done = bytes;
        engines_->report("a", p);
    };
    report(1);
    ASSERT_EQ(gate->entered.get_future().wait_for(patience), std::future_status::ready);
    // The engine goes on while the callback is held; what it reports waits,
    // the newest progress only.
    for (uint64_t bytes = 2; bytes <= 6; ++bytes) report(bytes);
    EXPECT_EQ(queue_->jobs()[0].progress.bytes_done, 6u);

    // The pause waits for the callback under way, then delivers what is older
    // than its own snapshot before it.
    auto paused = std::async(std::launch::async, [&] { return queue_->pause(a); });
    EXPECT_EQ(paused.wait_for(1ms), std::future_status::timeout);
    gate->open.set_value();
    ASSERT_EQ(paused.wait_for(patience), std::future_status::ready);
    EXPECT_TRUE(paused.get());

    std::vector<std::pair<JobState, uint64_t>> seen;
    {
        std::lock_guard lock(recorder_->mutex);
        for (const auto& s : recorder_->snapshots) seen.emplace_back(s.state, s.progress.bytes_done);
    }
    const std::vector<std::pair<JobState, uint64_t>> expected = {
        {JobState::Queued, 0},  {JobState::Running, 0}, {JobState::Running, 1},
        {JobState::Running, 6}, {JobState::Paused, 6},
    };
    EXPECT_EQ(seen, expected);
    EXPECT_FALSE(gate->overlapped.load());
    queue_->cancel(a);
    ASSERT_TRUE(recorder_->wait_state(a, JobState::Cancelled));
}

TEST_F(QueueTest, DroppingTheQueueDuringASlowCallbackWaitsForNeitherAndDeliversTheEnd) {
    std::future<void> delivery_gone;
    auto gate = std::make_shared<CallbackGate>();
    {
        auto keep = std::make_shared<Sentinel>();
        delivery_gone = keep->gone->get_future();
        auto recorder = recorder_;
        auto callback = std::make_shared<const Callback>([recorder, keep, gate](const JobSnapshot& s) {
            gate->pass(s.state == JobState::Running);
            recorder->record(s);
        });
        TransferQueue::Hooks hooks;
        hooks.runner = engines_->runner(engines_);
        auto q = TransferQueue::new_(*device_, callback, std::move(hooks));
        ASSERT_TRUE(q.has_value());
        queue_.emplace(std::move(*q));
    }
    uint64_t a = queue_->add(download_request("a"));
    ASSERT_EQ(gate->entered.get_future().wait_for(patience), std::future_status::ready);
    ASSERT_TRUE(engines_->wait_started("a"));

    auto dropped = std::async(std::launch::async, [&] { queue_.reset(); });
    ASSERT_EQ(dropped.wait_for(patience), std::future_status::ready);
    gate->open.set_value();
    // The callback, and with it the delivery thread, goes once the cancelled
    // end has been delivered.
    ASSERT_EQ(delivery_gone.wait_for(patience), std::future_status::ready);
    EXPECT_EQ(recorder_->states_of(a),
              (std::vector<JobState>{JobState::Queued, JobState::Running, JobState::Cancelled}));
    EXPECT_FALSE(gate->overlapped.load());
}

TEST_F(QueueTest, DroppingTheQueueWhileAJobRunsCancelsItAndStillDeliversItsEnd) {
    std::future<void> worker_gone;
    {
        auto keep = std::make_shared<Sentinel>();
        worker_gone = keep->gone->get_future();
        auto recorder = recorder_;
        auto callback =
            std::make_shared<const Callback>([recorder, keep](const JobSnapshot& s) { recorder->record(s); });
        TransferQueue::Hooks hooks;
        hooks.runner = engines_->runner(engines_);
        auto q = TransferQueue::new_(*device_, callback, std::move(hooks));
        ASSERT_TRUE(q.has_value());
        queue_.emplace(std::move(*q));
    }
    uint64_t a = queue_->add(download_request("a"));
    ASSERT_TRUE(engines_->wait_started("a"));
    uint64_t b = queue_->add(download_request("b"));
    size_t before = recorder_->count();

    queue_.reset(); // does not wait for the worker
    ASSERT_TRUE(recorder_->wait_state(a, JobState::Cancelled));
    ASSERT_EQ(worker_gone.wait_for(patience), std::future_status::ready);
    // Only the running job's end was delivered; the queued one never started.
    EXPECT_EQ(recorder_->count(), before + 1);
    EXPECT_EQ(recorder_->states_of(b), (std::vector<JobState>{JobState::Queued}));
    EXPECT_EQ(engines_->started_jobs(), (std::vector<std::string>{"a"}));
}

TEST_F(QueueTest, DroppingAnIdleQueueEndsItsWorker) {
    std::future<void> worker_gone;
    {
        auto keep = std::make_shared<Sentinel>();
        worker_gone = keep->gone->get_future();
        auto callback = std::make_shared<const Callback>([keep](const JobSnapshot&) {});
        auto q = TransferQueue::new_(*device_, callback);
        ASSERT_TRUE(q.has_value());
        queue_.emplace(std::move(*q));
    }
    queue_.reset();
    EXPECT_EQ(worker_gone.wait_for(patience), std::future_status::ready);
}

TEST_F(QueueTest, ConcurrentAddsGetDistinctIds) {
    start();
    queue_->pause(0);
    std::vector<std::thread> threads;
    std::mutex m;
    std::set<uint64_t> ids;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int k = 0; k < 25; ++k) {
                JobRequest r = download_request("x");
                uint64_t id = queue_->add(std::move(r));
                queue_->pause(id);
                std::lock_guard lock(m);
                ids.insert(id);
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(ids.size(), 100u);
    EXPECT_EQ(*ids.begin(), 1u);
    EXPECT_EQ(*ids.rbegin(), 100u);
    queue_->cancel(0);
}

} // namespace
} // namespace qx::queue
