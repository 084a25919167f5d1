#pragma once
// The integrity record of a staged bundle, "app.sha256" beside it: the path,
// type, mode and SHA-256 of every entry, written once the download has been
// verified and inspected, and compared with the bundle before it is
// restored or installed.

#include <QByteArray>
#include <QString>

namespace vantorell {

class CodeSignature {
public:
  // One line per entry of the bundle (the bundle itself as "."), sorted by
  // path: "<sha256 or -> <f|d|l> <mode in octal> <percent-encoded path>".
  // A file's digest is of its bytes, a link's of its target. Throws
  // UpdatePlatformError when an entry cannot be read.
  static QByteArray describe(const QString &bundle);
  // Writes the record to `record` atomically. Throws UpdatePlatformError.
  static void write(const QString &bundle, const QString &record);
  // Throws UpdateError (bundle): "can't be read" when the record is missing
  // or unreadable, "invalid (-1)" when the bundle differs from it.
  static void check(const QString &bundle, const QString &record);
};

} // namespace vantorell
