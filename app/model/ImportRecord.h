#pragma once
// The application's own reads and edits of the import history "imports.json"
// in the data folder. The core's import engine owns the file's format; this
// relies only on its top-level object and the member "devices", an object
// from phone keys to arrays with one element per imported item. Nothing here
// throws: a missing, unreadable or malformed file is no history.

#include <QDateTime>
#include <QString>

#include <optional>

namespace vantorell {

class ImportRecord {
public:
  // AppPaths::data() + "/imports.json".
  static QString historyPath();
  // When the history was last written; absent without a history file.
  static std::optional<QDateTime> lastImport();
  // How many items were imported from the phone with `key`.
  static qsizetype count(const QString &key);
  // Removes the phone's history. The file is rewritten through a sibling
  // temporary file (flushed, then renamed over it), other top-level members
  // kept; a file without a "devices" object is left alone.
  static void remove(const QString &key);
};

} // namespace vantorell
