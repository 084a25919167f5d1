#pragma once

#include <cstdint>
#include <optional>

#include <QString>

#include "bridge/Decoder.h"

namespace vantorell {

// The media facts of one file; each may be unknown.
struct MediaInfo {
  std::optional<std::int64_t> taken; // seconds since 1970-01-01 00:00 UTC
  std::optional<QString> takenSource;
  std::optional<std::int64_t> width;
  std::optional<std::int64_t> height;
  std::optional<std::int64_t> durationMs;

  bool operator==(const MediaInfo &) const = default;
};

template <> struct JsonRead<MediaInfo> { static MediaInfo read(const Json &value); };

} // namespace vantorell
