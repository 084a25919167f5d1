// Recovery of the link after a failed transaction: Cancel, halt clearing, status
// polling and the drain, asserted as the exact sequence of calls on the link.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "logging/logging.hpp"
#include "ptp/codes.hpp"
#include "session/session.hpp"
#include "support/scripted_transport.hpp"

namespace {

using namespace std::chrono_literals;
using namespace qx::testing;
using qx::error::Error;
using qx::session::Options;
using qx::session::Response;
using qx::session::Session;
using Trace = std::vector<std::string>;

using qx::ptp::codes::rc::OK;

// Each test queues the phone's replies in the script, makes a transaction fail, and compares what
// the session then did on the link, call by call, with an expected list of strings. The waits and
// log lines of the recovery are collected beside it, so its timing and reporting can be checked
// without a phone.
class SessionRecoveryTest : public ::testing::Test {
  protected:
    // 512 is the packet size of the scripted link. The table-driven tests put a new script here
    // before each open(), so that no reply or recorded call of one case leaks into the next.
    std::shared_ptr<Script> script = std::make_shared<Script>(512);
    std::vector<qx::session::Duration> sleeps;
    std::vector<std::pair<int, std::string>> log;

    void SetUp() override {
        // The lambda holds this, so TearDown has to take the sink away before the fixture is
        // destroyed. A later log line would otherwise be written into a dead vector.
        qx::logging::set_sink(qx::logging::Sink{
            3, [this](qx::logging::Level l, std::string_view m) { log.emplace_back(l, std::string(m)); }});
    }
    void TearDown() override { qx::logging::set_sink(std::nullopt); }

    // Gives a session whose next transaction is number 1, with a record and a log that start
    // empty. The opening itself uses up number 0. On failure it reports through EXPECT and returns
    // null.
    std::unique_ptr<Session> open() {
        Options o;
        // Two packets of 512. This is the 1024 in each "read 1024" of the expected traces.
        o.chunk_size = 1024;
        // The wait is recorded and returns at once, so even the test with 39 pauses takes no real
        // time.
        o.sleep = [this](qx::session::Duration d) { sleeps.push_back(d); };
        // This has to be queued before Session::open, which sends OpenSession as transaction 0 and
        // reads the answer straight away.
        script->reply(response(OK, 0));
        auto s = Session::open(script->transport(), o);
        EXPECT_TRUE(s.has_value());
        script->clear_record();
        log.clear();
        return s ? std::move(*s) : nullptr;
    }
};

TEST_F(SessionRecoveryTest, StalledReadDuringGetObjectCancelsClearsPollsAndDrains) {
    auto s = open();
    // Nothing is queued after the stall, so the drain finds nothing and ends after a single read.
    script->reply_stall();
    qx::session::Discard sink;
    auto r = s->call_into(0x1009, {42}, sink);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message(), "USB error: the phone stalled the transfer");
    // The command is 16 bytes: a 12-byte header and one 4-byte parameter. A stall already shows
    // that the phone reacted, so Cancel goes out without the status question that a time-out needs
    // first. The 200 ms read is the drain, told apart from the transaction's own read by its short
    // time limit.
    EXPECT_EQ(script->trace(), (Trace{"write 16 20000ms", "read 1024 20000ms", "cancel 1", "clear_halts",
                                      "device_status", "read 1024 200ms"}));
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].first, 3);
    EXPECT_EQ(log[0].second.rfind("recovering after ", 0), 0u);
    EXPECT_NE(log[0].second.find("stall"), std::string::npos);
    // The ending " in tid 1" is nine characters long, hence the 9. It ties the log line to the
    // failed transaction.
    EXPECT_EQ(log[0].second.substr(log[0].second.size() - 9), " in tid 1");
    EXPECT_TRUE(s->is_open());
}

