// The device list over the simulated backend: rescans and their events,
// watching, the devices thread's debounce and polling.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "manager/device_manager.hpp"
#include "mock/backend.hpp"
#include "mock/fixture.hpp"
#include "usb/owners.hpp"

namespace qx::manager::test {

// The simulated backend, with its scans counted and its watch refusable.
class CountingBackend final : public backend::Backend {
  public:
    // Ownership of the inner backend is shared, so a test keeps its own pointer to the mock and
    // plugs phones there while the manager sees only this wrapper.
    explicit CountingBackend(std::shared_ptr<backend::Backend> inner) : inner_(std::move(inner)) {}

    // Counts a scan once the inner one has returned, failed or not. A count of n therefore means n
    // finished scans, but the manager may still be comparing lists or delivering events for the
    // last one.
    Result<std::vector<backend::Candidate>> scan() override {
        auto out = inner_->scan();
        {
            // The inner scan runs outside this lock, so a slow scan does not block scans() or
            // wait_for_scans().
            std::lock_guard lock(mutex_);
            ++scans_;
        }
        cv_.notify_all();
        return out;
    }
    Result<std::unique_ptr<transport::Transport>> open(const backend::Candidate& c) override { return inner_->open(c); }
    Result<std::unique_ptr<backend::Watch>> watch(backend::Signal signal) override {
        // The flag is read at each call, so it must be set before start_watching. A refused signal
        // never reaches the inner backend, and plugging a phone then wakes nobody.
        if (refuse_watch) return fail(error::Error::usb("no hot-plug"));
        return inner_->watch(std::move(signal));
    }

    size_t scans() {
        std::lock_guard lock(mutex_);
        return scans_;
    }
    // Returns at once if n scans have already finished. The ASSERT ends only this helper: a
    // timeout marks the test as failed, but the calling test goes on.
    void wait_for_scans(size_t n) {
        std::unique_lock lock(mutex_);
        ASSERT_TRUE(cv_.wait_for(lock, std::chrono::seconds(20), [&] { return scans_ >= n; }));
    }

    std::atomic<bool> refuse_watch{false};

  private:
    std::shared_ptr<backend::Backend> inner_;
    std::mutex mutex_;
    std::condition_variable cv_;
    size_t scans_ = 0;
};

// Keeps only the kind and the id, so two changes of the same phone read alike; tests that care
// about the state or owner use take_events() instead. The last line relies on Removed being the
// one alternative left, since std::get throws otherwise.
inline std::string describe_event(const ManagerEvent& e) {
    if (auto* a = std::get_if<Added>(&e)) return "added " + a->device.id;
    if (auto* c = std::get_if<Changed>(&e)) return "changed " + c->device.id;
    return "removed " + std::get<Removed>(e).id;
}

// Records the events a manager delivers, from any thread. The callback holds
// the record, so a rescan still running after the test may deliver safely.
class Events {
    struct Record {
        std::mutex mutex;
        std::condition_variable cv;
        std::vector<ManagerEvent> events;
    };

  public:
    // record_ has to be declared before callback_: members are initialised in declaration order,
    // and the lambda copies the record pointer while callback_ is being built.
    Events()
        : record_(std::make_shared<Record>()),
          callback_(std::make_shared<const EventCallback>([record = record_](const ManagerEvent& e) {
              std::lock_guard lock(record->mutex);
              record->events.push_back(e);
              record->cv.notify_all();
          })) {}

    std::shared_ptr<const EventCallback> callback() const { return callback_; }
    // One use means that only this object still holds the callback. The copies callback() returns
    // as temporaries are gone by the end of the statement that made them.
    long callback_uses() const { return callback_.use_count(); }

