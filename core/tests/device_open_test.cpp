// Opening a phone, its event thread, the gone rule, closing and subscriptions,
// over a scripted link where the exact exchange matters.
#include <gtest/gtest.h>

#include <atomic>

#include "device_support_test.hpp"
#include "logging/logging.hpp"
#include "ptp/codes.hpp"
#include "support/scripted_transport.hpp"

using namespace qx;
using device::Device;
using qx::testing::Bytes;
using qx::testing::Link;
using qx::testing::Script;

namespace {

// The value the scripted phone encodes and the opened device must hand back unchanged. The serial
// is left empty, so the round trip covers an empty string too.
ptp::datasets::DeviceInfo phone_info() {
    ptp::datasets::DeviceInfo info;
    info.standard_version = 100;
    info.vendor_extension_id = 6;
    info.operations = {0x1001, 0x1002, 0x1003, 0x1004, 0x1005, 0x1007, 0x1008};
    info.device_properties = {0x5001};
    info.manufacturer = "Acme";
    info.model = "Phone 1";
    info.device_version = "1.0";
    info.serial = "";
    return info;
}

// OpenSession (tid 0) and GetDeviceInfo (tid 1) answered.
void script_open(Script& script, const ptp::datasets::DeviceInfo& info = phone_info()) {
    script.reply(qx::testing::response(0x2001, 0));
    // The data container comes first and the response that ends the transaction follows, both
    // under id 1. Swapped, the response would arrive where the data is expected.
    script.reply(qx::testing::data(0x1001, 1, info.encode()));
    script.reply(qx::testing::response(0x2001, 1));
}

// Script and link are held by shared pointers so that a test can still ask what was sent and what
// is alive after the device has been closed or has failed to open.
struct Scripted {
    std::shared_ptr<Script> script = std::make_shared<Script>(512);
    std::shared_ptr<Link> link = std::make_shared<Link>();

    Result<Device> open(std::optional<backend::Candidate> candidate = std::nullopt) {
        return Device::open("usb-00000001-18d1-4ee1", std::move(candidate), link->wrap(script->transport()),
                            qx::testing::quick_options());
    }
};

// Plants an empty entry under the key {1, 2} as a marker: whether it is still there later tells if
// the cache was dropped. The lock is needed because the event thread changes the same cache.
void cache_something(const Device& d) {
    std::lock_guard lock(d.shared()->cache_lock);
    d.shared()->children_cache[{1, 2}] = {};
}

size_t cached_folders(const Device& d) {
    std::lock_guard lock(d.shared()->cache_lock);
    return d.shared()->children_cache.size();
}

// Each comparison adds 0 or 1, so the sum is the number of writes in the current record;
// clear_record() starts it over.
size_t writes_of(const Script& script) {
    size_t n = 0;
    for (const auto& call : script.calls()) n += call.kind == qx::testing::Call::Kind::Write;
    return n;
}

} // namespace

TEST(DeviceOpen, ReadsTheDeviceInformation) {
    Scripted s;
    script_open(*s.script);
    std::vector<std::string> lines;
    logging::set_sink(logging::Sink{3, [&](logging::Level, std::string_view m) { lines.emplace_back(m); }});
    auto d = s.open();
    // The sink holds a reference to `lines`, so it is taken out before an ASSERT can leave the
    // test and destroy the vector.
    logging::set_sink(std::nullopt);
    ASSERT_TRUE(d) << d.error().message();
    EXPECT_EQ(d->info(), phone_info());
    EXPECT_EQ(d->id(), "usb-00000001-18d1-4ee1");
    EXPECT_FALSE(d->is_gone());
    EXPECT_FALSE(d->is_locked());
    // State that later operations adjust starts out neutral: mode 0, and both partial limits at
    // the largest 64-bit value.
    EXPECT_EQ(d->shared()->prop_list_mode.load(), 0);
    EXPECT_EQ(d->shared()->partial_limit.load(), UINT64_MAX);
    EXPECT_EQ(d->shared()->large_partial_limit.load(), UINT64_MAX);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "opened Acme Phone 1"), lines.end());
    EXPECT_TRUE(s.link->event_source_alive());
}

