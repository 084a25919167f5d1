// Reading a script and its expected lines, the suite's own directives, and
// the comparison of what the application printed.
#include "ScriptSuite.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QRegularExpression>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace vantorell::scripts {

namespace {

// An empty file and a failed read both return empty bytes, so a caller that must tell them apart
// has to pass `ok`.
QByteArray scriptChecksRead(const QString &path, bool *ok = nullptr) {
  QFile file(path);
  const bool opened = file.open(QIODevice::ReadOnly);
  if (ok)
    *ok = opened;
  return opened ? file.readAll() : QByteArray();
}

// Runs of spaces count as one separator, and there is no quoting, so a path in a directive cannot
// hold a space.
QStringList scriptChecksWords(const QString &line) { return line.split(QLatin1Char(' '), Qt::SkipEmptyParts); }

// The text after the first `count` words of `line`.
QString scriptChecksRest(const QString &line, int count) {
  qsizetype at = 0;
  for (int word = 0; word < count; ++word) {
    while (at < line.size() && line[at] == QLatin1Char(' '))
      ++at;
    while (at < line.size() && line[at] != QLatin1Char(' '))
      ++at;
  }
  // Exactly one separating space is dropped, and further ones belong to the text: with a count of
  // 3, "#@ text P  hi" gives " hi". A line that ends with the counted words gives an empty string.
  return at < line.size() ? line.mid(at + 1) : QString();
}

// Negative numbers and words that are no number give nothing. So does the empty string that
// words.value() returns for a missing word, which lets callers test presence and validity
// together.
std::optional<qint64> scriptChecksNumber(const QString &word) {
  bool ok = false;
  const qint64 value = word.toLongLong(&ok);
  return ok && value >= 0 ? std::optional<qint64>(value) : std::nullopt;
}

// Where two byte strings first differ, for the failure message.
qint64 scriptChecksFirstDifference(const QByteArray &a, const QByteArray &b) {
  const qint64 common = std::min(a.size(), b.size());
  for (qint64 i = 0; i < common; ++i)
    if (a[i] != b[i])
      return i;
  // When one string is the beginning of the other, they part at the shorter length: "ab" against
  // "abc" gives 2.
  return common;
}

// A file that cannot be read is reported on its own; otherwise a missing file would pass for one
// that is expected to be empty.
void scriptChecksCompareBytes(const QString &path, const QByteArray &wanted, QStringList &problems) {
  bool ok = false;
  const QByteArray found = scriptChecksRead(path, &ok);
  if (!ok)
    problems << QStringLiteral("%1: cannot be read").arg(path);
  else if (found != wanted)
    problems << QStringLiteral("%1: %2 bytes instead of the %3 expected, first difference at byte %4")
                    .arg(path)
                    .arg(found.size())
                    .arg(wanted.size())
                    .arg(scriptChecksFirstDifference(found, wanted));
}

} // namespace

QByteArray sampleBytes(uint8_t seed, qint64 size) {
  QByteArray bytes(size, Qt::Uninitialized);
  uint32_t value = 0;
  // Adding the step each time equals multiplying by i, and uint32_t wraps modulo 2^32 by itself.
  // With seed 0, byte 0 is 0 and byte 1 is 1538481 >> 13 = 187; with seed 1, byte 1 becomes 187 ^
  // 1 = 186.
  for (qint64 i = 0; i < size; ++i) {
    bytes[i] = char(uint8_t((value >> 13) ^ seed));
    value += 1538481u;
  }
  return bytes;
}

std::optional<Script> readScript(const QString &folder, const QString &name, const QString &tmp) {
  bool ok = false;
  const QByteArray raw = scriptChecksRead(folder + QLatin1Char('/') + name + QStringLiteral(".script"), &ok);
  if (!ok)
    return std::nullopt;
  Script script;
  script.name = name;
  // The replacement comes before the directives are split into words, so `tmp` must not hold a
  // space, or a path in a directive would fall into two words.
  script.text = QString::fromUtf8(raw).replace(QStringLiteral("{TMP}"), tmp);
  for (const QString &line : script.text.split(QLatin1Char('\n'))) {
    if (!line.startsWith(QLatin1String("#@ ")))
      continue;
    const QStringList words = scriptChecksWords(line);
    const QString word = words.value(1);
    // The last mock line wins. A word not known here goes to `after`, where check() reports it, so
    // a misspelt directive fails the script instead of being skipped.
    if (word == QLatin1String("mock"))
      script.mock = words.value(2);
    else if (word == QLatin1String("mkdir") || word == QLatin1String("make"))
      script.before << line;
    else
      script.after << line;
  }
  return script;
}

