#pragma once

#include <cstdint>
#include <optional>

#include <QString>

#include "bridge/Decoder.h"

namespace vantorell {

// One storage of an opened phone.
struct Storage {
  std::uint32_t id = 0;
  QString description;
  QString volumeLabel;
  // Sizes in bytes, as the phone reports them (unsigned 64-bit numbers);
  // absent when the application can't use the phone's figure (2^63 bytes or
  // more, a broken phone's answer): the size is unknown.
  std::optional<std::int64_t> capacity;
  std::optional<std::int64_t> free;
  bool readOnly = false;
  bool removable = false;
  std::optional<std::int64_t> filesystemType;
  std::optional<std::int64_t> maxFileSize;

  // The name people see: a removable storage shows its description, or "SD
  // card" when that is empty; any other storage "Internal storage" when its
  // description is empty or contains "internal" in any letter case, else its
  // description, as it comes.
  QString name() const;

  bool operator==(const Storage &) const = default;
};

size_t qHash(const Storage &storage, size_t seed = 0) noexcept;

template <> struct JsonRead<Storage> { static Storage read(const Json &value); };

} // namespace vantorell
