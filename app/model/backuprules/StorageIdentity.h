#pragma once
// What a phone storage is, whatever number the phone gives it: a phone may
// number its storages otherwise after a restart or a card put back, so that
// the internal storage and the memory card have each other's numbers. Known
// as a backup's manifest records a storage: a memory card by its volume label
// and capacity, a storage that can't be swapped by its volume label and
// description; the number only where nothing else tells. A volume label that
// only spells the storage's number ("UMTPRD_FFFF0001") follows the number and
// takes no part.

#include "bridge/Decoder.h"
#include "bridge/Storage.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace vantorell {

struct StorageIdentity {
  std::uint32_t id = 0; // the number the storage had when it was recorded
  QString description;
  QString volumeLabel;
  std::int64_t capacity = 0; // a memory card's, 0 for a storage that can't be swapped

  static StorageIdentity of(const Storage &storage);

  // Whether the recorded storage is `storage` by what it is.
  bool sameStorage(const Storage &storage) const;

  // The number each of `recorded` has among the phone's `storages` now, none
  // for one that isn't there. A storage takes the first recorded one that is
  // it by what it is, one of its own number first; one that none is takes
  // the first of its own number and volume label recorded without a
  // capacity (a storage whose description the phone words anew, a card
  // recorded before its capacity was). A card recorded with its capacity is
  // only ever that card. Each recorded storage is given to one storage at
  // most.
  static std::vector<std::optional<std::uint32_t>> numbersNow(const std::vector<StorageIdentity> &recorded,
                                                              const std::vector<Storage> &storages);

  bool operator==(const StorageIdentity &) const = default;
};

// A storage of a backup's manifest: "id", "description", "volume_label" and
// "capacity" (absent for 0).
template <> struct JsonRead<StorageIdentity> { static StorageIdentity read(const Json &value); };

} // namespace vantorell
