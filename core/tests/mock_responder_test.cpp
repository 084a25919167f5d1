// The simulated phone's answers, driven with raw containers through its transport.
#include <gtest/gtest.h>

#include "mock/phone.hpp"
#include "mock/raw_client.hpp"
#include "mock/transport.hpp"
#include "ptp/data.hpp"
#include "ptp/datasets.hpp"
#include "time/mtp_date.hpp"

namespace qx::mock {
namespace {

using ptp::data::Value;
using testing::cat;
using testing::header;
using testing::le32;
using testing::RawClient;
using testing::Reply;
using testing::response_bytes;

// The alias keeps the case tables below short enough to read as rows.
constexpr uint32_t INTERNAL = INTERNAL_STORAGE;

// Gives the characters as plain bytes with no length in front. File contents are compared this
// way, while names that travel as PTP strings go through ptp_string.
ByteString str_bytes(std::string_view s) { return ByteString(s.begin(), s.end()); }

// Encodes with the project's own Writer, so a comparison against it checks which string the phone
// sent and not the encoding itself. It also supplies the data phase for renames.
ByteString ptp_string(std::string_view s) {
    ptp::data::Writer w;
    w.string(s);
    return w.take();
}

// Builds the handle and storage lists that the tests expect. An empty vector still encodes to an
// array, which differs from having no data phase at all.
ByteString u32_array(std::vector<uint32_t> v) {
    ptp::data::Writer w;
    w.u32_array(v);
    return w.take();
}

// The phone reports dates in local time, so expected dates are formatted the same way. A literal
// date string would tie the tests to one time zone.
std::string local_date(int64_t s) { return time::format_local(s); }

// A phone and one open connection with an open session.
struct Connected {
    // The initialisers follow the order of the members: the transport comes from the stored phone,
    // and the client is bound to that transport. Pass false for open to test what happens before a
    // session exists, or to open one by hand.
    explicit Connected(MockPhone p, bool open = true) : phone(std::move(p)), t(phone.transport()), client(*t) {
        if (open) client.open();
    }
    // Sends one operation through the transport and returns the whole reply. A missing data
    // argument means no data phase, which is not the same as an empty ByteString.
    Reply call(uint16_t code, std::vector<uint32_t> params = {}, std::optional<ByteString> data = std::nullopt) {
        return client.call(code, std::move(params), std::move(data));
    }
    // For checks that need only the response code. Data and response parameters are thrown away,
    // so use call() when they matter.
    uint16_t code_of(uint16_t code, std::vector<uint32_t> params = {}, std::optional<ByteString> data = std::nullopt) {
        return call(code, std::move(params), std::move(data)).response.code;
    }
    // Hands the operation to the responder directly, which lets a test leave out
    // a data phase that the transport would wait for.
    uint16_t direct(uint16_t code, std::vector<uint32_t> params, std::optional<ByteString> data) {
        // The temporary from lock() ends with this statement, so it is gone before answer() reads
        // the reply through the client.
        phone.lock()->command(code, 500, params, data);
        return client.answer().response.code;
    }
    // Keep this order. Members are built from top to bottom and destroyed in reverse, so the
    // client goes before the transport it was given, and the transport before the phone.
    MockPhone phone;
    std::unique_ptr<MockTransport> t;
    RawClient client;
};

// Builds the announcement that goes before an upload. The parent field is left at its default,
// because these tests name the destination folder in the operation's parameters. An empty modified
// string means no date is announced.
ByteString object_info_for(std::string name, uint16_t format, uint32_t size, std::string modified = "") {
    ptp::datasets::ObjectInfo info;
    info.storage_id = INTERNAL;
    info.format = format;
    info.size = size;
    info.filename = std::move(name);
    info.modification_date = std::move(modified);
    return info.encode();
}

// Walks through one session's life in order, and each step depends on the one before. Without a
// session, 0x1004 and closing both get 0x2003. Opening with the id missing or 0 gets 0x201D and
// leaves the session closed, which is why opening with 7 then succeeds.
TEST(MockResponder, SessionRules) {
    Connected c(MockPhone::sample(), false);
    EXPECT_EQ(c.code_of(0x1004), 0x2003);
    EXPECT_EQ(c.code_of(0x1003), 0x2003);
    EXPECT_EQ(c.code_of(0x1002, {}), 0x201D);
    EXPECT_EQ(c.code_of(0x1002, {0}), 0x201D);
    EXPECT_EQ(c.code_of(0x1001), 0x2001); // answered without a session
    EXPECT_EQ(c.code_of(0x1002, {7}), 0x2001);
    EXPECT_EQ(c.phone.lock()->session_id, 7u);
    // A second open is refused while session 7 is active, even though it asks for a different id.
    EXPECT_EQ(c.code_of(0x1002, {1}), 0x201E);
    EXPECT_EQ(c.code_of(0x1003), 0x2001);
    // Closing brings back the starting state: the same request gets the same refusal as on the
    // first line of the test.
    EXPECT_EQ(c.code_of(0x1004), 0x2003);
}

// Runs without a session on purpose, since this is the one request answered before opening.
TEST(MockResponder, DeviceInfo) {
    Connected c(MockPhone::sample(), false);
    auto r = c.call(0x1001);
    ASSERT_TRUE(r.data);
    auto info = ptp::datasets::DeviceInfo::parse(*r.data);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->standard_version, 100);
    EXPECT_EQ(info->vendor_extension_id, 6u);
    EXPECT_EQ(info->vendor_extension_version, 100);
    EXPECT_EQ(info->vendor_extension_desc, "microsoft.com: 1.0; android.com: 1.0;");
    EXPECT_EQ(info->operations.size(), 28u);
    // These positions pin the order of the list as well as its content: 0x9804 and 0x9805 come
    // just before 0x1019, and index 27 is the last of the 28 entries.
    EXPECT_EQ(info->operations[19], 0x9804);
    EXPECT_EQ(info->operations[20], 0x9805);
    EXPECT_EQ(info->operations[21], 0x1019);
    EXPECT_EQ(info->operations[27], 0x95C5);
    EXPECT_EQ(info->events, (std::vector<uint16_t>{0x4002, 0x4003, 0x4004, 0x4005, 0x4006, 0x4007}));
    EXPECT_EQ(info->device_properties, (std::vector<uint16_t>{0x5001, 0xD401, 0xD402}));
    EXPECT_TRUE(info->capture_formats.empty());
    EXPECT_EQ(info->playback_formats, (std::vector<uint16_t>{0x3000, 0x3001, 0x3801, 0x380B, 0xB982}));
    EXPECT_EQ(info->manufacturer, "Google");
    EXPECT_EQ(info->model, "Pixel 7 (mock)");
    EXPECT_EQ(info->device_version, "14");
    EXPECT_EQ(info->serial, "MOCK0001");
    EXPECT_TRUE(info->is_mtp());
    // The whole data phase, byte for byte.
    EXPECT_EQ(*r.data, info->encode());
}

// Checks raw containers instead of parsed replies. The data container's length is 20: 12 bytes of
// header, 4 for the count of one and 4 for the storage id. The response follows as a container of
// its own with the same transaction id, 2, because opening the session used 1.
TEST(MockResponder, StorageIdsByteExact) {
    Connected c(MockPhone::sample(), false);
    c.client.open(); // tid 1
    c.client.command(0x1004, 2, {});
    auto first = c.client.read(512);
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, cat({header(20, 2, 0x1004, 2), le32(1), le32(INTERNAL)}));
    auto second = c.client.read(512);
    ASSERT_TRUE(second);
    EXPECT_EQ(*second, response_bytes(0x2001, 2));
}

