/*
 * Takes a script from bytes to commands in steps: decoded text, then lines, then a word and its
 * argument for each line.
 */
#include "automation/ScriptText.h"

#include <QStringDecoder>

namespace vantorell::automation {

std::optional<QString> decodeScript(const QByteArray &bytes) {
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  // The decoding happens on assignment to the QString, so hasError means something only after this
  // line.
  QString text = decoder.decode(bytes);
  if (decoder.hasError())
    return std::nullopt;
  return text;
}

QStringList scriptLines(const QString &text) {
  QStringList lines;
  qsizetype start = 0;
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text.at(i) != QLatin1Char('\n'))
      continue;
    // A script saved with CR LF line ends: the CR belongs to the line end.
    const qsizetype end = i > start && text.at(i - 1) == QLatin1Char('\r') ? i - 1 : i;
    if (end > start)
      lines << text.mid(start, end - start);
    start = i + 1;
  }
  // A last line without a line feed still counts.
  if (start < text.size())
    lines << text.mid(start);
  return lines;
}

std::optional<ScriptLine> splitLine(const QString &line) {
  const QChar space(u' ');
  qsizetype begin = 0;
  while (begin < line.size() && line.at(begin) == space)
    ++begin;
  if (begin == line.size())
    return std::nullopt;
  const qsizetype end = line.indexOf(space, begin);
  // "  go  /a" gives the word "go" and the argument " /a"; "go" alone has an empty argument.
  if (end < 0)
    return ScriptLine{line.mid(begin), QString()};
  return ScriptLine{line.mid(begin, end - begin), line.mid(end + 1)};
}

bool isComment(const QString &word) { return word.startsWith(QLatin1Char('#')); }

} // namespace vantorell::automation
