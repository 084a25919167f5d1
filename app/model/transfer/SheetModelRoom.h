#pragma once
// The room check of the copy and import sheets: what the items add up to,
// what the chosen folder's volume has free, and the texts the sheets show of
// it. A plain value, worked out afresh whenever a sheet reads it.

#include "bridge/Entry.h"

#include <QString>
#include <QUrl>

#include <optional>
#include <vector>

namespace vantorell {

struct Room {
  qint64 total = 0;           // the sizes the phone told, added up
  bool someUnknown = false;   // some item's size is not known, and left out of `total`
  std::optional<qint64> free; // the free bytes where the folder lies, when known
  QString place;              // the folder as the status line names it

  // The items of `entries` going into `folder`.
  static Room of(const std::vector<Entry> &entries, const QUrl &folder);

  // The free space is known and smaller than the total.
  bool tooLittle() const { return free && *free < total; }
  // "Not enough room: 12 MB needed, 3 MB free in Downloads" while too little
  // (" (some sizes unknown)" after "needed" when sizes were left out).
  std::optional<QString> error() const;
  // "3 MB free in Downloads" while the free space is known.
  std::optional<QString> note() const;
  // " · 12 MB" (or the sum with its unknown part) for a subtitle; empty
  // when nothing is known to add up.
  QString sizeSuffix() const;

  friend bool operator==(const Room &, const Room &) = default;
};

} // namespace vantorell