    std::vector<ManagerEvent> take_events() {
        std::lock_guard lock(record_->mutex);
        // Swaps in an empty list under the lock, so an event arriving at the same time lands
        // either in this batch or in the next, never in both and never in neither.
        return std::exchange(record_->events, {});
    }
    std::vector<std::string> take() {
        std::vector<std::string> out;
        for (const auto& e : take_events()) out.push_back(describe_event(e));
        return out;
    }
    // Looks without consuming, but events removed by an earlier take() no longer count.
    size_t count(const std::string& what) {
        std::lock_guard lock(record_->mutex);
        size_t n = 0;
        for (const auto& e : record_->events)
            if (describe_event(e) == what) ++n;
        return n;
    }
    // Looks at the whole record and not just at new arrivals, so an event delivered before the
    // call satisfies it at once. Call take() first when only a later event should count. Gives
    // false after 20 seconds.
    bool wait_for(const std::string& what) {
        std::unique_lock lock(record_->mutex);
        return record_->cv.wait_for(lock, std::chrono::seconds(20), [&] {
            for (const auto& e : record_->events)
                if (describe_event(e) == what) return true;
            return false;
        });
    }

  private:
    std::shared_ptr<Record> record_;
    std::shared_ptr<const EventCallback> callback_;
};

// Watches the devices thread through its timing hooks: debounce sleeps and
// quiet waits, each quiet wait with the sleeps and scans counted so far. The
// hooks hold the probe, so a thread that ends after the test stays safe.
class Probe {
  public:
    // Both numbers are totals since the probe was attached, not amounts since the previous quiet
    // wait.
    struct Quiet {
        size_t sleeps, scans;
    };

    // Writes its hooks into `timing`, so it has to run before that object goes to set_timing. The
    // sleep hook records the requested wait and returns without waiting, which lets the debounce
    // tests run without real delays.
    static std::shared_ptr<Probe> attach(Timing& timing, std::shared_ptr<CountingBackend> counting,
                                         std::function<void()> while_sleeping = {}) {
        auto probe = std::make_shared<Probe>();
        timing.sleep = [probe, while_sleeping](std::chrono::milliseconds wait) {
            {
                std::lock_guard lock(probe->mutex_);
                probe->waits_.push_back(wait);
                probe->cv_.notify_all();
            }
            // Runs after the lock is released: the mutex is not recursive, so a callback that
            // asked the probe anything would otherwise deadlock.
            if (while_sleeping) while_sleeping();
        };
        timing.on_quiet = [probe, counting] {
            // Reads the scan count before taking the probe's lock, so the backend's mutex and the
            // probe's are never held together and no lock order is needed.
            const size_t scans = counting->scans();
            std::lock_guard lock(probe->mutex_);
            probe->quiets_.push_back({probe->waits_.size(), scans});
            probe->cv_.notify_all();
        };
        return probe;
    }

