// Opening the PTP session with its retries, the call forms with their busy and
// time-out retries, and the errors made of response codes.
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
using qx::session::Duration;
using qx::session::Options;
using qx::session::Response;
using qx::session::Session;
using Trace = std::vector<std::string>;
using Sleeps = std::vector<Duration>;

using qx::ptp::codes::rc::DEVICE_BUSY;
using qx::ptp::codes::rc::OK;
using qx::ptp::codes::rc::SESSION_ALREADY_OPEN;

// Each test gets a fresh fixture, and with it a new script, an empty list of waits and an empty
// log. The session's waits are written down instead of slept and its log lines are caught, so a
// test can compare the exact traffic, waits and messages.
class SessionCallsTest : public ::testing::Test {
  protected:
    std::shared_ptr<Script> script = std::make_shared<Script>(512);
    Sleeps sleeps;
    std::vector<std::pair<int, std::string>> log;

    void SetUp() override {
        // The sink is global and its lambda holds `this`, so TearDown must take it away before the
        // fixture is destroyed; a later log line would otherwise write into a dead object.
        qx::logging::set_sink(qx::logging::Sink{
            3, [this](qx::logging::Level l, std::string_view m) { log.emplace_back(l, std::string(m)); }});
    }
    void TearDown() override { qx::logging::set_sink(std::nullopt); }

    // The sleep lambda holds the fixture, so a session made with these options must not outlive
    // it. The tests keep theirs in locals.
    Options options() {
        Options o;
        o.chunk_size = 1024;
        o.sleep = [this](Duration d) { sleeps.push_back(d); };
        return o;
    }

    // Opens a session and forgets the traffic and log lines of opening, so that a test sees just
    // its own. Opening uses transaction id 0, so the first call afterwards has id 1, which the
    // scripted answers must carry. `sleeps` isn't cleared, but an open that succeeds at the first
    // try adds nothing to it. The check is an EXPECT because a fatal assertion can't be used in a
    // function that returns a value.
    std::unique_ptr<Session> open() {
        script->reply(response(OK, 0));
        auto s = Session::open(script->transport(), options());
        EXPECT_TRUE(s.has_value());
        script->clear_record();
        log.clear();
        return s ? std::move(*s) : nullptr;
    }

    std::vector<std::string> lines(int level) const {
        std::vector<std::string> out;
        for (auto& [l, m] : log) {
            if (l == level) out.push_back(m);
        }
        return out;
    }

    // The transaction ids of the commands written, in order.
    std::vector<std::pair<uint16_t, uint32_t>> commands() const {
        std::vector<std::pair<uint16_t, uint32_t>> out;
        for (const Bytes& w : script->writes()) {
            // A write counts as a command if it holds a whole 12-byte header and the low byte of
            // its type field is 1; data containers have type 2 and are passed over. The fields are
            // little-endian: bytes 0x02, 0x10 at offset 6 give the code 0x1002, and the id follows
            // at offset 8.
            if (w.size() >= 12 && w[4] == 1) {
                out.emplace_back(static_cast<uint16_t>(w[6] | w[7] << 8),
                                 static_cast<uint32_t>(w[8] | w[9] << 8 | w[10] << 16 | w[11] << 24));
            }
        }
        return out;
    }
};

using Commands = std::vector<std::pair<uint16_t, uint32_t>>;

// ---- open_session ----

TEST_F(SessionCallsTest, SessionAlreadyOpenIsClosedAndOpenedAgain) {
    // The three answers go to OpenSession, CloseSession and OpenSession again. CloseSession is a
    // transaction with id 1, while OpenSession is sent with id 0 both times.
    script->reply(response(SESSION_ALREADY_OPEN, 0)).reply(response(OK, 1)).reply(response(OK, 0));
    auto s = Session::open(script->transport(), options());
    ASSERT_TRUE(s.has_value()) << s.error().message();
    EXPECT_EQ(commands(), (Commands{{0x1002, 0}, {0x1003, 1}, {0x1002, 0}}));
    EXPECT_EQ(lines(3), (std::vector<std::string>{"session already open, closing it first"}));
    // Numbering goes on from 1.
    script->clear_record();
    script->reply(response(OK, 1));
    ASSERT_TRUE((*s)->call(0x1004).has_value());
    EXPECT_EQ(commands(), (Commands{{0x1004, 1}}));
}