TEST(DeviceOpen, FailuresAreReturnedAndStopTheEventThread) {
    struct Case {
        const char* label;
        std::function<void(Script&)> script;
        int code;
    };
    // The rows fail one step later each time. OpenSession answered with 0x2002 gives code 9,
    // GetDeviceInfo answered with 0x2005 gives 13, and three bytes of device information under a
    // successful response give 8, because the data can't be parsed.
    const Case cases[] = {
        {"session refused", [](Script& sc) { sc.reply(qx::testing::response(0x2002, 0)); }, 9},
        {"device info refused",
         [](Script& sc) {
             sc.reply(qx::testing::response(0x2001, 0));
             sc.reply(qx::testing::response(0x2005, 1));
         },
         13},
        {"device info unreadable",
         [](Script& sc) {
             sc.reply(qx::testing::response(0x2001, 0));
             sc.reply(qx::testing::data(0x1001, 1, Bytes{1, 2, 3}));
             sc.reply(qx::testing::response(0x2001, 1));
         },
         8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Scripted s;
        c.script(*s.script);
        auto d = s.open();
        ASSERT_FALSE(d);
        EXPECT_EQ(d.error().code(), c.code);
        // The interface is let go of before the error comes back, so the phone
        // can be opened again at once.
        EXPECT_FALSE(s.link->event_source_alive());
        EXPECT_FALSE(s.link->transport_alive());
    }
}

// With no event source nothing watches the link, so the unplugging is noticed only when storages()
// fails. That first failure marks the phone gone and emits Disconnected; the second call fails
// with code 5 and adds no event.
TEST(DeviceOpen, WithoutEventSourceOnlyOperationsReportTheDisconnection) {
    Scripted s;
    s.script->with_event_source(false);
    script_open(*s.script);
    auto d = s.open();
    ASSERT_TRUE(d);
    EXPECT_FALSE(s.link->event_source_alive());
    qx::testing::EventLog log(*d);

    s.script->unplug();
    auto first = d->storages();
    auto second = d->storages();
    ASSERT_FALSE(first);
    ASSERT_FALSE(second);
    EXPECT_EQ(first.error().message(), "The phone was disconnected");
    EXPECT_EQ(second.error().code(), 5);
    EXPECT_TRUE(d->is_gone());
    ASSERT_EQ(log.events().size(), 1u);
    EXPECT_TRUE(std::holds_alternative<device::Disconnected>(log.events()[0]));

    // Gone: nothing more is sent, nothing more is emitted.
    const size_t calls = s.script->calls().size();
    EXPECT_FALSE(d->list(0x10001, "/DCIM"));
    EXPECT_FALSE(d->battery());
    EXPECT_EQ(s.script->calls().size(), calls);
    EXPECT_EQ(log.events().size(), 1u);
}

TEST(DeviceOpen, EventsBecomeDeviceEventsAndReachTheCache) {
    Scripted s;
    script_open(*s.script);
    auto d = s.open();
    ASSERT_TRUE(d);
    qx::testing::EventLog log(*d);
    std::vector<std::string> lines;
    logging::set_sink(logging::Sink{4, [&](logging::Level, std::string_view m) {
                                        if (m.starts_with("event ")) lines.emplace_back(m);
                                    }});
    // Planted before any event is sent, so the counts below show which events leave the cache
    // alone and which empty it.
    cache_something(*d);
    s.script->event_container(qx::testing::response(0x2001, 7)); // not an event: dropped
    s.script->event_container(Bytes{1, 2, 3});                   // not a container: dropped
    s.script->event_container(qx::testing::event(0x4002));
    // Containers are handled in order, so once the first event is logged the two bad ones before
    // it have been dealt with. Had either become an event, the full comparison further down would
    // fail.
    ASSERT_TRUE(log.wait_for(1));
    // An object event waits to be placed in the listings; an event of no
    // known meaning drops them.
    EXPECT_EQ(cached_folders(*d), 1u);
    {
        std::lock_guard lock(d->shared()->cache_lock);
        ASSERT_EQ(d->shared()->pending_changes.size(), 1u);
        // The event came without parameters, and the missing handle is read as 0. The same 0 shows
        // up in ObjectAdded{0} and in the logged line.
        EXPECT_EQ(d->shared()->pending_changes[0].handle, 0u);
    }
    // 0xC802 passes through as Other with its code and both parameters. 0x400C becomes
    // StorageChanged and keeps just the first parameter, so the 9 appears nowhere in the result.
    s.script->event_container(qx::testing::event(0xC802, {1, 2}));
    s.script->event_container(qx::testing::event(0x400C, {0x10001, 9}));
    ASSERT_TRUE(log.wait_for(3));
    logging::set_sink(std::nullopt);
    EXPECT_EQ(log.events(), (std::vector<device::DeviceEvent>{device::ObjectAdded{0}, device::Other{0xC802, {1, 2}},
                                                              device::StorageChanged{0x10001}}));
    EXPECT_EQ(cached_folders(*d), 0u);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "event ObjectAdded { handle: 0x00000000 }");
}

