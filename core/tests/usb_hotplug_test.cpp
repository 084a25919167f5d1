/*
 * Exercises the hot-plug watch, in which a thread polls a stream, calls the signal once per event,
 * sleeps on Pending and ends on Ended or when the watch handle is reset. Hand-fed streams make the
 * timing controllable: the test changes shared state through Board and waits on it until the
 * thread has reacted. The polling stream, which compares snapshots of the device list, is tested
 * alone, through the thread, and combined with an event stream. The last test starts and stops a
 * watch on the real backend.
 */
#include <gtest/gtest.h>

#include <pthread.h>

#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>

#include "usb/backend.hpp"
#include "usb/hotplug.hpp"

namespace qx::usb {
namespace {

using hotplug::Poll;
using hotplug::Waker;
using namespace std::chrono_literals;

// Generous bound on waits for the other thread, so a fault fails the test
// instead of hanging it; passing runs never come near it.
constexpr auto kPatience = 10s;

// A condition the test waits for, changed by the hot-plug thread.
class Board {
  public:
    // Runs f with the lock held, so f must not call change or await on the same board: the mutex
    // is not recursive and the thread would block on itself.
    template <typename F> void change(F&& f) {
        {
            std::lock_guard<std::mutex> g(lock_);
            f();
        }
        cv_.notify_all();
    }
    // The predicate is evaluated under the lock, so it may read plain fields the other thread
    // writes. Returns false if the condition still does not hold after kPatience.
    template <typename P> bool await(P&& pred) {
        std::unique_lock<std::mutex> g(lock_);
        return cv_.wait_for(g, kPatience, pred);
    }
    std::mutex& lock() { return lock_; }

  private:
    std::mutex lock_;
    std::condition_variable cv_;
};

// A stream the test feeds by hand, standing in for the library's.
struct Feed {
    Board board;
    std::deque<Poll> answers; // answered in order; Pending once empty
    // Empty until the thread first polls.
    std::shared_ptr<Waker> waker;
    int sleeps = 0;
    int signals = 0;
    bool thread_name_ok = false;
    // Can be fulfilled once, so a Feed serves a single stream.
    std::promise<void> ended;

    // Queues answers and wakes the thread, as the library does on an event.
    void push(std::initializer_list<Poll> more) {
        std::shared_ptr<Waker> w;
        board.change([&] {
            answers.insert(answers.end(), more);
            w = waker;
        });
        // Called after the board's lock is released, so the woken thread can take it at once. With
        // no waker yet nothing is lost, because the first poll finds the queued answers.
        if (w) w->wake();
    }
};

class FedStream final : public hotplug::Stream {
  public:
    explicit FedStream(std::shared_ptr<Feed> feed) : feed_(std::move(feed)) {}
    // Runs when the thread drops its stream, which is how a test learns that the loop is over.
    ~FedStream() override { feed_->ended.set_value(); }

    Poll poll_next(const std::shared_ptr<Waker>& waker) override {
        Poll next = Poll::Pending;
        feed_->board.change([&] {
            char name[32] = {};
            pthread_getname_np(pthread_self(), name, sizeof name);
            // Linux limits thread names to 15 characters plus the terminator, and the expected
            // name is exactly 15 long.
            feed_->thread_name_ok = std::string(name) == "vantorell-hotpl";
            feed_->waker = waker;
            if (!feed_->answers.empty()) {
                next = feed_->answers.front();
                feed_->answers.pop_front();
            }
        });
        return next;
    }

    void sleep(Waker& waker) override {
        // Counted before the wait begins, so a test that sees the new count may still call wake()
        // before wait(). The waker has to remember such an early wake.
        feed_->board.change([&] { ++feed_->sleeps; });
        waker.wait();
    }

  private:
    std::shared_ptr<Feed> feed_;
};

class FedSource final : public hotplug::Source {
  public:
    explicit FedSource(std::shared_ptr<Feed> feed) : feed_(std::move(feed)) {}
    Result<std::unique_ptr<hotplug::Stream>> open() override {
        // A source without a feed stands for a platform that has no plug events.
        if (!feed_) return fail(error::Error::usb("Operation not supported or unimplemented on this platform"));
        return std::unique_ptr<hotplug::Stream>(std::make_unique<FedStream>(feed_));
    }

