// Media facts of phone files: EXIF dates and sizes of photos, the Duration
// property of videos, and the creation time as the fallback date.
#include <gtest/gtest.h>

#include "download_support_test.hpp"
#include "ptp/codes.hpp"
#include "time/mtp_date.hpp"

using namespace qx;
using namespace qx::testing;

namespace op = ptp::codes::op;

namespace {

// The low byte goes first, to match the "II" byte order mark that jpeg writes: 0x8769 becomes 69
// 87. put32 keeps the same order over four bytes, so neither can change without the mark.
void put16(Bytes& b, uint16_t v) {
    b.push_back(v & 0xFF);
    b.push_back(v >> 8);
}
void put32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A JPEG head whose EXIF block (little-endian) holds the given facts.
Bytes jpeg(std::optional<std::string> date, std::optional<std::string> zone, std::optional<uint32_t> width,
           bool pointer = true, size_t total = 4000) {
    // One entry of the Exif IFD. The value is already encoded as bytes, so the loop further down
    // can place each entry by its length alone. Type 2 is text and type 4 is a 32-bit number.
    struct Tag {
        uint16_t tag, type;
        Bytes value;
    };
    std::vector<Tag> tags;
    // EXIF text ends in a NUL that counts towards its length, so the 19 characters of "2024:03:09
    // 14:05:00" take 20 bytes.
    auto text = [](const std::string& s) {
        Bytes v(s.begin(), s.end());
        v.push_back(0);
        return v;
    };
    if (width) {
        Bytes v;
        put32(v, *width);
        tags.push_back({0xA002, 4, v});
    }
    if (date) tags.push_back({0x9003, 2, text(*date)});
    if (zone) tags.push_back({0x9011, 2, text(*zone)});
    Bytes tiff = {'I', 'I', 42, 0};
    // Offsets count from the start of this TIFF block, not of the JPEG. IFD0 sits at 8 and holds
    // one entry, so the Exif IFD begins at 8 + 2 (entry count) + 12 (the entry) + 4 (link to the
    // next IFD) = 26.
    put32(tiff, 8);
    // IFD0: the Exif IFD pointer (or a date of its own when there is none).
    const uint32_t exif_at = 8 + 2 + 12 + 4;
    put16(tiff, 1);
    // Both branches write exactly one 12-byte entry, so exif_at holds for either. Without the
    // pointer the Exif IFD is still written at 26, but nothing leads to it: a reader that scanned
    // for tags instead of following offsets would find a date it must not report.
    if (pointer) {
        put16(tiff, 0x8769);
        put16(tiff, 4);
        put32(tiff, 1);
        put32(tiff, exif_at);
    } else {
        put16(tiff, 0x0132);
        put16(tiff, 2);
        put32(tiff, 4);
        put32(tiff, 0);
    }
    put32(tiff, 0);
    // Values too long for their entry go behind the Exif IFD. With a date and a zone that is 26 +
    // 2 + 24 + 4 = 56, so the 20-byte date lands at 56 and the 7-byte zone at 76.
    uint32_t extra_at = exif_at + 2 + 12 * static_cast<uint32_t>(tags.size()) + 4;
    Bytes extra;
    put16(tiff, static_cast<uint16_t>(tags.size()));
    for (const Tag& t : tags) {
        put16(tiff, t.tag);
        put16(tiff, t.type);
        put32(tiff, static_cast<uint32_t>(t.value.size()));
        // An entry has four bytes of room for its value. "+1" with its NUL is three bytes and
        // stays inline, padded with zeros; "+01:00" takes seven, so its entry holds an offset
        // instead.
        if (t.value.size() <= 4) {
            Bytes v = t.value;
            v.resize(4);
            tiff.insert(tiff.end(), v.begin(), v.end());
        } else {
            put32(tiff, extra_at + static_cast<uint32_t>(extra.size()));
            extra.insert(extra.end(), t.value.begin(), t.value.end());
        }
    }
    put32(tiff, 0);
    tiff.insert(tiff.end(), extra.begin(), extra.end());
    Bytes out = {0xFF, 0xD8, 0xFF, 0xE1, 0, 0, 'E', 'x', 'i', 'f', 0, 0};
    out.insert(out.end(), tiff.begin(), tiff.end());
    // Zeros fill the file up to the wanted size; the max keeps a small total from cutting off the
    // EXIF block.
    out.resize(std::max(total, out.size()), 0);
    return out;
}

// The facts a test hands back when it answers GetObjectInfo itself. Width and capture date are
// left unset, so a test that needs them adds them before encoding.
ptp::datasets::ObjectInfo info_of(const std::string& name, uint32_t size, uint16_t format) {
    ptp::datasets::ObjectInfo info;
    info.storage_id = mock::INTERNAL_STORAGE;
    info.format = format;
    info.size = size;
    info.filename = name;
    return info;
}

// A failed lookup is recorded against the test and yields empty facts, so the checks after it
// still run. Tests that expect an error call media_info directly.
device::MediaInfo facts(PhoneFixture& f, const std::string& path) {
    auto r = f.device->media_info(mock::INTERNAL_STORAGE, path);
    if (!r) {
        ADD_FAILURE() << path << ": " << r.error().message();
        return {};
    }
    return *r;
}

} // namespace