// Stops at the first line that fails; what the earlier lines made stays on disk.
bool prepare(const Script &script, QString &problem) {
  for (const QString &line : script.before) {
    const QStringList words = scriptChecksWords(line);
    const QString path = words.value(2);
    // A mkdir line with the wrong number of words falls through to the test below, which rejects
    // it because its word is not "make".
    if (words.value(1) == QLatin1String("mkdir") && words.size() == 3) {
      if (!QDir().mkpath(path)) {
        problem = QStringLiteral("cannot make the folder ") + path;
        return false;
      }
      continue;
    }
    const auto size = scriptChecksNumber(words.value(3));
    const auto seed = scriptChecksNumber(words.value(4));
    // A seed above 255 is refused because the cast to uint8_t would cut it: 256 would quietly act
    // as 0.
    if (words.value(1) != QLatin1String("make") || words.size() != 5 || !size || !seed || *seed > 255) {
      problem = QStringLiteral("bad line in the script: ") + line;
      return false;
    }
    // The result is not looked at, since a folder that could not be made shows up when the file in
    // it fails to open.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    const QByteArray bytes = sampleBytes(uint8_t(*seed), *size);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) {
      problem = QStringLiteral("cannot write ") + path;
      return false;
    }
  }
  return true;
}

// Unlike prepare(), this goes on after a failure, so one run reports every check that did not
// hold.
void check(const Script &script, QStringList &problems) {
  for (const QString &line : script.after) {
    const QStringList words = scriptChecksWords(line);
    const QString word = words.value(1);
    const QString path = words.value(2);
    // The word count is tested first, as words[3] and words[4] may only be indexed when they
    // exist; the seed is held to one byte as in prepare().
    if (word == QLatin1String("bytes") && words.size() == 5 && scriptChecksNumber(words[3]) &&
        scriptChecksNumber(words[4]) && *scriptChecksNumber(words[4]) <= 255) {
      scriptChecksCompareBytes(path, sampleBytes(uint8_t(*scriptChecksNumber(words[4])), *scriptChecksNumber(words[3])),
                               problems);
    } else if (word == QLatin1String("text") && words.size() >= 3) {
      // The three words skipped are "#@", "text" and the path. The text keeps its inner spaces,
      // and no line end is added, so a file that ends in a line feed needs a final \n in the
      // directive.
      QString text = scriptChecksRest(line, 3);
      text.replace(QStringLiteral("\\n"), QStringLiteral("\n"));
      scriptChecksCompareBytes(path, text.toUtf8(), problems);
    } else if (word == QLatin1String("png") && words.size() == 5) {
      // "*" takes any size that is twice a whole number of points.
      const auto fits = [](const QString &wanted, int pixels) {
        // With "*", 412 pixels fit but 411 and 0 do not; any other word must equal the pixel count
        // exactly.
        return wanted == QLatin1String("*") ? pixels > 0 && pixels % 2 == 0 : pixels == wanted.toInt();
      };
      QImageReader reader(path);
      const QSize size = reader.size();
      // Going by the format the reader reports, a missing or unreadable file lands here too,
      // before its invalid size is compared.
      if (reader.format() != "png")
        problems << QStringLiteral("%1: not a PNG picture (%2)").arg(path, reader.errorString());
      else if (!fits(words[3], size.width()) || !fits(words[4], size.height()))
        problems << QStringLiteral("%1: %2 × %3 pixels instead of %4 × %5")
                        .arg(path)
                        .arg(size.width())
                        .arg(size.height())
                        .arg(words[3], words[4]);
    } else if (word == QLatin1String("absent") && words.size() == 3) {
      if (QFileInfo::exists(path))
        problems << path + QStringLiteral(": exists, but should not");
    } else {
      problems << QStringLiteral("bad line in the script: ") + line;
    }
  }
}

std::optional<QStringList> readExpected(const QString &folder, const QString &name) {
  bool ok = false;
  const QByteArray raw = scriptChecksRead(folder + QLatin1Char('/') + name + QStringLiteral(".expected"), &ok);
  if (!ok)
    return std::nullopt;
  QStringList lines = QString::fromUtf8(raw).split(QLatin1Char('\n'));
  // The line end that closes the file would otherwise count as one more expected line. Empty lines
  // between others are kept.
  while (!lines.isEmpty() && lines.last().isEmpty())
    lines.removeLast();
  return lines;
}

