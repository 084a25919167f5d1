// The facts shown about one photo, video or other file on the phone.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace qx::device {

struct MediaInfo {
    std::optional<int64_t> taken;                 // Unix seconds
    std::optional<std::string_view> taken_source; // "exif" or "created"; absent exactly when taken is
    std::optional<uint32_t> width;
    std::optional<uint32_t> height;
    std::optional<uint64_t> duration_ms;

    bool operator==(const MediaInfo&) const = default;
};

} // namespace qx::device
