// A session keeps its step with the phone after a data phase ends early: the
// next command gets its own answer, data of an older transaction never reaches
// a newer one's receiver, and a phone that answers out of step is reset and
// opened again.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ptp/codes.hpp"
#include "session/session.hpp"
#include "support/scripted_transport.hpp"

namespace {

using namespace qx::testing;
using qx::error::Error;
using qx::session::Options;
using qx::session::Session;
using Trace = std::vector<std::string>;

using qx::ptp::codes::rc::OK;
namespace op = qx::ptp::codes::op;

class SessionStepTest : public ::testing::Test {
  protected:
    std::shared_ptr<Script> script = std::make_shared<Script>(512);

    std::unique_ptr<Session> open() {
        Options o;
        o.chunk_size = 1024;
        o.sleep = [](qx::session::Duration) {};
        script->reply(response(OK, 0));
        auto s = Session::open(script->transport(), o);
        EXPECT_TRUE(s.has_value());
        script->clear_record();
        return s ? std::move(*s) : nullptr;
    }

    // The next command, GetObjectHandles, and its own answer.
    static void expect_in_step(Session& s) {
        auto next = s.call_in(op::GET_OBJECT_HANDLES, {1, 0, 2});
        ASSERT_TRUE(next.has_value()) << next.error().message();
        EXPECT_EQ(next->first, u32s({2, 5, 6}));
        EXPECT_EQ(next->second.code, OK);
        EXPECT_FALSE(s.out_of_step());
    }
    void answer_handles(uint32_t tid) {
        script->reply(data(op::GET_OBJECT_HANDLES, tid, u32s({2, 5, 6}))).reply(response(OK, tid));
    }
};

// Each data phase from the phone, cut short by a phone that fell silent in the
// middle and sent the rest (and its answer) once it came back: the silent
// phone gets no Cancel (it would take it once the transaction is over), the
// rest is drained and a small question asked before the next command, which
// is answered in step.
TEST_F(SessionStepTest, APhaseCutShortByASilentPhoneLeavesTheNextCommandInStep) {
    const struct {
        const char* name;
        uint16_t op;
        size_t payload;
    } cases[] = {
        {"download", op::GET_OBJECT, 3000},
        {"object info", op::GET_OBJECT_INFO, 1500},
        {"handles", op::GET_OBJECT_HANDLES, 1604},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        script = std::make_shared<Script>(512);
        auto s = open();
        const Bytes payload = pattern(c.payload, 3);
        const Bytes whole = data(c.op, 1, payload);
        script->reply(Bytes(whole.begin(), whole.begin() + 1024));
        script->reply_timeout();                                 // the phone falls silent
        script->device_status(qx::fail(Error::timeout()), 1);    // and says nothing of itself
        script->reply(Bytes(whole.begin() + 1024, whole.end())); // back: the rest of the data
        script->reply(response(OK, 1));                          // and its answer
        script->reply_timeout();                                 // then quiet
        script->reply(data(op::GET_STORAGE_IDS, 2, u32s({1, 0x10001}))).reply(response(OK, 2));
        answer_handles(3);

        std::vector<uint8_t> got;
        qx::session::VecSink sink(got);
        auto cut = s->transaction(c.op, {7}, nullptr, &sink);
        ASSERT_FALSE(cut.has_value());
        EXPECT_EQ(cut.error().variant(), Error::Variant::Timeout);
        EXPECT_TRUE(s->out_of_step());
        expect_in_step(*s);
        EXPECT_EQ(script->replies_left(), 0u);
        const Trace t = script->trace();
        EXPECT_EQ(std::count(t.begin(), t.end(), "cancel 1"), 0);
        EXPECT_EQ(std::count(t.begin(), t.end(), "reset_device"), 0);
    }
}

// An upload cut by a phone that fell silent while it still waited for bytes:
// it can't end that transaction without them, so the Cancel goes all the same
// (it takes it inside the phase once it answers again); the half-made object
// is then removed in step and the next command answered in step.
TEST_F(SessionStepTest, AnUploadCutByASilentPhoneIsCancelledAndTheNextCommandGoesInStep) {
    auto s = open();
    script->write_ok(2);                               // the command and the first chunk
    script->write_result(qx::fail(Error::timeout()));  // the phone falls silent
    script->device_status(qx::fail(Error::timeout())); // and says nothing of itself
    script->reply_timeout();                           // back: nothing left to drain
    script->reply(data(op::GET_STORAGE_IDS, 2, u32s({1}))).reply(response(OK, 2));
    script->reply(response(OK, 3)); // the half-made object goes
    answer_handles(4);
    const Bytes file = pattern(5000);
    qx::session::SliceSource src(file);
    auto r = s->call_from(op::SEND_OBJECT, {}, src);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().variant(), Error::Variant::Timeout);
    EXPECT_TRUE(s->out_of_step());
    Trace t = script->trace();
    EXPECT_EQ(std::count(t.begin(), t.end(), "cancel 1"), 1);
    ASSERT_TRUE(s->call(op::DELETE_OBJECT, {9, 0}).has_value());
    expect_in_step(*s);
    t = script->trace();
    EXPECT_EQ(std::count(t.begin(), t.end(), "reset_device"), 0);
    EXPECT_EQ(script->replies_left(), 0u);
}

