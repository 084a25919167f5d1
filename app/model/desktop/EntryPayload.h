#pragma once
// The text that names one dragged phone item under the private drag type
// "com.kelvra.vantorell.entry": the storage id in decimal, a tab, the path, a
// tab, the object handle in decimal. In the path, "%", tab, carriage return
// and line feed are written as %25, %09, %0D and %0A, so that a name holding
// a tab (legal on a phone) or a line break reads back whole.

#include "bridge/Entry.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace vantorell {

// A phone item named by a drag: its storage, its path there, and its object
// handle when the drag gave one (a folder may hold several objects of one
// name; the handle tells which).
struct DraggedEntry {
  std::uint32_t storage = 0;
  QString path;
  std::optional<std::uint32_t> handle;
  bool operator==(const DraggedEntry &) const = default;
};

class EntryPayload {
public:
  static QString encode(const Entry &entry);
  // The item named by `text` from any drag source, or nothing when its first
  // field is empty, not decimal or does not fit 32 bits, or it has no tab.
  // A third field that is decimal, fits 32 bits and is not 0 is the handle;
  // otherwise the item has none. Any further fields are ignored.
  static std::optional<DraggedEntry> decode(const QString &text);

  static QString encodePath(const QString &path);
  static QString decodePath(const QString &field);
};

} // namespace vantorell
