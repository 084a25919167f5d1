/*
 * Decodes a phone's storage record, hashes it and chooses the name to show for it.
 */
#include "bridge/Storage.h"

#include "bridge/HashSupport.h"

#include <cstdint>

namespace vantorell {

QString Storage::name() const {
  if (removable)
    return description.isEmpty() ? QStringLiteral("SD card") : description;
  if (description.isEmpty() || description.toLower().contains(QLatin1String("internal")))
    return QStringLiteral("Internal storage");
  return description;
}

size_t qHash(const Storage &s, size_t seed) noexcept {
  // These are the fields the defaulted equality compares; a field hashed but not compared would
  // let equal storages hash differently.
  return hashFields(seed, s.id, s.description, s.volumeLabel, s.capacity, s.free, s.readOnly, s.removable,
                    s.filesystemType, s.maxFileSize);
}

namespace {

// A size from the phone: an unsigned 64-bit number, of which the application
// uses what a signed 64-bit number holds.
struct PhoneSize {
  // A type of its own, so that sizes are decoded by the specialization below while plain signed
  // numbers such as filesystemType keep the ordinary reading.
  std::optional<std::int64_t> bytes;
};

} // namespace

template <> struct JsonRead<PhoneSize> {
  static PhoneSize read(const Json &value) { return {readSize<std::uint64_t>(value)}; }
};

Storage JsonRead<Storage>::read(const Json &value) {
  const RecordReader r(value);
  // Two layers of absence meet here: the record may lack the member, or its figure may be
  // unusable. Both end as no value.
  const auto maxFileSize = r.optional<PhoneSize>("maxFileSize");
  return Storage{
      .id = r.required<std::uint32_t>("id"),
      .description = r.required<QString>("description"),
      .volumeLabel = r.required<QString>("volumeLabel"),
      .capacity = r.required<PhoneSize>("capacity").bytes,
      .free = r.required<PhoneSize>("free").bytes,
      .readOnly = r.required<bool>("readOnly"),
      .removable = r.required<bool>("removable"),
      .filesystemType = r.optional<std::int64_t>("filesystemType"),
      .maxFileSize = maxFileSize ? maxFileSize->bytes : std::nullopt,
  };
}

} // namespace vantorell