// The receiver of a download fails (the local write) with little left: the
// rest is read and dropped, the phone's answer taken, and the session needs
// nothing more before its next command.
TEST_F(SessionStepTest, AReceiverThatFailsHasTheRestReadSoThePhoneStaysInStep) {
    struct Failing final : qx::session::DataSink {
        size_t calls = 0;
        qx::Status data(std::span<const uint8_t>) override {
            if (++calls == 2) return qx::fail(Error::io("The drive is full"));
            return {};
        }
    };
    auto s = open();
    const Bytes whole = data(op::GET_OBJECT, 1, pattern(5000));
    script->reply(whole).reply(response(OK, 1));
    answer_handles(2);
    Failing sink;
    auto r = s->call_into(op::GET_OBJECT, {7}, sink);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message(), "The drive is full");
    EXPECT_FALSE(s->out_of_step());
    const Trace t = script->trace();
    EXPECT_EQ(std::count(t.begin(), t.end(), "cancel 1"), 0);
    expect_in_step(*s);
}

// A file that ends early while it is sent: the phase is finished with zeros so
// that the phone, which waits for the length it was told, takes the next
// command as a command. The caller removes what it made.
TEST_F(SessionStepTest, AnUploadWhoseFileEndsEarlyFinishesItsPhase) {
    struct ShortSource final : qx::session::DataSource {
        bool given = false;
        uint64_t len() const override { return 3000; }
        qx::Result<size_t> read(std::span<uint8_t> b) override {
            if (given) return size_t{0};
            given = true;
            std::fill(b.begin(), b.end(), 0xAB);
            return b.size();
        }
    };
    auto s = open();
    script->reply(response(OK, 1));
    answer_handles(2);
    ShortSource src;
    auto r = s->call_from(op::SEND_OBJECT, {}, src);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message(), "The file got shorter while it was sent");
    size_t sent = 0;
    const auto writes = script->writes();
    for (size_t i = 1; i < writes.size(); ++i) sent += writes[i].size();
    EXPECT_EQ(sent, 3012u);
    const Trace t = script->trace();
    EXPECT_EQ(std::count(t.begin(), t.end(), "cancel 1"), 0);
    EXPECT_FALSE(s->out_of_step());
    expect_in_step(*s);
}

// A cancelled upload goes through the phone's cancel; the next command is
// preceded by the small question, answered in step.
TEST_F(SessionStepTest, ACancelledUploadIsBroughtBackInStepBeforeTheNextCommand) {
    struct Cancelling final : qx::session::DataSource {
        int reads = 0;
        uint64_t len() const override { return 3000; }
        qx::Result<size_t> read(std::span<uint8_t> b) override {
            if (++reads > 1) return qx::fail(Error::cancelled());
            return b.size();
        }
    };
    auto s = open();
    script->reply_timeout(); // the recovery's drain
    script->reply_timeout(); // the drain before the small question
    script->reply(data(op::GET_STORAGE_IDS, 2, u32s({1}))).reply(response(OK, 2));
    answer_handles(3);
    Cancelling src;
    auto r = s->call_from(op::SEND_OBJECT, {}, src);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().variant(), Error::Variant::Cancelled);
    EXPECT_TRUE(s->out_of_step());
    expect_in_step(*s);
}

// Data of an older transaction that arrives late is read and dropped; only the
// transaction's own data reaches its receiver.
TEST_F(SessionStepTest, DataOfAnotherTransactionNeverReachesTheReceiver) {
    auto s = open();
    script->reply_timeout().reply_timeout(); // tid 1 gets no answer; the drain finds nothing
    ASSERT_FALSE(s->call(op::DELETE_OBJECT, {9}).has_value());
    ASSERT_FALSE(s->out_of_step());
    script->reply(data(op::GET_OBJECT, 1, pattern(100, 1)));
    script->reply(response(OK, 1));
    script->reply(data(op::GET_OBJECT, 2, pattern(100, 50)));
    script->reply(response(OK, 2));
    std::vector<uint8_t> got;
    qx::session::VecSink sink(got);
    auto r = s->call_into(op::GET_OBJECT, {7}, sink);
    ASSERT_TRUE(r.has_value()) << r.error().message();
    EXPECT_EQ(got, pattern(100, 50));
}

// A phone that doesn't answer the small question is still in the cut phase:
// it is reset and a new session opened, and the command then goes in step.
TEST_F(SessionStepTest, APhoneStillOutOfStepIsResetAndOpenedAgain) {
    auto s = open();
    const Bytes whole = data(op::GET_OBJECT, 1, pattern(3000));
    script->reply(Bytes(whole.begin(), whole.begin() + 1024));
    script->reply_timeout();        // cut
    script->reply_timeout();        // the recovery's drain
    script->reply_timeout();        // the drain before the question
    script->reply_timeout();        // no answer to it
    script->reply_timeout();        // the drain after the reset
    script->reply(response(OK, 0)); // the new session
    answer_handles(1);
    qx::session::Discard sink;
    ASSERT_FALSE(s->call_into(op::GET_OBJECT, {7}, sink).has_value());
    ASSERT_TRUE(s->out_of_step());
    script->clear_record();
    // The new session may number the phone's objects anew: a command naming
    // a folder by its old handle is refused, and nothing is sent for it,
    // until the owner has dropped the handles it knew.
    auto refused = s->call_in(op::GET_OBJECT_HANDLES, {1, 0, 2});
    ASSERT_FALSE(refused.has_value());
    EXPECT_TRUE(qx::session::is_reset_refusal(refused.error())) << refused.error().message();
    EXPECT_TRUE(s->renumbered());
    s->set_renumbered(false);
    expect_in_step(*s);
    const Trace t = script->trace();
    EXPECT_NE(std::find(t.begin(), t.end(), "reset_device"), t.end());
    EXPECT_TRUE(s->is_open());
}

} // namespace