// The card is overfilled deliberately: two files of 600 bytes on a capacity of 1000, one with
// stored bytes and one synthetic, so both kinds must count as used space.
TEST(MockResponder, StorageInfo) {
    MockPhone phone = MockPhone::sample();
    phone.add_storage(SD_CARD_STORAGE, "SD card", 1000, true);
    ASSERT_TRUE(phone.add_file(SD_CARD_STORAGE, "a", sample_bytes(0, 600), 1));
    ASSERT_TRUE(phone.add_synthetic_file(SD_CARD_STORAGE, "b", 600, 0, 1));
    Connected c(phone);
    auto r = c.call(0x1005, {INTERNAL});
    ASSERT_TRUE(r.data);
    auto info = ptp::datasets::StorageInfo::parse(*r.data);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->storage_type, 3);
    EXPECT_EQ(info->filesystem_type, 3);
    EXPECT_EQ(info->access_capability, 0);
    EXPECT_EQ(info->max_capacity, 128000000000ULL);
    // The sum is the size of the sample phone's files, 1425022 bytes, which leaves 127998574978
    // free. Adding a file to the sample means changing this line.
    EXPECT_EQ(info->free_space, 128000000000ULL - (180000 + 210000 + 900000 + 95000 + 40000 + 22));
    EXPECT_EQ(info->free_objects, 0xFFFFFFFFu);
    EXPECT_EQ(info->description, "Internal shared storage");
    EXPECT_EQ(info->volume_label, "");
    auto sd = ptp::datasets::StorageInfo::parse(*c.call(0x1005, {SD_CARD_STORAGE}).data);
    ASSERT_TRUE(sd);
    EXPECT_EQ(sd->storage_type, 4);
    EXPECT_EQ(sd->free_space, 0u); // 1200 used of 1000: never negative
    EXPECT_EQ(c.code_of(0x1005, {0x00030001}), 0x2008);
}

// The parent parameter has two special values. ALL gives only the top level, so handle 10, which
// lies inside 9, is missing from the first row. 0 gives every level, so the filter 0x3801 finds 11
// and 12 inside folder 10. A format of 0 means no filter.
TEST(MockResponder, Listing) {
    Connected c(MockPhone::sample());
    struct Case {
        uint32_t storage, format, parent;
        uint16_t code;
        std::vector<uint32_t> handles;
    };
    const Case cases[] = {
        {ALL, 0, ALL, 0x2001, {1, 2, 3, 4, 5, 6, 7, 8, 9, 14, 17}},
        {INTERNAL, 0, ALL, 0x2001, {1, 2, 3, 4, 5, 6, 7, 8, 9, 14, 17}},
        {ALL, 0x3801, 0, 0x2001, {11, 12}},
        {ALL, 0x3001, 9, 0x2001, {10}},
        {INTERNAL, 0, 10, 0x2001, {11, 12, 13}},
        {INTERNAL, 0xB982, 10, 0x2001, {13}},
        {INTERNAL, 0x3004, 0, 0x2001, {19}},
        {SD_CARD_STORAGE, 0, ALL, 0x2008, {}},
        {INTERNAL, 0, 11, 0x201A, {}}, // a file is no parent
        {INTERNAL, 0, 999, 0x201A, {}},
    };
    for (const auto& k : cases) {
        auto r = c.call(0x1007, {k.storage, k.format, k.parent});
        EXPECT_EQ(r.response.code, k.code) << k.storage << " " << k.format << " " << k.parent;
        if (k.code == 0x2001) {
            ASSERT_TRUE(r.data);
            EXPECT_EQ(*r.data, u32_array(k.handles));
        } else {
            // A refused listing has no data phase, not an empty array, so a client can tell an
            // error from an empty folder.
            EXPECT_FALSE(r.data);
        }
        // The counting operation must agree with the listing for the same parameters. It sends no
        // data phase and puts the count in the response parameters, which stay empty on failure.
        auto n = c.call(0x1006, {k.storage, k.format, k.parent});
        EXPECT_FALSE(n.data);
        EXPECT_EQ(n.response.code, k.code);
        if (k.code == 0x2001) {
            EXPECT_EQ(n.response.params, std::vector<uint32_t>{uint32_t(k.handles.size())});
        } else {
            EXPECT_TRUE(n.response.params.empty());
        }
    }
}