// Busy answers get five attempts with 200 ms between them, so four waits and none after the last.
// "Already open" gets three attempts without a wait, as closing the old session comes in between.
// Another refusal or a USB error ends the opening at once.
TEST_F(SessionCallsTest, OpenSessionRetries) {
    struct Case {
        const char* name;
        std::function<void(Script&)> setup;
        std::optional<std::string> error;
        size_t opens; // OpenSession commands sent
        Sleeps sleeps;
    };
    const std::vector<Case> cases = {
        {"busy four times, then open",
         [](Script& sc) {
             for (int i = 0; i < 4; ++i) sc.reply(response(DEVICE_BUSY, 0));
             sc.reply(response(OK, 0));
         },
         std::nullopt,
         5,
         {200ms, 200ms, 200ms, 200ms}},
        {"busy five times fails",
         [](Script& sc) {
             for (int i = 0; i < 5; ++i) sc.reply(response(DEVICE_BUSY, 0));
         },
         "The phone is busy",
         5,
         {200ms, 200ms, 200ms, 200ms}},
        {"already open three times fails",
         [](Script& sc) {
             for (int i = 0; i < 3; ++i) sc.reply(response(SESSION_ALREADY_OPEN, 0)).reply(response(OK, 1));
         },
         "A session is already open",
         3,
         {}},
        {"another answer fails at once",
         [](Script& sc) { sc.reply(response(0x2002, 0)); },
         "The phone reported an error",
         1,
         {}},
        {"a USB failure fails at once",
         [](Script& sc) { sc.reply_error(Error::usb("Input/Output Error")); },
         "USB error: Input/Output Error",
         1,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new script drops answers an earlier case may have left, and the waits are cleared by
        // hand because one fixture serves the whole table.
        script = std::make_shared<Script>(512);
        sleeps.clear();
        c.setup(*script);
        auto s = Session::open(script->transport(), options());
        EXPECT_EQ(s.has_value(), !c.error);
        if (c.error) {
            EXPECT_EQ(s.error().message(), *c.error);
        }
        size_t opens = 0;
        for (auto [code, tid] : commands()) {
            // The CloseSession commands of the already-open case are in the list too, so they are
            // skipped here.
            if (code == 0x1002) {
                ++opens;
                EXPECT_EQ(tid, 0u);
            }
        }
        EXPECT_EQ(opens, c.opens);
        EXPECT_EQ(sleeps, c.sleeps);
    }
}

TEST_F(SessionCallsTest, OpenSessionWithoutAnswerResetsTheDeviceTwice) {
    // No answer at all: three attempts, the first two followed by a reset (of
    // the device: this link can't reset its port). No Cancel: the session has
    // no transaction of its own yet to cancel. The first attempt waits less.
    auto s = Session::open(script->transport(), options());
    ASSERT_FALSE(s.has_value());
    EXPECT_EQ(s.error().variant(), Error::Variant::Timeout);
    // The 16 bytes written are the 12-byte header and one parameter. The 200 ms read is the drain,
    // which ends at the first silence.
    const Trace first = {"write 16 20000ms", "read 1024 1500ms", "read 1024 200ms"};
    const Trace attempt = {"write 16 20000ms", "read 1024 5000ms", "read 1024 200ms"};
    // After the reset the halts are cleared and the pipe is drained once more, so that a late
    // answer to the old attempt isn't taken for one to the next.
    const Trace reset = {"reset_device", "clear_halts", "read 1024 200ms"};
    Trace expected;
    // No reset follows the last attempt: its time-out is what the caller gets.
    for (const Trace& part : {first, reset, attempt, reset, attempt}) {
        expected.insert(expected.end(), part.begin(), part.end());
    }
    EXPECT_EQ(script->trace(), expected);
    EXPECT_EQ(lines(2), (std::vector<std::string>{"OpenSession got no answer, resetting the device",
                                                  "OpenSession got no answer, resetting the device"}));
}

TEST_F(SessionCallsTest, OpenSessionWithoutAnswerResetsThePortFirstWhereTheBusAllows) {
    // A phone an earlier client left in the middle of a phase: where the link
    // can reset the phone's port, the first silence resets the port (which
    // drops whatever the phone had in hand), not the device; a second one
    // falls back to the class reset.
    script->with_port_reset(true);
    auto s = Session::open(script->transport(), options());
    ASSERT_FALSE(s.has_value());
    const Trace first = {"write 16 20000ms", "read 1024 1500ms", "read 1024 200ms"};
    const Trace attempt = {"write 16 20000ms", "read 1024 5000ms", "read 1024 200ms"};
    // Unlike the device reset, the port reset is followed by no clear_halts, just by the drain.
    const Trace port = {"reset_port", "read 1024 200ms"};
    const Trace device = {"reset_device", "clear_halts", "read 1024 200ms"};
    Trace expected;
    for (const Trace& part : {first, port, attempt, device, attempt}) {
        expected.insert(expected.end(), part.begin(), part.end());
    }
    EXPECT_EQ(script->trace(), expected);
    EXPECT_EQ(lines(2), (std::vector<std::string>{"OpenSession got no answer, resetting the phone's USB port",
                                                  "OpenSession got no answer, resetting the device"}));

    // Once the port is reset, the phone answers the next OpenSession.
    script->clear_record();
    // The three time-outs are used up in order by the first attempt's read, its drain and the
    // drain after the port reset. With one fewer, that last drain would swallow the OK meant for
    // the second attempt.
    script->reply_timeout(3).reply(response(OK, 0));
    auto again = Session::open(script->transport(), options());
    ASSERT_TRUE(again.has_value()) << again.error().message();
    EXPECT_EQ(script->trace(), (Trace{"write 16 20000ms", "read 1024 1500ms", "read 1024 200ms", "reset_port",
                                      "read 1024 200ms", "write 16 20000ms", "read 1024 5000ms"}));
}

TEST_F(SessionCallsTest, OpenSessionAfterGarbageAnswersOnTheSecondAttempt) {
    // A 4-byte answer; the drains of the recovery and of the reset each end at an
    // empty read; then the phone answers.
    script->reply(Bytes{1, 2, 3, 4}).reply_empty(2).reply(response(OK, 0));
    auto s = Session::open(script->transport(), options());
    ASSERT_TRUE(s.has_value()) << s.error().message();
    // Garbage leads to a new attempt from the start, as silence does, and not to an immediate
    // failure.
    EXPECT_EQ(commands(), (Commands{{0x1002, 0}, {0x1002, 0}}));
}

TEST_F(SessionCallsTest, FailedOpenReleasesTheTransport) {
    script->reply(response(0x2002, 0));
    auto s = Session::open(script->transport(), options());
    ASSERT_FALSE(s.has_value());
    // The fixture's own pointer must be the last one left. A higher count would mean that
    // something of the failed session still holds the script.
    EXPECT_EQ(script.use_count(), 1) << "the transport went with the half-built session";
    EXPECT_EQ(commands(), (Commands{{0x1002, 0}})) << "no CloseSession for a session never opened";
}

// ---- busy and time-out retries ----

TEST_F(SessionCallsTest, SixBusyAnswersWaitOneToFiveStepsThenFail) {
    auto s = open();
    // Each run is a new transaction, so the six answers carry the ids 1 to 6.
    for (uint32_t tid = 1; tid <= 6; ++tid) script->reply(response(DEVICE_BUSY, tid));
    auto r = s->call(0x1008, {5});
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().variant(), Error::Variant::Device);
    EXPECT_EQ(r.error().code(), 9);
    EXPECT_EQ(r.error().mtp_code(), DEVICE_BUSY);
    EXPECT_EQ(r.error().mtp_operation(), 0x1008);
    EXPECT_EQ(r.error().message(), "The phone is busy");
    // The wait grows by 100 ms with each busy answer, 1500 ms in all. None follows the sixth, as
    // no run comes after it.
    EXPECT_EQ(sleeps, (Sleeps{100ms, 200ms, 300ms, 400ms, 500ms}));
    EXPECT_EQ(commands().size(), 6u);
}