QStringList normalised(const QStringList &lines, const QString &tmp, const QString &bundle) {
  QStringList out;
  const QString canonicalTmp = QFileInfo(tmp).canonicalFilePath();
  // A label of a folder deep in the tree keeps only its last two names
  // ("…/vantorell-script-1a2b3c/Mac"): when the temporary folder lies deep, a
  // folder inside it is spelled that way, and the temporary folder's name
  // (made unique by its random end) stands for the whole of it.
  const QString shortenedTmp = QStringLiteral("\u2026/") + QFileInfo(tmp).fileName();
  for (QString line : lines) {
    line.replace(tmp, QStringLiteral("{TMP}"));
    // The application may print the folder with its links resolved. The canonical path is empty
    // when the folder does not exist, and replacing an empty string would insert the mark
    // throughout the line.
    if (!canonicalTmp.isEmpty() && canonicalTmp != tmp)
      line.replace(canonicalTmp, QStringLiteral("{TMP}"));
    // The slash on both sides keeps a longer folder name that merely begins with the same text
    // from being replaced.
    line.replace(shortenedTmp + QLatin1Char('/'), QStringLiteral("{TMP}/"));
    if (!bundle.isEmpty())
      line.replace(bundle, QStringLiteral("{BUNDLE}"));
    out << line;
  }
  return out;
}

bool sameLines(const QStringList &expected, const QStringList &actual) {
  const auto matches = [](const QString &want, const QString &got) {
    if (want.contains(QLatin1String("{ANY}"))) {
      // The pieces are escaped so that only {ANY} acts as a wildcard: "a{ANY}b" becomes ^a.*b$,
      // which also takes "ab". A line ending in "(" gets no $, so it still needs to match only the
      // beginning.
      QStringList pieces = want.split(QStringLiteral("{ANY}"));
      for (QString &piece : pieces)
        piece = QRegularExpression::escape(piece);
      const QString tail = want.endsWith(QLatin1Char('(')) ? QString() : QStringLiteral("$");
      return QRegularExpression(QStringLiteral("^") + pieces.join(QStringLiteral(".*")) + tail).match(got).hasMatch();
    }
    return want.endsWith(QLatin1Char('(')) ? got.startsWith(want) : got == want;
  };
  const qsizetype n = expected.size(), m = actual.size();
  // The longest common subsequence, for a readable diff.
  std::vector<std::vector<int>> common(size_t(n + 1), std::vector<int>(size_t(m + 1), 0));
  // Cell [i][j] holds how many lines can be paired between expected from i on and printed from j
  // on. It needs its neighbours at i+1 and j+1, so the table is filled from the end, and the spare
  // last row and column stay 0.
  for (qsizetype i = n - 1; i >= 0; --i)
    for (qsizetype j = m - 1; j >= 0; --j)
      common[size_t(i)][size_t(j)] = matches(expected[i], actual[j])
                                         ? common[size_t(i + 1)][size_t(j + 1)] + 1
                                         : std::max(common[size_t(i + 1)][size_t(j)], common[size_t(i)][size_t(j + 1)]);
  // Both conditions are needed: two expected lines found among three printed ones give common = 2
  // = n, but m = 3 shows that a line was added.
  if (common[0][0] == n && n == m)
    return true;

  std::fprintf(stdout, "the printed lines differ from the expected ones (- expected, + printed):\n");
  qsizetype i = 0, j = 0;
  // Walks the table from the start, each time dropping the line whose loss keeps the longer
  // pairing. On a tie the printed line goes first, and once one list is used up the rest of the
  // other is written out.
  while (i < n || j < m) {
    if (i < n && j < m && matches(expected[i], actual[j])) {
      std::fprintf(stdout, "  %s\n", actual[j].toUtf8().constData());
      ++i;
      ++j;
    } else if (j < m && (i == n || common[size_t(i)][size_t(j + 1)] >= common[size_t(i + 1)][size_t(j)])) {
      std::fprintf(stdout, "+ %s\n", actual[j++].toUtf8().constData());
    } else {
      std::fprintf(stdout, "- %s\n", expected[i++].toUtf8().constData());
    }
  }
  std::fflush(stdout);
  return false;
}

} // namespace vantorell::scripts