// Locking hides the storages, not everything. Requests that name a storage get 0x2008, and reading
// or deleting an object gets 0x2009. Thumbnails, device properties, object properties and even a
// rename still succeed for a client that already knows the handle.
TEST(MockResponder, LockedPhone) {
    MockPhone phone = MockPhone::sample();
    phone.set_locked(true);
    Connected c(phone);
    // The storage list succeeds and is empty, so a client sees a phone without storages and not an
    // error.
    EXPECT_EQ(*c.call(0x1004).data, u32_array({}));
    EXPECT_EQ(c.code_of(0x1005, {INTERNAL}), 0x2008);
    EXPECT_EQ(c.code_of(0x1007, {INTERNAL, 0, ALL}), 0x2008);
    // The same listing as the line above, but with ALL in place of a storage id, succeeds because
    // no hidden storage is named.
    EXPECT_EQ(c.code_of(0x1007, {ALL, 0, ALL}), 0x2001);
    EXPECT_EQ(c.code_of(0x1008, {19}), 0x2009);
    EXPECT_EQ(c.code_of(0x1009, {19}), 0x2009);
    EXPECT_EQ(c.code_of(0x101B, {19, 0, 5}), 0x2009);
    EXPECT_EQ(c.code_of(0x95C1, {19, 0, 0, 5}), 0x2009);
    EXPECT_EQ(c.code_of(0x100B, {19}), 0x2009);
    // For moves and copies the hidden destination decides the code, so the answer is 0x2008 and
    // not the 0x2009 that the object requests above get.
    EXPECT_EQ(c.code_of(0x1019, {19, INTERNAL, 1}), 0x2008);
    EXPECT_EQ(c.code_of(0x101A, {19, INTERNAL, 1}), 0x2008);
    EXPECT_EQ(c.code_of(0x100C, {INTERNAL, 1}, object_info_for("x.txt", 0x3004, 1)), 0x2008);
    EXPECT_EQ(c.code_of(0x100A, {11}), 0x2001);
    EXPECT_EQ(c.code_of(0x1015, {0x5001}), 0x2001);
    EXPECT_EQ(c.code_of(0x9803, {19, 0xDC07}), 0x2001);
    EXPECT_EQ(c.code_of(0x9805, {19, 0, ALL, 0, 0}), 0x2001);
    EXPECT_EQ(c.code_of(0x9804, {19, 0xDC07}, ptp_string("renamed.txt")), 0x2001);
}

TEST(MockResponder, ObjectInfo) {
    MockPhone phone = MockPhone::sample();
    // The sample's last handle is 19, so this file becomes 20, the handle asked for further down.
    ASSERT_TRUE(phone.add_file(INTERNAL, "DCIM/taken.jpg", sample_bytes(1, 4), 1700000500));
    phone.set_media(INTERNAL, "DCIM/taken.jpg", 1600000000, std::nullopt);
    Connected c(phone);
    auto info = ptp::datasets::ObjectInfo::parse(*c.call(0x1008, {19}).data);
    ASSERT_TRUE(info);
    ptp::datasets::ObjectInfo expected;
    expected.storage_id = INTERNAL;
    expected.format = 0x3004;
    expected.size = 22;
    expected.parent = 3;
    expected.filename = "notes.txt";
    // This file has no capture time of its own, so its modification time is reported for both
    // dates. The file given a capture time of 1600000000 below shows the two apart.
    expected.capture_date = local_date(1700160000);
    expected.modification_date = local_date(1700160000);
    // Compares the whole dataset, so fields not set above must come back with their default
    // values.
    EXPECT_EQ(*info, expected);

    auto folder = ptp::datasets::ObjectInfo::parse(*c.call(0x1008, {9}).data);
    ASSERT_TRUE(folder);
    EXPECT_EQ(folder->format, 0x3001);
    EXPECT_EQ(folder->association_type, 1);
    EXPECT_EQ(folder->parent, 0u);

    auto taken = ptp::datasets::ObjectInfo::parse(*c.call(0x1008, {20}).data);
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->capture_date, local_date(1600000000));
    EXPECT_EQ(taken->modification_date, local_date(1700000500));
    EXPECT_EQ(c.code_of(0x1008, {999}), 0x2009);
}