TEST_F(SessionCallsTest, TimeoutRetriesOnlyForReadOnlyOperations) {
    // `runs` counts the tries of a call and not the commands on the wire. The two differ for a
    // silent phone: three runs still put one command on the wire, because a rerun first has to
    // learn that the phone is back.
    struct Case {
        uint16_t op;
        size_t runs;
        Duration wait;
    };
    const std::vector<Case> cases = {
        {0x1004, 3, 5s},  // GetStorageIDs: short wait, asked three times
        {0x1007, 3, 20s}, // GetObjectHandles
        {0x9805, 3, 20s}, // GetObjectPropList
        {0x100B, 1, 20s}, // DeleteObject: never asked again
        {0x1009, 1, 20s}, // GetObject
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.op);
        script = std::make_shared<Script>(512);
        auto s = open();
        // A silent phone: not a word about its status either. Asked again, it
        // is first asked whether it is back, and no command goes into it
        // while it isn't.
        script->device_status(qx::fail(Error::timeout()), 20);
        auto r = s->call(c.op);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().variant(), Error::Variant::Timeout);
        EXPECT_EQ(commands().size(), 1u);
        EXPECT_TRUE(s->out_of_step());
        for (const Call& call : script->calls()) {
            // The 200 ms reads are drains and are left out; the other reads must use the
            // operation's own wait.
            if (call.kind == Call::Kind::Read && call.timeout != 200ms) {
                EXPECT_EQ(call.timeout, c.wait);
            }
        }
        auto infos = lines(3);
        const std::string again = std::string(qx::ptp::codes::op::name(c.op)) + " got no answer, asking again";
        // One line for each run after the first: three runs give two, a single run none.
        EXPECT_EQ(std::count(infos.begin(), infos.end(), again), static_cast<long>(c.runs - 1));
    }
}

