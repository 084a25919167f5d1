// Data phases with bulk transfers queued ahead: the same bytes, reads and writes
// as one transfer at a time, never a read queued past the phase's stated end,
// and every queued transfer cancelled when a transfer in the ring fails, the
// data phase ends early or the receiver stops it.
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ptp/codes.hpp"
#include "session/session.hpp"
#include "support/scripted_transport.hpp"

namespace {

using namespace std::chrono_literals;
using namespace qx::testing;
using qx::error::Error;
using qx::session::Options;
using qx::session::Session;
using QueuedTrace = std::vector<std::string>;

using qx::ptp::codes::rc::OK;

// The ring size of the queued runs; a depth of 1 gives the plain run they are compared with.
constexpr size_t QUEUED_DEPTH = 4;

// Collects a data-in phase; fails with Cancelled from the given piece on.
struct QueuedSink final : qx::session::DataSink {
    Bytes bytes;
    size_t pieces = 0;
    size_t stop_at = SIZE_MAX;
    qx::Status data(std::span<const uint8_t> b) override {
        // The count goes up before the test, so with stop_at 3 two pieces are kept and the third
        // is refused. The default SIZE_MAX is out of reach.
        if (++pieces >= stop_at) return qx::fail(Error::cancelled());
        bytes.insert(bytes.end(), b.begin(), b.end());
        return {};
    }
};

// The result of one call, with script and session kept so that a test can make a further call on
// them. The trace is a copy taken before the session ends, so it holds nothing that closing adds.
// `session` is declared last and so is destroyed first.
struct QueuedRun {
    std::string outcome; // "ok" or the error's message
    Bytes bytes;         // what the sink got, or what was written
    QueuedTrace trace;
    size_t most_queued = 0;
    std::shared_ptr<Script> script;
    std::unique_ptr<Session> session;
};

// The session gets the same data_out_queue in each run; the depth that the tests compare is set on
// the script after opening.
std::unique_ptr<Session> open_queued(const std::shared_ptr<Script>& script) {
    Options o;
    o.chunk_size = 1024;
    o.data_out_queue = QUEUED_DEPTH;
    o.sleep = [](qx::session::Duration) {};
    script->reply(response(OK, 0));
    auto s = Session::open(script->transport(), o);
    EXPECT_TRUE(s.has_value());
    script->clear_record();
    return s ? std::move(*s) : nullptr;
}

// GetObject (tid 1) over a fresh script with the given depth and phone side.
QueuedRun download(size_t depth, const std::vector<Bytes>& transfers, std::function<void(Script&)> setup = {},
                   size_t stop_at = SIZE_MAX) {
    QueuedRun run;
    run.script = std::make_shared<Script>(512);
    run.session = open_queued(run.script);
    run.script->queue_ahead(depth);
    for (const Bytes& t : transfers) run.script->reply(t);
    // Runs after the transfers are scripted, so what it adds, such as a stall, comes behind them.
    if (setup) setup(*run.script);
    QueuedSink sink;
    sink.stop_at = stop_at;
    auto r = run.session->call_into(0x1009, {1}, sink);
    run.outcome = r ? "ok" : r.error().message();
    run.bytes = sink.bytes;
    run.trace = run.script->trace();
    run.most_queued = run.script->most_queued();
    return run;
}

// A run with one transfer at a time has nothing queued to cancel, so these lines are taken out
// before two traces are compared.
QueuedTrace without_cancels(QueuedTrace t) {
    std::erase_if(t, [](const std::string& line) { return line.rfind("cancel_queued", 0) == 0; });
    return t;
}

TEST(SessionQueuedTest, DataInGivesTheSameBytesAndReadsAsOneTransferAtATime) {
    struct Case {
        const char* name;
        std::vector<Bytes> transfers;
        std::string outcome;
        size_t most_queued; // with transfers queued ahead
    };
    const Bytes payload = pattern(3000, 3);
    // 3012 bytes with the header: reads of 1024, 1024 and 964. The first is made alone, as the
    // length isn't known before the header arrives; two are then left to queue, hence most_queued
    // 2.
    const Bytes whole = data(0x1009, 1, payload);
    // 10552 bytes, so eleven reads. Ten are left after the first, more than the ring holds.
    const Bytes big = data(0x1009, 1, pattern(10 * 1024 + 300, 9));
    // After the first chunk one read is left, so no more than one is queued; a second would ask
    // for bytes past the phase.
    const Bytes exact = data(0x1009, 1, pattern(2036, 5)); // two whole chunks
    // States 5012 bytes but gets 1024, then 700 and the 12 of the response: 1736 in all. The short
    // transfer doesn't end the phase by itself, so reading goes on until the phone is silent.
    const Bytes cut = concat({data_header(0x1009, 1, 5012), pattern(1012)});
    const std::vector<Case> cases = {
        {"response in its own transfer", {whole, response(OK, 1)}, "ok", 2},
        {"response after the data in the last read", {concat({whole, response(OK, 1)})}, "ok", 2},
        {"empty reads inside the phase",
         {Bytes(whole.begin(), whole.begin() + 1024),
          {},
          {},
          Bytes(whole.begin() + 1024, whole.end()),
          response(OK, 1)},
         "ok",
         2},
        {"eleven chunks keep the ring full", {big, response(OK, 1)}, "ok", QUEUED_DEPTH},
        {"whole packets ended by a zero-length packet", {exact, {}, response(OK, 1)}, "ok", 1},
        {"whole packets without a zero-length packet", {exact, response(OK, 1)}, "ok", 1},
        {"a short packet ends the data phase early",
         {cut, pattern(700), response(OK, 1)},
         "The phone didn't answer in time",
         QUEUED_DEPTH},
        {"a stall in the middle",
         {Bytes(big.begin(), big.begin() + 2048)},
         "USB error: the phone stalled the transfer",
         QUEUED_DEPTH},
        {"a time-out in the middle",
         {Bytes(big.begin(), big.begin() + 3072)},
         "The phone didn't answer in time",
         QUEUED_DEPTH},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto setup = [&](Script& sc) {
            if (std::string(c.name) == "a stall in the middle") sc.reply_stall();
        };
        const QueuedRun one = download(1, c.transfers, setup);
        const QueuedRun queued = download(QUEUED_DEPTH, c.transfers, setup);
        EXPECT_EQ(one.outcome, c.outcome);
        EXPECT_EQ(queued.outcome, c.outcome);
        EXPECT_EQ(queued.bytes, one.bytes);
        EXPECT_EQ(without_cancels(queued.trace), one.trace);
        EXPECT_EQ(queued.most_queued, c.most_queued) << "never a read past the stated end";
        if (c.outcome == "ok") {
            EXPECT_EQ(queued.script->replies_left(), 0u);
            EXPECT_EQ(queued.trace, one.trace) << "nothing was cancelled";
        }
    }
}

TEST(SessionQueuedTest, FailuresInTheRingCancelTheQueuedReadsBeforeRecovery) {
    struct Case {
        const char* name;
        std::function<void(Script&)> setup;
        size_t stop_at;
        std::string outcome;
        // Its second entry, the cancelling of the queued reads, is what the loop searches the
        // trace for.
        QueuedTrace after_failure; // from the failing read on
        bool open_after;
    };
    // Eleven reads in all. The third fails, or its piece is refused, with three more behind it:
    // four were queued after the first read, and the second was replaced when it came in. Those
    // three must be cancelled before recovery, or they would take bytes meant for the drain.
    const Bytes big = data(0x1009, 1, pattern(10 * 1024, 9));
    const std::vector<Case> cases = {
        {"a stall in the ring",
         [&](Script& sc) { sc.reply(Bytes(big.begin(), big.begin() + 2048)).reply_stall().reply(pattern(1024)); },
         SIZE_MAX,
         "USB error: the phone stalled the transfer",
         {"read 1024 30000ms", "cancel_queued 3", "cancel 1", "clear_halts", "device_status", "read 1024 200ms"},
         true},
        {"a time-out in the ring",
         [&](Script& sc) { sc.reply(Bytes(big.begin(), big.begin() + 2048)).reply_timeout(); },
         SIZE_MAX,
         "The phone didn't answer in time",
         {"read 1024 30000ms", "cancel_queued 3", "device_status", "cancel 1", "device_status", "read 1024 200ms"},
         true},
        {"unplugged in the ring",
         [&](Script& sc) { sc.reply(Bytes(big.begin(), big.begin() + 2048)).unplug_at_read(); },
         SIZE_MAX,
         "The phone was disconnected",
         {"read 1024 30000ms", "cancel_queued 3"},
         false},
        {"cancelled while reads are queued",
         [&](Script& sc) { sc.reply(big); },
         3,
         "Stopped",
         {"read 1024 30000ms", "cancel_queued 3", "cancel 1", "device_status", "read 1024 200ms"},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QueuedRun run = download(QUEUED_DEPTH, {}, c.setup, c.stop_at);
        EXPECT_EQ(run.outcome, c.outcome);
        // From the failing read on (the drain may read on past the last line).
        auto cancelled = std::find(run.trace.begin(), run.trace.end(), c.after_failure[1]);
        ASSERT_NE(cancelled, run.trace.end());
        // The + 1 counts the failing read, which stands one line before the match.
        ASSERT_GE(run.trace.end() - cancelled + 1, static_cast<ptrdiff_t>(c.after_failure.size()));
        EXPECT_EQ(QueuedTrace(cancelled - 1, cancelled - 1 + static_cast<ptrdiff_t>(c.after_failure.size())),
                  c.after_failure);
        EXPECT_EQ(run.session->is_open(), c.open_after);
        if (!c.open_after) continue;
        // Nothing is left queued: the next transaction reads its own answer,
        // after one small question (tid 2) that tells the cut phase is over.
        EXPECT_TRUE(run.session->out_of_step());
        run.script->clear_record();
        // The time-out ends the drain; without it the drain would swallow the answer to the small
        // question. That question takes id 2, so the call itself has id 3.
        run.script->reply_timeout().reply(response(OK, 2)).reply(response(OK, 3, {7}));
        auto next = run.session->call(0x100B, {2});
        ASSERT_TRUE(next.has_value()) << next.error().message();
        EXPECT_EQ(next->params, std::vector<uint32_t>{7});
        // The 12-byte write is the question, a bare header; the 16-byte one is the call with its
        // one parameter.
        EXPECT_EQ(run.script->trace(), (QueuedTrace{"device_status", "read 1024 200ms", "write 12 20000ms",
                                                    "read 1024 5000ms", "write 16 20000ms", "read 1024 20000ms"}));
    }
}

// Sends `n` bytes (SendObject, tid 1) over a fresh script with the given depth.
QueuedRun upload(size_t depth, size_t n, std::function<void(Script&)> setup = {}) {
    QueuedRun run;
    run.script = std::make_shared<Script>(512);
    run.session = open_queued(run.script);
    run.script->queue_ahead(depth);
    // The response can be scripted before the writes, as it is read once the data phase has gone
    // out.
    run.script->reply(response(OK, 1));
    if (setup) setup(*run.script);
    const Bytes payload = pattern(n, 7);
    qx::session::SliceSource source(payload);
    auto r = run.session->call_from(0x100D, {}, source);
    run.outcome = r ? "ok" : r.error().message();
    // The command and the chunks are joined in order, so a comparison shows a chunk that is
    // missing, doubled or out of place.
    for (const Bytes& w : run.script->writes()) run.bytes.insert(run.bytes.end(), w.begin(), w.end());
    run.trace = run.script->trace();
    run.most_queued = run.script->most_queued();
    return run;
}

TEST(SessionQueuedTest, DataOutSendsTheSameBytesAndWritesAsOneTransferAtATime) {
    struct Case {
        size_t n;
        // The writes there are to queue, up to the ring's 4. When header and payload fill whole
        // 512-byte packets, an empty write follows to mark the end: 500 + 12 = 512 makes two
        // writes, 2036 + 12 = 2048 makes three. Sizes 0 and 3000 need none: 12 bytes go in one
        // write, 3012 in three.
        size_t most_queued;
    };
    // One chunk holds 1012 payload bytes after the header, then 1024 each.
    const std::vector<Case> cases = {{0, 1}, {500, 2}, {1012, 2}, {3000, 3}, {2036, 3}, {9 * 1024 + 1012, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        const QueuedRun one = upload(1, c.n);
        const QueuedRun queued = upload(QUEUED_DEPTH, c.n);
        EXPECT_EQ(queued.outcome, "ok");
        EXPECT_EQ(queued.bytes, one.bytes) << "a queued buffer is not refilled before it was sent";
        EXPECT_EQ(queued.trace, one.trace);
        EXPECT_EQ(queued.most_queued, c.most_queued);
    }
}

TEST(SessionQueuedTest, AFailedWriteInTheRingCancelsTheQueuedWrites) {
    // 9216 + 12 = 9228 bytes make ten chunks, so the ring is full when the failure comes. The two
    // writes that pass are the command and the first chunk.
    const QueuedRun run = upload(QUEUED_DEPTH, 9 * 1024, [](Script& sc) {
        sc.write_ok(2).write_result(qx::fail(Error::usb("the phone stalled the transfer")));
    });
    EXPECT_EQ(run.outcome, "USB error: the phone stalled the transfer");
    // The command, one chunk sent, the failing one, then the three behind it cancelled.
    ASSERT_GE(run.trace.size(), 4u);
    EXPECT_EQ(QueuedTrace(run.trace.begin(), run.trace.begin() + 4),
              (QueuedTrace{"write 12 20000ms", "write 1024 30000ms", "write 1024 30000ms", "cancel_queued 3"}));
    // The phone is told to cancel the transaction after the queued writes are taken back; in the
    // other order they could still reach it as data behind the cancel.
    EXPECT_EQ(run.trace[4], "cancel 1");
}

} // namespace
