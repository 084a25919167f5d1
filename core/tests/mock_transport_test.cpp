// The simulated bulk pipe and event pipe: packet rules, data phases in both
// directions, cancel, reset, unplugging and events.
#include <gtest/gtest.h>

#include <thread>

#include "mock/phone.hpp"
#include "mock/raw_client.hpp"
#include "mock/transport.hpp"
#include "ptp/container.hpp"
#include "ptp/data.hpp"
#include "ptp/datasets.hpp"

namespace qx::mock {
namespace {

using testing::cat;
using testing::header;
using testing::le32;
using testing::RawClient;
using testing::response_bytes;

constexpr transport::Duration kTransportWait{1000};

ByteString command_bytes(uint16_t code, uint32_t tid, std::vector<uint32_t> params = {}) {
    return ptp::container::Params::encode(ptp::container::Type::Command, code, tid, params);
}

// Puts the expected event together from raw fields instead of the encoder, so the comparison does
// not lean on the code that may have produced it. The length 16 is the 12-byte header plus one
// 4-byte parameter.
ByteString transport_event_bytes(uint16_t code, uint32_t param) {
    return cat({header(16, 4, code, 0xFFFFFFFF), le32(param)});
}

// Members are built in the order declared, and client refers to *t, which comes from phone, so
// that order must stay. No session is open at first; tests whose commands need one call
// client.open().
struct TransportFixture {
    MockPhone phone = MockPhone::sample();
    std::unique_ptr<MockTransport> t = phone.transport();
    RawClient client{*t};

