/*
 * Checks that device, storage and object records and property lists survive the trip to bytes and
 * back, and that damaged bytes end in an error instead of made-up values. Byte-exact tests fix the
 * layout, because a round trip alone would also pass if writing and reading shared the same
 * mistake. Truncation tests encode a sample, cut it at each shorter length and parse what is left.
 * Where a record may lose its last strings, the test finds the allowed cut positions by walking
 * back from the end with string_size. The samples therefore need non-empty trailing strings, or a
 * lost string would look the same as a kept one.
 */
#include "ptp/datasets.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace qx::ptp::datasets;
using qx::ptp::data::Value;
using qx::ptp::data::Writer;

namespace {

using Bytes = std::vector<uint8_t>;

DeviceInfo sample_device() {
    DeviceInfo d;
    d.standard_version = 100;
    d.vendor_extension_id = 6;
    d.vendor_extension_version = 100;
    d.vendor_extension_desc = "microsoft.com: 1.0; android.com: 1.0;";
    d.functional_mode = 0;
    d.operations = {0x1001, 0x1002, 0x9805};
    d.events = {0x4002, 0x4003};
    d.device_properties = {0x5001, 0xD402};
    // One list stays empty between filled ones, so the round trip also shows that a zero count
    // takes up its place and does not shift the list after it.
    d.capture_formats = {};
    d.playback_formats = {0x3000, 0x3001, 0x3801};
    d.manufacturer = "Google";
    d.model = "Pixel 7";
    d.device_version = "1.0";
    d.serial = "ABC123";
    return d;
}

StorageInfo sample_storage() {
    // The capacity needs more than 32 bits and the free space has bit 31 set, so a value cut to 32
    // bits or widened with its sign would not compare equal.
    return StorageInfo{.storage_type = 3,
                       .filesystem_type = 2,
                       .access_capability = 0,
                       .max_capacity = 0x0000001D00000000,
                       .free_space = 0x00000000C0000000,
                       .free_objects = 0xFFFFFFFF,
                       .description = "Internal shared storage",
                       .volume_label = "vol"};
}

// The two dates differ only in their last digit, so a parser that put one in the other's place
// would be caught by the comparison.
ObjectInfo sample_object() {
    ObjectInfo o;
    o.storage_id = 0x00010001;
    o.format = 0x3801;
    o.protection = 0;
    o.size = 123456;
    o.thumb_format = 0x3801;
    o.thumb_size = 5000;
    o.thumb_width = 160;
    o.thumb_height = 120;
    o.width = 4000;
    o.height = 3000;
    o.bit_depth = 24;
    o.parent = 42;
    o.association_type = 0;
    o.association_desc = 0;
    o.sequence_number = 0;
    o.filename = "IMG_0001.JPG";
    o.capture_date = "20240102T030405";
    o.modification_date = "20240102T030406";
    o.keywords = "kw";
    return o;
}

// Offset just past each named field in the encoding of the record, found by
// writing the fields one by one.
size_t string_size(const std::string& s) {
    // Measures by encoding, so the offsets follow the real string layout: a count byte, then two
    // bytes for each character and for the closing zero. "ABC123" gives 1 + 7 * 2 = 15, while an
    // empty string is the single byte 0.
    Writer w;
    w.string(s);
    return w.data().size();
}

void expect_short(const qx::error::Error& e, const std::string& what) {
    EXPECT_TRUE(e.is(qx::error::Error::Variant::Protocol)) << what;
    // rfind with start position 0 can only match at the beginning, so this is a prefix test. The
    // reason in the brackets is left open because it depends on which read ran out of bytes.
    EXPECT_EQ(e.text().rfind("dataset too short (", 0), 0u) << what << ": " << e.text();
}

} // namespace

TEST(PtpDeviceInfo, RoundTrips) {
    DeviceInfo d = sample_device();
    auto back = DeviceInfo::parse(d.encode());
    ASSERT_TRUE(back) << back.error().text();
    EXPECT_EQ(*back, d);
}

