#pragma once
// What every command set of the script run shares: the line being carried
// out, the output, the reading of numbers and words, and the pause. Main
// thread only.

#include "task/Task.h"

#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace vantorell {

class BrowserModel;

namespace automation {

// One line of the script once split: the command word, the argument (the rest
// of the line after the space that ends the word, unchanged) and the line's
// model, the front browser window's model when the line was read. The model
// may go while the command pauses; commands check it after every resume.
struct Line {
  QString word;
  QString argument;
  QPointer<BrowserModel> model;
};

// A set of commands: answers true when it knew the word, after the command's
// effect and its pause; false at once, with nothing done, otherwise.
using CommandSet = std::function<Task<bool>(const Line &)>;

// Writes "automation: " + text and a line feed to standard output, flushed at
// once (or to the sink a test installed).
void print(const QString &text);
// Installs a sink that receives each printed text without the prefix;
// nullptr restores standard output. Tests only.
void setPrintSink(std::function<void(const QString &)> sink);

// A list of texts in the standard list form: ["a", "b \"c\""], [] when empty.
// A double quote, a backslash or a control character in an item is escaped
// with a backslash (\n, \r, \t, \" and \\ by name, others as \u{XX}).
QString stringList(const QStringList &items);

// The argument split at U+0020 only (a tab belongs to its word), empty pieces
// dropped.
QStringList words(const QString &text);

// A word read whole as a double, as strtod reads it in the C locale
// (hexadecimal floats, "inf" and "nan" included); none for any other word.
std::optional<double> number(const QString &word);
// The words of `text` that are numbers, in order.
std::vector<double> numbers(const QString &text);

// Seconds for a pause or a time limit: `fallback` for none or nan, else held
// within 0 and 86,400 (a day).
double seconds(std::optional<double> value, double fallback);
// A size in points held within 1 and 16,384.
int sizeOf(double value);

// Texts compared whole under canonical equivalence (case and blanks count).
bool same(const QString &a, const QString &b);

// Sleeps `seconds` on the monotonic clock while the main thread runs on. A
// pause cut short counts as a full one. Zero and less do not suspend.
Task<void> pause(double seconds);

// Asks `met` up to `checks` times, pausing `interval` after each answer that
// it is not; reaching the bound is silent.
Task<void> pollUntil(int checks, double interval, std::function<bool()> met);

} // namespace automation
} // namespace vantorell