    Result<ByteString> read(size_t n) { return client.read(n); }
    // Puts an answer into the outbox directly, with no command sent. It is read back as a data
    // message of 12 + n bytes, followed by a separate 12-byte response for transaction 9.
    void queue_payload(size_t n) { phone.lock()->data(0x1009, 9, sample_bytes(1, n)); }
};

TEST(MockTransport, ReadLengthsMustBeWholePackets) {
    TransportFixture f;
    f.queue_payload(10);
    // Zero is a multiple of 512 but is refused as well; 100 is less than a packet and 513 is one
    // byte over.
    for (size_t n : {size_t{0}, size_t{100}, size_t{513}}) {
        auto r = f.read(n);
        ASSERT_FALSE(r);
        EXPECT_TRUE(r.error().is(error::Error::Variant::Usb));
        EXPECT_EQ(r.error().text(), "read length isn't a packet multiple");
    }
    EXPECT_EQ(f.t->max_packet_size(), 512u);
}

TEST(MockTransport, EmptyOutboxTimesOutAtOnce) {
    TransportFixture f;
    auto r = f.read(512);
    ASSERT_FALSE(r);
    // Nothing queued is a Timeout error. A successful read of zero bytes means something else, the
    // end of a message that filled its last packet.
    EXPECT_TRUE(r.error().is(error::Error::Variant::Timeout));
}

TEST(MockTransport, MessagesNeverRunTogether) {
    struct Case {
        size_t payload;
        std::vector<size_t> reads; // data-phase reads of 512, then the response
    };
    // The 12-byte header counts towards the packets. A payload of 500 makes 512 bytes, one full
    // packet, so an empty read must follow to mark the end; 501 makes 513 and ends with a 1-byte
    // packet; 1012 makes 1024, two full packets and an empty one; 0 leaves the header alone, which
    // is short and needs no marker.
    const Case cases[] = {
        {500, {512, 0}},
        {501, {512, 1}},
        {1012, {512, 512, 0}},
        {0, {12}},
    };
    for (const auto& k : cases) {
        TransportFixture f;
        f.queue_payload(k.payload);
        ByteString data;
        for (size_t expected : k.reads) {
            auto r = f.read(512);
            ASSERT_TRUE(r);
            EXPECT_EQ(r->size(), expected) << k.payload;
            data.insert(data.end(), r->begin(), r->end());
        }
        EXPECT_EQ(data, cat({header(uint32_t(12 + k.payload), 2, 0x1009, 9), sample_bytes(1, k.payload)}));
        auto response = f.read(512);
        ASSERT_TRUE(response);
        EXPECT_EQ(*response, response_bytes(0x2001, 9)) << k.payload;
        // The response was the last thing queued, so a further read must fail.
        EXPECT_FALSE(f.read(512));
    }
}

TEST(MockTransport, LargeReadsTakeOneMessageAtMost) {
    TransportFixture f;
    f.queue_payload(3000);
    // The buffer has room for the data message and the response together, yet the read stops after
    // 12 + 3000 bytes. A reader can therefore use large buffers without having to split messages.
    auto r = f.read(1 << 20);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->size(), 3012u);
    auto response = f.read(1 << 20);
    ASSERT_TRUE(response);
    EXPECT_EQ(*response, response_bytes(0x2001, 9));
}

TEST(MockTransport, CommandWrites) {
    TransportFixture f;
    EXPECT_TRUE(f.client.write({})); // a zero-length packet outside a data phase does nothing
    // A well-formed container of the wrong type: outside a data phase the phone takes only
    // commands.
    auto not_command = f.client.write(response_bytes(0x2001, 1));
    ASSERT_FALSE(not_command);
    EXPECT_EQ(not_command.error().text(), "mock expected a command");
    // One byte less than a header.
    auto short_header = f.client.write(ByteString(11, 0));
    ASSERT_FALSE(short_header);
    EXPECT_TRUE(short_header.error().is(error::Error::Variant::Protocol));
    auto bad_type = f.client.write(header(12, 7, 0x1001, 1));
    ASSERT_FALSE(bad_type);
    EXPECT_TRUE(bad_type.error().is(error::Error::Variant::Protocol));
    // None of the refused writes may leave an answer behind, or the next command would read it as
    // its own.
    EXPECT_TRUE(f.phone.lock()->outbox.empty());
    ASSERT_TRUE(f.client.write(command_bytes(0x1002, 0, {1})));
    EXPECT_EQ(*f.read(512), response_bytes(0x2001, 0));
}

TEST(MockTransport, DataPhaseOfWholePackets) {
    TransportFixture f;
    f.client.open();
    // This command expects data from the host, so the phone waits for the data phase before it
    // answers.
    ASSERT_TRUE(f.client.write(command_bytes(0x9804, 5, {19, 0xDC07})));
    ptp::data::Writer w;
    w.string("renamed.txt");
    ByteString payload = w.take();
    // 1012 bytes of payload and 12 of header make exactly two 512-byte packets, so no short packet
    // marks the end of the phase.
    payload.resize(1024 - 12, 0); // the string, then padding the phone ignores
    const ByteString phase = cat({header(1024, 2, 0x9804, 5), payload});
    ASSERT_TRUE(f.client.write(ByteString(phase.begin(), phase.begin() + 512)));
    // Half of the announced 1024 bytes has arrived, so the phase is still open.
    EXPECT_TRUE(f.phone.lock()->inbound);
    ASSERT_TRUE(f.client.write(ByteString(phase.begin() + 512, phase.end())));
    // The header gave the length, so the phase ends at byte 1024 without waiting for a zero-length
    // packet. The empty write that follows falls outside a data phase and must not disturb the
    // answer already queued.
    EXPECT_FALSE(f.phone.lock()->inbound);
    ASSERT_TRUE(f.client.write({})); // the zero-length packet after it
    EXPECT_EQ(*f.read(512), response_bytes(0x2001, 5));
    EXPECT_EQ(f.phone.lock()->get(19)->name, "renamed.txt");
}

TEST(MockTransport, DataPhaseOfUnknownLength) {
    TransportFixture f;
    f.client.open();
    ASSERT_TRUE(f.client.write(command_bytes(0x100C, 2, {INTERNAL_STORAGE, 3})));
    ptp::datasets::ObjectInfo info;
    info.format = 0x3004;
    // An announced size of 0xFFFFFFFF is not held against the data: the 1124 bytes sent later are
    // accepted.
    info.size = 0xFFFFFFFF;
    info.filename = "u.txt";
    ASSERT_TRUE(f.client.write(cat({header(0xFFFFFFFF, 2, 0x100C, 2), info.encode()})));
    auto r = f.read(512);
    ASSERT_TRUE(r);
    // The parameters are the storage, the parent folder and the handle given to the new object,
    // 20, which the checks below use.
    EXPECT_EQ(*r, response_bytes(0x2001, 2, {INTERNAL_STORAGE, 3, 20}));

    ASSERT_TRUE(f.client.write(command_bytes(0x100D, 3)));
    // With the header the phase is 1136 bytes: two full packets and one of 112. As the header
    // gives no length, only that short packet tells the phone the data is complete.
    const ByteString file = sample_bytes(3, 1024 + 100);
    const ByteString phase = cat({header(0xFFFFFFFF, 2, 0x100D, 3), file});
    ASSERT_TRUE(f.client.write(ByteString(phase.begin(), phase.begin() + 512)));
    ASSERT_TRUE(f.client.write(ByteString(phase.begin() + 512, phase.begin() + 1024)));
    EXPECT_TRUE(f.phone.lock()->inbound); // whole packets: more may come
    ASSERT_TRUE(f.client.write(ByteString(phase.begin() + 1024, phase.end())));
    EXPECT_EQ(*f.read(512), response_bytes(0x2001, 3));
    // The read asks for more than the file holds and gets just what is there, so the comparison
    // checks the length as well as the bytes.
    EXPECT_EQ(f.phone.lock()->get(20)->content.read_at(0, 5000), file);
}

TEST(MockTransport, DataPhaseWithoutHeader) {
    TransportFixture f;
    f.client.open();
    ASSERT_TRUE(f.client.write(command_bytes(0x9804, 5, {19, 0xDC07})));
    // Five bytes are a short packet, which ends the phase before a 12-byte header could be
    // complete. The phase is dropped and no response is queued, so the write's own error is the
    // only sign of it.
    auto r = f.client.write(ByteString(5, 0));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "data phase without header");
    EXPECT_FALSE(f.phone.lock()->inbound);
    EXPECT_TRUE(f.phone.lock()->outbox.empty());
    // A short zero-length write ends the phase just the same.
    ASSERT_TRUE(f.client.write(command_bytes(0x9804, 6, {19, 0xDC07})));
    // The same empty write succeeds when no data phase is pending; here it ends one that never got
    // its header.
    EXPECT_FALSE(f.client.write({}));
}

