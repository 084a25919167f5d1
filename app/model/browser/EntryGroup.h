#pragma once
// One month group of the Photos & Videos shortcut.

#include <QString>

#include <vector>

namespace vantorell {

struct EntryGroup {
  QString id;            // "2023-11", or "undated"
  QString title;         // the heading people see
  std::vector<int> rows; // the positions of its entries in the grouped list, in order
  bool collapsed = false;

  friend bool operator==(const EntryGroup &, const EntryGroup &) = default;
};

} // namespace vantorell