// The 32-bit size field holds 0xFFFFFFFE as it is, and larger sizes become 0xFFFFFFFF instead of
// wrapping: a 5 GiB file would otherwise show as 1 GiB. A reading of 0xFFFFFFFF is therefore
// ambiguous, and the true size must come from property 0xDC04.
TEST(MockResponder, ObjectSizeAtThe32BitBoundary) {
    MockPhone phone = MockPhone::bare();
    const uint64_t sizes[] = {0xFFFFFFFEULL, 0xFFFFFFFFULL, 0x100000000ULL, 5ULL << 30};
    const uint32_t expected[] = {0xFFFFFFFE, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
    std::vector<uint32_t> handles;
    for (uint64_t s : sizes)
        handles.push_back(*phone.add_synthetic_file(INTERNAL, "Movies/f" + std::to_string(s), s, 1, 1));
    Connected c(phone);
    for (size_t i = 0; i < handles.size(); ++i) {
        auto info = ptp::datasets::ObjectInfo::parse(*c.call(0x1008, {handles[i]}).data);
        ASSERT_TRUE(info);
        EXPECT_EQ(info->size, expected[i]) << sizes[i];
        // Asks for one property of one object, so exactly one entry must come back, holding the
        // full 64-bit size.
        auto props = ptp::datasets::parse_prop_list(*c.call(0x9805, {handles[i], 0, 0xDC04, 0, 0}).data);
        ASSERT_TRUE(props);
        ASSERT_EQ(props->size(), 1u);
        EXPECT_EQ((*props)[0].value, Value(Value::U64{sizes[i]}));
    }
}

TEST(MockResponder, PartialReads) {
    Connected c(MockPhone::sample());
    const std::string notes = "Shopping: bread, milk\n";
    struct Case {
        uint16_t op;
        std::vector<uint32_t> params;
        std::string bytes;
    };
    // The file is 22 bytes long. Offset 20 with room for 100 gives only the last two bytes, and an
    // offset at or past the end succeeds with nothing. A missing length counts as 0. For 0x95C1
    // the offset takes two parameters, low half first, so {3, 1} means 4294967299 and not 3.
    const Case cases[] = {
        {0x101B, {19, 20, 100}, "k\n"},          {0x101B, {19, 30, 100}, ""}, {0x101B, {19, 22, 1}, ""},
        {0x101B, {19, 0, 8}, "Shopping"},        {0x101B, {19, 10, 0}, ""},   {0x101B, {19, 10}, ""},
        {0x95C1, {19, 3, 0, 5}, "pping"},        {0x95C1, {19, 3, 1, 5}, ""}, // offset 2^32 + 3
        {0x95C1, {19, 0, 0, 0xFFFFFFFF}, notes},
    };
    for (const auto& k : cases) {
        auto r = c.call(k.op, k.params);
        EXPECT_EQ(r.response.code, 0x2001);
        ASSERT_TRUE(r.data);
        EXPECT_EQ(*r.data, str_bytes(k.bytes));
        // The response repeats how many bytes were really sent, which can be fewer than were asked
        // for. Reading the whole object, below, returns no such count.
        EXPECT_EQ(r.response.params, std::vector<uint32_t>{uint32_t(k.bytes.size())});
    }
    auto whole = c.call(0x1009, {19});
    EXPECT_EQ(*whole.data, str_bytes(notes));
    EXPECT_TRUE(whole.response.params.empty());
    EXPECT_EQ(c.code_of(0x1009, {9}), 0x2009); // a folder
    EXPECT_EQ(c.code_of(0x101B, {999, 0, 1}), 0x2009);
}

TEST(MockResponder, PartialReadsBeyond4GiB) {
    MockPhone phone = MockPhone::bare();
    // The 6 must be 64 bits wide before the shift, because 6 << 30 does not fit in an int.
    const uint64_t size = (uint64_t{6} << 30) + 100;
    const uint32_t h = *phone.add_synthetic_file(INTERNAL, "Movies/big.mp4", size, 9, 1);
    Connected c(phone, true);
    // Uses the same seed and size as the phone's file, so the expected bytes at any offset can be
    // worked out here.
    const Content content = Content::synthetic(9, size);
    struct Case {
        uint64_t offset;
        uint32_t max;
        uint64_t expected;
    };
    // The first row crosses 4 GiB in the middle of a read. In the row at size plus 4 GiB, losing
    // the high half would leave 0x80000064, which lies inside the file and would return data. In
    // the last row offset plus length overflows 64 bits, so an end computed by plain addition
    // would wrap round to 0xFFFFFFFE.
    const Case cases[] = {
        {(uint64_t{1} << 32) - 3, 7, 7},
        {(uint64_t{5} << 30) + 17, 4096, 4096},
        {size - 10, 4096, 10},
        {size, 4096, 0},
        {size + (uint64_t{1} << 32), 4096, 0},
        {0xFFFFFFFFFFFFFFFFULL, 0xFFFFFFFF, 0},
    };
    for (const auto& k : cases) {
        auto r = c.call(0x95C1, {h, static_cast<uint32_t>(k.offset), static_cast<uint32_t>(k.offset >> 32), k.max});
        ASSERT_TRUE(r.data);
        EXPECT_EQ(r.data->size(), k.expected) << k.offset;
        EXPECT_EQ(*r.data, content.read_at(k.offset, k.max)) << k.offset;
        EXPECT_EQ(r.response.params, std::vector<uint32_t>{uint32_t(k.expected)});
    }
    // The 32-bit form cannot reach past 4 GiB: its offset is p2 alone.
    auto r = c.call(0x101B, {h, 0xFFFFFFFF, 2});
    // 0xFFFFFFFF is the highest offset this form can name. Only the start is limited: the second
    // byte returned already lies at 4 GiB.
    EXPECT_EQ(*r.data, content.read_at(0xFFFFFFFF, 2));
}

TEST(MockResponder, DataPhaseLengthField) {
    MockPhone phone = MockPhone::bare();
    // 12 + count fits the field up to 0xFFFFFFFE; beyond it the field reads 0xFFFFFFFF.
    struct Case {
        uint64_t size;
        uint32_t field;
    };
    // 0xFFFFFFF2 plus 12 is 0xFFFFFFFE, the last length that fits, and one byte more already gives
    // 0xFFFFFFFF. The largest 64-bit size plus 12 would wrap to 11, so the limit has to be applied
    // without that overflow.
    const Case cases[] = {{0xFFFFFFF2ULL, 0xFFFFFFFE},
                          {0xFFFFFFF3ULL, 0xFFFFFFFF},
                          {5ULL << 30, 0xFFFFFFFF},
                          {0, 12},
                          {0xFFFFFFFFFFFFFFFFULL, 0xFFFFFFFF}};
    std::vector<uint32_t> handles;
    for (const auto& k : cases)
        handles.push_back(*phone.add_synthetic_file(INTERNAL, "Movies/f" + std::to_string(k.size), k.size, 1, 1));
    Connected c(phone);
    uint32_t tid = 100;
    for (size_t i = 0; i < handles.size(); ++i, ++tid) {
        c.client.command(0x1009, tid, {handles[i]});
        auto first = c.client.read(512);
        ASSERT_TRUE(first);
        ASSERT_GE(first->size(), 12u);
        EXPECT_EQ(ByteString(first->begin(), first->begin() + 12), header(cases[i].field, 2, 0x1009, tid));
        // Content starts straight after the header in the same packet, up to 500 bytes of a
        // 512-byte read. For the empty file both sides are empty.
        EXPECT_EQ(ByteString(first->begin() + 12, first->end()),
                  Content::synthetic(1, cases[i].size).read_at(0, first->size() - 12));
        // Only the first packet is read, so the transaction must be cancelled before the next
        // command. Otherwise the next read could meet the rest of this file.
        ASSERT_TRUE(c.t->cancel_transaction(tid));
    }
}

// A picture's own bytes serve as its thumbnail when they start with a JPEG or PNG signature. Other
// pictures get a small substitute that contains the file name, so a test can tell whose thumbnail
// it received.
TEST(MockResponder, Thumbnails) {
    MockPhone phone = MockPhone::sample();
    ByteString jpeg = {0xFF, 0xD8, 0xFF, 0xE1, 1, 2, 3};
    ByteString png = {0x89, 0x50, 0x4E, 0x47, 9};
    // One byte more than 4 MiB. It starts with a JPEG signature, so its size is what makes it get
    // the substitute.
    ByteString big(4194305, 0);
    big[0] = 0xFF;
    big[1] = 0xD8;
    const uint32_t real = *phone.add_file(INTERNAL, "DCIM/real.jpg", jpeg, 1);
    const uint32_t real_png = *phone.add_file(INTERNAL, "DCIM/real.PNG", png, 1);
    const uint32_t large = *phone.add_file(INTERNAL, "DCIM/large.jpg", big, 1);
    const uint32_t heic = *phone.add_file(INTERNAL, "DCIM/x.heic", {}, 1);
    // A single byte is too short to hold a signature, so the check must look at the length before
    // it reads the second byte.
    const uint32_t fd = *phone.add_file(INTERNAL, "DCIM/fd.jpg", {0xFF}, 1);
    Connected c(phone);
    auto substitute = [](std::string name) {
        return cat({ByteString{0xFF, 0xD8, 0xFF, 0xE0}, str_bytes(name), ByteString{0xFF, 0xD9}});
    };
    EXPECT_EQ(*c.call(0x100A, {11}).data, substitute("PXL_20231114_221320123.jpg"));
    EXPECT_EQ(*c.call(0x100A, {real}).data, jpeg);
    EXPECT_EQ(*c.call(0x100A, {real_png}).data, png);
    EXPECT_EQ(*c.call(0x100A, {large}).data, substitute("large.jpg"));
    EXPECT_EQ(*c.call(0x100A, {heic}).data, substitute("x.heic"));
    EXPECT_EQ(*c.call(0x100A, {fd}).data, substitute("fd.jpg"));
    EXPECT_EQ(c.code_of(0x100A, {9}), 0x2010);  // folder
    EXPECT_EQ(c.code_of(0x100A, {19}), 0x2010); // text
    EXPECT_EQ(c.code_of(0x100A, {13}), 0x2010); // video
    EXPECT_EQ(c.code_of(0x100A, {999}), 0x2009);
}

TEST(MockResponder, DeleteObject) {
    Connected c(MockPhone::sample());
    // Deleting folder 9 takes its whole tree, handles 10 to 13, with it. Afterwards the handle is
    // refused as a parent with 0x201A and as an object with 0x2009.
    EXPECT_EQ(c.code_of(0x100B, {9, 0}), 0x2001);
    EXPECT_EQ(c.code_of(0x1007, {ALL, 0, 9}), 0x201A);
    EXPECT_EQ(c.code_of(0x100B, {9, 0}), 0x2009);
    auto state = c.phone.lock();
    for (uint32_t h : {9u, 10u, 11u, 12u, 13u}) EXPECT_FALSE(state->get(h)) << h;
    EXPECT_TRUE(state->get(14));
}

TEST(MockResponder, UploadSizes) {
    struct Case {
        uint32_t announced;
        size_t sent;
        uint16_t code;
        bool listed;
    };
    // The bytes sent must match the announced size exactly, and one too few or too many loses the
    // object. 0xFFFFFFFF announces an unknown size, so any length is accepted.
    const Case cases[] = {
        {10, 9, 0x2007, false}, {10, 10, 0x2001, true},        {10, 11, 0x2007, false},
        {0, 0, 0x2001, true},   {0xFFFFFFFF, 3, 0x2001, true},
    };
    for (const auto& k : cases) {
        // A new phone for each case, so the announced file gets handle 20 every time.
        Connected c(MockPhone::sample());
        auto info = c.call(0x100C, {INTERNAL, 3}, object_info_for("new.txt", 0x3004, k.announced, "20240102T030405"));
        ASSERT_EQ(info.response.code, 0x2001);
        ASSERT_EQ(info.response.params.size(), 3u);
        const uint32_t h = info.response.params[2];
        EXPECT_EQ(info.response.params, (std::vector<uint32_t>{INTERNAL, 3, 20}));
        EXPECT_EQ(c.code_of(0x100D, {}, sample_bytes(5, k.sent)), k.code) << k.announced << "/" << k.sent;
        auto state = c.phone.lock();
        EXPECT_EQ(state->find(INTERNAL, "Documents/new.txt").has_value(), k.listed);
        if (k.listed) {
            EXPECT_EQ(state->get(h)->content.read_at(0, 100), sample_bytes(5, k.sent));
            EXPECT_EQ(state->get(h)->mtime, *time::parse_mtp_date("20240102T030405"));
        } else {
            EXPECT_FALSE(state->get(h));
        }
        // The reservation ends with the data phase whether the upload succeeded or not, so a retry
        // has to announce the file again.
        EXPECT_FALSE(state->reservation);
    }
}

TEST(MockResponder, UploadChecks) {
    MockPhone phone = MockPhone::sample();
    phone.add_storage(SD_CARD_STORAGE, "SD card", 100, true);
    Connected c(phone);
    struct Case {
        std::vector<uint32_t> params;
        std::optional<ByteString> data;
        uint16_t code;
    };
    const Case cases[] = {
        {{0x00030001, 0}, object_info_for("a.txt", 0x3004, 1), 0x2008},
        {{INTERNAL, 19}, object_info_for("a.txt", 0x3004, 1), 0x201A}, // a file
        {{INTERNAL, 999}, object_info_for("a.txt", 0x3004, 1), 0x201A},
        {{SD_CARD_STORAGE, 3}, object_info_for("a.txt", 0x3004, 1), 0x201A}, // folder on another storage
        {{INTERNAL, 3}, std::nullopt, 0x201D},
        {{INTERNAL, 3}, ByteString{1, 2, 3}, 0x201D},
        {{INTERNAL, 3}, object_info_for("", 0x3004, 1), 0xA803},
        {{INTERNAL, 3}, object_info_for("..", 0x3004, 1), 0xA803},
        {{SD_CARD_STORAGE, 0}, object_info_for("a:b", 0x3004, 1), 0xA803},
        {{SD_CARD_STORAGE, 0}, object_info_for("a?b", 0x3004, 1), 0xA803},
        {{INTERNAL, 3}, object_info_for("NOTES.TXT", 0x3004, 1), 0x2002},
        {{SD_CARD_STORAGE, 0}, object_info_for("big.bin", 0x3000, 101), 0x200C},
    };
    // Goes through direct() because one row has no data phase. The rows share one phone, which
    // works because each of them is refused.
    for (const auto& k : cases) EXPECT_EQ(c.direct(0x100C, k.params, k.data), k.code);
    // The name refused on the card above is accepted on internal storage: the stricter character
    // check applies to the card only.
    EXPECT_EQ(c.code_of(0x100C, {INTERNAL, 3}, object_info_for("a:b", 0x3004, 0)), 0x2001);
    EXPECT_EQ(c.code_of(0x100D, {}, ByteString{}), 0x2001);
    // An announced size of 0xFFFFFFFF skips the free-space check.
    EXPECT_EQ(c.code_of(0x100C, {SD_CARD_STORAGE, ALL}, object_info_for("huge.bin", 0x3000, 0xFFFFFFFF)), 0x2001);
    EXPECT_EQ(c.direct(0x100D, {}, std::nullopt), 0x2001); // no data phase counts as empty
    EXPECT_TRUE(c.phone.lock()->find(SD_CARD_STORAGE, "huge.bin"));
}

// The parent comes back as the client sent it: ALL stays ALL although the file lands at the top
// level, and a missing parameter comes back as 0.
TEST(MockResponder, UploadParentParameterIsEchoed) {
    Connected c(MockPhone::sample());
    auto r = c.call(0x100C, {INTERNAL, ALL}, object_info_for("root.txt", 0x3004, 0));
    EXPECT_EQ(r.response.params, (std::vector<uint32_t>{INTERNAL, ALL, 20}));
    auto folder = c.call(0x100C, {INTERNAL}, object_info_for("Made", 0x3001, 0));
    EXPECT_EQ(folder.response.params, (std::vector<uint32_t>{INTERNAL, 0, 21}));
    auto state = c.phone.lock();
    EXPECT_EQ(state->find(INTERNAL, "Made"), 21u); // a folder is complete at once
    EXPECT_TRUE(state->get(21)->is_folder);
    EXPECT_EQ(state->get(21)->mtime, DEFAULT_MTIME);
    EXPECT_EQ(state->reservation->handle, 20u); // the folder left the file's reservation alone
}

// Only one announcement can be pending. The second drops the first, and handle 20 is not reused,
// so the new file is 21. Until its data arrives the file is left out of listings, yet it can be
// queried by handle and shows a size of 0, not the announced 4.
TEST(MockResponder, AnnouncedFileIsHiddenUntilSent) {
    Connected c(MockPhone::sample());
    EXPECT_EQ(c.code_of(0x100C, {INTERNAL, 3}, object_info_for("a.txt", 0x3004, 4)), 0x2001);
    EXPECT_EQ(c.code_of(0x100C, {INTERNAL, 3}, object_info_for("b.txt", 0x3004, 4)), 0x2001);
    EXPECT_EQ(*c.call(0x1007, {INTERNAL, 0, 3}).data, u32_array({19}));
    EXPECT_FALSE(c.phone.lock()->get(20)); // the first announcement was dropped
    auto info = ptp::datasets::ObjectInfo::parse(*c.call(0x1008, {21}).data);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->size, 0u);
    EXPECT_EQ(c.code_of(0x9803, {21, 0xDC07}), 0x2001);
    EXPECT_EQ(c.code_of(0x9805, {3, 0, ALL, 0, 1}), 0x2001);
    EXPECT_EQ(c.code_of(0x100D, {}, str_bytes("data")), 0x2001);
    EXPECT_EQ(*c.call(0x1007, {INTERNAL, 0, 3}).data, u32_array({19, 21}));
    EXPECT_EQ(c.code_of(0x100D, {}, str_bytes("data")), 0x2015); // nothing announced
}