    // Waits for `more` quiet waits beyond those seen so far.
    bool wait_quiet(size_t more) {
        std::unique_lock lock(mutex_);
        // The target is relative to the moment of the call: with 3 quiet waits recorded and more =
        // 5, it waits for the eighth.
        const size_t target = quiets_.size() + more;
        return cv_.wait_for(lock, std::chrono::seconds(20), [&] { return quiets_.size() >= target; });
    }
    // The first quiet wait after a debounce sleep.
    std::optional<Quiet> first_quiet_after_sleep() {
        std::unique_lock lock(mutex_);
        // Reads quiets_ without locking, so it may run only while the lock above is held. Both
        // uses below meet that, as wait_for holds the lock whenever it tests its condition.
        auto find = [&]() -> std::optional<Quiet> {
            for (const auto& q : quiets_)
                if (q.sleeps > 0) return q;
            return std::nullopt;
        };
        // The result of the wait can be ignored because the search runs again under the same lock;
        // after a timeout it finds nothing and the caller gets nullopt.
        cv_.wait_for(lock, std::chrono::seconds(20), [&] { return find().has_value(); });
        return find();
    }
    std::vector<std::chrono::milliseconds> waits() {
        std::lock_guard lock(mutex_);
        return waits_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<std::chrono::milliseconds> waits_;
    std::vector<Quiet> quiets_;
};

// Leaves the serial and the owner unset, so a phone built here starts out free. Tests that need
// another mode overwrite it before plugging the candidate.
inline backend::Candidate plain_candidate(std::string id) {
    backend::Candidate c;
    c.id = std::move(id);
    c.manufacturer = "Maker";
    c.product = "Phone";
    c.vendor_id = 0x18D1;
    c.product_id = 0x4EE1;
    c.mode = backend::Mode::mtp(0);
    return c;
}

} // namespace qx::manager::test

namespace qx::manager {
namespace {

using test::CountingBackend;
using test::Events;
using test::plain_candidate;
using test::Probe;

// A poll interval no test reaches, so that rescans by timer cannot disturb the scan counts or
// events being checked.
constexpr auto LONG = std::chrono::hours(1);

TEST(ManagerRescan, AddedChangedRemovedAndNothingTwice) {
    auto mock = mock::MockBackend::new_();
    auto counting = std::make_shared<CountingBackend>(mock);
    // Must come before start_watching, which is where the manager asks the backend for a watch.
    counting->refuse_watch = true;
    auto manager = DeviceManager::with_backend(counting);
    Events events;
    // A refused watch leaves the callback installed and starts no thread:
    // only the rescans of this test report.
    auto watched = manager.start_watching(events.callback());
    ASSERT_FALSE(watched);
    EXPECT_EQ(watched.error().code(), 12);

    // Both phones are plugged before the next rescan, so a single devices() call has to report two
    // additions, in list order.
    mock->plug_candidate(plain_candidate("a"), std::nullopt);
    mock->plug_candidate(plain_candidate("b"), std::nullopt);
    auto list = manager.devices();
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 2u);
    EXPECT_EQ(events.take(), (std::vector<std::string>{"added a", "added b"}));

    ASSERT_TRUE(manager.devices());
    EXPECT_TRUE(events.take().empty()) << "nothing changed";

    // Only b gets an owner, so exactly one event is expected; a, still in the list and unchanged,
    // must stay silent.
    mock->set_owner("b", usb::owners::describe_owner_with(4242, "gvfsd-mtp", {}));
    ASSERT_TRUE(manager.devices());
    auto got = events.take_events();
    ASSERT_EQ(got.size(), 1u);
    auto* changed = std::get_if<Changed>(&got[0]);
    ASSERT_NE(changed, nullptr);
    EXPECT_EQ(changed->device.state, DeviceState::Busy);
    ASSERT_TRUE(changed->device.owner);
    EXPECT_EQ(changed->device.owner->pid, 4242u);
    // The expected text is built from the owner in the event itself, so this holds the list's
    // message to the same wording as the busy error.
    EXPECT_EQ(changed->device.message, usb::owners::busy_error(changed->device.owner).message());

    // Only the pid moves, from 4242 to 4243, while the state stays Busy. Comparing states alone
    // would miss this change.
    mock->set_owner("b", usb::owners::describe_owner_with(4243, "gvfsd-mtp", {}));
    ASSERT_TRUE(manager.devices());
    EXPECT_EQ(events.take(), (std::vector<std::string>{"changed b"})) << "a new owner is a change";

