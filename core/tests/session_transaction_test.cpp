// One transaction over the scripted link, byte by byte: numbering, the command
// container, data-out phases in chunks with their zero-length packets, data-in
// phases with pending bytes, and the response phase (zero-length packets, stray
// containers, stale answers).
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

// Records the pieces a data-in phase delivers.
struct RecordingSink final : qx::session::DataSink {
    // One entry for each begin() call, so a test can also check that a phase was announced exactly
    // once.
    std::vector<std::pair<bool, uint64_t>> begins;
    // The size of each delivery, which shows how the session cut the stream. The joined content is
    // in bytes.
    std::vector<size_t> pieces;
    Bytes bytes;
    // With an unknown length the total carries no meaning, so 0 is stored to keep comparisons
    // stable.
    void begin(bool known, uint64_t total) override { begins.emplace_back(known, known ? total : 0); }
    qx::Status data(std::span<const uint8_t> b) override {
        pieces.push_back(b.size());
        bytes.insert(bytes.end(), b.begin(), b.end());
        return {};
    }
};

// Records how much the session asks of a source; may end early.
struct RecordingSource final : qx::session::DataSource {
    // Must stay declared before claimed. Members are initialised in this order, and claimed takes
    // its default from content.size() once the bytes have been moved in.
    Bytes content;
    // The length told to the session. It can be set higher than the content, and the source then
    // runs dry before the promised end.
    uint64_t claimed;
    size_t pos = 0;
    std::vector<size_t> asked;
    RecordingSource(Bytes c, std::optional<uint64_t> claim = std::nullopt)
        : content(std::move(c)), claimed(claim.value_or(content.size())) {}
    uint64_t len() const override { return claimed; }
    qx::Result<size_t> read(std::span<uint8_t> buffer) override {
        // Noted before the copy, so a request at the end of the content, which returns 0, is
        // recorded too.
        asked.push_back(buffer.size());
        size_t n = std::min(buffer.size(), content.size() - pos);
        std::copy_n(content.begin() + pos, n, buffer.begin());
        pos += n;
        return n;
    }
};

// Tests queue the phone's transfers, run one transaction and look at the raw calls. Most use a
// packet of 512 and a chunk of 1024, so the 12-byte container header leaves 1012 bytes of payload
// in the first chunk.
class SessionTransactionTest : public ::testing::Test {
  protected:
    std::shared_ptr<Script> script = std::make_shared<Script>(512);
    std::vector<qx::session::Duration> sleeps;

    Options options(uint64_t chunk = 1024) {
        Options o;
        o.chunk_size = chunk;
        // Keeps any pause of the session from slowing the test down.
        o.sleep = [this](qx::session::Duration d) { sleeps.push_back(d); };
        return o;
    }

    // The answer to OpenSession is queued first and the record cleared afterwards. Index 0 of
    // calls() and writes() is then the command under test, which carries transaction id 1.
    std::unique_ptr<Session> open(Options o) {
        script->reply(response(OK, 0));
        auto s = Session::open(script->transport(), std::move(o));
        EXPECT_TRUE(s.has_value()) << (s ? "" : s.error().message());
        script->clear_record();
        return s ? std::move(*s) : nullptr;
    }
    std::unique_ptr<Session> open() { return open(options()); }

    // A test whose sink refers to its own local variables may leave early through a failed ASSERT.
    // Removing the sink here covers that path.
    void TearDown() override { qx::logging::set_sink(std::nullopt); }
};

TEST_F(SessionTransactionTest, OpenSessionSendsItsCommandWithTransactionZero) {
    script->reply(response(OK, 0));
    // The default options are used on purpose: the 1048576 in the trace below is their chunk size.
    auto s = Session::open(script->transport(), Options{});
    ASSERT_TRUE(s.has_value());
    EXPECT_TRUE((*s)->is_open());
    // The first OpenSession waits 1.5 s: a phone answers it at once unless
    // an earlier client left it in the middle of a phase.
    EXPECT_EQ(script->trace(), (Trace{"write 16 20000ms", "read 1048576 1500ms"}));
    // Little-endian fields: length 16, type 1 for a command, code 0x1002, transaction 0, then the
    // single parameter 1.
    EXPECT_EQ(script->writes()[0], (Bytes{0x10, 0, 0, 0, 0x01, 0, 0x02, 0x10, 0, 0, 0, 0, 0x01, 0, 0, 0}));

    // The next transaction is number 1.
    script->clear_record();
    script->reply(response(OK, 1, {0x10001}));
    auto r = (*s)->call(0x1004);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(*r, (Response{OK, {0x10001}}));
    EXPECT_EQ(script->writes()[0], command(0x1004, 1));
}

