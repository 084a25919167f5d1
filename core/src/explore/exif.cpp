#include "explore/exif.hpp"

#include <algorithm>
#include <string>
#include <string_view>

#include "text/space.hpp"
#include "text/utf.hpp"
#include "time/mtp_date.hpp"

namespace qx::explore {

namespace {

constexpr uint16_t TAG_EXIF_IFD = 0x8769;
constexpr uint16_t TAG_PIXEL_X = 0xA002;
constexpr uint16_t TAG_PIXEL_Y = 0xA003;
constexpr uint16_t TAG_DATE_ORIGINAL = 0x9003;
constexpr uint16_t TAG_OFFSET_ORIGINAL = 0x9011;

constexpr uint16_t TYPE_SHORT = 3;
constexpr uint16_t TYPE_LONG = 4;

constexpr size_t ENTRY_SIZE = 12;

// The TIFF structure after the marker, read in its own byte order. Every read
// checks its bounds in 64-bit arithmetic, so no offset the block states can
// reach outside it.
class Tiff {
  public:
    Tiff(std::span<const uint8_t> bytes, bool little) : bytes_(bytes), little_(little) {}

    bool holds(uint64_t offset, uint64_t count) const {
        return offset <= bytes_.size() && count <= bytes_.size() - offset;
    }

    std::optional<uint16_t> u16(uint64_t at) const {
        if (!holds(at, 2)) return std::nullopt;
        const uint8_t* p = bytes_.data() + at;
        return static_cast<uint16_t>(little_ ? p[0] | (p[1] << 8) : (p[0] << 8) | p[1]);
    }

    std::optional<uint32_t> u32(uint64_t at) const {
        if (!holds(at, 4)) return std::nullopt;
        const uint8_t* p = bytes_.data() + at;
        if (little_) return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
        return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
    }

    std::span<const uint8_t> slice(uint64_t at, uint64_t count) const {
        return bytes_.subspan(static_cast<size_t>(at), static_cast<size_t>(count));
    }

  private:
    std::span<const uint8_t> bytes_;
    bool little_;
};

struct IfdEntry {
    uint16_t tag;
    uint16_t type;
    uint32_t count;
    uint64_t value_at; // the position of the 4-byte value field
};

// Calls `each` for every entry of the IFD at `offset` whose tag, type and count
// lie inside the data. An IFD whose count does not fit is empty.
template <typename Each> void for_each_entry(const Tiff& tiff, uint64_t offset, Each&& each) {
    const auto n = tiff.u16(offset);
    if (!n) return;
    for (uint64_t i = 0; i < *n; ++i) {
        const uint64_t start = offset + 2 + ENTRY_SIZE * i;
        // Entries lie one after another: once one runs past the end, so do the rest.
        if (!tiff.holds(start, 8)) return;
        each(IfdEntry{*tiff.u16(start), *tiff.u16(start + 2), *tiff.u32(start + 4), start + 8});
    }
}

std::optional<uint32_t> dimension(const Tiff& tiff, const IfdEntry& e) {
    if (e.type == TYPE_LONG) return tiff.u32(e.value_at);
    if (e.type == TYPE_SHORT) {
        if (auto v = tiff.u16(e.value_at)) return uint32_t{*v};
    }
    return std::nullopt;
}

// The entry's text: `count` bytes, in the value field when they fit in four,
// else at the offset the value field holds. Decoded as UTF-8 (invalid bytes
// become U+FFFD), trailing NULs and surrounding white space removed.
std::optional<std::string> text_of(const Tiff& tiff, const IfdEntry& e) {
    uint64_t at = e.value_at;
    if (e.count > 4) {
        const auto offset = tiff.u32(e.value_at);
        if (!offset) return std::nullopt;
        at = *offset;
    }
    if (!tiff.holds(at, e.count)) return std::nullopt;
    const auto raw = tiff.slice(at, e.count);
    std::string decoded = text::utf16_to_utf8(
        text::utf8_to_utf16(std::string_view(reinterpret_cast<const char*>(raw.data()), raw.size())));
    while (!decoded.empty() && decoded.back() == '\0') decoded.pop_back();
    return std::string(text::trim(decoded));
}

// The capture instant of a date text such as "2024:03:09 14:05:00" and an
// optional zone text such as "+01:00".
std::optional<int64_t> taken_from(const std::string& date, const std::optional<std::string>& zone) {
    std::string digits;
    for (char c : date)
        if (c >= '0' && c <= '9') digits.push_back(c);
    if (digits.size() < 14) return std::nullopt;
    std::string mtp = digits.substr(0, 8) + "T" + digits.substr(8, 6);
    if (zone && zone->size() > 5 && (zone->front() == '+' || zone->front() == '-')) {
        for (char c : *zone)
            if (c != ':') mtp.push_back(c);
    }
    return time::parse_mtp_date(mtp);
}

} // namespace

std::optional<ExifInfo> parse_exif(std::span<const uint8_t> bytes) {
    if (bytes.size() <= 5) return std::nullopt;
    static constexpr uint8_t MARKER[] = {'E', 'x', 'i', 'f', 0, 0};
    const auto found = std::search(bytes.begin(), bytes.end(), std::begin(MARKER), std::end(MARKER));
    if (found == bytes.end()) return std::nullopt;
    const auto data = bytes.subspan(static_cast<size_t>(found - bytes.begin()) + sizeof(MARKER));
    if (data.size() < 8) return std::nullopt;

    bool little;
    if (data[0] == 'I' && data[1] == 'I')
        little = true;
    else if (data[0] == 'M' && data[1] == 'M')
        little = false;
    else
        return std::nullopt;
    const Tiff tiff(data, little);

    std::optional<uint64_t> exif_pointer_at;
    for_each_entry(tiff, *tiff.u32(4), [&](const IfdEntry& e) {
        if (!exif_pointer_at && e.tag == TAG_EXIF_IFD) exif_pointer_at = e.value_at;
    });
    if (!exif_pointer_at) return std::nullopt;
    const auto exif_ifd = tiff.u32(*exif_pointer_at);
    if (!exif_ifd) return std::nullopt;

    ExifInfo info;
    std::optional<std::string> date;
    std::optional<std::string> zone;
    for_each_entry(tiff, *exif_ifd, [&](const IfdEntry& e) {
        switch (e.tag) {
        case TAG_PIXEL_X: info.width = dimension(tiff, e); break;
        case TAG_PIXEL_Y: info.height = dimension(tiff, e); break;
        case TAG_DATE_ORIGINAL: date = text_of(tiff, e); break;
        case TAG_OFFSET_ORIGINAL: zone = text_of(tiff, e); break;
        default: break;
        }
    });
    if (date) info.taken = taken_from(*date, zone);
    return info;
}

} // namespace qx::explore
