#pragma once
// The one trim of queries and typed names: the Unicode space separators and
// the tab come off both ends; line breaks stay.

#include <QString>

namespace vantorell {

inline bool isTrimmedSpace(QChar c) { return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space; }

inline QString trimSpaces(const QString &text) {
  qsizetype begin = 0;
  qsizetype end = text.size();
  while (begin < end && isTrimmedSpace(text.at(begin)))
    ++begin;
  while (end > begin && isTrimmedSpace(text.at(end - 1)))
    --end;
  return begin == 0 && end == text.size() ? text : text.mid(begin, end - begin);
}

} // namespace vantorell