TEST_F(SessionTransactionTest, ChunkIsWholePacketsAndAtLeastOne) {
    struct Case {
        size_t max_packet;
        uint64_t chunk_size;
        size_t packet, chunk;
    };
    // The packet size is raised to at least 64, and the chunk is rounded down to whole packets but
    // not below one. For a packet of 64 and a wish of 200, three packets fit, so the chunk is 192.
    // A wish of 100 with packets of 512 still gives 512.
    const std::vector<Case> cases = {
        {512, 1'048'576, 512, 1'048'576},
        {512, 1000, 512, 512},
        {512, 100, 512, 512},
        {8, 100, 64, 64},
        {64, 200, 64, 192},
        {1000, 5000, 1000, 5000},
        {1, 0, 64, 64},
        {1024, 1'048'577, 1024, 1'048'576},
    };
    for (const Case& c : cases) {
        auto sc = std::make_shared<Script>(c.max_packet);
        sc->reply(response(OK, 0));
        Options o;
        o.chunk_size = c.chunk_size;
        auto s = Session::open(sc->transport(), o);
        ASSERT_TRUE(s.has_value());
        EXPECT_EQ((*s)->packet_size(), c.packet) << c.max_packet << " " << c.chunk_size;
        EXPECT_EQ((*s)->chunk(), c.chunk) << c.max_packet << " " << c.chunk_size;
        // The options are updated to the rounded value, so a caller reading them back sees the
        // size really used.
        EXPECT_EQ((*s)->options().chunk_size, c.chunk);
        // The record is not cleared here: call 0 is the OpenSession command and call 1 the read of
        // its answer.
        EXPECT_EQ(sc->calls()[1].max_len, c.chunk) << "the answer is read in one chunk";
    }
}

