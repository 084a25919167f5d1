// EXIF blocks as phones write them, blocks cut short or lying about their
// offsets, and random or mutated bytes that must never make the reader step
// outside what it was given.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "explore/exif.hpp"
#include "time/mtp_date.hpp"

namespace qx::explore {
namespace {

using Bytes = std::vector<uint8_t>;

// One IFD entry: a value that fits the 4-byte field goes there, a longer one
// is laid out after the IFDs and the field holds its offset.
struct Tag {
    uint16_t tag;
    uint16_t type;
    uint32_t count;
    Bytes value;
    // When set, written into the value field instead of a computed offset.
    std::optional<uint32_t> raw_field;
};

Tag ascii(uint16_t tag, const std::string& s) {
    Bytes v(s.begin(), s.end());
    v.push_back(0);
    return {tag, 2, static_cast<uint32_t>(v.size()), v, std::nullopt};
}

// Builds "Exif" 0 0 + TIFF: header, IFD0 (with the Exif IFD pointer unless
// left out, plus `ifd0_extra`), then the Exif IFD, then the long values.
class Block {
  public:
    explicit Block(bool little = true) : little_(little) {}

    Block& exif(Tag t) {
        exif_.push_back(std::move(t));
        return *this;
    }
    Block& ifd0(Tag t) {
        ifd0_.push_back(std::move(t));
        return *this;
    }
    Block& without_pointer() {
        pointer_ = false;
        return *this;
    }

    Bytes build() const {
        Bytes tiff;
        put16(tiff, little_ ? 0x4949 : 0x4D4D);
        put16(tiff, 42);
        put32(tiff, 8);
        std::vector<Tag> zero = ifd0_;
        const size_t ifd0_size = 2 + 12 * (zero.size() + (pointer_ ? 1 : 0)) + 4;
        const uint32_t exif_at = static_cast<uint32_t>(8 + ifd0_size);
        if (pointer_) zero.insert(zero.begin(), Tag{0x8769, 4, 1, le_or_be32(exif_at), std::nullopt});
        const size_t exif_size = 2 + 12 * exif_.size() + 4;
        uint32_t extra_at = static_cast<uint32_t>(exif_at + exif_size);
        Bytes extra;
        auto write_ifd = [&](const std::vector<Tag>& tags) {
            put16(tiff, static_cast<uint16_t>(tags.size()));
            for (const Tag& t : tags) {
                put16(tiff, t.tag);
                put16(tiff, t.type);
                put32(tiff, t.count);
                if (t.raw_field) {
                    put32(tiff, *t.raw_field);
                } else if (t.value.size() <= 4) {
                    Bytes field = t.value;
                    field.resize(4, 0);
                    tiff.insert(tiff.end(), field.begin(), field.end());
                } else {
                    put32(tiff, extra_at + static_cast<uint32_t>(extra.size()));
                    extra.insert(extra.end(), t.value.begin(), t.value.end());
                }
            }
            put32(tiff, 0);
        };
        write_ifd(zero);
        write_ifd(exif_);
        tiff.insert(tiff.end(), extra.begin(), extra.end());
        Bytes out = {0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x00, 'E', 'x', 'i', 'f', 0, 0};
        out.insert(out.end(), tiff.begin(), tiff.end());
        return out;
    }

    Bytes u16v(uint16_t v) const {
        Bytes b;
        put16(b, v);
        return b;
    }
    Bytes u32v(uint32_t v) const { return le_or_be32(v); }

  private:
    void put16(Bytes& b, uint16_t v) const {
        if (little_) {
            b.push_back(v & 0xFF);
            b.push_back(v >> 8);
        } else {
            b.push_back(v >> 8);
            b.push_back(v & 0xFF);
        }
    }
    void put32(Bytes& b, uint32_t v) const {
        Bytes x = le_or_be32(v);
        b.insert(b.end(), x.begin(), x.end());
    }
    Bytes le_or_be32(uint32_t v) const {
        if (little_) return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
        return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
    }