// Deleting the announced object must clear the reservation too. Otherwise the data sent next would
// have a handle but no object to go to.
TEST(MockResponder, SendObjectAfterTheAnnouncedObjectWasDeleted) {
    Connected c(MockPhone::sample());
    auto info = c.call(0x100C, {INTERNAL, 3}, object_info_for("a.txt", 0x3004, 4));
    const uint32_t h = info.response.params[2];
    EXPECT_EQ(c.code_of(0x100B, {h}), 0x2001);
    EXPECT_EQ(c.code_of(0x100D, {}, str_bytes("data")), 0x2015);
    auto state = c.phone.lock();
    EXPECT_FALSE(state->get(h));
    EXPECT_FALSE(state->find(INTERNAL, "Documents/a.txt"));
    EXPECT_FALSE(state->reservation);
}

TEST(MockResponder, SendObjectAfterTheAnnouncedFolderWentAway) {
    Connected c(MockPhone::sample());
    ASSERT_EQ(c.code_of(0x100C, {INTERNAL, 9}, object_info_for("a.jpg", 0x3801, 4)), 0x2001);
    EXPECT_EQ(c.code_of(0x100B, {9}), 0x2001); // the folder and the announced file with it
    EXPECT_EQ(c.code_of(0x100D, {}, str_bytes("data")), 0x2015);
}

