// Media facts of one phone file: the phone's own facts, the photo's EXIF block
// and the Duration property of videos and sounds.
#include "device/media.hpp"

#include <algorithm>

#include "device/collect.hpp"
#include "device/device.hpp"
#include "explore/exif.hpp"
#include "ptp/codes.hpp"

namespace qx::device {

namespace op = ptp::codes::op;

namespace {

// The most of a photo read in search of its EXIF block.
constexpr uint64_t EXIF_HEAD = 262'144;

// A property value read by its length, little-endian.
std::optional<uint64_t> unsigned_of(const std::vector<uint8_t>& data) {
    size_t n;
    switch (data.size()) {
    case 1: n = 1; break;
    case 2: n = 2; break;
    case 4: n = 4; break;
    // Lengths 0, 3, 5, 6 and 7 give no value; beyond eight bytes only the first eight count.
    default:
        if (data.size() < 8) return std::nullopt;
        n = 8;
    }
    uint64_t v = 0;
    // Each byte is widened before its shift, as shifts reach 56 bits. Bytes 10 27 (hex) give 16 +
    // 39 * 256 = 10000.
    for (size_t i = 0; i < n; ++i) v |= uint64_t{data[i]} << (8 * i);
    return v;
}

} // namespace

// Only a failed lookup fails the call. The later steps each fill what is still missing, and a
// read, parse or property that fails just leaves its fact unset.
Result<MediaInfo> Device::media_info(uint32_t storage_id, std::string_view path, std::optional<uint32_t> handle) const {
    const Entry entry = QX_TRY(lookup(storage_id, path, handle));
    MediaInfo info;
    info.width = entry.width;
    info.height = entry.height;
    info.duration_ms = entry.duration_ms;

    if (entry.kind == "image" && entry.size > 0) {
        const auto length = static_cast<uint32_t>(std::min(entry.size, EXIF_HEAD));
        // The entry's session goes along with its handle, which may name another object after a
        // reset.
        if (auto head = read_range(entry.handle, 0, length, entry.session)) {
            if (auto exif = explore::parse_exif(*head)) {
                // The phone's own width and height win; EXIF only fills the one that is missing.
                if (!info.width) info.width = exif->width;
                if (!info.height) info.height = exif->height;
                if (exif->taken) {
                    info.taken = exif->taken;
                    info.taken_source = "exif";
                }
            }
        }
    }

    if ((entry.kind == "video" || entry.kind == "audio") && !entry.duration_ms && supports(op::GET_OBJECT_PROP_VALUE)) {
        auto answer = with([&](session::Session& s) {
            return call_in_bounded(s, op::GET_OBJECT_PROP_VALUE, {entry.handle, ptp::codes::prop::DURATION},
                                   SMALL_ANSWER_CAP);
        });
        if (answer) {
            // A duration of zero is taken as unknown, not as an empty recording.
            if (auto ms = unsigned_of(answer->first); ms && *ms > 0) info.duration_ms = *ms;
        }
    }

    // The creation date stands in only when EXIF gave none, and taken_source tells the two apart.
    // An entry without that date has its object asked for it.
    if (!info.taken) {
        std::optional<int64_t> created = entry.created;
        if (!created) {
            if (auto fresh = object(entry.handle)) created = fresh->created;
        }
        if (created) {
            info.taken = created;
            info.taken_source = "created";
        }
    }
    return info;
}

} // namespace qx::device