TEST(PtpDeviceInfo, EncodeIsByteExact) {
    // Fields that are not set here must come out as zeros or empty lists, so the test also depends
    // on the defaults of the record. Values such as 0x0102 have two different bytes, which shows
    // that the low byte goes first.
    DeviceInfo d;
    d.standard_version = 100;
    d.vendor_extension_id = 6;
    d.vendor_extension_version = 0x0102;
    d.vendor_extension_desc = "m";
    d.functional_mode = 0x8001;
    d.operations = {0x1001};
    d.manufacturer = "A";
    d.model = "";
    d.device_version = "1";
    d.serial = "S";
    const Bytes expected = {100,  0,    6, 0, 0,    0,    0x02, 0x01, // version, extension id and version
                            2,    'm',  0, 0, 0,                      // extension description
                            0x01, 0x80,                               // functional mode
                            1,    0,    0, 0, 0x01, 0x10,             // operations
                            0,    0,    0, 0, 0,    0,    0,    0,    0, 0, 0, 0, 0, 0, 0, 0, // four empty lists
                            2,    'A',  0, 0, 0,                                              // manufacturer
                            0,                                                                // model
                            2,    '1',  0, 0, 0,                                              // device version
                            2,    'S',  0, 0, 0};                                             // serial
    EXPECT_EQ(d.encode(), expected);
}

TEST(PtpDeviceInfo, EveryTruncationFailsOrLosesOnlyTheSerial) {
    DeviceInfo d = sample_device();
    Bytes full = d.encode();
    size_t serial_at = full.size() - string_size(d.serial);
    // Walks back over the version and the model, so this is where the model's count byte stands.
    size_t model_at = serial_at - string_size(d.device_version) - string_size(d.model);
    for (size_t n = 0; n < full.size(); ++n) {
        auto r = DeviceInfo::parse(std::span(full).first(n));
        // From here on everything before the serial is whole. A serial that is missing or cut
        // partway reads as empty, never as a partial text: with its 15 bytes, any cut that leaves
        // 0 to 14 of them gives "".
        if (n >= serial_at) {
            ASSERT_TRUE(r) << n;
            EXPECT_EQ(r->serial, "") << n;
            EXPECT_EQ(r->device_version, d.device_version);
        } else {
            // The assertion has to stop the test here, since the next line reads the error, which
            // exists only when parsing failed.
            ASSERT_FALSE(r) << n;
            expect_short(r.error(), "cut at " + std::to_string(n));
            // The first three fields take 2 + 4 + 2 = 8 bytes, so a shorter cut fails on a plain
            // number and the exact message is known.
            if (n < 8) {
                EXPECT_EQ(r.error().text(), "dataset too short (bytes)");
            }
        }
    }
    // Ends inside the model.
    EXPECT_FALSE(DeviceInfo::parse(std::span(full).first(model_at + 3)));
    // Trailing bytes after the serial are ignored.
    full.push_back(0x55);
    auto extra = DeviceInfo::parse(full);
    ASSERT_TRUE(extra);
    EXPECT_EQ(*extra, d);
}

TEST(PtpDeviceInfo, LyingListCountsFailBeforeAllocating) {
    struct Case {
        const char* what;
        size_t list; // which u16 list gets the count
        uint32_t count;
        const char* error;
    };
    // The counts are far beyond the bytes that follow. 0x80000000 entries of two bytes make 2^32
    // bytes, which would wrap to 0 in 32-bit arithmetic and slip past a size check done that way.
    // The check must also hold for the last list, where 1000 entries need 2000 bytes and 15
    // remain.
    const Case cases[] = {
        {"operations", 0, 0xFFFFFFFF, "dataset too short (u16 array)"},
        {"events", 1, 0x80000000, "dataset too short (u16 array)"},
        {"playback formats", 4, 1000, "dataset too short (u16 array)"},
    };
    for (const Case& c : cases) {
        Writer w;
        w.u16(100).u32(6).u16(100).string("x").u16(0);
        for (size_t i = 0; i < 5; ++i) {
            w.u32(i == c.list ? c.count : 0);
        }
        // The serial is left out, which the parser accepts, so the false count is the only reason
        // for this record to fail.
        w.string("M").string("N").string("V");
        auto r = DeviceInfo::parse(w.data());
        ASSERT_FALSE(r) << c.what;
        EXPECT_EQ(r.error().text(), c.error) << c.what;
    }
}