// The limit is inclusive: 1000 bytes pass, and an announced 1001 is refused before any data is
// sent.
TEST(MockResponder, UploadsBeyondTheHeldLimit) {
    MockPhone phone = MockPhone::sample();
    phone.lock()->held_limit = 1000;
    Connected c(phone);
    EXPECT_EQ(c.code_of(0x100C, {INTERNAL, 3}, object_info_for("a.bin", 0x3000, 1001)), 0xA809);
    EXPECT_EQ(c.code_of(0x100C, {INTERNAL, 3}, object_info_for("b.bin", 0x3000, 1000)), 0x2001);
    EXPECT_EQ(c.code_of(0x100D, {}, sample_bytes(1, 1000)), 0x2001);
    // A size the phone is not told is refused once the data passes the limit,
    // after the whole phase has been taken.
    auto r = c.call(0x100C, {INTERNAL, 3}, object_info_for("c.bin", 0x3000, 0xFFFFFFFF));
    const uint32_t h = r.response.params[2];
    EXPECT_EQ(c.code_of(0x100D, {}, sample_bytes(1, 5000)), 0xA809);
    auto state = c.phone.lock();
    EXPECT_FALSE(state->get(h));
    EXPECT_FALSE(state->reservation);
    // The bytes received so far are dropped along with the object and its reservation, while the
    // earlier upload that fitted stays.
    EXPECT_FALSE(state->inbound);
    EXPECT_TRUE(state->find(INTERNAL, "Documents/b.bin"));
}