TEST(MediaInfo, PhotoDatesAndSizes) {
    // A date without a zone names no fixed moment, so the expected value comes from the date
    // parser and not from a written number.
    const int64_t local_1405 = *time::parse_mtp_date("20240309T140500");
    // 1709989500 is 13:05 UTC, which is 14:05 less the zone's hour. A zone that can't be read
    // costs only the zone, while a date without a time is dropped whole and the creation time
    // stands in. The width is judged apart from the date: 640 survives next to the rejected date.
    const struct {
        const char* name;
        Bytes bytes;
        std::optional<int64_t> taken;
        std::optional<std::string_view> source;
        std::optional<uint32_t> width;
    } cases[] = {
        {"date with zone", jpeg("2024:03:09 14:05:00", "+01:00", 3000), 1709989500, "exif", 3000},
        {"date without zone", jpeg("2024:03:09 14:05:00", std::nullopt, std::nullopt), local_1405, "exif",
         std::nullopt},
        {"zone too short", jpeg("2024:03:09 14:05:00", "+1", std::nullopt), local_1405, "exif", std::nullopt},
        {"date without time", jpeg("2024:03:09", std::nullopt, 640), 1700000000, "created", 640},
        {"no Exif IFD pointer", jpeg("2024:03:09 14:05:00", std::nullopt, 640, false), 1700000000, "created",
         std::nullopt},
        {"no EXIF at all", Bytes(5000, 0x42), 1700000000, "created", std::nullopt},
    };
    for (const auto& c : cases) {
        PhoneFixture f;
        // The last argument is the file's own time, which the cases without a usable EXIF date
        // expect back.
        f.add("DCIM/p.jpg", c.bytes, 1700000000);
        f.open();
        const auto m = facts(f, "/DCIM/p.jpg");
        EXPECT_EQ(m.taken, c.taken) << c.name;
        EXPECT_EQ(m.taken_source, c.source) << c.name;
        EXPECT_EQ(m.width, c.width) << c.name;
        EXPECT_EQ(m.height, std::nullopt) << c.name;
        EXPECT_EQ(m.duration_ms, std::nullopt) << c.name;
    }
}

