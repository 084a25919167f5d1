// A phone that answers with garbage, short containers, lengths that lie, endless
// zero-length packets or nothing at all: every case ends in an error after a
// bounded number of reads, and no piece handed on is larger than one chunk.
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

using qx::ptp::codes::rc::OK;
// The chunk size of the sessions opened here, and so the bound for the sink's largest piece. It
// spans two of the script's 512-byte packets.
constexpr size_t CHUNK = 1024;

// Notes sizes and drops the bytes, so a phase that states 4 GB costs the test no memory. It
// accepts each piece, so an error in a case comes from the session and not from the receiver.
struct BoundedSink final : qx::session::DataSink {
    size_t largest = 0;
    uint64_t total = 0;
    qx::Status data(std::span<const uint8_t> b) override {
        largest = std::max(largest, b.size());
        total += b.size();
        return {};
    }
};

// One misbehaving phone. `phone` scripts its answers once the session is open; the other fields
// say which error must come out. `open_after` is false just for the unplugged phone: after the
// other failures the session stays open.
struct Case {
    const char* name;
    std::function<void(Script&)> phone;
    Error::Variant variant;
    std::string text; // the payload text, empty for variants without one
    bool open_after = true;
};

// Joins n copies into one long reply, so that many containers share a read. Ten thousand 16-byte
// events make 160000 bytes, 64 events to a 1024-byte read: about 157 reads if they were all taken,
// more than the bound of 136 below.
Bytes repeat(const Bytes& b, int n) {
    Bytes out;
    for (int i = 0; i < n; ++i) out.insert(out.end(), b.begin(), b.end());
    return out;
}

TEST(SessionBadInput, EveryAnswerEndsInAnError) {
    const std::vector<Case> cases = {
        {"nothing at all", [](Script&) {}, Error::Variant::Timeout, ""},
        {"a 1-byte answer", [](Script& sc) { sc.reply({0x10}); }, Error::Variant::Protocol, "1-byte container"},
        {"an 11-byte answer", [](Script& sc) { sc.reply(pattern(11)); }, Error::Variant::Protocol, "11-byte container"},
        {"an unknown container type", [](Script& sc) { sc.reply(container(7, OK, 1)); }, Error::Variant::Protocol,
         "unknown container type 7"},
        {"a length below the header", [](Script& sc) { sc.reply(container(3, OK, 1, {}, 5)); },
         Error::Variant::Protocol, "container length 5"},
        {"endless zero-length packets", [](Script& sc) { sc.reply_empty(1000); }, Error::Variant::Protocol,
         "only empty packets"},
        {"endless events on the bulk pipe",
         [](Script& sc) {
             for (int i = 0; i < 1000; ++i) sc.reply(event(0x4002, {1}));
         },
         Error::Variant::Protocol, "too many containers without a response"},
        {"endless events in big reads", [](Script& sc) { sc.reply(repeat(event(0x4002, {1}), 10000)); },
         Error::Variant::Protocol, "too many containers without a response"},
        {"endless data phases",
         [](Script& sc) {
             for (int i = 0; i < 1000; ++i) sc.reply(data(0x1009, 1, pattern(10)));
         },
         Error::Variant::Protocol, "too many containers without a response"},
        {"a data phase stating 4 GB, then silence",
         [](Script& sc) {
             // The stated length covers the 12-byte header too. Just 112 bytes come; the silence
             // after them is reported as a time-out, where the empty packets of the next case
             // count as an early end.
             sc.reply(concat({data_header(0x1009, 1, 0xFFFFFFF0), pattern(100)}));
         },
         Error::Variant::Timeout, ""},
        {"a data phase stating more than sent, then empty packets",
         [](Script& sc) {
             sc.reply(concat({data_header(0x1009, 1, 1012), pattern(100)})).reply_empty(1000);
         },
         Error::Variant::Protocol, "data phase ended early"},
        {"a data phase that states too little: the rest is garbage",
         [](Script& sc) {
             // The first container ends after 12 + 8 = 20 bytes, so the next header is read out of
             // the 0xEE filler: its type field is 0xEEEE, which is 61166.
             sc.reply(concat({data(0x1009, 1, pattern(8)), Bytes(500, 0xEE)}));
         },
         Error::Variant::Protocol, "unknown container type 61166"},
        {"a header split over reads with nothing after it",
         [](Script& sc) {
             sc.reply(concat({data(0x1009, 1, pattern(8)), Bytes{0x0C, 0, 0}})).reply_empty();
         },
         Error::Variant::Protocol, "container cut short"},
        {"a response cut short, then a lying header",
         [](Script& sc) {
             // The header is put together across two reads, 3 bytes and then 9. Its length comes
             // out as 12, which is fine, and its type as 9, which is not.
             sc.reply(concat({data(0x1009, 1, pattern(8)), Bytes{0x0C, 0, 0}}))
                 .reply(Bytes{0, 9, 0, 1, 0x20, 1, 0, 0, 0});
         },
         Error::Variant::Protocol, "unknown container type 9"},
        {"unplugged in the middle of a data phase",
         [](Script& sc) {
             sc.reply(concat({data_header(0x1009, 1, 5000), pattern(1012)})).unplug_at_read();
         },
         Error::Variant::Disconnected, "", false},
        {"a stall in the middle of a data phase",
         [](Script& sc) {
             sc.reply(concat({data_header(0x1009, 1, 5000), pattern(1012)})).reply_stall();
         },
         Error::Variant::Usb, "the phone stalled the transfer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto script = std::make_shared<Script>(512);
        Options o;
        o.chunk_size = CHUNK;
        o.sleep = [](qx::session::Duration) {};
        script->reply(response(OK, 0));
        auto opened = Session::open(script->transport(), o);
        ASSERT_TRUE(opened.has_value());
        auto& s = *opened;
        // Drops the reads made while opening, so that the count below holds just those of the
        // failing call. The phone's answers are scripted after the open because opening would
        // consume them.
        script->clear_record();
        c.phone(*script);

        BoundedSink sink;
        auto r = s->call_into(0x1009, {1}, sink);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().variant(), c.variant) << r.error().message();
        EXPECT_EQ(r.error().text(), c.text);
        EXPECT_EQ(s->is_open(), c.open_after);
        EXPECT_LE(sink.largest, CHUNK);
        // Bounded: the transaction's own reads plus at most one drain.
        size_t reads = 0;
        for (const Call& call : script->calls()) reads += call.kind == Call::Kind::Read ? 1 : 0;
        EXPECT_LE(reads, 64u + 64u + 8u);
        // rfind with position 0 matches a prefix, so the case's name decides this check. With
        // replies left over, the session gave up by its own limit and not because the script ran
        // dry.
        if (std::string(c.name).rfind("endless", 0) == 0) {
            EXPECT_GT(script->replies_left(), 0u) << "the session stopped reading";
        }
    }
}

TEST(SessionBadInput, CallInWithALyingLengthEnds) {
    // call_in collects into a vector, which grows by what arrives, not by what is stated.
    auto script = std::make_shared<Script>(512);
    Options o;
    o.chunk_size = CHUNK;
    o.sleep = [](qx::session::Duration) {};
    script->reply(response(OK, 0));
    auto s = Session::open(script->transport(), o);
    ASSERT_TRUE(s.has_value());
    // Reserving the stated size would ask for almost 4 GB to hold 50 bytes. The five empty reads
    // are enough to end the phase.
    script->reply(concat({data_header(0x1001, 1, 0xFFFFFFFE), pattern(50)})).reply_empty(5);
    auto r = (*s)->call_in(0x1001);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().text(), "data phase ended early");
}

} // namespace