TEST(MockTransport, BadDataHeaderStaysUntilCancelled) {
    TransportFixture f;
    f.client.open();
    ASSERT_TRUE(f.client.write(command_bytes(0x9804, 5, {19, 0xDC07})));
    // A length of 8 is impossible because the header alone takes 12 bytes.
    auto first = f.client.write(header(8, 2, 0x9804, 5));
    ASSERT_FALSE(first);
    EXPECT_TRUE(first.error().is(error::Error::Variant::Protocol));
    // The bad header stays buffered, so later writes of the same phase meet the same error until a
    // cancel clears it.
    auto second = f.client.write(ByteString(4, 0));
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().text(), first.error().text());
    ASSERT_TRUE(f.t->cancel_transaction(5));
    EXPECT_FALSE(f.phone.lock()->inbound);
    ASSERT_TRUE(f.client.write(command_bytes(0x1004, 7)));
    // The phone takes commands again. The 20 bytes are the header, a count of 1 and one storage
    // id.
    EXPECT_EQ(*f.read(512), cat({header(20, 2, 0x1004, 7), le32(1), le32(INTERNAL_STORAGE)}));
}

TEST(MockTransport, CancelDuringSendObjectDropsTheAnnouncedFile) {
    TransportFixture f;
    f.client.open();
    auto info = f.client.call(0x100C, {INTERNAL_STORAGE, 3}, [] {
        ptp::datasets::ObjectInfo i;
        i.format = 0x3004;
        i.size = 2000;
        i.filename = "c.txt";
        return i.encode();
    }());
    // at() throws if the response has fewer than three parameters, so a refused announcement ends
    // the test here instead of reading past the end.
    const uint32_t h = info.response.params.at(2);
    ASSERT_TRUE(f.client.write(command_bytes(0x100D, 9)));
    // Header and 500 bytes fill one packet out of the 2012 bytes announced, so the phase is still
    // open when the cancel arrives.
    ASSERT_TRUE(f.client.write(cat({header(2012, 2, 0x100D, 9), sample_bytes(1, 500)})));
    ASSERT_TRUE(f.t->cancel_transaction(9));
    // The locked state is kept for the three checks and is taken only after the last transport
    // call.
    auto state = f.phone.lock();
    EXPECT_FALSE(state->get(h));
    EXPECT_FALSE(state->reservation);
    EXPECT_FALSE(state->inbound);
}