TEST(MockResponder, MovesAndCopies) {
    struct Case {
        uint16_t op;
        std::vector<uint32_t> params;
        uint16_t code;
    };
    // The rows run in order on one phone, and the final checks depend on that. The two refused
    // copies use up no handle, so the later copy of 19 becomes 20. It is made while 19 is still in
    // folder 3, before 19 moves to the top level.
    const Case cases[] = {
        {0x1019, {999, INTERNAL, 0}, 0x2009},  {0x1019, {19, 0x00030001, 0}, 0x2008},
        {0x1019, {9, INTERNAL, 9}, 0x201A},  // into itself
        {0x1019, {9, INTERNAL, 10}, 0x201A}, // into its own child
        {0x101A, {9, INTERNAL, 9}, 0x201A},    {0x101A, {9, INTERNAL, 10}, 0x201A},
        {0x1019, {19, INTERNAL, 11}, 0x201A}, // a file is no parent
        {0x1019, {19, INTERNAL, 999}, 0x201A}, {0x1019, {3, INTERNAL, 14}, 0x2001},
        {0x101A, {19, INTERNAL, 3}, 0x2001}, // into its own folder: a second object of that name
        {0x1019, {19, INTERNAL, ALL}, 0x2001}, {0x1019, {12, INTERNAL, 0}, 0x2001},
        {0x1019, {11, INTERNAL, 0}, 0x2001},
    };
    Connected c(MockPhone::sample());
    for (const auto& k : cases) {
        const auto before = c.phone.lock()->objects().size();
        EXPECT_EQ(c.code_of(k.op, k.params), k.code) << k.op << " " << k.params[0] << " " << k.params[2];
        // A refused move or copy must leave no partial result, so the number of objects stays the
        // same.
        if (k.code != 0x2001) {
            EXPECT_EQ(c.phone.lock()->objects().size(), before);
        }
    }
    auto state = c.phone.lock();
    EXPECT_EQ(state->get(3)->parent, 14u);
    EXPECT_EQ(state->get(19)->parent, 0u);
    EXPECT_EQ(state->get(20)->name, "notes.txt");
    EXPECT_EQ(state->get(20)->parent, 3u);
    EXPECT_EQ(state->get(9)->parent, 0u);
    EXPECT_EQ(state->get(10)->parent, 9u);
}

// Names are compared without regard to case, so notes.txt cannot join NOTES.txt in folder 5. An
// object never clashes with itself, which allows a move into its own folder and a rename that
// changes only the case.
TEST(MockResponder, MoveAndCopyNameClashes) {
    MockPhone phone = MockPhone::sample();
    ASSERT_TRUE(phone.add_file(INTERNAL, "Music/NOTES.txt", {}, 1)); // handle 20
    Connected c(phone);
    EXPECT_EQ(c.code_of(0x1019, {19, INTERNAL, 5}), 0x2002);
    EXPECT_EQ(c.code_of(0x101A, {19, INTERNAL, 5}), 0x2002);
    EXPECT_EQ(c.code_of(0x1019, {20, INTERNAL, 5}), 0x2001); // the object itself does not clash
    EXPECT_EQ(c.code_of(0x9804, {20, 0xDC07}, ptp_string("Notes.TXT")), 0x2001);
}

TEST(MockResponder, MoveAndCopyAcrossStorages) {
    MockPhone phone = MockPhone::sample();
    phone.add_storage(SD_CARD_STORAGE, "SD card", 64000000000ULL, true);
    Connected c(phone);
    EXPECT_EQ(c.code_of(0x1019, {9, SD_CARD_STORAGE, INTERNAL}), 0x201A); // not a folder handle
    EXPECT_EQ(c.code_of(0x1019, {9, SD_CARD_STORAGE, 1}), 0x201A);        // folder on the other storage
    auto copy = c.call(0x101A, {14, SD_CARD_STORAGE, 0});
    ASSERT_EQ(copy.response.code, 0x2001);
    // The response carries the handle of the copied folder. Its contents take the next ones, so
    // the tree 14, 15, 16 becomes 20, 21, 22, as the lookup of 22 below shows.
    EXPECT_EQ(copy.response.params, std::vector<uint32_t>{20});
    EXPECT_EQ(c.code_of(0x1019, {9, SD_CARD_STORAGE, 0}), 0x2001);
    auto state = c.phone.lock();
    // Moving to another storage keeps the handles, unlike copying, and changes the storage of the
    // whole tree and not just of the folder named.
    for (uint32_t h : {9u, 10u, 11u, 12u, 13u}) EXPECT_EQ(state->get(h)->storage, SD_CARD_STORAGE) << h;
    EXPECT_EQ(state->find(SD_CARD_STORAGE, "DCIM/Camera/PXL_20231115_090000001.mp4"), 13u);
    EXPECT_EQ(state->find(SD_CARD_STORAGE, "Pictures/Screenshots/Screenshot_20231116-101010.png"), 22u);
    EXPECT_EQ(state->find(INTERNAL, "Pictures/Screenshots/Screenshot_20231116-101010.png"), 16u);
    // The moved and copied files together take 1385000 bytes. The copied screenshot counts on the
    // card although its original remains on internal storage.
    EXPECT_EQ(state->used(SD_CARD_STORAGE), 180000u + 210000 + 900000 + 95000);
}

TEST(MockResponder, DeviceProperties) {
    Connected c(MockPhone::sample());
    EXPECT_EQ(*c.call(0x1015, {0xD402}).data, ptp_string("Pixel 7 (mock)"));
    EXPECT_EQ(*c.call(0x1015, {0x5001}).data, ByteString{76});
    // A property the phone does not serve and a request that names no property get the same code.
    EXPECT_EQ(c.code_of(0x1015, {0xD401}), 0x200A);
    EXPECT_EQ(c.code_of(0x1015), 0x200A);
}

// Lists the properties expected for one object. The answers are compared as encoded bytes, so the
// ascending order of property codes matters. Both dates use mtime, so this fits only objects
// without a capture time of their own.
std::vector<ptp::datasets::PropListEntry> props(uint32_t h, uint32_t storage, uint16_t format, uint64_t size,
                                                std::string name, int64_t mtime, uint32_t parent) {
    using E = ptp::datasets::PropListEntry;
    return {
        E{h, 0xDC01, Value::U32{storage}},
        E{h, 0xDC02, Value::U16{format}},
        E{h, 0xDC03, Value::U16{0}},
        E{h, 0xDC04, Value::U64{size}},
        E{h, 0xDC07, Value::Str{name}},
        E{h, 0xDC08, Value::Str{local_date(mtime)}},
        E{h, 0xDC09, Value::Str{local_date(mtime)}},
        E{h, 0xDC0B, Value::U32{parent}},
        E{h, 0xDC41, Value::U128{h, 0xABCD}},
        E{h, 0xDC44, Value::Str{name}},
    };
}

