// The core's own session against the simulated phone, end to end: the phone is
// opened through the simulated backend exactly as the device manager opens it.
#include <gtest/gtest.h>

#include "mock/fixture.hpp"
#include "ptp/container.hpp"
#include "ptp/data.hpp"
#include "ptp/datasets.hpp"
#include "session/session.hpp"

namespace qx::mock {
namespace {

constexpr uint32_t kSessionStorage = INTERNAL_STORAGE;
constexpr transport::Duration kSessionWait{1000};

// The empty sleep makes waits that go through this option return at once, so retries or pauses in
// the session add no time to a test.
session::Options session_quick_options() {
    session::Options o;
    o.sleep = [](session::Duration) {};
    return o;
}

struct Opened {
    std::unique_ptr<session::Session> session;
    std::unique_ptr<transport::EventSource> events;
};

// Scans, opens the first phone listed and builds a session on it. The checks are EXPECT because
// gtest's ASSERT macros need a function returning void; on failure an Opened with null members
// comes back, so callers assert on o.session before using it. When no phone could be opened, the
// early return also keeps the failed result from being dereferenced.
Opened open_phone(Simulation& s, session::Options options = session_quick_options()) {
    Opened o;
    const auto list = s.backend->scan();
    EXPECT_TRUE(list && !list->empty());
    auto transport = s.backend->open(list->front());
    EXPECT_TRUE(transport) << (transport ? "" : transport.error().message());
    if (!transport) return o;
    auto session = session::Session::open(std::move(*transport), std::move(options));
    EXPECT_TRUE(session) << (session ? "" : session.error().message());
    if (!session) return o;
    o.session = std::move(*session);
    // The transport was moved into the session above, so the event source has to be taken through
    // the session. It is kept beside the session because a connection hands out its source only
    // once.
    o.events = o.session->transport().take_event_source();
    return o;
}

// Decodes an array made of a 32-bit count followed by that many 32-bit values: a count of 1 and
// one storage id, 8 bytes in all, give a vector of one element. Bytes that do not decode fail the
// test and yield an empty vector, so a caller that expects an empty list still sees the failure.
std::vector<uint32_t> u32s(const std::vector<uint8_t>& bytes) {
    ptp::data::Reader r(bytes);
    auto v = r.u32_array();
    EXPECT_TRUE(v);
    return v ? *v : std::vector<uint32_t>{};
}

// The result has two layers: the outer one fails on a transport error, the inner one is empty when
// no event came within the wait. Both are recorded as test failures and give default Params, so
// the caller's comparisons go on without touching a missing value.
ptp::container::Params session_next_event(Opened& o) {
    auto e = o.events->next_event(kSessionWait);
    EXPECT_TRUE(e && *e);
    if (!e || !*e) return {};
    auto decoded = ptp::container::Params::decode(**e);
    EXPECT_TRUE(decoded);
    return decoded ? *decoded : ptp::container::Params{};
}

std::vector<uint8_t> object_info(const std::string& name, uint16_t format, uint64_t size) {
    ptp::datasets::ObjectInfo info;
    info.storage_id = kSessionStorage;
    info.format = format;
    // The size field has 32 bits, so a larger size is capped instead of truncated: 6442450944
    // becomes 0xFFFFFFFF, where a plain cast would leave 2147483648.
    info.size = static_cast<uint32_t>(std::min<uint64_t>(size, 0xFFFFFFFF));
    info.filename = name;
    info.modification_date = "20240102T030405";
    return info.encode();
}

// Counts what it is given and keeps a copy only of a window of it.
struct CheckingSink final : session::DataSink {
    Content expected;
    // Position in expected of the first byte this sink will be given; a partial read that starts
    // at N needs offset set to N.
    uint64_t offset = 0;
    uint64_t received = 0;
    bool equal = true;
    Status data(std::span<const uint8_t> bytes) override {
        // The place to compare is offset plus what came before, so received may only grow after
        // this line. With offset 1000 and pieces of 512 bytes, the second piece is compared at
        // 1512. After one mismatch the comparing stops, but the counting goes on, so the length
        // can still be checked.
        if (equal) equal = expected.read_at(offset + received, bytes.size()) == ByteString(bytes.begin(), bytes.end());
        received += bytes.size();
        return {};
    }
};

TEST(MockSession, OpenListAndRead) {
    auto s = *Simulation::from_fixture(R"({"sd_card": true})");
    Opened o = open_phone(s);
    ASSERT_TRUE(o.session);
    ASSERT_TRUE(o.events);

    auto [info_bytes, info_response] = *o.session->call_in(0x1001);
    auto info = ptp::datasets::DeviceInfo::parse(info_bytes);
    ASSERT_TRUE(info);
    EXPECT_TRUE(info->is_mtp());
    EXPECT_EQ(info->model, "Pixel 7 (mock)");

    // A call_in result holds the data phase in first and the response in second; the storage ids
    // travel in the data.
    auto ids = u32s(o.session->call_in(0x1004)->first);
    EXPECT_EQ(ids, (std::vector<uint32_t>{kSessionStorage, SD_CARD_STORAGE}));
    auto sd = ptp::datasets::StorageInfo::parse(o.session->call_in(0x1005, {SD_CARD_STORAGE})->first);
    ASSERT_TRUE(sd);
    EXPECT_EQ(sd->description, "SD card");
    EXPECT_EQ(sd->max_capacity, 64000000000ULL);

    EXPECT_EQ(u32s(o.session->call_in(0x1007, {kSessionStorage, 0, 0xFFFFFFFF})->first),
              (std::vector<uint32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 14, 17}));
    // The count comes back as a response parameter and there is no data phase, hence call and not
    // call_in.
    auto count = o.session->call(0x1006, {kSessionStorage, 0, 10});
    ASSERT_TRUE(count);
    EXPECT_EQ(count->params, std::vector<uint32_t>{3});