TEST(MockTransport, CancelOutsideSendObjectKeepsTheReservation) {
    TransportFixture f;
    f.client.open();
    ptp::datasets::ObjectInfo i;
    i.format = 0x3004;
    i.size = 3;
    i.filename = "k.txt";
    f.client.call(0x100C, {INTERNAL_STORAGE, 3}, i.encode());
    // The answer to this read is queued but never fetched, so the cancel has something to discard.
    f.client.command(0x1009, 50, {19});
    ASSERT_TRUE(f.t->cancel_transaction(50));
    auto state = f.phone.lock();
    EXPECT_TRUE(state->outbox.empty());
    EXPECT_EQ(state->read_offset, 0u);
    // The cancelled transaction was not the one sending the file, so the announcement still stands
    // and its data may follow. A cancel during 0x100D drops it.
    EXPECT_TRUE(state->reservation);
}

TEST(MockTransport, ResetClosesTheSessionAndKeepsTheReservation) {
    TransportFixture f;
    f.client.open();
    ptp::datasets::ObjectInfo i;
    i.format = 0x3004;
    i.size = 3;
    i.filename = "r.txt";
    f.client.call(0x100C, {INTERNAL_STORAGE, 3}, i.encode());
    f.client.command(0x1009, 60, {19});
    ASSERT_TRUE(f.read(512)); // part of an answer read
    f.phone.disconnect();
    // Unlike reads, writes and cancels, a reset gets through on an unplugged phone. It no longer
    // does once a newer connection has replaced this transport.
    ASSERT_TRUE(f.t->reset_device()); // works while unplugged
    ASSERT_TRUE(f.t->clear_halts());
    auto state = f.phone.lock();
    EXPECT_FALSE(state->session_open);
    EXPECT_TRUE(state->outbox.empty());
    // A part of the answer had been read; the offset must go back to 0 with the emptied outbox, or
    // the next answer would start in its middle.
    EXPECT_EQ(state->read_offset, 0u);
    EXPECT_TRUE(state->reservation);
}

TEST(MockTransport, Unplugged) {
    TransportFixture f;
    f.queue_payload(4);
    f.phone.disconnect();
    auto disconnected = [](const auto& r) { return !r && r.error().is(error::Error::Variant::Disconnected); };
    EXPECT_TRUE(disconnected(f.read(512)));
    EXPECT_TRUE(disconnected(f.client.write(command_bytes(0x1001, 1))));
    EXPECT_TRUE(disconnected(f.t->cancel_transaction(1)));
    EXPECT_TRUE(disconnected(f.t->device_status()));
    // The packet size and the event source are still handed out after unplugging; the calls above,
    // which need the phone, fail.
    EXPECT_EQ(f.t->max_packet_size(), 512u);
    EXPECT_TRUE(f.t->take_event_source());
    // The next connection finds the phone as it was: the outbox carries over.
    auto again = f.phone.transport();
    EXPECT_EQ(*again->device_status(), 0x2001);
    ByteString buf(512);
    auto n = again->read(buf, kTransportWait);
    ASSERT_TRUE(n);
    // The 12-byte header and the 4 bytes queued before the phone was unplugged.
    EXPECT_EQ(*n, 16u);
}

