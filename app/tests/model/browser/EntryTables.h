#pragma once
// Entries made up for the tests of the window's order: one entry or folder at
// a time, a table of names and values that test the order, and the names of
// a list of entries to compare.

#include "bridge/Entry.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

namespace vantorell::testing {

inline Entry textsEntry(const QString &name, bool folder = false, std::int64_t size = 0,
                        std::optional<std::int64_t> modified = std::nullopt, const QString &kind = QString()) {
  static std::uint32_t nextHandle = 1;
  Entry entry;
  entry.handle = nextHandle++;
  entry.storageId = 0x10001;
  entry.name = name;
  entry.path = QStringLiteral("/") + name;
  entry.isFolder = folder;
  entry.size = size;
  entry.modified = modified;
  entry.kind = folder ? QStringLiteral("folder") : (kind.isEmpty() ? QStringLiteral("other") : kind);
  return entry;
}

inline Entry textsFolder(const QString &name) { return textsEntry(name, true); }

inline QStringList textsNames(const std::vector<Entry> &entries) {
  QStringList names;
  for (const Entry &entry : entries)
    names << entry.name;
  return names;
}

// Names that test the order: letter case, digit runs, accents composed and
// not, equal names, equal and missing times, kinds and sizes, folders.
inline std::vector<Entry> arrangingTable() {
  return {
      textsEntry("IMG_10.jpg", false, 300, 1700000000, "image"),
      textsEntry("img_2.JPG", false, 300, 1700000000, "image"),
      textsEntry("IMG_2.jpg", false, 10, 1690000000, "image"),
      textsEntry(QString::fromUtf8("\u00c9t\u00e9.mp4"), false, 5000, 1600000000, "video"),
      textsEntry(QString::fromUtf8("E\u0301te\u0301.mp4"), false, 5000, 1600000000, "video"),
      textsEntry("ete.mp4", false, 7, std::nullopt, "video"),
      textsEntry("same", false, 1, 1650000000, "document"),
      textsEntry("same", false, 1, 1650000000, "document"),
      textsEntry("Same", false, 1, std::nullopt, "other"),
      textsEntry("zebra 9.txt", false, 0, 1700000200, "document"),
      textsEntry("zebra 10.txt", false, 0, 1700000200, "document"),
      textsEntry("stream.bin", false, Entry::kUnknownSize, 1700000300, "other"),
      textsFolder("DCIM"),
      textsFolder("alarms"),
      textsEntry(QString::fromUtf8("\xf0\x9f\x93\xb7 photo.jpg"), false, 42, 1700000100, "image"),
      textsEntry(QString::fromUtf8("\xef\xbc\xa1 wide.jpg"), false, 42, 1700000100, "image"),
  };
}

// Names with their handles, to tell equal names apart.
inline QStringList arrangedNames(const std::vector<Entry> &entries) {
  QStringList names;
  for (const Entry &entry : entries)
    names << entry.name + QLatin1Char('#') + QString::number(entry.handle);
  return names;
}

} // namespace vantorell::testing