TEST_F(SessionTransactionTest, DataOutPhaseIsSentInChunksWithZeroLengthPacketAfterWholePackets) {
    struct Case {
        const char* name;
        size_t n;
        uint64_t chunk;
        bool unknown_length;
        std::vector<size_t> writes; // data-phase writes after the command
    };
    // The header counts towards the packets. 500 bytes make 512 with it, exactly one packet, so a
    // zero-length packet has to mark the end. 600 bytes make 612, and the short last packet marks
    // the end by itself. 3000 bytes make 3012, sent as 1024, 1024 and 964.
    const std::vector<Case> cases = {
        {"500 bytes fill one packet", 500, 1024, false, {512, 0}},
        {"600 bytes", 600, 1024, false, {612}},
        {"nothing", 0, 1024, false, {12}},
        {"exactly one chunk", 1012, 1024, false, {1024, 0}},
        {"three chunks, short end", 3000, 1024, false, {1024, 1024, 964}},
        {"two whole chunks", 2036, 1024, false, {1024, 1024, 0}},
        {"unknown length", 600, 1024, true, {612}},
        {"big chunk", 5000, 1'048'576, false, {5012}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        script = std::make_shared<Script>(512);
        Options o = options(c.chunk);
        o.unknown_length = c.unknown_length;
        auto s = open(o);
        script->reply(response(OK, 1));
        const Bytes payload = pattern(c.n, 7);
        auto r = s->call_out(0x100D, {}, payload);
        ASSERT_TRUE(r.has_value()) << r.error().message();

        auto calls = script->calls();
        // The two extra calls are the command write before the data and the response read after
        // it.
        ASSERT_EQ(calls.size(), 2 + c.writes.size());
        EXPECT_EQ(calls[0].bytes, command(0x100D, 1));
        Bytes sent;
        for (size_t i = 0; i < c.writes.size(); ++i) {
            const auto& w = calls[1 + i];
            EXPECT_EQ(w.kind, Call::Kind::Write);
            EXPECT_EQ(w.bytes.size(), c.writes[i]) << "write " << i;
            // Data writes get 30 s, whereas the command container is written with 20 s.
            EXPECT_EQ(w.timeout, 30s);
            sent.insert(sent.end(), w.bytes.begin(), w.bytes.end());
        }
        // The length field includes the 12-byte header, so 600 bytes are announced as 612.
        // 0xFFFFFFFF stands for a length that is not stated; the bytes sent are otherwise the
        // same.
        const uint32_t length_field = c.unknown_length ? 0xFFFFFFFF : static_cast<uint32_t>(c.n + 12);
        // Joining the writes shows that chunk borders add and lose nothing, and that the header
        // appears once, in front of the first chunk.
        EXPECT_EQ(sent, concat({data_header(0x100D, 1, length_field), payload}));
        EXPECT_EQ(calls.back().kind, Call::Kind::Read);
    }
}

TEST_F(SessionTransactionTest, SourceIsAskedForNoMoreThanOwedOrFree) {
    auto s = open(options(1024));
    script->reply(response(OK, 1));
    RecordingSource src(pattern(2000));
    ASSERT_TRUE(s->call_from(0x100D, {}, src).has_value());
    // 1012 free after the header, then the remaining 988 into a fresh chunk.
    EXPECT_EQ(src.asked, (std::vector<size_t>{1012, 988}));
}

TEST_F(SessionTransactionTest, DataInFollowedByTheResponseInOneRead) {
    auto s = open();
    // 112 bytes of data container and 12 of response arrive as one 124-byte transfer. The session
    // has to split them by the length in the data header.
    script->reply(concat({data(0x1009, 1, pattern(100)), response(OK, 1)}));
    RecordingSink sink;
    auto r = s->call_into(0x1009, {5}, sink);
    ASSERT_TRUE(r.has_value()) << r.error().message();
    EXPECT_EQ(sink.bytes, pattern(100));
    // The announced total is the payload alone, 100, without the header.
    EXPECT_EQ(sink.begins, (std::vector<std::pair<bool, uint64_t>>{{true, 100}}));
    EXPECT_EQ(script->trace(), (Trace{"write 16 20000ms", "read 1024 20000ms"}))
        << "the response came from pending bytes";
}

TEST_F(SessionTransactionTest, DataInOverSeveralChunks) {
    struct Case {
        const char* name;
        std::vector<Bytes> transfers;
        std::vector<size_t> pieces;
        Trace reads;
    };
    const Bytes payload = pattern(3000, 3);
    const Bytes whole = data(0x1009, 1, payload);
    // The 3012 bytes are read as 1024, 1024 and 964, and the first piece loses 12 to the header.
    // The first read of the phase waits 20 s, like a response read, and the reads that continue it
    // 30 s. In the second case the last read brings 976 bytes; the sink gets 964 and the other 12
    // serve as the response, which saves a read.
    const std::vector<Case> cases = {
        {"response in its own transfer",
         {whole, response(OK, 1)},
         {1012, 1024, 964},
         {"read 1024 20000ms", "read 1024 30000ms", "read 1024 30000ms", "read 1024 20000ms"}},
        {"response after the data in the last read",
         {concat({whole, response(OK, 1)})},
         {1012, 1024, 964},
         {"read 1024 20000ms", "read 1024 30000ms", "read 1024 30000ms"}},
        {"empty reads inside the phase are tolerated",
         {Bytes(whole.begin(), whole.begin() + 1024),
          {},
          {},
          Bytes(whole.begin() + 1024, whole.end()),
          response(OK, 1)},
         {1012, 1024, 964},
         {"read 1024 20000ms", "read 1024 30000ms", "read 1024 30000ms", "read 1024 30000ms", "read 1024 30000ms",
          "read 1024 20000ms"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        script = std::make_shared<Script>(512);
        auto s = open();
        for (const Bytes& t : c.transfers) script->reply(t);
        RecordingSink sink;
        auto r = s->call_into(0x1009, {1}, sink);
        ASSERT_TRUE(r.has_value()) << r.error().message();
        EXPECT_EQ(sink.bytes, payload);
        EXPECT_EQ(sink.pieces, c.pieces);
        Trace t = script->trace();
        // Skips the command write, so that the cases list reads alone.
        EXPECT_EQ(Trace(t.begin() + 1, t.end()), c.reads);
        EXPECT_EQ(script->replies_left(), 0u);
    }
}

TEST_F(SessionTransactionTest, UnknownLengthDataIn) {
    struct Case {
        const char* name;
        std::vector<Bytes> transfers;
        size_t delivered;
        size_t reads; // reads in all, response included
    };
    const Bytes head = data_header(0x1009, 1, 0xFFFFFFFF);
    // Without a length, a read shorter than the 1024-byte chunk ends the phase. In the first case
    // 12 + 500 bytes are already short. In the others 12 + 1012 fill the chunk exactly, so the
    // session reads on until 100 bytes or an empty read arrive. The response then takes a read of
    // its own.
    const std::vector<Case> cases = {
        {"a short first read ends the phase", {concat({head, pattern(500)}), response(OK, 1)}, 500, 2},
        {"full chunks go on until a short read",
         {concat({head, pattern(1012)}), pattern(1024), pattern(100), response(OK, 1)},
         1012 + 1024 + 100,
         4},
        {"full chunks go on until an empty read",
         {concat({head, pattern(1012)}), pattern(1024), {}, response(OK, 1)},
         1012 + 1024,
         4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        script = std::make_shared<Script>(512);
        auto s = open();
        for (const Bytes& t : c.transfers) script->reply(t);
        RecordingSink sink;
        auto r = s->call_into(0x1009, {1}, sink);
        ASSERT_TRUE(r.has_value()) << r.error().message();
        EXPECT_EQ(sink.bytes.size(), c.delivered);
        EXPECT_EQ(sink.begins.size(), 1u);
        // The sink has to be told that the total is unknown, so that it doesn't take the 0 for an
        // empty object.
        EXPECT_FALSE(sink.begins[0].first);
        EXPECT_EQ(script->calls().size(), 1 + c.reads);
    }
}

TEST_F(SessionTransactionTest, ResponsePhaseCopesWithWhatComesBeforeTheAnswer) {
    struct Case {
        const char* name;
        std::vector<Bytes> transfers;
        Response expected;
        size_t reads;
    };
    // The last number counts the reads, which shows when pending bytes were enough. In the case of
    // the excessive length, the container claims 40 bytes but 16 are there: the session takes the
    // one parameter in hand and doesn't read again for the other 24. Parameters beyond the fifth
    // are dropped without an error.
    const std::vector<Case> cases = {
        {"three zero-length packets", {{}, {}, {}, response(OK, 1, {7})}, {OK, {7}}, 4},
        {"four zero-length packets", {{}, {}, {}, {}, response(OK, 1)}, {OK, {}}, 5},
        {"an event on the bulk pipe", {event(0x4002, {9}), response(OK, 1)}, {OK, {}}, 2},
        {"an event and the response in one read", {concat({event(0x4002, {9}), response(OK, 1, {3})})}, {OK, {3}}, 1},
        {"a command container", {command(0x1001, 4), response(OK, 1)}, {OK, {}}, 2},
        {"one stale response", {response(0x2002, 0), response(OK, 1)}, {OK, {}}, 2},
        {"more than five parameters", {response(OK, 1, {1, 2, 3, 4, 5, 6})}, {OK, {1, 2, 3, 4, 5}}, 1},
        {"a length beyond the bytes in hand", {container(3, OK, 1, u32s({4}), 40)}, {OK, {4}}, 1},
        {"an unstated length", {container(3, OK, 1, u32s({4, 5}), 0xFFFFFFFF)}, {OK, {4, 5}}, 1},
        {"a data phase nobody asked for is dropped", {data(0x1004, 1, pattern(40)), response(OK, 1)}, {OK, {}}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        script = std::make_shared<Script>(512);
        auto s = open();
        for (const Bytes& t : c.transfers) script->reply(t);
        // With neither source nor sink no data phase is expected, so whatever comes before the
        // response has to be skipped.
        auto r = s->transaction(0x1004, {}, nullptr, nullptr);
        ASSERT_TRUE(r.has_value()) << r.error().message();
        EXPECT_EQ(*r, c.expected);
        EXPECT_EQ(script->calls().size(), 1 + c.reads);
    }
}

TEST_F(SessionTransactionTest, AtMostEightStaleResponsesAreSkipped) {
    for (int stale : {1, 8, 9, 12}) {
        SCOPED_TRACE(stale);
        script = std::make_shared<Script>(512);
        auto s = open();
        // The ids start at 100 and can't match transaction 1. The parameter carries the position,
        // so the test can tell which of them was accepted: the ninth has i = 8.
        for (int i = 0; i < stale; ++i) script->reply(response(0x2002, 100 + i, {static_cast<uint32_t>(i)}));
        script->reply(response(OK, 1));
        // transaction() returns the response whatever its code, so the accepted 0x2002 is a value
        // here. call() would turn such a code into an error.
        auto r = s->transaction(0x1004, {}, nullptr, nullptr);
        ASSERT_TRUE(r.has_value());
        if (stale <= 8) {
            EXPECT_EQ(*r, (Response{OK, {}}));
        } else {
            // The ninth is accepted whatever its id.
            EXPECT_EQ(*r, (Response{0x2002, {8}}));
        }
    }
}

TEST_F(SessionTransactionTest, SessionNotOpenAnswerClosesTheSession) {
    auto s = open();
    // Code 0x2003 does more than fail this call: the session also marks itself closed, and the
    // next ordinary command is refused on the spot.
    script->reply(response(0x2003, 1));
    auto r = s->call(0x1007, {0xFFFFFFFF});
    ASSERT_FALSE(r.has_value());
    EXPECT_FALSE(s->is_open());
    script->clear_record();

    auto next = s->call(0x1007, {0xFFFFFFFF});
    ASSERT_FALSE(next.has_value());
    EXPECT_EQ(next.error().variant(), Error::Variant::Disconnected);
    EXPECT_TRUE(script->calls().empty()) << "the link is not touched";

    // GetDeviceInfo is still allowed.
    script->reply(concat({data(0x1001, 2, pattern(4)), response(OK, 2)}));
    // The replies carry id 2, the one after the failed call. The refused command in between used
    // up no number.
    auto info = s->call_in(0x1001);
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->first, pattern(4));
}

TEST_F(SessionTransactionTest, MoreThanFiveParametersAreRefusedBeforeAnythingIsSent) {
    auto s = open();
    const std::vector<uint32_t> six = {1, 2, 3, 4, 5, 6};
    // The container has room for five parameters. The check comes before the write, so the link
    // stays in step and needs no recovery.
    auto r = s->transaction(0x1007, six, nullptr, nullptr);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().variant(), Error::Variant::InvalidArgument);
    EXPECT_TRUE(script->calls().empty());
}

TEST_F(SessionTransactionTest, CommandCarriesItsParameters) {
    auto s = open();
    script->reply(response(OK, 1));
    ASSERT_TRUE(s->call(0x1007, {0x10001, 0, 0xFFFFFFFF}).has_value());
    // The first byte, 0x18, is 24: the 12-byte header and three parameters of 4 bytes, each with
    // its lowest byte first.
    EXPECT_EQ(script->writes()[0], (Bytes{0x18, 0, 0,    0, 1, 0, 0x07, 0x10, 1,    0,    0,    0,
                                          0x01, 0, 0x01, 0, 0, 0, 0,    0,    0xFF, 0xFF, 0xFF, 0xFF}));
}

TEST_F(SessionTransactionTest, TraceLinesNameTheOperationAndTheAnswer) {
    std::vector<std::string> lines;
    // The lambda refers to the local vector, so the sink must be gone before lines goes out of
    // scope. Other levels are filtered out to keep the count of lines exact.
    qx::logging::set_sink(qx::logging::Sink{4, [&](qx::logging::Level l, std::string_view m) {
                                                if (l == 4) lines.emplace_back(m);
                                            }});
    auto s = open();
    // Opening the session has produced trace lines of its own, and the indexes below count from
    // the tested call.
    lines.clear();
    script->reply(response(OK, 1, {3}));
    ASSERT_TRUE(s->call(0x1007, {65537, 0, 4294967295u}).has_value());
    qx::logging::set_sink(std::nullopt);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "→ GetObjectHandles (0x1007) tid 1 [65537, 0, 4294967295]");
    // 16 bytes are the response header and its one parameter. The rest of the line isn't fixed, so
    // the start alone is compared.
    EXPECT_EQ(lines[1].rfind("  read: 16 after ", 0), 0u) << lines[1];
    EXPECT_EQ(lines[2], "← 0x2001 [3]");
}

TEST_F(SessionTransactionTest, TransactionIdsCountUp) {
    auto s = open();
    for (uint32_t tid = 1; tid <= 3; ++tid) {
        script->reply(response(OK, tid));
        ASSERT_TRUE(s->call(0x1004).has_value());
    }
    auto w = script->writes();
    ASSERT_EQ(w.size(), 3u);
    // Numbering starts at 1 because the opening used 0, and each call takes the next number.
    for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(w[i], command(0x1004, i + 1));
}

TEST_F(SessionTransactionTest, ReleasingAnOpenSessionSendsCloseSession) {
    auto s = open();
    // Releasing the session is itself a transaction: it sends CloseSession under the next id and
    // needs an answer waiting.
    script->reply(response(OK, 1));
    s.reset();
    EXPECT_EQ(script->writes(), (std::vector<Bytes>{command(0x1003, 1)}));

    // A new script gives the second half an empty record, without the CloseSession that was just
    // sent.
    script = std::make_shared<Script>(512);
    s = open();
    // After mark_closed() the release must leave the link alone, so not even CloseSession is
    // written.
    s->mark_closed();
    s.reset();
    EXPECT_TRUE(script->calls().empty());
}

} // namespace