TEST(MediaInfo, OnlyTheHeadOfAPhotoIsRead) {
    PhoneFixture f;
    f.add("big.jpg", jpeg("2024:03:09 14:05:00", "+01:00", std::nullopt, true, 300000));
    f.add("small.jpg", jpeg("2024:03:09 14:05:00", "+01:00", std::nullopt, true, 1000));
    f.add("empty.jpg", Bytes{});
    f.open();
    // Forgets the commands sent while opening, so that the counts below cover only the three
    // lookups.
    f.link->clear();
    EXPECT_EQ(facts(f, "/big.jpg").taken, 1709989500);
    EXPECT_EQ(facts(f, "/small.jpg").taken, 1709989500);
    const auto empty = facts(f, "/empty.jpg");
    EXPECT_EQ(empty.taken_source, "created");
    const auto range_reads = f.commands(op::GET_PARTIAL_OBJECT_64);
    // Three files but two reads, as an empty photo has nothing to read. The parameters are handle,
    // low and high half of the offset, then the byte count: 300000 bytes are capped at 262144, and
    // 1000 are asked for exactly.
    ASSERT_EQ(range_reads.size(), 2u);
    EXPECT_EQ(range_reads[0].params[3], 262144u);
    EXPECT_EQ(range_reads[1].params[3], 1000u);
    EXPECT_EQ(f.commands(op::GET_OBJECT).size(), 0u);
}

TEST(MediaInfo, ThePhonesOwnSizeWinsAndAFailedReadIsNoError) {
    PhoneFixture f;
    const Bytes photo = jpeg("2024:03:09 14:05:00", "+01:00", 3000);
    const uint32_t h = f.add("p.jpg", photo);
    bool refuse_read = false;
    // Returning nullopt leaves a command to the simulated phone. The hook is set before open so
    // that the listing already carries this width, and it captures refuse_read by reference so
    // that the test can switch the refusal on later.
    f.link->answer = [&](const SentCommand& c) -> std::optional<Answer> {
        if (c.code == op::GET_OBJECT_INFO && c.params[0] == h) {
            auto info = info_of("p.jpg", static_cast<uint32_t>(photo.size()), ptp::codes::format::EXIF_JPEG);
            info.width = 4000;
            info.capture_date = "20231114T221320Z";
            return Answer{info.encode(), 0x2001, {}};
        }
        if (refuse_read && c.code == op::GET_PARTIAL_OBJECT_64) return Answer{std::nullopt, 0x2002, {}};
        return std::nullopt;
    };
    f.open();
    // The phone says 4000 and the EXIF block 3000, so the phone wins for the width, yet the date
    // still comes from EXIF although the phone has a capture date too.
    auto m = facts(f, "/p.jpg");
    EXPECT_EQ(m.width, 4000u);
    EXPECT_EQ(m.taken, 1709989500);
    refuse_read = true;
    m = facts(f, "/p.jpg");
    EXPECT_EQ(m.width, 4000u);
    EXPECT_EQ(m.taken, 1700000000); // 2023-11-14 22:13:20 UTC
    EXPECT_EQ(m.taken_source, "created");
}

TEST(MediaInfo, VideoDuration) {
    // Values are little-endian: 10 27 00 00 is 0x2710 = 10000 ms, and the eight-byte case is 2^32
    // + 1, which a 32-bit read would turn into 1. Zero counts as unknown, and three bytes match no
    // integer size.
    const struct {
        const char* name;
        std::optional<Bytes> answer; // the Duration property's data; none: the phone refuses
        bool listed;                 // the phone lists GetObjectPropValue
        std::optional<uint64_t> want;
    } cases[] = {
        {"four bytes", Bytes{0x10, 0x27, 0, 0}, true, 10000},
        {"eight bytes", Bytes{1, 0, 0, 0, 1, 0, 0, 0}, true, 0x100000001},
        {"two bytes", Bytes{0xE8, 0x03}, true, 1000},
        {"zero", Bytes{0, 0, 0, 0}, true, std::nullopt},
        {"three bytes", Bytes{1, 2, 3}, true, std::nullopt},
        {"refused", std::nullopt, true, std::nullopt},
        {"not listed", Bytes{0x10, 0x27, 0, 0}, false, std::nullopt},
    };
    for (const auto& c : cases) {
        PhoneFixture f;
        f.add("clip.mp4", Bytes(100, 0));
        if (!c.listed) f.without({op::GET_OBJECT_PROP_VALUE});
        f.link->answer = [&](const SentCommand& cmd) -> std::optional<Answer> {
            if (cmd.code == op::GET_OBJECT_PROP_VALUE && cmd.params[1] == 0xDC89) {
                if (!c.answer) return Answer{std::nullopt, 0xA80A, {}};
                return Answer{*c.answer, 0x2001, {}};
            }
            return std::nullopt;
        };
        f.open();
        const auto m = facts(f, "/clip.mp4");
        EXPECT_EQ(m.duration_ms, c.want) << c.name;
        EXPECT_EQ(m.taken_source, "created") << c.name;
        // A phone that doesn't list the operation must not be sent it at all; one that lists it is
        // asked exactly once, even when it refuses.
        EXPECT_EQ(f.commands(op::GET_OBJECT_PROP_VALUE).size(), c.listed ? 1u : 0u) << c.name;
    }
}

