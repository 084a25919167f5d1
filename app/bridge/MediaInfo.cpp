/*
 * Reads the media facts of one file from a JSON record, by field name and with none of them
 * required.
 */
#include "bridge/MediaInfo.h"

namespace vantorell {

MediaInfo JsonRead<MediaInfo>::read(const Json &value) {
  const RecordReader r(value);
  return MediaInfo{
      .taken = r.optional<std::int64_t>("taken"),
      .takenSource = r.optional<QString>("takenSource"),
      .width = r.optional<std::int64_t>("width"),
      .height = r.optional<std::int64_t>("height"),
      .durationMs = r.optional<std::int64_t>("durationMs"),
  };
}

} // namespace vantorell