    // Asks for the properties of what lies one level below folder 10, the folder whose three
    // children were just counted. The position checked below also pins the order in which the
    // phone lists properties.
    auto list = ptp::datasets::parse_prop_list(o.session->call_in(0x9805, {10, 0, 0xFFFFFFFF, 0, 1})->first);
    ASSERT_TRUE(list);
    EXPECT_EQ(list->size(), 30u);
    EXPECT_EQ((*list)[4].value, ptp::data::Value(ptp::data::Value::Str{"PXL_20231114_221320123.jpg"}));

    // A whole file larger than one chunk, and the answer of a missing one.
    auto video = o.session->call_in(0x1009, {13});
    ASSERT_TRUE(video);
    EXPECT_EQ(video->first, sample_bytes(3, 900000));
    auto missing = o.session->call(0x1008, {999});
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().is(error::Error::Variant::NotFound));
    EXPECT_EQ(missing.error().text(), "The file");
}

TEST(MockSession, PartialReadsBeyond4GiB) {
    // The synthetic file is described by its size alone. The test builds the same content from
    // FIXTURE_SEED, so a window at any tested offset can be compared without holding 6 GiB in
    // memory.
    auto s = *Simulation::from_fixture(
        R"({"bare": true, "files": [{"path": "Movies/long.mp4", "size": 6442450944, "synthetic": true}]})");
    Opened o = open_phone(s);
    ASSERT_TRUE(o.session);
    const uint32_t h = *s.phone.lock()->find(kSessionStorage, "Movies/long.mp4");
    const Content content = Content::synthetic(FIXTURE_SEED, 6442450944ULL);
    struct Case {
        uint64_t offset;
        uint32_t max;
        uint64_t expected;
    };
    // The first read starts at 4293967296, so 1000000 bytes lie before the 4 GiB mark and 2000000
    // after it. The second starts at an odd offset, 5368709631. The third asks for 1048576 bytes
    // where only 700 are left and gets those 700. The last starts exactly at the end and must
    // succeed with no data.
    const Case cases[] = {
        {(uint64_t{1} << 32) - 1000000, 3000000, 3000000}, // across the 4 GiB mark, several chunks
        {(uint64_t{5} << 30) + 511, 1048576, 1048576},     // exactly one chunk
        {6442450944ULL - 700, 1048576, 700},
        {6442450944ULL, 4096, 0},
    };
    for (const auto& k : cases) {
        CheckingSink sink;
        sink.expected = content;
        sink.offset = k.offset;
        // The 64-bit offset travels as two parameters, low half first. For the second case,
        // 5368709631, the low half is 1073742335 and the high half is 1. If the high half were
        // lost, the bytes would come from 4 GiB earlier and the sink would see a mismatch.
        auto r = o.session->call_into(
            0x95C1, {h, static_cast<uint32_t>(k.offset), static_cast<uint32_t>(k.offset >> 32), k.max}, sink);
        ASSERT_TRUE(r) << r.error().message();
        // The phone repeats the number of bytes sent in its response; it is checked apart from
        // what the sink counted, so a short transfer cannot hide behind a correct response.
        EXPECT_EQ(r->params, std::vector<uint32_t>{uint32_t(k.expected)});
        EXPECT_EQ(sink.received, k.expected) << k.offset;
        EXPECT_TRUE(sink.equal) << k.offset;
    }
    auto info = ptp::datasets::ObjectInfo::parse(o.session->call_in(0x1008, {h})->first);
    ASSERT_TRUE(info);
    // The dataset's size field cannot hold 6442450944, so the phone reports the largest 32-bit
    // value.
    EXPECT_EQ(info->size, 0xFFFFFFFFu);
}

