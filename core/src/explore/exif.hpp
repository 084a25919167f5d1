// The capture date and pixel size of a photo, read from its EXIF block.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace qx::explore {

struct ExifInfo {
    std::optional<int64_t> taken;   // Unix seconds of the capture date
    std::optional<uint32_t> width;  // the EXIF pixel-width tag
    std::optional<uint32_t> height; // the EXIF pixel-height tag

    bool operator==(const ExifInfo&) const = default;
};

// Looks for an EXIF block ("Exif" 0 0, then a TIFF structure) anywhere in the
// bytes (usually the head of a JPEG) and reads the capture date (with its zone
// when one is given, else in local time) and the pixel dimensions from the Exif
// IFD. Absent when the bytes hold no usable block: no marker, a bad byte order,
// or no pointer to the Exif IFD. Facts whose offsets or counts point outside
// the bytes are left absent; nothing outside `bytes` is ever read.
std::optional<ExifInfo> parse_exif(std::span<const uint8_t> bytes);

} // namespace qx::explore