TEST(MockTransport, AnEarlierConnectionStaysDead) {
    // A phone plugged in again is a new connection: whatever the old transport
    // and event source try, they answer disconnected and never reach the new
    // session, whether the phone was unplugged in between or not.
    for (bool unplug : {true, false}) {
        SCOPED_TRACE(unplug ? "unplugged in between" : "superseded");
        MockPhone phone = MockPhone::sample();
        auto old = phone.transport();
        auto old_events = old->take_event_source();
        ASSERT_TRUE(old_events);
        // The probe is taken while the connection is alive and called again later, so it has to
        // report the current state and not the one at the time it was made.
        const auto old_gone = old->gone_probe();
        EXPECT_FALSE(old_gone());
        if (unplug) phone.disconnect();
        // Making a new transport is enough to retire the old one, even without an unplug in
        // between.
        auto fresh = phone.transport();
        RawClient client(*fresh);
        // Opens a session over the new connection. The old transport's attempts below include
        // 0x1003, which closes a session, and a reset; either would clear session_open if it
        // reached the phone.
        ASSERT_TRUE(client.write(command_bytes(0x1002, 0, {1})));
        ASSERT_TRUE(client.read(512));
        ASSERT_TRUE(phone.lock()->session_open);

        auto disconnected = [](const auto& r) { return !r && r.error().is(error::Error::Variant::Disconnected); };
        EXPECT_TRUE(old_gone());
        EXPECT_FALSE(fresh->gone_probe()());
        EXPECT_TRUE(disconnected(old->write(command_bytes(0x1003, 1), kTransportWait)));
        ByteString buf(512);
        EXPECT_TRUE(disconnected(old->read(buf, kTransportWait)));
        EXPECT_TRUE(disconnected(old->cancel_transaction(1)));
        EXPECT_TRUE(disconnected(old->device_status()));
        EXPECT_TRUE(disconnected(old->reset_device()));
        EXPECT_TRUE(disconnected(old_events->next_event(kTransportWait)));
        EXPECT_FALSE(old->take_event_source());
        EXPECT_TRUE(phone.lock()->session_open) << "the new session is untouched";

        EXPECT_EQ(*fresh->device_status(), 0x2001);
        EXPECT_TRUE(fresh->take_event_source());
        phone.disconnect();
        EXPECT_TRUE(fresh->gone_probe()());
    }
}

TEST(MockTransport, SpeedHoldsReadsBack) {
    MockPhone phone = MockPhone::sample();
    phone.lock()->config.speed = 1000;
    auto t = phone.transport();
    std::vector<double> waits;
    // Records each wait in seconds instead of sleeping, so the test runs at full speed and can
    // compare exact values.
    t->set_sleeper([&](std::chrono::duration<double> d) { waits.push_back(d.count()); });
    phone.lock()->data(0x1009, 1, sample_bytes(1, 1000));
    ByteString buf(512);
    ASSERT_EQ(*t->read(buf, kTransportWait), 512u);
    ASSERT_EQ(*t->read(buf, kTransportWait), 500u);
    ASSERT_EQ(*t->read(buf, kTransportWait), 12u);
    // Each wait is the bytes read divided by the speed of 1000: 512 gives 0.512 and the remaining
    // 500 of the 1012-byte message give 0.5. The 12-byte response is held back too.
    EXPECT_EQ(waits, (std::vector<double>{0.512, 0.5, 0.012}));
    // A speed of 0 switches the waiting off, so the list stays at three. The change reaches a
    // transport made earlier, so the speed is looked up while reading and not fixed at creation.
    phone.lock()->config.speed = 0;
    phone.lock()->data(0x1009, 1, sample_bytes(1, 10));
    ASSERT_TRUE(t->read(buf, kTransportWait));
    EXPECT_EQ(waits.size(), 3u);
}

TEST(MockTransport, PacketSizeFollowsTheConfiguration) {
    MockConfig config;
    config.max_packet_size = 64;
    MockPhone phone = MockPhone::new_(config);
    auto t = phone.transport();
    EXPECT_EQ(t->max_packet_size(), 64u);
    // 52 bytes and the header fill one 64-byte packet, so the end is marked by an empty read, as
    // with 512-byte packets.
    phone.lock()->data(0x1009, 1, sample_bytes(1, 52));
    ByteString buf(64);
    EXPECT_EQ(*t->read(buf, kTransportWait), 64u);
    EXPECT_EQ(*t->read(buf, kTransportWait), 0u);
}

TEST(MockEvents, OneSourcePerConnection) {
    MockPhone phone = MockPhone::sample();
    auto t = phone.transport();
    auto events = t->take_event_source();
    ASSERT_TRUE(events);
    // The second request gets nothing, as two readers would share one queue and each miss events;
    // a new connection has a source of its own.
    EXPECT_FALSE(t->take_event_source());
    auto t2 = phone.transport();
    EXPECT_TRUE(t2->take_event_source());
}