TEST(DeviceOpen, EventSourceDisconnectionMarksThephoneGoneOnce) {
    Scripted s;
    script_open(*s.script);
    auto d = s.open();
    ASSERT_TRUE(d);
    qx::testing::EventLog log(*d);
    s.script->unplug();
    ASSERT_TRUE(log.wait_for(1));
    // The source is released on the event thread, possibly after the event has been delivered, so
    // the test waits for it instead of checking once.
    EXPECT_TRUE(s.link->wait_event_source_released());
    EXPECT_TRUE(d->is_gone());
    EXPECT_FALSE(d->storages());
    // The failed storages() call above must not add a second Disconnected, which is why the log is
    // compared after it.
    EXPECT_EQ(log.events(), (std::vector<device::DeviceEvent>{device::Disconnected{}}));
}

TEST(DeviceOpen, EventsWhileOpeningAreDropped) {
    // The event source answers (an event, then a disconnection) before the phone
    // has finished opening: nothing is delivered, the thread ends, and the phone
    // itself stays usable. The GetDeviceInfo answer is held back until the event
    // thread has let go of its source, that is until it has dealt with both
    // answers, so the phone cannot finish opening while one is still in flight.
    Scripted s;
    script_open(*s.script);
    std::atomic<int> reads{0};
    std::atomic<int> waits{0};
    std::atomic<bool> released_while_opening{false};
    // Call 0 answers with an event and call 1 with a disconnection. The disconnection ends the
    // thread, so there is no third call, and `waits` stays at 2.
    s.link->next_event = [&]() -> std::optional<Result<std::optional<Bytes>>> {
        const int n = waits++;
        if (n == 0) return Result<std::optional<Bytes>>(qx::testing::event(0x4002, {5}));
        if (n == 1) return Result<std::optional<Bytes>>(fail(error::Error::disconnected()));
        return std::nullopt;
    };
    s.link->before_read = [&] {
        // Read 1 fetches the OpenSession response, so read 2 is the first one for GetDeviceInfo.
        // Blocking there keeps open() unfinished until the event thread has released its source.
        if (++reads == 2) released_while_opening = s.link->wait_event_source_released();
    };
    auto d = s.open();
    ASSERT_TRUE(d);
    s.link->before_read = nullptr;
    EXPECT_TRUE(released_while_opening);
    EXPECT_EQ(waits.load(), 2);
    EXPECT_FALSE(d->is_gone());
}

TEST(DeviceOpen, TwentyOneEventErrorsEndTheEventThread) {
    // Errors count together across time-outs; a container resets the count.
    struct Case {
        const char* label;
        std::vector<int> answers; // 0 time-out, 1 error, 2 event container
        bool ends;
    };
    std::vector<int> twenty_one_between_timeouts;
    // Gives 42 answers, error and time-out in turn. The 21st error is at index 40, and the thread
    // must end there although no two errors are adjacent.
    for (int i = 0; i < 21; ++i) {
        twenty_one_between_timeouts.push_back(1);
        twenty_one_between_timeouts.push_back(0);
    }
    // Holds 40 errors in all but never more than 20 since the last container, so the thread has to
    // survive the whole list.
    std::vector<int> reset_by_container(20, 1);
    reset_by_container.push_back(2);
    reset_by_container.insert(reset_by_container.end(), 20, 1);
    const Case cases[] = {
        {"21 errors", std::vector<int>(21, 1), true},
        {"21 errors between time-outs", twenty_one_between_timeouts, true},
        {"20 + container + 20", reset_by_container, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Scripted s;
        script_open(*s.script);
        // Guards `next`, `started` and `done`, which the event thread uses inside next_event while
        // the test thread sets or waits on them.
        std::mutex m;
        size_t next = 0;
        bool started = false;
        std::condition_variable cv;
        bool done = false;
        s.link->next_event = [&]() -> std::optional<Result<std::optional<Bytes>>> {
            std::unique_lock lock(m);
            // Wait for the phone to finish opening before playing the answers.
            cv.wait(lock, [&] { return started; });
            // Getting here means the thread came back for another answer after the last one, which
            // proves it survived the list. From then on it gets time-outs, which do not count as
            // errors.
            if (next >= c.answers.size()) {
                done = true;
                cv.notify_all();
                return Result<std::optional<Bytes>>(std::optional<Bytes>());
            }
            switch (c.answers[next++]) {
            case 0: return Result<std::optional<Bytes>>(std::optional<Bytes>());
            case 1: return Result<std::optional<Bytes>>(fail(error::Error::usb("fault")));
            default: return Result<std::optional<Bytes>>(qx::testing::event(0x4006));
            }
        };
        auto d = s.open();
        ASSERT_TRUE(d);
        {
            std::lock_guard lock(m);
            started = true;
            cv.notify_all();
        }
        if (c.ends) {
            EXPECT_TRUE(s.link->wait_event_source_released());
            // Ending the event thread after too many errors is not a disconnection: the phone
            // stays open for operations.
            EXPECT_FALSE(d->is_gone());
        } else {
            std::unique_lock lock(m);
            // The ten-second bound turns a thread that ended too early into a failed expectation
            // instead of a test that hangs.
            EXPECT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return done; }));
            EXPECT_TRUE(s.link->event_source_alive());
        }
        // next_event refers to the mutex, the condition variable and the counters of this round,
        // so the phone is closed while they still exist.
        d->close();
    }
}