    // Two phones vanish between rescans, and the removals come in the order the phones had in the
    // earlier list.
    mock->unplug("a");
    mock->unplug("b");
    ASSERT_TRUE(manager.devices());
    EXPECT_EQ(events.take(), (std::vector<std::string>{"removed a", "removed b"}));
}

TEST(ManagerRescan, AfterStopWatchingTheListMovesButNothingIsCalled) {
    auto mock = mock::MockBackend::new_();
    auto manager = DeviceManager::with_backend(mock);
    Events events;
    ASSERT_TRUE(manager.start_watching(events.callback()));
    manager.stop_watching();
    // Throws away whatever arrived before the stop, so the last check sees only what the later
    // rescan might deliver.
    events.take();
    mock->plug_candidate(plain_candidate("a"), std::nullopt);
    auto list = manager.devices();
    ASSERT_TRUE(list);
    EXPECT_EQ(list->size(), 1u);
    EXPECT_TRUE(events.take().empty());
}

TEST(ManagerWatch, ReplaysTheKnownListWithoutScanning) {
    auto mock = mock::MockBackend::new_();
    auto counting = std::make_shared<CountingBackend>(mock);
    auto manager = DeviceManager::with_backend(counting);
    Timing timing;
    timing.poll = LONG;
    manager.set_timing(timing);
    mock->plug_candidate(plain_candidate("a"), std::nullopt);
    mock->plug_candidate(plain_candidate("b"), std::nullopt);
    // Fills the known list before a callback exists. Without this rescan there would be nothing to
    // replay.
    ASSERT_TRUE(manager.devices());
    const size_t scans = counting->scans();

    std::vector<std::string> seen;
    std::vector<size_t> scans_seen;
    auto cb = std::make_shared<const EventCallback>([&](const ManagerEvent& e) {
        // Only the replay runs before start_watching returns; later events of
        // the devices thread are not recorded here.
        seen.push_back(test::describe_event(e));
        scans_seen.push_back(counting->scans());
    });
    // Holds just the first two calls, the replay of a and b. The min() below keeps the range valid
    // if fewer arrived, so the test then fails on the comparison instead of reading past the end.
    std::vector<std::string> replay;
    ASSERT_TRUE(manager.start_watching(cb));
    // The replay happened on this thread before the return.
    replay.assign(seen.begin(), seen.begin() + std::min<size_t>(2, seen.size()));
    EXPECT_EQ(replay, (std::vector<std::string>{"added a", "added b"}));
    ASSERT_GE(scans_seen.size(), 2u);
    // The count at each replayed event still equals the count before start_watching, which shows
    // that the events came from the stored list and not from a new scan.
    EXPECT_EQ(scans_seen[0], scans);
    EXPECT_EQ(scans_seen[1], scans);
    manager.stop_watching();
}

TEST(ManagerWatch, OneRescanPerBurstOfSignals) {
    auto mock = mock::MockBackend::new_();
    auto counting = std::make_shared<CountingBackend>(mock);
    auto manager = DeviceManager::with_backend(counting);

    // The thread's first quiet wait after a burst shows how many debounce
    // sleeps and rescans the burst cost: signals left undrained would make
    // more sleeps before any quiet wait.
    Timing timing;
    // A short poll makes quiet waits end quickly. The list is empty until the phone is plugged, so
    // polling adds no scans to the base count.
    timing.poll = std::chrono::milliseconds(1);
    // The hook is stored with the manager's timing, so it holds the mock weakly and does nothing
    // once the mock is gone.
    std::weak_ptr<mock::MockBackend> weak_mock = mock;
    auto probe = Probe::attach(timing, counting, [weak_mock] {
        if (auto m = weak_mock.lock())
            for (int k = 0; k < 5; ++k) m->notify(); // more of the same burst
    });
    manager.set_timing(timing);
    Events events;
    ASSERT_TRUE(manager.start_watching(events.callback()));
    // This wait has to come before the plug: a first rescan still under way could otherwise find
    // the phone itself and spoil the base count.
    counting->wait_for_scans(1); // the thread's first rescan; an empty list is not polled
    const size_t base = counting->scans();

    mock->plug_candidate(plain_candidate("a"), std::nullopt); // one signal, then five more while it sleeps
    // The plug wakes the thread, which sleeps once; the hook raises five more signals during that
    // sleep. Drained together, they lead to one rescan, so the next quiet wait shows 1 sleep and
    // base + 1 scans. Leftover signals would start a second sleep first.
    auto quiet = probe->first_quiet_after_sleep();
    ASSERT_TRUE(quiet);
    EXPECT_EQ(quiet->sleeps, 1u);
    EXPECT_EQ(quiet->scans, base + 1) << "the burst cost one rescan";
    // The hook records the length the thread asked for, so the 300 ms debounce is checked without
    // being waited out.
    EXPECT_EQ(probe->waits().at(0), std::chrono::milliseconds(300));
    EXPECT_EQ(events.count("added a"), 1u);
    manager.stop_watching();
}

// Polls while some phone can change without a USB event (available, busy,
// charging only), not otherwise.
TEST(ManagerWatch, PollsOnlyWhileAPhoneCanChangeUnseen) {
    auto mock = mock::MockBackend::new_();
    auto counting = std::make_shared<CountingBackend>(mock);
    auto manager = DeviceManager::with_backend(counting);
    Timing timing;
    timing.poll = std::chrono::milliseconds(1);
    auto probe = Probe::attach(timing, counting);
    manager.set_timing(timing);

    Events events;
    ASSERT_TRUE(manager.start_watching(events.callback()));
    counting->wait_for_scans(1);
    // Lets the first rescan settle into a quiet wait before the idle count is read.
    ASSERT_TRUE(probe->wait_quiet(1));
    const size_t idle = counting->scans();
    // Five more quiet waits at 1 ms give the thread several chances to poll. An unchanged count
    // shows that it let them pass.
    ASSERT_TRUE(probe->wait_quiet(5));
    EXPECT_EQ(counting->scans(), idle) << "an empty list is not polled";

    auto charging = plain_candidate("c");
    charging.mode = backend::Mode::charging_only(false);
    mock->plug_candidate(charging, std::nullopt);
    ASSERT_TRUE(events.wait_for("added c"));
    // Waits for the thread to be quiet again after reporting the phone, so that the rescan caused
    // by the plug is not mistaken for a poll.
    ASSERT_TRUE(probe->wait_quiet(1));
    const size_t before = counting->scans();
    ASSERT_TRUE(probe->wait_quiet(5));
    // Five quiet waits are sure to enclose only four gaps, and each gap holds one poll. The scan
    // before the first of them may already be part of `before`, hence 4 and not 5.
    EXPECT_GE(counting->scans(), before + 4) << "a charging-only phone is polled";
    manager.stop_watching();
}

TEST(ManagerWatch, StoppingEndsTheThreadAndDropsTheCallback) {
    auto mock = mock::MockBackend::new_();
    auto counting = std::make_shared<CountingBackend>(mock);
    // Held weakly so the test can see when the last owner of the manager's inner state, the thread
    // included, has let go without keeping it alive itself.
    std::weak_ptr<Inner> weak;
    Events events;
    {
        auto manager = DeviceManager::with_backend(counting);
        Timing timing;
        timing.poll = LONG;
        manager.set_timing(timing);
        weak = manager.inner();
        ASSERT_TRUE(manager.start_watching(events.callback()));
        // Makes sure the thread is really running before the manager is dropped; otherwise the
        // test could pass without a thread having to end.
        counting->wait_for_scans(1);
        // Dropping the manager stops watching; the watch handle goes, the
        // channel closes and the thread lets go of the inner state.
    }
    // The thread ends on its own time after the manager is gone, so this checks every 10 ms, at
    // most 2000 times, about 20 seconds.
    for (int k = 0; k < 2000 && !weak.expired(); ++k) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(weak.expired()) << "the devices thread ended";
    EXPECT_EQ(events.callback_uses(), 1) << "nothing holds the callback any more";
    mock->plug_candidate(plain_candidate("late"), std::nullopt);
    EXPECT_TRUE(events.take().empty());
}

TEST(ManagerWatch, ASecondWatchReplacesTheFirst) {
    auto mock = mock::MockBackend::new_();
    auto manager = DeviceManager::with_backend(mock);
    Timing timing;
    timing.poll = LONG;
    // Skips the debounce wait, so the event arrives without the usual delay.
    timing.sleep = [](std::chrono::milliseconds) {};
    manager.set_timing(timing);
    Events first, second;
    ASSERT_TRUE(manager.start_watching(first.callback()));
    ASSERT_TRUE(manager.start_watching(second.callback()));
    mock->plug_candidate(plain_candidate("a"), std::nullopt);
    EXPECT_TRUE(second.wait_for("added a"));
    // Checked only after the second callback has the event. Before that, a zero here would prove
    // nothing.
    EXPECT_EQ(first.count("added a"), 0u);
    manager.stop_watching();
}

} // namespace
} // namespace qx::manager