TEST(MockResponder, PropertyLists) {
    MockPhone phone = MockPhone::sample();
    phone.set_media(INTERNAL, "DCIM/Camera/PXL_20231115_090000001.mp4", std::nullopt, 12345);
    Connected c(phone);
    auto camera = props(11, INTERNAL, 0x3801, 180000, "PXL_20231114_221320123.jpg", 1700000000, 10);
    auto second = props(12, INTERNAL, 0x3801, 210000, "PXL_20231115_081502456.jpg", 1700036000, 10);
    auto video = props(13, INTERNAL, 0xB982, 900000, "PXL_20231115_090000001.mp4", 1700040000, 10);
    // Only the object given a duration has this entry. It goes last because its code is the
    // highest.
    video.push_back({13, 0xDC89, Value::U32{12345}});
    std::vector<ptp::datasets::PropListEntry> all = camera;
    all.insert(all.end(), second.begin(), second.end());
    all.insert(all.end(), video.begin(), video.end());

    // Depth 1 returns the objects inside folder 10 and not the folder itself, grouped by object in
    // handle order.
    EXPECT_EQ(*c.call(0x9805, {10, 0, ALL, 0, 1}).data, ptp::datasets::encode_prop_list(all));
    EXPECT_EQ(*c.call(0x9805, {11, 0, ALL, 0, 0}).data, ptp::datasets::encode_prop_list(camera));
    // Left-out trailing parameters count as 0, so this matches the full form above. With the
    // property left out as well, the next request succeeds with an empty list.
    EXPECT_EQ(*c.call(0x9805, {11, 0, ALL}).data, ptp::datasets::encode_prop_list(camera));
    EXPECT_EQ(*c.call(0x9805, {11}).data, ptp::datasets::encode_prop_list({})); // no property asked for
    std::vector<ptp::datasets::PropListEntry> names = {{11, 0xDC07, Value::Str{"PXL_20231114_221320123.jpg"}},
                                                       {12, 0xDC07, Value::Str{"PXL_20231115_081502456.jpg"}},
                                                       {13, 0xDC07, Value::Str{"PXL_20231115_090000001.mp4"}}};
    EXPECT_EQ(*c.call(0x9805, {10, 0, 0xDC07, 0, 1}).data, ptp::datasets::encode_prop_list(names));
    EXPECT_EQ(c.code_of(0x9805, {11, 0, ALL, 0, 1}), 0x2009); // depth 1 needs a folder
    EXPECT_EQ(c.code_of(0x9805, {999, 0, ALL, 0, 0}), 0x2009);
    EXPECT_EQ(c.code_of(0x9805, {10, 0, ALL, 0, 2}), 0xA808);
    // Handle 0 does not stand for the top level here, so it is refused like an unknown object.
    EXPECT_EQ(c.code_of(0x9805, {0, 0, ALL, 0, 1}), 0x2009);

    // 12345 is 0x3039, sent with the low byte first. A single value comes without the handle and
    // property code that entries in a list carry.
    EXPECT_EQ(*c.call(0x9803, {13, 0xDC89}).data, (ByteString{0x39, 0x30, 0, 0}));
    EXPECT_EQ(*c.call(0x9803, {11, 0xDC07}).data, ptp_string("PXL_20231114_221320123.jpg"));
    // The 128-bit identifier has the handle in its low half and 0xABCD in its high half, each sent
    // low word first.
    EXPECT_EQ(*c.call(0x9803, {11, 0xDC41}).data, cat({le32(11), le32(0), le32(0xABCD), le32(0)}));
    EXPECT_EQ(c.code_of(0x9803, {11, 0xDC89}), 0xA801);
    EXPECT_EQ(c.code_of(0x9803, {11}), 0xA801);
    EXPECT_EQ(c.code_of(0x9803, {999, 0xDC07}), 0x2009);
}

TEST(MockResponder, Rename) {
    MockPhone phone = MockPhone::sample();
    phone.add_storage(SD_CARD_STORAGE, "SD card", 1000, true);
    ASSERT_TRUE(phone.add_file(SD_CARD_STORAGE, "x.txt", {}, 1)); // 20
    Connected c(phone);
    struct Case {
        std::vector<uint32_t> params;
        std::optional<ByteString> data;
        uint16_t code;
    };
    // Only property 0xDC07 can be written. The refused rows leave the names alone, which lets the
    // last row still rename 19. Object 13 is refused because its new name differs only in case
    // from that of 11 in the same folder.
    const Case cases[] = {
        {{999, 0xDC07}, ptp_string("a"), 0x2009},
        {{19, 0xDC44}, ptp_string("a"), 0x200F},
        {{19, 0xDC07}, std::nullopt, 0xA803},
        {{19, 0xDC07}, ByteString{5, 'a'}, 0xA803}, // cut short
        {{19, 0xDC07}, ptp_string(""), 0xA803},
        {{19, 0xDC07}, ptp_string(".."), 0xA803},
        {{19, 0xDC07}, ptp_string("a/b"), 0xA803},
        {{13, 0xDC07}, ptp_string("pxl_20231114_221320123.JPG"), 0x2002},
        {{20, 0xDC07}, ptp_string("a:b.txt"), 0x2001}, // removable storages are not checked here
        {{19, 0xDC07}, ptp_string("list.txt"), 0x2001},
    };
    // Uses direct() so that the row without a data phase reaches the responder.
    for (const auto& k : cases) EXPECT_EQ(c.direct(0x9804, k.params, k.data), k.code) << k.params[0];
    auto state = c.phone.lock();
    EXPECT_EQ(state->get(19)->name, "list.txt");
    EXPECT_EQ(state->get(20)->name, "a:b.txt");
}

TEST(MockResponder, UnservedOperations) {
    Connected c(MockPhone::sample());
    // 0x95C5 is in the list that DeviceInfo checks, yet it is answered with 0x2005 here, so being
    // listed does not mean being served.
    for (uint16_t code : {0x1014, 0x9801, 0x9802, 0x95C2, 0x95C3, 0x95C4, 0x95C5, 0x1010, 0x9999})
        EXPECT_EQ(c.code_of(code, {1}), 0x2005) << code;
    // An operation that brings a data phase gets the same refusal as those without one.
    EXPECT_EQ(c.code_of(0x1016, {0x5001}, ByteString{1}), 0x2005);
}

} // namespace
} // namespace qx::mock
