#pragma once
// The update log: lines of the time (ISO 8601 in UTC, to the second), one
// space and the text. Appended; the file and its folder are made on demand;
// never trimmed. The updater and the update helper both write it.

#include <QByteArray>
#include <QDateTime>
#include <QString>

namespace vantorell::UpdateInstaller {

// Appends the line for `text` to `file`. Every error is ignored.
void appendLog(const QString &text, const QString &file);

// The line for `text` at `time`, line feed included.
QByteArray logLine(const QString &text, const QDateTime &time);

} // namespace vantorell::UpdateInstaller