    bool little_;
    bool pointer_ = true;
    std::vector<Tag> ifd0_;
    std::vector<Tag> exif_;
};

int64_t local(const char* mtp) { return *time::parse_mtp_date(mtp); }

TEST(ExifParse, DateWithZoneAndWithout) {
    struct Case {
        const char* name;
        std::optional<std::string> zone;
        std::optional<int64_t> want;
    };
    const Case cases[] = {
        {"zone +01:00", "+01:00", 1709989500},
        {"no zone: local time", std::nullopt, local("20240309T140500")},
        {"zone Z is ignored", "Z", local("20240309T140500")},
        {"zone +1 is ignored", "+1", local("20240309T140500")},
        {"zone -05:30", "-05:30", 1709989500 + 6 * 3600 + 30 * 60},
    };
    for (const Case& c : cases) {
        Block b;
        b.exif(ascii(0x9003, "2024:03:09 14:05:00"));
        if (c.zone) b.exif(ascii(0x9011, *c.zone));
        const auto info = parse_exif(b.build());
        ASSERT_TRUE(info) << c.name;
        EXPECT_EQ(info->taken, c.want) << c.name;
    }
}

TEST(ExifParse, DateTexts) {
    struct Case {
        const char* text;
        std::optional<int64_t> want;
    };
    const Case cases[] = {
        {"2024:03:09", std::nullopt},                          // no time: fewer than 14 digits
        {"  2024:03:09 14:05:00  ", local("20240309T140500")}, // white space trimmed
        {"2024-03-09T14:05:00.123", local("20240309T140500")}, // digits past the 14th ignored
        {"2024:13:09 14:05:00", std::nullopt},                 // refused by the date reader
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto info = parse_exif(Block().exif(ascii(0x9003, c.text)).build());
        ASSERT_TRUE(info) << c.text;
        EXPECT_EQ(info->taken, c.want) << c.text;
    }
}

TEST(ExifParse, DimensionsByTypeAndByteOrder) {
    for (bool little : {true, false}) {
        Block b(little);
        b.exif({0xA002, 3, 1, b.u16v(1920), std::nullopt});
        b.exif({0xA003, 4, 1, b.u32v(100000), std::nullopt});
        const auto info = parse_exif(b.build());
        ASSERT_TRUE(info);
        EXPECT_EQ(info->width, 1920u) << little;
        EXPECT_EQ(info->height, 100000u) << little;
        EXPECT_FALSE(info->taken);
    }
    // Another type, and the last of repeated tags decides.
    Block b;
    b.exif({0xA002, 5, 1, b.u32v(7), std::nullopt});
    b.exif({0xA003, 3, 1, b.u16v(10), std::nullopt});
    b.exif({0xA003, 3, 1, b.u16v(20), std::nullopt});
    const auto info = parse_exif(b.build());
    ASSERT_TRUE(info);
    EXPECT_EQ(info->width, std::nullopt);
    EXPECT_EQ(info->height, 20u);
}

TEST(ExifParse, NoUsableBlock) {
    const Bytes valid = Block().exif(ascii(0x9003, "2024:03:09 14:05:00")).build();
    Bytes bad_order = valid;
    bad_order[12] = 'I';
    bad_order[13] = 'M';
    Bytes short_tiff = {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0};
    const struct {
        const char* name;
        Bytes bytes;
    } cases[] = {
        {"empty", {}},
        {"five bytes", {'E', 'x', 'i', 'f', 0}},
        {"no marker", Bytes(100, 'x')},
        {"mixed byte order", bad_order},
        {"TIFF shorter than 8 bytes", Bytes(short_tiff.begin(), short_tiff.end() - 1)},
        {"no Exif IFD pointer, date in IFD0",
         Block().without_pointer().ifd0(ascii(0x9003, "2024:03:09 14:05:00")).build()},
    };
    for (const auto& c : cases) EXPECT_FALSE(parse_exif(c.bytes)) << c.name;
    // An IFD0 at an offset past the end is empty: no pointer.
    Bytes far = valid;
    far[16] = 0xFF;
    far[17] = 0xFF;
    EXPECT_FALSE(parse_exif(far));
}

TEST(ExifParse, OffsetsOutsideTheBytesLeaveFactsAbsent) {
    // The date's text lies past the end (as when the block is cut at 256 KiB).
    Block b;
    b.exif({0x9003, 2, 20, {}, 0x7FFFFFF0});
    b.exif({0xA002, 4, 1, b.u32v(640), std::nullopt});
    auto info = parse_exif(b.build());
    ASSERT_TRUE(info);
    EXPECT_FALSE(info->taken);
    EXPECT_EQ(info->width, 640u);

    // A count near 4 GiB at offset 0.
    Block huge;
    huge.exif({0x9003, 2, 0xFFFFFFFF, {}, 0});
    info = parse_exif(huge.build());
    ASSERT_TRUE(info);
    EXPECT_FALSE(info->taken);

    // Cut inside the Exif IFD: entries that do not fit are skipped.
    Bytes cut =
        Block().exif({0xA002, 3, 1, {0x80, 0x07}, std::nullopt}).exif(ascii(0x9003, "2024:03:09 14:05:00")).build();
    const size_t exif_ifd_at = 12 + 8 + 2 + 12 + 4; // marker and JPEG head, header, IFD0
    cut.resize(exif_ifd_at + 2 + 12 + 6);
    info = parse_exif(cut);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->width, 1920u);
    EXPECT_FALSE(info->taken);
}

// Random bytes, and valid blocks with random bytes changed, cut or extended:
// the reader must neither crash nor read outside the input (run under ASan).
TEST(ExifParse, RandomAndMutatedInputsNeverCrash) {
    std::mt19937 rng(20240309);
    const Bytes seeds[] = {
        Block().exif(ascii(0x9003, "2024:03:09 14:05:00")).exif(ascii(0x9011, "+01:00")).build(),
        Block(false)
            .exif({0xA002, 3, 1, {0x07, 0x80}, std::nullopt})
            .exif(ascii(0x9003, "2023:01:01 00:00:00"))
            .build(),
    };
    size_t parsed = 0;
    for (int round = 0; round < 20000; ++round) {
        Bytes input;
        if (round % 4 == 0) {
            input.resize(rng() % 200);
            for (auto& b : input) b = static_cast<uint8_t>(rng());
            if (input.size() > 20 && rng() % 2) std::memcpy(input.data() + rng() % 10, "Exif\0\0II", 8);
        } else {
            input = seeds[round % 2];
            const int edits = 1 + rng() % 6;
            for (int i = 0; i < edits; ++i) {
                switch (rng() % 4) {
                case 0: input[rng() % input.size()] = static_cast<uint8_t>(rng()); break;
                case 1: input[rng() % input.size()] = 0xFF; break;
                case 2: input.resize(rng() % input.size() + 1); break;
                case 3: input.insert(input.end(), rng() % 16, static_cast<uint8_t>(rng())); break;
                }
            }
        }
        // Copy into an exactly sized buffer so that ASan sees any read past it.
        auto exact = std::make_unique<uint8_t[]>(input.size());
        if (!input.empty()) std::memcpy(exact.get(), input.data(), input.size());
        if (parse_exif(std::span<const uint8_t>(exact.get(), input.size()))) ++parsed;
    }
    EXPECT_GT(parsed, 0u);
}

} // namespace
} // namespace qx::explore