  private:
    std::shared_ptr<Feed> feed_;
};

backend::Signal counting(const std::shared_ptr<Feed>& feed) {
    // Held weakly so that a signal kept by the thread does not keep the feed alive.
    std::weak_ptr<Feed> weak = feed;
    return [weak] {
        if (auto f = weak.lock()) f->board.change([&] { ++f->signals; });
    };
}

// Call at most once per feed: a promise hands out its future a single time and throws on a second
// request.
bool ended(Feed& feed) { return feed.ended.get_future().wait_for(kPatience) == std::future_status::ready; }

TEST(UsbHotplugWatch, OneSignalPerEventAndStopWhileAsleep) {
    auto feed = std::make_shared<Feed>();
    feed->answers = {Poll::Event, Poll::Event};
    FedSource source(feed);
    auto watch = start_watch(source, counting(feed));
    ASSERT_TRUE(watch);

    // Two queued events give two signals with no sleep between them. The empty queue then answers
    // Pending, which leads to the first sleep.
    ASSERT_TRUE(feed->board.await([&] { return feed->signals == 2 && feed->sleeps == 1; }));
    feed->push({Poll::Event}); // a device arrives while the thread sleeps
    ASSERT_TRUE(feed->board.await([&] { return feed->signals == 3 && feed->sleeps == 2; }));
    EXPECT_TRUE(feed->thread_name_ok);

    watch->reset(); // no further event: the stop alone wakes it
    EXPECT_TRUE(ended(*feed));
    // The thread wrote this counter under the same lock. The value must still be 3, so stopping is
    // not reported as an event.
    std::lock_guard<std::mutex> g(feed->board.lock());
    EXPECT_EQ(feed->signals, 3);
}

TEST(UsbHotplugWatch, StopRightAfterStartEndsTheThread) {
    // The stop can arrive before the first poll, or between a Pending answer and the sleep.
    // Repeating the start makes it likelier that these orders occur, and a lost wake would leave
    // the thread asleep until the wait runs out.
    for (int round = 0; round < 50; ++round) {
        auto feed = std::make_shared<Feed>();
        FedSource source(feed);
        auto watch = start_watch(source, counting(feed));
        ASSERT_TRUE(watch);
        watch->reset();
        ASSERT_TRUE(ended(*feed)) << round;
    }
}

TEST(UsbHotplugWatch, EndedStreamEndsTheThreadAndReleasesTheSignal) {
    auto feed = std::make_shared<Feed>();
    // The event behind Ended must never be read, which the signal count of 1 confirms below.
    feed->answers = {Poll::Event, Poll::Ended, Poll::Event};
    // Tells the board when the last copy of the signal is gone.
    struct Token {
        std::weak_ptr<Feed> feed;
        bool* released;
        // Runs on whichever thread drops the last copy of the signal, and takes the board's lock.
        // That copy must therefore not be dropped inside a change() call.
        ~Token() {
            if (auto f = feed.lock()) f->board.change([&] { *released = true; });
        }
    };
    bool released = false;
    std::shared_ptr<Token> token(new Token{feed, &released});
    backend::Signal signal = [feed_weak = std::weak_ptr<Feed>(feed), token] {
        if (auto f = feed_weak.lock()) f->board.change([&] { ++f->signals; });
    };
    // Gives up the test's own reference, so from here on the token lives exactly as long as the
    // copies of the signal.
    token.reset();
    ASSERT_FALSE(released);
    FedSource source(feed);
    auto watch = start_watch(source, std::move(signal));
    ASSERT_TRUE(watch);
    ASSERT_TRUE(ended(*feed));
    // The stream's end does not prove that the signal is gone too, so this has to be waited for
    // separately.
    EXPECT_TRUE(feed->board.await([&] { return released; })) << "the thread let go of the signal";
    EXPECT_EQ(feed->signals, 1);
    watch->reset(); // stopping a thread that already ended is harmless
}

TEST(UsbHotplugWatch, SourceFailureStartsNothing) {
    FedSource source(nullptr);
    auto watch = start_watch(source, [] {});
    ASSERT_FALSE(watch);
    EXPECT_EQ(watch.error().message(), "USB error: Operation not supported or unimplemented on this platform");
}

// The polling fallback, with a sleeper the test ends by hand instead of a second.
struct PollBoard {
    Board board;
    std::vector<std::string> devices;
    std::vector<std::chrono::milliseconds> naps;
    // Valid only while non-null, and read or written under the board's lock.
    Waker* sleeping = nullptr; // the thread's waker while it sleeps
    int signals = 0;
};

TEST(UsbHotplugPolling, StreamCountsDevicesThatCameOrWent) {
    std::vector<std::vector<std::string>> looks{
        {"1-1 1 2"},                        // when made
        {"1-1 1 2"},                        // nothing changed
        {"1-1 1 2", "1-2 1 3"},             // one came
        {"1-2 1 3"},                        // one went
        {"1-2 1 4", "2-1 2 2", "usb3 3 1"}, // re-enumerated (went and came) and two new
    };
    size_t next = 0;
    std::vector<std::chrono::milliseconds> naps;
    // at() throws if the stream looks more often than planned, so an extra snapshot cannot pass
    // unnoticed.
    auto stream = hotplug::polling_stream([&] { return looks.at(next++); },
                                          [&](Waker&, std::chrono::milliseconds d) { naps.push_back(d); });
    auto waker = std::make_shared<Waker>();
    // Events come out one per poll, so the count is taken by polling until Pending. The sleep that
    // follows allows the next look.
    auto events_until_pending = [&] {
        int events = 0;
        while (stream->poll_next(waker) == Poll::Event) ++events;
        stream->sleep(*waker);
        return events;
    };
    EXPECT_EQ(events_until_pending(), 0) << "no second look before a sleep";
    EXPECT_EQ(events_until_pending(), 0);
    EXPECT_EQ(events_until_pending(), 1);
    EXPECT_EQ(events_until_pending(), 1);
    // "1-2 1 3" is gone and three new entries are there. The changed device number makes the
    // replugged device count twice: 1 + 3 = 4.
    EXPECT_EQ(events_until_pending(), 4);
    // One look when made and one after each of the first four sleeps. The fifth sleep is not
    // followed by a poll.
    EXPECT_EQ(next, looks.size());
    EXPECT_EQ(naps, std::vector<std::chrono::milliseconds>(5, 1000ms));
}

TEST(UsbHotplugPolling, FallbackThroughTheWatchThread) {
    auto pb = std::make_shared<PollBoard>();
    // Set before the watch starts, because the stream's first look becomes the state that later
    // ones are compared with.
    pb->devices = {"usb1 1 1"};
    auto snapshot = [pb] {
        std::lock_guard<std::mutex> g(pb->board.lock());
        return pb->devices;
    };
    auto sleeper = [pb](Waker& w, std::chrono::milliseconds d) {
        pb->board.change([&] {
            pb->naps.push_back(d);
            // Publishes the waker so the test can end the nap. The pointer is cleared after the
            // wait, before the thread goes on to use the waker elsewhere.
            pb->sleeping = &w;
        });
        w.wait();
        pb->board.change([&] { pb->sleeping = nullptr; });
    };
    // The source: the polling stream, as on a machine without plug events.
    struct PollingSource final : hotplug::Source {
        hotplug::Snapshot snapshot;
        hotplug::Sleeper sleeper;
        Result<std::unique_ptr<hotplug::Stream>> open() override { return hotplug::polling_stream(snapshot, sleeper); }
    } source;
    source.snapshot = snapshot;
    source.sleeper = sleeper;
    std::weak_ptr<PollBoard> weak = pb;
    auto watch = start_watch(source, [weak] {
        if (auto p = weak.lock()) p->board.change([&] { ++p->signals; });
    });
    ASSERT_TRUE(watch);

    // Each round: change the devices, let "a second" pass, count the signals.
    struct Round {
        std::vector<std::string> devices;
        int signals;
    };
    // The signal counts are running totals. The last round adds two devices to a total of 2, which
    // gives 4.
    for (const Round& r : std::vector<Round>{
             {{"usb1 1 1"}, 0},
             {{"1-2 1 5", "usb1 1 1"}, 1},
             {{"usb1 1 1"}, 2},
             {{"1-2 1 6", "1-3 1 7", "usb1 1 1"}, 4},
         }) {
        // Waits until the thread sleeps, so the new device list is in place before its next look.
        ASSERT_TRUE(pb->board.await([&] { return pb->sleeping != nullptr; }));
        Waker* w = nullptr;
        pb->board.change([&] {
            pb->devices = r.devices;
            w = pb->sleeping;
        });
        // Can be read without the lock here, since the sleeping thread adds no nap until it is
        // woken.
        size_t naps = pb->naps.size();
        w->wake();
        // A non-null waker alone could still belong to the old nap, so the nap count has to grow
        // too. By then the thread has looked, sent its signals and gone back to sleep, and the
        // total is final for this round.
        ASSERT_TRUE(pb->board.await([&] { return pb->naps.size() == naps + 1 && pb->sleeping != nullptr; }));
        EXPECT_EQ(pb->signals, r.signals);
    }
    {
        std::lock_guard<std::mutex> g(pb->board.lock());
        // Built to the length of the recorded list, so it checks each duration without fixing how
        // many naps there were.
        EXPECT_EQ(pb->naps, std::vector<std::chrono::milliseconds>(pb->naps.size(), 1000ms));
    }
    watch->reset();
    // The stop has to wake the very waker the sleeper waits on, otherwise the pointer would stay
    // set and the wait would run out.
    EXPECT_TRUE(pb->board.await([&] { return pb->sleeping == nullptr; }));
}

TEST(UsbHotplugBackend, WatchGoesThroughTheSource) {
    auto feed = std::make_shared<Feed>();
    feed->answers = {Poll::Event};
    // watch() has to work with a null first argument and an empty owner lookup, because here it is
    // given nothing but the source.
    UsbBackend backend(nullptr, OwnerLookup{}, std::make_shared<FedSource>(feed));
    auto watch = backend.watch(counting(feed));
    ASSERT_TRUE(watch);
    ASSERT_TRUE(feed->board.await([&] { return feed->signals == 1; }));
    watch->reset();
    EXPECT_TRUE(ended(*feed));
}

// A stream answering from a list (then always the last answer) and counting its sleeps.
class ListStream final : public hotplug::Stream {
  public:
    ListStream(std::deque<Poll> answers, int& sleeps) : answers_(std::move(answers)), sleeps_(sleeps) {}
    Poll poll_next(const std::shared_ptr<Waker>&) override {
        Poll next = answers_.front();
        // Keeps the final answer in place, so a stream that has ended goes on saying Ended however
        // often it is polled. The list must not be empty, as front() needs an element.
        if (answers_.size() > 1) answers_.pop_front();
        return next;
    }
    void sleep(Waker&) override { ++sleeps_; }

