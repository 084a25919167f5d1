#pragma once
// The application's own reads and edits of the import history "imports.json"
// in the data folder. The core's import engine owns the file's format; this
// relies only on its top-level object and the member "devices", an object
// from phone keys to arrays with one element per imported item. Nothing here
// throws: a missing, unreadable or malformed file is no history.

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <cstdint>
#include <exception>
#include <optional>

namespace vantorell {

class ImportRecord {
public:
  // "imports.json" in AppPaths::data().
  static QString historyPath();
  // When the history was last written; absent without a history file.
  static std::optional<QDateTime> lastImport();
  // How many items were imported from the phone with `key`.
  static qsizetype count(const QString &key);
  // Removes the phone's history. The file is rewritten through a sibling
  // temporary file (flushed, then renamed over it), other top-level members
  // kept; a file without a "devices" object is left alone.
  static void remove(const QString &key);

  // The largest history read, as the core's.
  static constexpr std::int64_t kSizeLimit = std::int64_t{256} * 1024 * 1024;
  // The file's bytes when it is a regular file of at most kSizeLimit bytes,
  // read without ever blocking; none when it is missing or cannot be read, or
  // something else is in its place (a pipe, a device, a folder).
  static std::optional<QByteArray> readBytes(const QString &path);

  // What the window says when a new-photo query failed because the import
  // history at `path` cannot be read (the core's input/output error): that
  // new photos and videos are not counted, and where the file was left.
  // None for any other failure (the phone went away, say).
  static std::optional<QString> unreadableText(const std::exception_ptr &failure, const QString &path);
};

} // namespace vantorell