TEST_F(SessionRecoveryTest, SequenceByFailure) {
    // The setup runs after open(), so its results apply to the command under test and not to
    // OpenSession. The fields after it are what that one failure must lead to.
    struct Case {
        const char* name;
        std::function<void(Script&)> setup;
        std::string error;
        Trace trace;
        std::vector<qx::session::Duration> sleeps;
        bool open_after;
    };
    // Two rules show when the traces are compared. A time-out asks for the status before Cancel,
    // while a stall or a malformed answer goes to Cancel directly. Halts are cleared after a stall
    // or a failed Cancel. In the busy case, four busy answers are used up as one before Cancel and
    // three after it, and the OK that follows ends the polling, which gives three pauses of 50 ms.
    const std::vector<Case> cases = {
        {"time-out: the status first, then Cancel, no halt clearing",
         [](Script&) {},
         "The phone didn't answer in time",
         {"write 16 20000ms", "read 1024 20000ms", "device_status", "cancel 1", "device_status", "read 1024 200ms"},
         {},
         true},
        {"Cancel fails: halts are cleared",
         [](Script& sc) { sc.reply_timeout().cancel_result(qx::fail(Error::usb("pipe"))); },
         "The phone didn't answer in time",
         {"write 16 20000ms", "read 1024 20000ms", "device_status", "cancel 1", "clear_halts", "device_status",
          "read 1024 200ms"},
         {},
         true},
        {"a failing halt clearing changes nothing",
         [](Script& sc) { sc.reply_stall().clear_halts_result(qx::fail(Error::usb("x"))); },
         "USB error: the phone stalled the transfer",
         {"write 16 20000ms", "read 1024 20000ms", "cancel 1", "clear_halts", "device_status", "read 1024 200ms"},
         {},
         true},
        {"busy status is polled every 50 ms until OK",
         [](Script& sc) { sc.reply_timeout().device_status(0x2019, 4); },
         "The phone didn't answer in time",
         {"write 16 20000ms", "read 1024 20000ms", "device_status", "cancel 1", "device_status", "device_status",
          "device_status", "device_status", "read 1024 200ms"},
         {50ms, 50ms, 50ms},
         true},
        {"a failing status poll stops the polling",
         [](Script& sc) { sc.reply_timeout().device_status(0x2019, 2).device_status(qx::fail(Error::usb("x"))); },
         "The phone didn't answer in time",
         {"write 16 20000ms", "read 1024 20000ms", "device_status", "cancel 1", "device_status", "device_status",
          "read 1024 200ms"},
         {50ms},
         true},
        {"disconnected during polling ends recovery with Disconnected",
         [](Script& sc) { sc.reply_timeout().device_status(0x2019).device_status(qx::fail(Error::disconnected())); },
         "The phone was disconnected",
         {"write 16 20000ms", "read 1024 20000ms", "device_status", "cancel 1", "device_status"},
         {},
         false},
        {"a phone that doesn't answer its status either gets no Cancel and no drain",
         [](Script& sc) { sc.reply_timeout().device_status(qx::fail(Error::timeout())); },
         "The phone didn't answer in time",
         {"write 16 20000ms", "read 1024 20000ms", "device_status"},
         {},
         true},
        {"disconnected at the first status: nothing more is sent",
         [](Script& sc) { sc.reply_timeout().device_status(qx::fail(Error::disconnected())); },
         "The phone was disconnected",
         {"write 16 20000ms", "read 1024 20000ms", "device_status"},
         {},
         false},
        {"disconnected read: nothing is sent",
         [](Script& sc) { sc.unplug_at_read(); },
         "The phone was disconnected",
         {"write 16 20000ms", "read 1024 20000ms"},
         {},
         false},
        {"disconnected command write: nothing is sent",
         [](Script& sc) { sc.write_result(qx::fail(Error::disconnected())); },
         "The phone was disconnected",
         {"write 16 20000ms"},
         {},
         false},
        {"failed command write is recovered",
         [](Script& sc) { sc.write_result(qx::fail(Error::timeout())); },
         "The phone didn't answer in time",
         {"write 16 20000ms", "device_status", "cancel 1", "device_status", "read 1024 200ms"},
         {},
         true},
        {"the drain reads until an empty read",
         [](Script& sc) {
             // A 3-byte answer, then what the phone still had to say, a zero-length
             // packet and an answer the drain must not reach.
             sc.reply(Bytes{1, 2, 3}).reply(response(OK, 1)).reply(event(0x4002)).reply_empty();
             // The expected trace has three drain reads: the late response, the event and the
             // empty one. A fourth would mean that the drain went past the empty read and took
             // this answer.
             sc.reply(response(OK, 2));
         },
         "The phone sent an unexpected answer: 3-byte container",
         {"write 16 20000ms", "read 1024 20000ms", "cancel 1", "device_status", "read 1024 200ms", "read 1024 200ms",
          "read 1024 200ms"},
         {},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        script = std::make_shared<Script>(512);
        sleeps.clear();
        auto s = open();
        // The first case has an empty setup and gets its time-out here, chosen by the start of its
        // name. Renaming that case would take the time-out away. The other time-out cases queue
        // their own.
        if (std::string(c.name).rfind("time-out", 0) == 0) script->reply_timeout();
        c.setup(*script);
        auto r = s->call(0x1009, {1});
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().message(), c.error);
        EXPECT_EQ(script->trace(), c.trace);
        EXPECT_EQ(sleeps, c.sleeps);
        // A lost link closes the session, whether it shows in the read, the write or a status
        // poll. After the other failures the session stays usable.
        EXPECT_EQ(s->is_open(), c.open_after);
    }
}

