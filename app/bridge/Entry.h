#pragma once

#include <cstdint>
#include <optional>

#include <QString>

#include "bridge/Decoder.h"

namespace vantorell {

// One file or folder on a phone storage.
struct Entry {
  std::uint32_t handle = 0;
  std::uint32_t storageId = 0;
  std::uint32_t parent = 0;
  QString name;
  QString path; // full path on the storage, beginning with "/"
  bool isFolder = false;
  // In bytes; kUnknownSize (4 GB or more) when the phone cannot tell, as for
  // a size the phone gave as 2^63 bytes or more.
  std::int64_t size = 0;
  std::optional<std::int64_t> modified; // seconds since 1970-01-01 00:00 UTC
  std::optional<std::int64_t> created;
  std::int64_t format = 0; // the PTP/MTP object format code
  QString kind;            // "folder", "image", "video", "audio", "document" or "other"
  std::optional<std::int64_t> width;
  std::optional<std::int64_t> height;
  std::optional<std::int64_t> durationMs;

  // The size of a file whose exact size is not known, as the core gives it
  // (QX_SIZE_UNKNOWN). It is shown as unknown and never counted in sums.
  static constexpr std::int64_t kUnknownSize = 4294967295;

  // The size in bytes, absent for a file whose size the phone can't tell
  // (a folder's is 0).
  std::optional<std::int64_t> knownSize() const {
    return isFolder || size != kUnknownSize ? std::optional<std::int64_t>(size) : std::nullopt;
  }

  // The object's identity on the open phone: the storage id in the upper 32
  // bits, the handle in the lower. Two records of one object (before and
  // after a rename) share it and may still differ as values.
  std::uint64_t id() const { return (std::uint64_t{storageId} << 32) | handle; }

  bool operator==(const Entry &) const = default;
};

// Over all fourteen fields, consistent with equality (not over id() alone).
size_t qHash(const Entry &entry, size_t seed = 0) noexcept;

template <> struct JsonRead<Entry> { static Entry read(const Json &value); };

} // namespace vantorell