TEST(MockEvents, DeliveredInOrderAndKeptAcrossUnplugging) {
    MockPhone phone = MockPhone::sample();
    phone.add_storage(SD_CARD_STORAGE, "SD card", 1, true);
    auto t = phone.transport();
    auto events = t->take_event_source();
    // A wait of 0 only looks. With nothing queued the outer result is a success and the inner
    // optional is empty.
    auto none = events->next_event(transport::Duration(0));
    ASSERT_TRUE(none);
    EXPECT_FALSE(*none);
    phone.set_locked(true);
    phone.set_locked(true); // no change, no events
    // Locking queues one removal event for each storage, internal storage first. Only the first is
    // read here; the one for the SD card stays queued while the phone is unplugged.
    EXPECT_EQ(**events->next_event(kTransportWait), transport_event_bytes(0x4005, INTERNAL_STORAGE));
    phone.disconnect();
    auto gone = events->next_event(kTransportWait);
    ASSERT_FALSE(gone);
    EXPECT_TRUE(gone.error().is(error::Error::Variant::Disconnected));
    // The transport is a temporary that is gone after this statement, so the source has to work
    // without it.
    auto fresh = phone.transport()->take_event_source();
    EXPECT_EQ(**fresh->next_event(kTransportWait), transport_event_bytes(0x4005, SD_CARD_STORAGE));
    phone.set_locked(false);
    EXPECT_EQ(**fresh->next_event(kTransportWait), transport_event_bytes(0x4004, INTERNAL_STORAGE));
    EXPECT_EQ(**fresh->next_event(kTransportWait), transport_event_bytes(0x4004, SD_CARD_STORAGE));
    // The sample phone's handles end at 19, so folder a gets 20, b gets 21 and the file 22.
    ASSERT_TRUE(phone.phone_adds_file(INTERNAL_STORAGE, "a/b/c.txt", sample_bytes(0, 3), 1));
    EXPECT_EQ(**fresh->next_event(kTransportWait),
              transport_event_bytes(0x4002, 22)); // the folders made on the way send nothing
    EXPECT_TRUE(phone.phone_removes(INTERNAL_STORAGE, "a"));
    // Removing a folder sends one event, for the folder itself. The empty look at the end shows
    // that nothing was sent for b or c.txt, nor for the second removal, which found nothing.
    EXPECT_EQ(**fresh->next_event(kTransportWait), transport_event_bytes(0x4003, 20));
    EXPECT_FALSE(phone.phone_removes(INTERNAL_STORAGE, "a"));
    EXPECT_FALSE(*fresh->next_event(transport::Duration(0)));
}

TEST(MockEvents, UnpluggingWakesAWaitingReader) {
    MockPhone phone = MockPhone::sample();
    auto events = phone.transport()->take_event_source();
    std::optional<Result<std::optional<std::vector<uint8_t>>>> got;
    // The hour-long wait makes a missed wake-up show as a hanging test, since the timeout cannot
    // pass for success.
    std::thread reader([&] { got = events->next_event(std::chrono::hours(1)); });
    // The reader either is already waiting or finds the flag set when it starts.
    phone.disconnect();
    reader.join();
    ASSERT_TRUE(got);
    ASSERT_FALSE(*got);
    EXPECT_TRUE(got->error().is(error::Error::Variant::Disconnected));
}

TEST(MockEvents, AQueuedEventWakesAWaitingReader) {
    MockPhone phone = MockPhone::sample();
    auto events = phone.transport()->take_event_source();
    std::optional<Result<std::optional<std::vector<uint8_t>>>> got;
    std::thread reader([&] { got = events->next_event(std::chrono::hours(1)); });
    // The event may be queued before the reader starts to wait; it is then found at once, so the
    // outcome does not depend on which thread runs first.
    phone.emit_event(0x4006, {7});
    reader.join();
    // Three layers are checked in turn: the thread stored a result, the result is not an error,
    // and it holds an event. Reading got is sound only after the join.
    ASSERT_TRUE(got && *got && **got);
    EXPECT_EQ(***got, transport_event_bytes(0x4006, 7));
}

} // namespace
} // namespace qx::mock
