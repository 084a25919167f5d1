#include "views/design/Formatting.h"

#include <QLocale>

#include <array>
#include <cmath>

namespace vantorell {

QString plural(const QString &noun) {
  static const QString andVideo = QStringLiteral(" and video");
  if (noun.endsWith(andVideo))
    return plural(noun.left(noun.size() - andVideo.size())) + QStringLiteral(" and videos");
  if (noun.size() >= 2 && noun.endsWith(QLatin1Char('y')) &&
      !QStringLiteral("aeiou").contains(noun.at(noun.size() - 2)))
    return noun.left(noun.size() - 1) + QStringLiteral("ies");
  return noun + QLatin1Char('s');
}

QString countPhrase(qint64 count, const QString &noun) {
  return QLocale().toString(count) + QLatin1Char(' ') + (count == 1 ? noun : plural(noun));
}

namespace {

// The number with `digits` fraction digits in the user's format, trailing
// zeros (and a bare decimal point) removed.
QString trimmedNumber(long double value, int digits) {
  const QLocale locale;
  QString text = locale.toString(static_cast<double>(value), 'f', digits);
  if (digits > 0) {
    const QString point = locale.decimalPoint();
    const qsizetype at = text.lastIndexOf(point);
    if (at >= 0) {
      qsizetype end = text.size();
      while (end > at + point.size() && text.at(end - 1) == locale.zeroDigit().at(0))
        --end;
      if (end == at + point.size())
        end = at;
      text.truncate(end);
    }
  }
  return text;
}

} // namespace

QString byteString(qint64 bytes) {
  if (bytes <= 999)
    return QString::number(bytes) + (bytes == 1 ? QStringLiteral(" byte") : QStringLiteral(" bytes"));

  struct Unit {
    const char *name;
    int digits;
  };
  static constexpr std::array<Unit, 6> units{{
      {"KB", 0}, {"MB", 1}, {"GB", 2}, {"TB", 2}, {"PB", 2}, {"EB", 2}}};
  long double scale = 1000.0L;
  for (std::size_t i = 0; i < units.size(); ++i, scale *= 1000.0L) {
    const long double step = std::pow(10.0L, units[i].digits);
    // Round half away from zero at the shown digit; a value that rounds up to
    // 1000 of this unit is written in the next one ("1 MB", not "1000 KB").
    const long double shown = std::round(static_cast<long double>(bytes) / scale * step) / step;
    if (shown < 1000.0L || i + 1 == units.size())
      return trimmedNumber(shown, units[i].digits) + QLatin1Char(' ') + QLatin1String(units[i].name);
  }
  Q_UNREACHABLE();
}

} // namespace vantorell