TEST(DeviceClose, EndsTheSessionAndReleasesTheLink) {
    Scripted s;
    script_open(*s.script);
    s.script->reply(qx::testing::response(0x2001, 2)); // CloseSession
    auto d = s.open();
    ASSERT_TRUE(d);
    qx::testing::EventLog log(*d);
    const Device other = *d; // a copy shares the phone
    cache_something(*d);
    // Forgets the two opening commands, so the writes counted below are those that closing sends.
    s.script->clear_record();

    d->close();
    const auto writes = s.script->writes();
    ASSERT_EQ(writes.size(), 1u);
    // Opening used transaction ids 0 and 1, so CloseSession goes out with id 2, the id its
    // scripted response carries.
    EXPECT_EQ(writes[0], qx::testing::command(0x1003, 2));
    // The interface claim goes with the transport and the event source, so the
    // phone can be opened again at once.
    EXPECT_FALSE(s.link->transport_alive());
    EXPECT_FALSE(s.link->event_source_alive());
    EXPECT_TRUE(other.is_gone());

    auto after = other.storages();
    ASSERT_FALSE(after);
    EXPECT_EQ(after.error().code(), 5);
    // Closing through the copy finds the phone already closed and sends nothing: the write count
    // stays at 1.
    other.close();
    EXPECT_EQ(writes_of(*s.script), 1u);
    // Disconnected is for a phone that goes away by itself; a close asked for by the program marks
    // it gone without an event.
    EXPECT_TRUE(log.events().empty());
    EXPECT_EQ(cached_folders(*d), 1u); // closing keeps the cache
}

TEST(DeviceClose, ReopeningTheSimulatedPhone) {
    auto phone = mock::MockPhone::sample();
    auto link = std::make_shared<Link>();
    Device first = qx::testing::open_mock(phone, link);
    ASSERT_TRUE(first.storages());
    first.close();
    // The same simulated phone gets a new link. Storages can be listed again, while `first` keeps
    // failing: a closed device does not come back to life when its phone is reopened.
    Device second = qx::testing::open_mock(phone, std::make_shared<Link>());
    auto storages = second.storages();
    ASSERT_TRUE(storages) << storages.error().message();
    EXPECT_EQ(storages->size(), 1u);
    EXPECT_FALSE(first.storages());
}

TEST(DeviceSubscriptions, IdsOrderAndSelfRemoval) {
    Scripted s;
    // Without an event source the events come from the emit() calls below, on this thread, so
    // `calls` needs no lock.
    s.script->with_event_source(false);
    script_open(*s.script);
    auto d = s.open();
    ASSERT_TRUE(d);
    std::vector<std::string> calls;
    // Declared ahead of the callback, which captures it by reference. The id is known only once
    // subscribe() returns, and it must be stored before the first emit.
    uint64_t self = 0;
    const uint64_t a = d->subscribe([&](const device::DeviceEvent&) { calls.push_back("a"); });
    self = d->subscribe([&](const device::DeviceEvent&) {
        calls.push_back("self");
        d->unsubscribe(self);
    });
    const uint64_t c = d->subscribe([&](const device::DeviceEvent&) { calls.push_back("c"); });
    EXPECT_EQ(a, 1u);
    EXPECT_EQ(self, 2u);
    EXPECT_EQ(c, 3u);

    device::emit(*d->shared(), device::DeviceChanged{});
    device::emit(*d->shared(), device::DeviceChanged{});
    // The first event reaches a, self and c in the order they subscribed. Removing itself in
    // mid-delivery must not make self's neighbour c miss that event; the second event then reaches
    // a and c.
    EXPECT_EQ(calls, (std::vector<std::string>{"a", "self", "c", "a", "c"}));

    d->unsubscribe(a);
    // Removing an id twice, or one that was never given out, does nothing and leaves c subscribed.
    d->unsubscribe(a);
    d->unsubscribe(99);
    calls.clear();
    device::emit(*d->shared(), device::DeviceChanged{});
    EXPECT_EQ(calls, (std::vector<std::string>{"c"}));
    // Ids are not reused: 1 and 2 are free by now, yet the next subscriber gets 4.
    EXPECT_EQ(d->subscribe([](const device::DeviceEvent&) {}), 4u);
}