// Opening phones over the simulated phone.
namespace qx::manager {
namespace {

using test::CountingBackend;
using test::Events;
using test::Probe;

// Members are destroyed in reverse order, so the manager goes first, while the backend wrapper and
// the simulation it works on still exist.
struct Simulated {
    mock::Simulation sim;
    std::shared_ptr<CountingBackend> counting;
    DeviceManager manager;

    static Simulated make(const char* fixture = nullptr) {
        auto sim = mock::Simulation::from_fixture(fixture);
        // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and this
        // function has to return one.
        EXPECT_TRUE(sim) << (sim ? "" : sim.error().message());
        auto counting = std::make_shared<CountingBackend>(sim->backend);
        counting->refuse_watch = true; // no devices thread: only the test's rescans report
        auto manager = DeviceManager::with_backend(counting);
        // The wrapper took its share of sim->backend before the simulation is moved here, so both
        // refer to the same backend, and what a test does through sim is what the manager scans.
        return Simulated{std::move(*sim), counting, std::move(manager)};
    }
    // Installs the callback without a devices thread.
    void watch(Events& events) { EXPECT_FALSE(manager.start_watching(events.callback())); }
    void command(mock::MockCommand::Kind kind) {
        mock::MockCommand c;
        c.kind = kind;
        ASSERT_TRUE(sim.apply(c));
    }
};

TEST(ManagerOpen, HandsOutTheOpenPhoneWithoutScanning) {
    auto s = Simulated::make();
    auto first = s.manager.open("mock-1");
    ASSERT_TRUE(first) << first.error().message();
    // Taken after the first open, which may scan to find the phone. From here on the count must
    // not move.
    const size_t scans = s.counting->scans();
    auto again = s.manager.open("mock-1");
    ASSERT_TRUE(again);
    EXPECT_EQ(again->shared(), first->shared());
    EXPECT_EQ(s.counting->scans(), scans);
    ASSERT_TRUE(s.manager.opened("mock-1"));

    // Closing takes the phone out of the registry, so opened() finds nothing. The next open has to
    // build new shared state, even though the closed phone is still held in `first`.
    first->close();
    EXPECT_FALSE(s.manager.opened("mock-1"));
    auto fresh = s.manager.open("mock-1");
    ASSERT_TRUE(fresh) << fresh.error().message();
    EXPECT_NE(fresh->shared(), first->shared());
}

// Two different refusals: an id that is in no list gives the not-found message, while a phone that
// is listed but only charging gives an error variant of its own.
TEST(ManagerOpen, Refusals) {
    auto s = Simulated::make(R"({"charging_only":true})");
    auto unknown = s.manager.open("usb-00000000-0000-0000");
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().message(), "The phone wasn't found");
    auto charging = s.manager.open("mock-charging");
    ASSERT_FALSE(charging);
    EXPECT_TRUE(charging.error().is(error::Error::Variant::ChargingOnly));
}

TEST(ManagerOpen, ABusyOpenReportsTheOwnerThroughItsRescan) {
    auto s = Simulated::make();
    Events events;
    s.watch(events);
    // Puts the phone in the known list as free, so that the later event is a change and not an
    // addition.
    ASSERT_TRUE(s.manager.devices());
    EXPECT_EQ(events.take(), (std::vector<std::string>{"added mock-1"}));

    s.sim.backend->set_owner("mock-1", usb::owners::describe_owner_with(4242, "OpenMTP", {}));
    // The test does not call devices() after setting the owner, so the one event collected below
    // must come from the rescan made inside this open.
    auto busy = s.manager.open("mock-1");
    ASSERT_FALSE(busy);
    EXPECT_TRUE(busy.error().is(error::Error::Variant::Busy));
    ASSERT_NE(busy.error().owner(), nullptr);
    auto got = events.take_events();
    ASSERT_EQ(got.size(), 1u);
    auto* changed = std::get_if<Changed>(&got[0]);
    ASSERT_NE(changed, nullptr);
    EXPECT_EQ(changed->device.state, DeviceState::Busy);
    // The caller's error and the list's event must name the same owner, or the two would tell the
    // user different things.
    EXPECT_EQ(changed->device.owner, *busy.error().owner());
}

TEST(ManagerOpen, OpenThenLockedThenUnpluggedAndGone) {
    auto s = Simulated::make();
    Events events;
    s.watch(events);
    auto phone = s.manager.open("mock-1");
    ASSERT_TRUE(phone) << phone.error().message();
    // The known list was empty, so the rescan made by open reports the phone as added, exactly
    // once.
    EXPECT_EQ(events.take(), (std::vector<std::string>{"added mock-1"}));
    auto list = s.manager.devices();
    ASSERT_TRUE(list);
    EXPECT_EQ((*list)[0].state, DeviceState::Open);
    EXPECT_EQ((*list)[0].manufacturer, "Google");
    EXPECT_EQ((*list)[0].model, "Pixel 7 (mock)");

    // The phone removes its storages when locked; the manager reads them
    // again and rescans on a thread of its own.
    s.command(mock::MockCommand::Kind::Lock);
    ASSERT_TRUE(events.wait_for("changed mock-1"));
    list = s.manager.devices();
    ASSERT_TRUE(list);
    EXPECT_EQ((*list)[0].state, DeviceState::Locked);
    EXPECT_EQ((*list)[0].message, LOCKED_TEXT);

    s.command(mock::MockCommand::Kind::Unlock);
    // Waits on the state instead of an event, since "changed mock-1" does not say which state was
    // reached. The storages are read again on another thread, so this may take several rounds; the
    // null check skips a failed rescan.
    for (int k = 0; k < 2000; ++k) {
        list = s.manager.devices();
        if (list && (*list)[0].state == DeviceState::Open) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ((*list)[0].state, DeviceState::Open);

    events.take();
    // The test asks the manager for nothing after this, and the watch is refused, so the removal
    // has to come from a rescan the manager starts itself.
    s.command(mock::MockCommand::Kind::Unplug);
    ASSERT_TRUE(events.wait_for("removed mock-1"));
    // The phone learns it is gone at its next transaction; then the registry
    // lets go of it.
    EXPECT_FALSE(phone->list(mock::INTERNAL_STORAGE, "/"));
    EXPECT_TRUE(phone->is_gone());
    EXPECT_FALSE(s.manager.opened("mock-1"));
}

TEST(ManagerOpen, AReplugIsANewConnection) {
    // The old phone is still held (as a queue or the application would hold it)
    // when the phone comes back: the manager hands out a new one, the old one
    // stays dead, and closing or freeing it leaves the new one alone.
    auto s = Simulated::make();
    auto first = s.manager.open("mock-1");
    ASSERT_TRUE(first) << first.error().message();
    // A second handle to the same connection, kept in an optional so that each round can free it
    // at a chosen moment with reset().
    std::optional<device::Device> old = *first;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        s.command(mock::MockCommand::Kind::Unplug);
        s.command(mock::MockCommand::Kind::Plug);
        // Comes straight after the replug, with no devices() call between. The registry may still
        // hold the dead connection under the same id, and open must not hand that one out.
        auto fresh = s.manager.open("mock-1");
        ASSERT_TRUE(fresh) << fresh.error().message();
        EXPECT_NE(fresh->shared(), old->shared());
        EXPECT_TRUE(old->is_gone());
        auto listed = fresh->list(mock::INTERNAL_STORAGE, "/");
        ASSERT_TRUE(listed) << listed.error().message();
        EXPECT_FALSE(listed->empty());

        // The old handle has to fail as disconnected although a working phone with the same id is
        // plugged in again; it must not slip over to the new connection.
        auto dead = old->list(mock::INTERNAL_STORAGE, "/");
        ASSERT_FALSE(dead);
        EXPECT_TRUE(dead.error().is(error::Error::Variant::Disconnected));
        old->close();
        old.reset();
        // Listing again and then opening again shows that closing the dead handle neither stopped
        // the new connection nor removed its entry, which sits under the same id.
        auto still = fresh->list(mock::INTERNAL_STORAGE, "/DCIM");
        ASSERT_TRUE(still) << still.error().message();
        EXPECT_FALSE(fresh->is_gone());
        auto again = s.manager.open("mock-1");
        ASSERT_TRUE(again);
        EXPECT_EQ(again->shared(), fresh->shared());
        // This round's live phone becomes the next round's dead one, so rounds two and three start
        // from a connection that itself came from a replug.
        old = *fresh;
    }
}

TEST(ManagerOpen, PhotoTransferPhoneKeepsItsSentence) {
    auto s = Simulated::make();
    s.sim.backend->unplug("mock-1");
    auto ptp = test::plain_candidate("ptp-1");
    ptp.mode = backend::Mode::ptp(0);
    // Puts the same simulated phone behind a candidate in photo transfer mode, so that the open
    // further down has a working phone to talk to.
    s.sim.backend->plug_candidate(ptp, s.sim.phone);

    auto list = s.manager.devices();
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 1u);
    EXPECT_EQ((*list)[0].state, DeviceState::Available);
    EXPECT_EQ((*list)[0].mode, "ptp");
    EXPECT_EQ((*list)[0].message, PHOTO_TRANSFER_TEXT);