TEST(PtpDeviceInfo, IsMtp) {
    struct Case {
        const char* what;
        uint32_t extension;
        std::string desc;
        std::vector<uint16_t> operations;
        bool mtp;
    };
    // Any one sign is enough: extension id 6, "microsoft.com" in the description whatever its
    // case, or operation 0x9803 or 0x9805. The last two rows are near misses: 0x9804 and 0x9801 do
    // not count, nor does "microsoft" without ".com".
    const Case cases[] = {
        {"extension 6, empty lists", 6, "", {}, true},
        {"description in any case", 0, "Vendor: MicroSoft.COM/mtp 1.0", {}, true},
        {"GetObjectPropList", 0, "", {0x1001, 0x9805}, true},
        {"GetObjectPropValue", 0, "", {0x9803}, true},
        {"plain camera", 0, "", {0x1001, 0x1002, 0x9804}, false},
        {"other vendor", 0x0B, "microsoft", {0x9801}, false},
    };
    for (const Case& c : cases) {
        DeviceInfo d;
        d.vendor_extension_id = c.extension;
        d.vendor_extension_desc = c.desc;
        d.operations = c.operations;
        EXPECT_EQ(d.is_mtp(), c.mtp) << c.what;
    }
}

TEST(PtpStorageInfo, EncodeIsByteExactAndRoundTrips) {
    StorageInfo s{.storage_type = 3,
                  .filesystem_type = 2,
                  .access_capability = 1,
                  .max_capacity = 0x0102030405060708,
                  .free_space = 0x10,
                  .free_objects = 0xFFFFFFFF,
                  .description = "SD",
                  .volume_label = ""};
    // The capacity 0x0102030405060708 appears as 8 down to 1, low byte first. The free space
    // starts with 0x10 at the end of the first row and its zeros run on into the second. The last
    // 0 is the whole empty label.
    const Bytes expected = {3, 0, 2, 0, 1, 0,    8,    7,    6,    5, 4,   3, 2,   1, 0x10, 0, 0,
                            0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 3, 'S', 0, 'D', 0, 0,    0, 0};
    EXPECT_EQ(s.encode(), expected);
    auto back = StorageInfo::parse(expected);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, s);
}

TEST(PtpStorageInfo, EveryTruncationFailsOrLosesOnlyTheLabel) {
    StorageInfo s = sample_storage();
    Bytes full = s.encode();
    size_t label_at = full.size() - string_size(s.volume_label);
    for (size_t n = 0; n < full.size(); ++n) {
        auto r = StorageInfo::parse(std::span(full).first(n));
        if (n >= label_at) {
            ASSERT_TRUE(r) << n;
            EXPECT_EQ(r->volume_label, "");
            EXPECT_EQ(r->description, s.description);
        } else {
            ASSERT_FALSE(r) << n;
            expect_short(r.error(), std::to_string(n));
            // Three 16-bit fields and the 64-bit capacity make 6 + 8 = 14 bytes, so these cuts all
            // fall within plain numbers.
            if (n < 14) {
                EXPECT_EQ(r.error().text(), "dataset too short (bytes)");
            }
        }
    }
    auto whole = StorageInfo::parse(full);
    ASSERT_TRUE(whole);
    EXPECT_EQ(*whole, s);
}

TEST(PtpObjectInfo, RoundTrips) {
    ObjectInfo o = sample_object();
    auto back = ObjectInfo::parse(o.encode());
    ASSERT_TRUE(back) << back.error().text();
    EXPECT_EQ(*back, o);
}

TEST(PtpObjectInfo, EncodeIsByteExact) {
    ObjectInfo o;
    o.storage_id = 0x00010001;
    o.format = 0x3001;
    o.size = 0xFFFFFFFF;
    o.parent = 0xFFFFFFFF;
    o.association_type = 1;
    o.filename = "D";
    o.capture_date = "2";
    // The size and the parent are all ones, so they must be written as unsigned 32-bit values with
    // no special handling. The numeric fields add up to 52 bytes before the filename.
    const Bytes expected = {1,    0,    1,    0,                            // storage
                            0x01, 0x30, 0,    0,                            // format, protection
                            0xFF, 0xFF, 0xFF, 0xFF,                         // size
                            0,    0,                                        // thumb format
                            0,    0,    0,    0,    0, 0, 0, 0, 0, 0, 0, 0, // thumb size, width, height
                            0,    0,    0,    0,    0, 0, 0, 0, 0, 0, 0, 0, // width, height, bit depth
                            0xFF, 0xFF, 0xFF, 0xFF,                         // parent
                            1,    0,                                        // association type
                            0,    0,    0,    0,    0, 0, 0, 0,             // association desc, sequence number
                            2,    'D',  0,    0,    0,                      // filename
                            2,    '2',  0,    0,    0,                      // capture date
                            0,    0};                                       // modification date, keywords
    EXPECT_EQ(o.encode(), expected);
}