TEST(MockSession, Uploads) {
    auto s = *Simulation::from_fixture(nullptr);
    // Both rounds upload to the same phone, each over a session of its own. The flag is part of
    // the file name so that the second round does not repeat names from the first.
    for (bool unknown : {false, true}) {
        auto options = session_quick_options();
        options.unknown_length = unknown;
        options.chunk_size = 4096;
        Opened o = open_phone(s, options);
        ASSERT_TRUE(o.session);
        // The sizes sit on boundaries once the 12-byte header is added: 0 sends a header alone,
        // 500 fills one 512-byte packet, 4084 fills one 4096-byte chunk exactly, and 12295 runs
        // past three chunks. Whole packets matter most when the length is unknown, because only a
        // shorter packet can then end the data.
        for (size_t size : {size_t{0}, size_t{500}, size_t{4084}, size_t{4096 * 3 + 7}}) {
            const std::string name = "up-" + std::to_string(unknown) + "-" + std::to_string(size) + ".bin";
            const auto bytes = sample_bytes(11, size);
            // The announcement must come first: the 0x100D call below carries no parameters, so
            // the phone ties its data to this object. The third response parameter is the new
            // object's handle, used to read the file back.
            auto announced = o.session->call_out(0x100C, {kSessionStorage, 17}, object_info(name, 0x3000, size));
            ASSERT_TRUE(announced) << announced.error().message();
            ASSERT_EQ(announced->params.size(), 3u);
            session::SliceSource source(bytes);
            auto sent = o.session->call_from(0x100D, {}, source);
            ASSERT_TRUE(sent) << name << ": " << sent.error().message();
            auto back = o.session->call_in(0x1009, {announced->params[2]});
            ASSERT_TRUE(back);
            EXPECT_EQ(back->first, bytes) << name;
        }
    }
}

TEST(MockSession, RefusedUploads) {
    auto s = *Simulation::from_fixture(nullptr);
    Opened o = open_phone(s);
    ASSERT_TRUE(o.session);
    // The data does not match what was announced.
    auto first = o.session->call_out(0x100C, {kSessionStorage, 17}, object_info("short.bin", 0x3000, 10));
    ASSERT_TRUE(first);
    // One byte less than the 10 announced.
    const auto nine = sample_bytes(1, 9);
    session::SliceSource short_source(nine);
    auto sent = o.session->call_from(0x100D, {}, short_source);
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error().mtp_code(), 0x2007);
    // The refusal also removes the announced object, so its handle no longer resolves.
    EXPECT_FALSE(s.phone.lock()->get(first->params[2]));
    // The announced object was deleted before its data came: no copy is reported.
    auto second = o.session->call_out(0x100C, {kSessionStorage, 17}, object_info("gone.bin", 0x3000, 4));
    ASSERT_TRUE(second);
    ASSERT_TRUE(s.command(R"({"cmd": "remove_file", "path": "Download/gone.bin"})"));
    EXPECT_TRUE(s.phone.lock()->get(second->params[2])); // hidden from paths: nothing removed
    // Deleting by handle does reach the announced object, although the removal by path above did
    // not.
    ASSERT_TRUE(o.session->call(0x100B, {second->params[2], 0}));
    const auto four = sample_bytes(1, 4);
    session::SliceSource source(four);
    auto orphan = o.session->call_from(0x100D, {}, source);
    ASSERT_FALSE(orphan);
    EXPECT_TRUE(orphan.error().is(error::Error::Variant::Device));
    // The code is the phone's own answer: the data was sent, but there was no announced object
    // left to receive it.
    EXPECT_EQ(orphan.error().mtp_code(), 0x2015);
    EXPECT_FALSE(s.phone.lock()->find(kSessionStorage, "Download/gone.bin"));
}

TEST(MockSession, MoveAndCopy) {
    auto s = *Simulation::from_fixture(nullptr);
    Opened o = open_phone(s);
    ASSERT_TRUE(o.session);
    ASSERT_TRUE(o.session->call(0x1019, {19, kSessionStorage, 17})); // notes.txt into Download
    // The copy gets a new handle, returned as the only response parameter. Folder contents are
    // copied too: the check below finds the copied child under the next handle.
    auto copy = o.session->call(0x101A, {9, kSessionStorage, 4});    // DCIM into Movies
    ASSERT_TRUE(copy);
    ASSERT_EQ(copy->params.size(), 1u);
    EXPECT_EQ(u32s(o.session->call_in(0x1007, {kSessionStorage, 0, 17})->first), (std::vector<uint32_t>{18, 19}));
    EXPECT_EQ(u32s(o.session->call_in(0x1007, {kSessionStorage, 0, copy->params[0]})->first),
              std::vector<uint32_t>{copy->params[0] + 1});
    // Folder 10 lies inside folder 9, so this move would put a folder beneath itself and must be
    // refused.
    auto loop = o.session->call(0x1019, {9, kSessionStorage, 10});
    ASSERT_FALSE(loop);
    EXPECT_EQ(loop.error().text(), "The folder");
    // The first copy now lies in folder 4, so copying 4 into it would again nest a folder in
    // itself.
    auto loop_copy = o.session->call(0x101A, {4, kSessionStorage, copy->params[0]});
    ASSERT_FALSE(loop_copy);
    EXPECT_EQ(loop_copy.error().text(), "The folder");
    auto clash = o.session->call(0x101A, {18, kSessionStorage, 17});
    EXPECT_TRUE(clash); // into its own folder: a second object of that name
}

