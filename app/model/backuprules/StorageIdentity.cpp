/*
 * Finds which of the phone's present storages each recorded one is. Records come from a live
 * Storage through of, or from JSON through JsonRead, and numbersNow matches them in two passes,
 * first by sameStorage, then by number and label. A capacity of 0 stands both for a fixed storage
 * and for a card of unknown capacity.
 */
#include "model/backuprules/StorageIdentity.h"

#include <cstdio>

namespace vantorell {

namespace {

// Whether the volume label only spells the storage's number in hexadecimal,
// as some phones make one up.
bool labelSpellsNumber(const QString &label, std::uint32_t id) {
  char hex[9];
  // Padded to eight digits, so 65537 is looked for as "00010001"; the ninth byte holds the
  // terminator.
  std::snprintf(hex, sizeof hex, "%08X", id);
  return label.contains(QLatin1String(hex), Qt::CaseInsensitive);
}

} // namespace

StorageIdentity StorageIdentity::of(const Storage &storage) {
  return {storage.id, storage.description, storage.volumeLabel, storage.removable ? storage.capacity.value_or(0) : 0};
}

bool StorageIdentity::sameStorage(const Storage &storage) const {
  // Each label is tested against its own number, so differing labels pass when the recorded one
  // spells the old number and the present one the new.
  if (volumeLabel != storage.volumeLabel &&
      !(labelSpellsNumber(volumeLabel, id) && labelSpellsNumber(storage.volumeLabel, storage.id)))
    return false;
  if (storage.removable)
    return capacity == storage.capacity.value_or(0);
  return capacity == 0 && description.trimmed() == storage.description.trimmed();
}

std::vector<std::optional<std::uint32_t>> StorageIdentity::numbersNow(const std::vector<StorageIdentity> &recorded,
                                                                      const std::vector<Storage> &storages) {
  std::vector<std::optional<std::uint32_t>> now(recorded.size());
  std::vector<bool> placed(storages.size(), false);
  // The first recorded storage not yet given that `fits`, one of the
  // storage's own number first.
  const auto pick = [&](const Storage &storage, const auto &fits) -> std::optional<size_t> {
    std::optional<size_t> first;
    for (size_t j = 0; j < recorded.size(); ++j) {
      if (now[j] || !fits(recorded[j]))
        continue;
      // Own number wins at once, even over an earlier fit: of two alike cards recorded as 1 and 2,
      // storage 2 takes the second.
      if (recorded[j].id == storage.id)
        return j;
      if (!first)
        first = j;
    }
    return first;
  };
  for (size_t i = 0; i < storages.size(); ++i) {
    const Storage &storage = storages[i];
    if (const std::optional<size_t> j =
            pick(storage, [&](const StorageIdentity &r) { return r.sameStorage(storage); })) {
      now[*j] = storage.id;
      placed[i] = true;
    }
  }
  // Starts only once the first pass has seen all storages, or a weaker match could take a record
  // that a later storage fits by what it is.
  for (size_t i = 0; i < storages.size(); ++i) {
    const Storage &storage = storages[i];
    if (placed[i])
      continue;
    if (const std::optional<size_t> j = pick(storage, [&](const StorageIdentity &r) {
          return r.capacity == 0 && r.id == storage.id && r.volumeLabel == storage.volumeLabel;
        }))
      now[*j] = storage.id;
  }
  return now;
}

StorageIdentity JsonRead<StorageIdentity>::read(const Json &value) {
  const RecordReader r(value);
  return {r.required<std::uint32_t>("id"), r.optional<QString>("description").value_or(QString()),
          r.optional<QString>("volumeLabel").value_or(QString()), r.optional<std::int64_t>("capacity").value_or(0)};
}

} // namespace vantorell