TEST(MediaInfo, ADurationFromTheListingIsNotAskedForAgain) {
    PhoneFixture f;
    f.add("Movies/clip.mp4", Bytes(100, 0));
    f.phone.set_media(mock::INTERNAL_STORAGE, "Movies/clip.mp4", std::nullopt, 4321);
    // Only the "all properties" form of property lists, which carries durations.
    f.link->answer = [](const SentCommand& c) -> std::optional<Answer> {
        // The third parameter is the property code, and 0xFFFFFFFF asks for all of them. Refusing
        // the other forms leaves this one as the way the listing learns the 4321 ms.
        if (c.code == op::GET_OBJECT_PROP_LIST && c.params[2] != 0xFFFFFFFF) return Answer{std::nullopt, 0x2002, {}};
        return std::nullopt;
    };
    f.open();
    const auto m = facts(f, "/Movies/clip.mp4");
    EXPECT_EQ(m.duration_ms, 4321u);
    EXPECT_EQ(f.commands(op::GET_OBJECT_PROP_VALUE).size(), 0u);
}

TEST(MediaInfo, DocumentsAndMissingCreationTimes) {
    PhoneFixture f;
    f.add("notes.pdf", Bytes(10, 0), 1650000000);
    const uint32_t h = f.add("undated.pdf", Bytes(10, 0));
    int asked = 0;
    f.link->answer = [&](const SentCommand& c) -> std::optional<Answer> {
        if (c.code == op::GET_OBJECT_INFO && c.params[0] == h) {
            // Without a date in the listing; with one when asked again.
            auto info = info_of("undated.pdf", 10, 0x3000);
            // The counter tells the first request for this handle from later ones. The expected
            // 1577836800 is 2020-01-01 00:00 UTC, so it can only come from a second request made
            // when the listing had no date.
            if (asked++ > 0) info.capture_date = "20200101T000000Z";
            return Answer{info.encode(), 0x2001, {}};
        }
        return std::nullopt;
    };
    f.open();
    f.link->clear();
    const auto doc = facts(f, "/notes.pdf");
    EXPECT_EQ(doc.taken, 1650000000);
    EXPECT_EQ(doc.taken_source, "created");
    // A document is never opened in search of EXIF; its creation time is enough.
    EXPECT_EQ(f.commands(op::GET_PARTIAL_OBJECT_64).size(), 0u);
    const auto undated = facts(f, "/undated.pdf");
    EXPECT_EQ(undated.taken, 1577836800);
    EXPECT_EQ(undated.taken_source, "created");

    // An unknown path is an error, unlike a photo that can't be read, which merely has fewer
    // facts.
    auto missing = f.device->media_info(mock::INTERNAL_STORAGE, "/nope.jpg");
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().is(error::Error::Variant::NotFound));
}