  private:
    std::deque<Poll> answers_;
    // Refers to a counter of the test, which must outlive the stream.
    int& sleeps_;
};

TEST(UsbHotplugCombined, EventsOfEitherStreamCountAndThePollingSleepRules) {
    struct Case {
        std::deque<Poll> events, polling;
        std::vector<Poll> expected;
        int event_sleeps, polling_sleeps;
    };
    // The event stream is asked first and the polling stream when it has no event. In the first
    // case the second poll gets Pending from both, so the thread sleeps. After the event stream
    // has ended, the polling stream's two events still come through, and Ended is reported once
    // both are done.
    for (const Case& c : std::vector<Case>{
             // Both report; the thread sleeps as the polling stream says.
             {{Poll::Event, Poll::Pending, Poll::Event, Poll::Ended},
              {Poll::Pending, Poll::Event, Poll::Event, Poll::Pending, Poll::Ended},
              {Poll::Event, Poll::Pending, Poll::Event, Poll::Event, Poll::Event, Poll::Pending, Poll::Ended},
              0,
              2},
             // Once the polling stream has ended, the event stream's own sleep is used.
             {{Poll::Pending, Poll::Event, Poll::Ended},
              {Poll::Ended},
              {Poll::Pending, Poll::Event, Poll::Ended},
              1,
              0},
         }) {
        // Declared before the stream, so they are destroyed after it.
        int event_sleeps = 0, polling_sleeps = 0;
        auto stream = hotplug::combined_stream(std::make_unique<ListStream>(c.events, event_sleeps),
                                               std::make_unique<ListStream>(c.polling, polling_sleeps));
        auto waker = std::make_shared<Waker>();
        std::vector<Poll> got;
        // Bounded by the expected length, so a stream that fails to report Ended cannot loop
        // forever.
        while (got.size() < c.expected.size()) {
            got.push_back(stream->poll_next(waker));
            if (got.back() == Poll::Pending) stream->sleep(*waker);
        }
        EXPECT_EQ(got, c.expected);
        EXPECT_EQ(event_sleeps, c.event_sleeps);
        EXPECT_EQ(polling_sleeps, c.polling_sleeps);
    }
}

TEST(UsbHotplugBackend, RealWatchStartsAndStops) {
    // Without plug events (no udev daemon here) this is the polling fallback.
    auto backend = UsbBackend::new_();
    auto watch = backend->watch([] {});
    ASSERT_TRUE(watch) << watch.error().message();
    watch->reset();
}

} // namespace
} // namespace qx::usb
