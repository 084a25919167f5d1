#pragma once
// The texts of the list view's kind, size, modified and taken cells.

#include "bridge/Entry.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace vantorell {

class ListCellTexts {
public:
  ListCellTexts() = delete;

  // "Folder"; for kind "other" the name's extension in capitals and " file"
  // (" file" when the name has none); else the kind word with each word
  // capitalised ("Image").
  static QString kind(const Entry &entry);
  // "—" for a folder, else the byte count for people.
  static QString size(const Entry &entry);
  // The date and time of the last change, "—" without one.
  static QString modified(const Entry &entry);
  // Whether the taken date is asked for at all: photos and videos.
  static bool hasTakenDate(const Entry &entry);
  // For photos and videos the date taken, "…" while it is not known; "—" for
  // every other kind.
  static QString taken(const Entry &entry, const std::optional<QDateTime> &when);
  // The extension of a name: what follows the last dot, when the dot is
  // neither first nor last.
  static QString extension(const QString &name);
};

} // namespace vantorell
