#pragma once
// One month group of the Photos & Videos shortcut.

#include "bridge/Entry.h"

#include <QString>

#include <vector>

namespace vantorell {

struct EntryGroup {
  QString id;                 // "2023-11", or "undated"
  QString title;              // the heading people see
  std::vector<Entry> entries; // in the order of the input
  bool collapsed = false;

  friend bool operator==(const EntryGroup &, const EntryGroup &) = default;
};

} // namespace vantorell
