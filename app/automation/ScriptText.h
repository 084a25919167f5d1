#pragma once
// Reading a script: its bytes decoded, its lines, and each line split into
// the command word and the argument. Nothing here runs anything.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace vantorell::automation {

// A line once split: the command word and the rest of the line after the
// space that ends the word, unchanged (it may begin with a space).
struct ScriptLine {
  QString word;
  QString argument;
  friend bool operator==(const ScriptLine &, const ScriptLine &) = default;
};

// The script's text when `bytes` are valid UTF-8 (a leading byte-order mark
// is dropped); none otherwise, and such a script runs nothing.
std::optional<QString> decodeScript(const QByteArray &bytes);

// The lines of a script: split at each line feed, a carriage return right
// before it ending the line with it (scripts saved with CR LF line ends read
// as they do with LF), empty lines dropped. A lone CR is part of its line.
QStringList scriptLines(const QString &text);

// Splits a line at U+0020 only (a tab is part of its word): spaces before the
// word are skipped, the word ends at the next space, and the argument is all
// that follows that one space. A line of spaces alone has no word.
std::optional<ScriptLine> splitLine(const QString &line);

// A command word that begins with "#" makes the line a comment.
bool isComment(const QString &word);

} // namespace vantorell::automation
