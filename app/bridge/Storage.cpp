#include "bridge/Storage.h"

#include "bridge/HashSupport.h"

namespace vantorell {

QString Storage::name() const {
  if (removable)
    return description.isEmpty() ? QStringLiteral("SD card") : description;
  if (description.isEmpty() || description.toLower().contains(QLatin1String("internal")))
    return QStringLiteral("Internal storage");
  return description;
}

size_t qHash(const Storage &s, size_t seed) noexcept {
  return hashFields(seed, s.id, s.description, s.volumeLabel, s.capacity, s.free, s.readOnly, s.removable,
                    s.filesystemType, s.maxFileSize);
}

Storage JsonRead<Storage>::read(const Json &value) {
  const RecordReader r(value);
  return Storage{
      .id = r.required<std::uint32_t>("id"),
      .description = r.required<QString>("description"),
      .volumeLabel = r.required<QString>("volumeLabel"),
      .capacity = r.required<std::int64_t>("capacity"),
      .free = r.required<std::int64_t>("free"),
      .readOnly = r.required<bool>("readOnly"),
      .removable = r.required<bool>("removable"),
      .filesystemType = r.optional<std::int64_t>("filesystemType"),
      .maxFileSize = r.optional<std::int64_t>("maxFileSize"),
  };
}

} // namespace vantorell