TEST(MockSession, EventsFromCommands) {
    auto s = *Simulation::from_fixture(nullptr);
    Opened o = open_phone(s);
    ASSERT_TRUE(o.session && o.events);
    ASSERT_TRUE(s.command(R"({"cmd": "lock"})"));
    auto removed = session_next_event(o);
    EXPECT_EQ(removed.type, ptp::container::Type::Event);
    EXPECT_EQ(removed.code, 0x4005);
    // Events belong to no transaction and carry this fixed id in place of one.
    EXPECT_EQ(removed.transaction_id, 0xFFFFFFFFu);
    EXPECT_EQ(removed.params, std::vector<uint32_t>{kSessionStorage});
    // Locking takes the storages away but leaves the session usable: the call still succeeds and
    // returns an empty list.
    EXPECT_TRUE(u32s(o.session->call_in(0x1004)->first).empty());
    auto locked = o.session->call(0x1008, {19});
    ASSERT_FALSE(locked);
    ASSERT_TRUE(s.command(R"({"cmd": "unlock"})"));
    EXPECT_EQ(session_next_event(o).code, 0x4004);
    EXPECT_EQ(u32s(o.session->call_in(0x1004)->first), std::vector<uint32_t>{kSessionStorage});

    ASSERT_TRUE(s.command(R"({"cmd": "add_file", "path": "DCIM/Camera/new.jpg", "size": 10})"));
    auto added = session_next_event(o);
    EXPECT_EQ(added.code, 0x4002);
    ASSERT_EQ(added.params.size(), 1u);
    // The command gave only a size, so the phone made up the content itself; the event's parameter
    // is the handle needed to read it.
    EXPECT_EQ(o.session->call_in(0x1009, {added.params[0]})->first, sample_bytes(42, 10));
    ASSERT_TRUE(s.command(R"({"cmd": "remove_file", "path": "DCIM/Camera/new.jpg"})"));
    auto gone = session_next_event(o);
    EXPECT_EQ(gone.code, 0x4003);
    EXPECT_EQ(gone.params, added.params);
}

TEST(MockSession, UnplugAndOpenAgain) {
    auto s = *Simulation::from_fixture(nullptr);
    Opened o = open_phone(s);
    ASSERT_TRUE(o.session);
    // Leave half an answer in the phone's outbox, then pull the cable.
    auto& t = o.session->transport();
    // The command is written straight to the transport, past the session, under a transaction id
    // picked by hand. Object 13 holds 900000 bytes, so after the one 512-byte read below most of
    // its answer is still queued.
    auto cmd = ptp::container::Params::encode(ptp::container::Type::Command, 0x1009, 4000, std::vector<uint32_t>{13});
    ASSERT_TRUE(t.write(cmd, kSessionWait));
    std::vector<uint8_t> buf(512);
    ASSERT_TRUE(t.read(buf, kSessionWait));
    ASSERT_TRUE(s.command(R"({"cmd": "unplug"})"));
    auto event = o.events->next_event(kSessionWait);
    // An unplugged phone gives an error here, not the empty success that means no event came in
    // time.
    ASSERT_FALSE(event);
    EXPECT_TRUE(event.error().is(error::Error::Variant::Disconnected));
    auto call = o.session->call(0x1004);
    ASSERT_FALSE(call);
    EXPECT_TRUE(call.error().is(error::Error::Variant::Disconnected));
    EXPECT_TRUE(s.backend->scan()->empty());

    // The phone comes back with its session still open and the stale answer queued:
    // the core closes and reopens the session and skips what belongs to old transactions.
    ASSERT_TRUE(s.command(R"({"cmd": "plug"})"));
    // The old session and event source belong to the connection that was cut; both are dropped
    // before a new one is opened.
    o.session.reset();
    o.events.reset();
    Opened again = open_phone(s);
    ASSERT_TRUE(again.session);
    ASSERT_TRUE(again.events);
    // Had any of the stale answer for object 13 been taken as this call's data, the text below
    // would not match.
    auto notes = again.session->call_in(0x1009, {19});
    ASSERT_TRUE(notes) << notes.error().message();
    EXPECT_EQ(std::string(notes->first.begin(), notes->first.end()), "Shopping: bread, milk\n");
}

} // namespace
} // namespace qx::mock