// Silence leaves open whether the phone took the object, so the time-out goes straight to the
// caller, with no second command.
TEST_F(SessionCallsTest, SendObjectIsNeverRunAgain) {
    auto s = open();
    const Bytes payload = pattern(10);
    qx::session::SliceSource src(payload);
    auto r = s->call_from(0x100D, {}, src);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().variant(), Error::Variant::Timeout);
    EXPECT_EQ(commands().size(), 1u);
}

TEST_F(SessionCallsTest, BusyCountIsKeptAcrossTimeoutRetries) {
    auto s = open();
    // busy x3, no answer, busy x2, then the sixth busy answer is final.
    for (uint32_t tid = 1; tid <= 3; ++tid) script->reply(response(DEVICE_BUSY, tid));
    script->reply_timeout(); // run 4; the drain then meets the next scripted answer...
    script->reply_empty();   // ...which is this empty read, ending the drain
    // Run 4 used up id 4 though it got no answer, so these answers start at 5.
    for (uint32_t tid = 5; tid <= 7; ++tid) script->reply(response(DEVICE_BUSY, tid));
    auto r = s->call(0x1008, {1});
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().mtp_code(), DEVICE_BUSY);
    EXPECT_EQ(commands().size(), 7u);
    // The time-out adds no wait and doesn't reset the steps: the busy answers of runs 5 and 6 wait
    // 400 and 500 ms. A count begun anew would give 100 and 200 ms there.
    EXPECT_EQ(sleeps, (Sleeps{100ms, 200ms, 300ms, 400ms, 500ms}));
}

TEST_F(SessionCallsTest, CallInKeepsOnlyTheLastRunsData) {
    auto s = open();
    script->reply(concat({data(0x1007, 1, u32s({1, 2})), response(DEVICE_BUSY, 1)}));
    script->reply(concat({data(0x1007, 2, u32s({3})), response(OK, 2)}));
    auto r = s->call_in(0x1007, {0x10001});
    ASSERT_TRUE(r.has_value()) << r.error().message();
    // The busy run had already delivered 1 and 2. If its data weren't dropped before the rerun,
    // the caller would get 1, 2, 3.
    EXPECT_EQ(r->first, u32s({3}));
    EXPECT_EQ(r->second, (Response{OK, {}}));
}

TEST_F(SessionCallsTest, CallInWithACapRetriesAlikeAndBoundsTheAnswer) {
    auto s = open();
    // Busy once, then an answer within the cap.
    script->reply(response(DEVICE_BUSY, 1));
    script->reply(concat({data(0x1007, 2, u32s({1, 2})), response(OK, 2)}));
    // Two 32-bit values are 8 bytes, so an answer of exactly the cap is still accepted.
    auto fits = s->call_in(0x1007, {0x10001}, qx::session::InCap{8});
    ASSERT_TRUE(fits.has_value()) << fits.error().message();
    EXPECT_EQ(fits->first, u32s({1, 2}));
    EXPECT_EQ(sleeps, (Sleeps{100ms}));

    // Truncating keeps the first bytes of a longer answer.
    script->reply(concat({data(0x1007, 3, u32s({5, 6, 7})), response(OK, 3)}));
    // 12 bytes cut to 4 leave the first value, 5 in little-endian. The call can succeed just by
    // reading on to the response behind the dropped bytes.
    auto cut = s->call_in(0x1007, {0x10001}, qx::session::InCap{4, true});
    ASSERT_TRUE(cut.has_value()) << cut.error().message();
    EXPECT_EQ(cut->first, (Bytes{5, 0, 0, 0}));

    // Past the cap the call fails at once, without a second run.
    script->clear_record();
    script->reply(concat({data(0x1007, 4, u32s({1, 2, 3})), response(OK, 4)}));
    // 12 bytes against a cap of 8, this time without truncation. 0x1007 is an operation that is
    // asked again after silence or a busy answer, but an answer that is too long is no reason to
    // retry.
    auto over = s->call_in(0x1007, {0x10001}, qx::session::InCap{8});
    ASSERT_FALSE(over.has_value());
    EXPECT_EQ(over.error().variant(), Error::Variant::Protocol);
    EXPECT_EQ(over.error().message(), "The phone sent an unexpected answer: an answer of more than 8 bytes");
    EXPECT_EQ(commands().size(), 1u);
}