TEST_F(SessionRecoveryTest, StatusIsPolledFortyTimesAtMost) {
    auto s = open();
    // One hundred busy answers are more than the session will ask for, so it is the limit that
    // ends the polling and not an OK.
    script->reply_timeout().device_status(0x2019, 100);
    auto r = s->call(0x100B, {1});
    ASSERT_FALSE(r.has_value());
    auto t = script->trace();
    // The first asks whether the phone answers at all, before the Cancel.
    EXPECT_EQ(std::count(t.begin(), t.end(), "device_status"), 41);
    // There is one pause between two polls and none after the last: 40 polls give 39 pauses, 1950
    // ms in all.
    EXPECT_EQ(sleeps, std::vector<qx::session::Duration>(39, 50ms));
}

TEST_F(SessionRecoveryTest, DrainStopsAfterSixtyFourReads) {
    auto s = open();
    script->reply_timeout();
    // None of these is an empty read or a time-out, so nothing but the cap can stop the drain. Of
    // the 70 events 64 are read and 6 stay queued.
    for (int i = 0; i < 70; ++i) script->reply(event(0x4002));
    auto r = s->call(0x100B, {1});
    ASSERT_FALSE(r.has_value());
    auto t = script->trace();
    EXPECT_EQ(std::count(t.begin(), t.end(), "read 1024 200ms"), 64);
    EXPECT_EQ(script->replies_left(), 6u);
}

TEST_F(SessionRecoveryTest, RecoveryDropsPendingBytes) {
    auto s = open();
    // The response of transaction 1 comes with five stray bytes glued to it.
    script->reply(concat({response(OK, 1), Bytes{9, 9, 9, 9, 9}}));
    // The read brings 17 bytes, 12 of response and 5 stray. The call succeeds, and the stray bytes
    // are kept as pending input for the next transaction.
    ASSERT_TRUE(s->call(0x100B, {1}).has_value());
    // Transaction 2 starts from those bytes, needs more and gets nothing.
    script->reply_empty();
    // Five bytes are less than a 12-byte header, so the session has to read on. The empty read
    // then leaves the container incomplete.
    auto r = s->call(0x100B, {2});
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().text(), "container cut short");
    // The stray bytes are gone, and bytes that made no container leave the
    // session unsure of its step: one small question (tid 3) first, then
    // transaction 4 reads its answer afresh.
    script->clear_record();
    script->reply_timeout().reply(response(OK, 3)).reply(response(OK, 4));
    auto ok = s->call(0x100B, {3});
    ASSERT_TRUE(ok.has_value()) << ok.error().message();
    // The first two calls make sure that the link is quiet. The small question has no parameters,
    // hence 12 bytes, and gets 5 s where an ordinary command gets 20 s.
    EXPECT_EQ(script->trace(), (Trace{"device_status", "read 1024 200ms", "write 12 20000ms", "read 1024 5000ms",
                                      "write 16 20000ms", "read 1024 20000ms"}));
    EXPECT_FALSE(s->out_of_step());
}

TEST_F(SessionRecoveryTest, LateAnswerIsDrainedSoTheNextTransactionGetsItsOwn) {
    auto s = open();
    // In order: the first call times out, its late answer falls to the drain, the empty read ends
    // the drain, and the last reply is left for transaction 2.
    script->reply_timeout().reply(response(OK, 1)).reply_empty().reply(response(OK, 2, {77}));
    ASSERT_FALSE(s->call(0x100B, {1}).has_value());
    auto r = s->call(0x100B, {2});
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(*r, (Response{OK, {77}}));
}

TEST_F(SessionRecoveryTest, DataOutFailuresAreRecovered) {
    struct Case {
        const char* name;
        std::function<void(Script&)> setup;
        uint64_t claimed;
        std::string error;
    };
    // write_ok lets the command through, so the stall hits the data container that follows it.
    const std::vector<Case> cases = {
        {"data write stalls",
         [](Script& sc) { sc.write_ok().write_result(qx::fail(Error::usb("the phone stalled the transfer"))); }, 100,
         "USB error: the phone stalled the transfer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        script = std::make_shared<Script>(512);
        auto s = open();
        c.setup(*script);
        // Hands out up to 100 bytes once and then reports the end. With 100 claimed, the source
        // keeps its promise, and the failure comes from the link alone.
        struct ShortSource final : qx::session::DataSource {
            uint64_t claimed;
            bool given = false;
            explicit ShortSource(uint64_t n) : claimed(n) {}
            uint64_t len() const override { return claimed; }
            qx::Result<size_t> read(std::span<uint8_t> b) override {
                if (given) return size_t{0};
                given = true;
                size_t n = std::min<size_t>(b.size(), 100);
                std::fill_n(b.begin(), n, 0xAB);
                return n;
            }
        } src(c.claimed);
        auto r = s->call_from(0x100D, {}, src);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().message(), c.error);
        auto t = script->trace();
        ASSERT_GE(t.size(), 3u);
        // Here it is enough that Cancel names the failed transaction and that the drain comes
        // last. The full order is pinned down in SequenceByFailure.
        EXPECT_NE(std::find(t.begin(), t.end(), "cancel 1"), t.end());
        EXPECT_EQ(t.back(), "read 1024 200ms");
    }
}

} // namespace