TEST(PtpObjectInfo, TrailingStringsAreLenient) {
    ObjectInfo o = sample_object();
    Bytes full = o.encode();
    const size_t keywords_at = full.size() - string_size(o.keywords);
    const size_t modified_at = keywords_at - string_size(o.modification_date);
    const size_t capture_at = modified_at - string_size(o.capture_date);
    const size_t filename_at = capture_at - string_size(o.filename);
    for (size_t n = 0; n < full.size(); ++n) {
        auto r = ObjectInfo::parse(std::span(full).first(n));
        // The filename is required in full, so a cut inside it fails like one in the numbers; only
        // the three strings after it may be lost.
        if (n < capture_at) {
            ASSERT_FALSE(r) << n;
            expect_short(r.error(), std::to_string(n));
            if (n < 12) {
                EXPECT_EQ(r.error().text(), "dataset too short (bytes)");
            }
            continue;
        }
        ASSERT_TRUE(r) << n;
        EXPECT_EQ(r->filename, o.filename);
        // Each later string is kept only if all its bytes are there. In this sample the capture
        // date starts at 79, the modification date at 112 and the keywords at 145, of 152 bytes. A
        // cut at 100 thus keeps just the filename, one at 120 adds the capture date, and one at
        // 150 has both dates but no keywords.
        EXPECT_EQ(r->capture_date, n >= modified_at ? o.capture_date : "") << n;
        EXPECT_EQ(r->modification_date, n >= keywords_at ? o.modification_date : "") << n;
        EXPECT_EQ(r->keywords, "") << n;
    }
    EXPECT_GT(capture_at, filename_at);
}

TEST(PtpObjectInfo, FilenameCountLongerThanTheBytesFails) {
    Bytes b(52, 0); // every fixed field zero
    // The count promises 200 characters, or 400 bytes, and only two bytes follow. Unlike the
    // strings after it, a filename that runs out is an error and not an empty text.
    b.push_back(200);
    b.push_back('a');
    b.push_back(0);
    auto r = ObjectInfo::parse(b);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "dataset too short (bytes)");
}