TEST_F(SessionCallsTest, CallOutSendsTheBytesFromTheStartOnEveryRun) {
    auto s = open();
    script->reply(response(DEVICE_BUSY, 1)).reply(response(OK, 2, {9}));
    const Bytes payload = pattern(40);
    auto r = s->call_out(0x100C, {0x10001, 0}, payload);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->params, std::vector<uint32_t>{9});
    auto w = script->writes();
    // A command and a data container for each of the two runs. The container states 12 + 40 = 52
    // bytes, and the second differs from the first in its id alone; a rerun that went on from
    // where the first one stopped would have nothing left to send.
    ASSERT_EQ(w.size(), 4u);
    EXPECT_EQ(w[1], concat({data_header(0x100C, 1, 52), payload}));
    EXPECT_EQ(w[3], concat({data_header(0x100C, 2, 52), payload}));
}

TEST_F(SessionCallsTest, OneShotFormsDoNotRetryBusy) {
    auto s = open();
    script->reply(response(DEVICE_BUSY, 1));
    qx::session::Discard sink;
    // The sink belongs to the caller and may have taken pieces before a failure; a rerun would
    // hand them over twice. The busy answer therefore comes back as an error after one run.
    auto r = s->call_into(0x101B, {1, 0, 100}, sink);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().mtp_code(), DEVICE_BUSY);
    EXPECT_TRUE(sleeps.empty());
    EXPECT_EQ(commands().size(), 1u);
}

TEST_F(SessionCallsTest, TransactionReturnsAnyCodeAsItIs) {
    auto s = open();
    script->reply(response(0x2009, 1));
    // The raw form succeeds when a response arrives, even with an error code; turning a code such
    // as 0x2009 into an error is left to the call forms.
    auto r = s->transaction(0x1008, {3}, nullptr, nullptr);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->code, 0x2009);
}

// ---- response codes as errors ----

TEST(SessionResponseError, Table) {
    // The operation matters as well as the code: for 0x2005 the message names the operation, or
    // says "Operation" where it has no name, as for 0x9806.
    struct Case {
        uint16_t op, code;
        Error::Variant variant;
        std::string message;
    };
    const std::vector<Case> cases = {
        {0x9805, 0x2005, Error::Variant::Unsupported, "The phone doesn't support GetObjectPropList"},
        {0x9806, 0x2005, Error::Variant::Unsupported, "The phone doesn't support Operation"},
        {0x1005, 0x2008, Error::Variant::NotFound, "The storage wasn't found"},
        {0x1008, 0x2009, Error::Variant::NotFound, "The file wasn't found"},
        {0x100D, 0x200C, Error::Variant::StorageFull, "The phone is full"},
        {0x100C, 0x201A, Error::Variant::NotFound, "The folder wasn't found"},
        {0x1009, 0x201F, Error::Variant::Cancelled, "Stopped"},
        {0x1009, 0x2002, Error::Variant::Device, "The phone reported an error"},
        {0x100B, 0x200F, Error::Variant::Device, "The phone didn't allow it (is it unlocked?)"},
        {0x100B, 0x2004, Error::Variant::Device, "The phone refused the request"},
    };
    for (const Case& c : cases) {
        Error e = qx::session::response_error(c.op, c.code);
        EXPECT_EQ(e.variant(), c.variant) << c.message;
        EXPECT_EQ(e.message(), c.message);
        // Several codes share the Device variant, so the code and operation must come along to
        // tell them apart.
        if (c.variant == Error::Variant::Device) {
            EXPECT_EQ(e.mtp_code(), c.code);
            EXPECT_EQ(e.mtp_operation(), c.op);
        }
    }
}

} // namespace