    auto phone = s.manager.open("ptp-1");
    ASSERT_TRUE(phone) << phone.error().message();
    list = s.manager.devices();
    ASSERT_TRUE(list);
    EXPECT_EQ((*list)[0].state, DeviceState::Open);
    // The hint must survive the change from Available to Open, since an open phone in this mode is
    // still in photo transfer.
    EXPECT_EQ((*list)[0].message, PHOTO_TRANSFER_TEXT);
}

TEST(ManagerOpen, NoPollingWhileEveryPhoneIsOpen) {
    auto sim = mock::Simulation::from_fixture(nullptr);
    ASSERT_TRUE(sim);
    auto counting = std::make_shared<CountingBackend>(sim->backend);
    auto manager = DeviceManager::with_backend(counting);
    Timing timing;
    timing.poll = std::chrono::milliseconds(1);
    auto probe = Probe::attach(timing, counting);
    manager.set_timing(timing);
    // Opened before watching starts, so the thread's first rescan already finds the phone open and
    // has no reason to poll. The watch is not refused in this test, so the thread does run.
    auto phone = manager.open("mock-1");
    ASSERT_TRUE(phone) << phone.error().message();
    Events events;
    ASSERT_TRUE(manager.start_watching(events.callback()));
    ASSERT_TRUE(probe->wait_quiet(1));
    const size_t scans = counting->scans();
    ASSERT_TRUE(probe->wait_quiet(5));
    EXPECT_EQ(counting->scans(), scans) << "an open phone is not polled";
    manager.stop_watching();
}

} // namespace
} // namespace qx::manager