TEST(PtpPropList, RoundTripsEveryValueKind) {
    // Negative numbers check that the sign survives, and 5'000'000'000 does not fit in 32 bits.
    // The empty string and the empty array must come back as values of their own kind. An element
    // type of 0x0000 is accepted for the empty array, though a single value of that type is
    // refused.
    const std::vector<PropListEntry> entries = {
        {1, 0xDC01, Value::U32{0x00010001}},
        {1, 0xDC02, Value::U16{0x3801}},
        {1, 0xDC04, Value::U64{5'000'000'000}},
        {1, 0xDC07, Value::Str{"IMG_0001.JPG"}},
        {1, 0xDC41, Value::U128{1, 0xABCD}},
        {2, 0xDC07, Value::Str{""}},
        {2, 0xD000, Value::I8{-3}},
        {2, 0xD001, Value::U8{3}},
        {2, 0xD002, Value::I16{-300}},
        {2, 0xD003, Value::I32{-70000}},
        {2, 0xD004, Value::I64{-1}},
        {2, 0xD005, Value::I128{5, 6}},
        {3, 0xDC8C, Value::Array{0x0004, {Value::U16{1}, Value::U16{2}}}},
        {3, 0xDC8D, Value::Array{0x0000, {}}},
    };
    Bytes bytes = encode_prop_list(entries);
    auto back = parse_prop_list(bytes);
    ASSERT_TRUE(back) << back.error().text();
    EXPECT_EQ(*back, entries);
}

TEST(PtpPropList, EncodeIsByteExact) {
    const std::vector<PropListEntry> entries = {
        {7, 0xDC04, Value::U64{0x0102}},
        {7, 0xDC07, Value::Str{"a"}},
        {8, 0xDC8C, Value::Array{0x0006, {Value::U32{9}}}},
    };
    // After the entry count, each entry is a 32-bit handle, a 16-bit property, a 16-bit data type
    // and the value. An array's type is its element type plus 0x4000, so 0x0006 is written as 06
    // 40, followed by the element count 1 and the value 9.
    const Bytes expected = {3, 0, 0, 0,    7,    0,    0,    0,    0x04, 0xDC, 0x08, 0x00, 0x02, 0x01, 0, 0, 0,
                            0, 0, 0, 7,    0,    0,    0,    0x07, 0xDC, 0xFF, 0xFF, 2,    'a',  0,    0, 0, 8,
                            0, 0, 0, 0x8C, 0xDC, 0x06, 0x40, 1,    0,    0,    0,    9,    0,    0,    0};
    EXPECT_EQ(encode_prop_list(entries), expected);
    EXPECT_EQ(encode_prop_list({}), (Bytes{0, 0, 0, 0}));
}

TEST(PtpPropList, RefusesBadLists) {
    // Builds a list with the given count, padded with zeros to the given total size. The size
    // includes the four count bytes and must be at least 4, or resize would cut into the count.
    auto list = [](uint32_t count, size_t size) {
        Writer w;
        w.u32(count);
        Bytes b = w.take();
        b.resize(size, 0);
        return b;
    };
    // Builds a list of one entry whose header is whole, so a failure can only come from the data
    // type or the value.
    auto element = [](uint16_t datatype, Bytes value) {
        Writer w;
        w.u32(1).u32(5).u16(0xDC01).u16(datatype).raw(value);
        return w.take();
    };
    Writer two;
    // The first entry is complete at 13 bytes. The second has its four handle bytes and one byte
    // of the two its property needs, so the count passes the size check and the failure comes from
    // reading the entry.
    two.u32(2).u32(5).u16(0xDC02).u16(0x0002).u8(1).u32(6).u8(0);
    const Bytes cut_second = two.take(); // 18 bytes: room for two entries by size
    struct Case {
        const char* what;
        Bytes bytes;
        const char* error;
    };
    // An entry needs 8 bytes before its value, so 10 entries cannot fit in the 46 bytes after the
    // count, and such a list is refused by its count alone. The later rows have a believable count
    // and fail while reading: a 32-bit value with 3 bytes, a string of 9 characters with 2 bytes,
    // an array of 4294967295 elements with 1 byte.
    const Case cases[] = {
        {"empty", {}, "dataset too short (bytes)"},
        {"three bytes", {1, 0, 0}, "dataset too short (bytes)"},
        {"count 10 in 50 bytes", list(10, 50), "property list claims 10 entries"},
        {"huge count", list(0xFFFFFFFF, 8), "property list claims 4294967295 entries"},
        {"count 1 in 8 bytes", list(1, 8), "property list claims 1 entries"},
        {"second element cut after its handle", cut_second, "dataset too short (bytes)"},
        {"unknown datatype", element(0x0000, {0, 0, 0}), "unknown data type 0x0000"},
        {"value cut", element(0x0006, {1, 2, 3}), "dataset too short (bytes)"},
        {"lying string", element(0xFFFF, {9, 'a', 0}), "dataset too short (bytes)"},
        {"lying array", element(0x4006, {0xFF, 0xFF, 0xFF, 0xFF, 0}), "dataset too short (array)"},
    };
    for (const Case& c : cases) {
        auto r = parse_prop_list(c.bytes);
        ASSERT_FALSE(r) << c.what;
        EXPECT_TRUE(r.error().is(qx::error::Error::Variant::Protocol)) << c.what;
        EXPECT_EQ(r.error().text(), c.error) << c.what;
    }
    // A count of zero is a valid list with no entries, unlike input with no bytes at all, which
    // fails above.
    auto none = parse_prop_list(list(0, 4));
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
}

TEST(PtpPropList, EveryTruncationFails) {
    const std::vector<PropListEntry> entries = {
        {1, 0xDC07, Value::Str{"photo.jpg"}},
        {1, 0xDC04, Value::U64{10}},
        {2, 0xDC8C, Value::Array{0x0002, {Value::U8{1}, Value::U8{2}}}},
    };
    Bytes full = encode_prop_list(entries);
    for (size_t n = 0; n < full.size(); ++n) {
        // No cut is forgiven here, not even one that takes only the last array element. The
        // message is not compared, because a short cut may be refused by the count check and a
        // longer one while reading a value.
        auto r = parse_prop_list(std::span(full).first(n));
        ASSERT_FALSE(r) << n;
        EXPECT_TRUE(r.error().is(qx::error::Error::Variant::Protocol)) << n;
    }
}
