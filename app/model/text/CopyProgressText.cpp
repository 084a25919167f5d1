#include "model/text/CopyProgressText.h"
#include "model/text/ShownText.h"

#include "model/text/Formatting.h"

#include <QDir>
#include <QLocale>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <limits>

namespace vantorell::CopyProgressText {

namespace {

const QString separator = QStringLiteral(" \u00B7 ");

// The speed as a whole number of bytes per second, cut towards zero; a speed
// too large for the count is held at its largest value.
qint64 wholeSpeed(double speed) {
  constexpr double limit = 9223372036854775808.0; // 2^63
  if (speed >= limit)
    return std::numeric_limits<qint64>::max();
  return static_cast<qint64>(speed);
}

} // namespace

QString computerLabel(const QUrl &url) {
  QString path = url.toLocalFile();
  while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
    path.chop(1);
  // Folders are often named after a phone or its files: each name shows
  // as theirs do, so that none reorders the sentence around the path.
  const QString abbreviated = homeAbbreviated(path);
  const QStringList segments = abbreviated.split(QLatin1Char('/'), Qt::KeepEmptyParts);
  if (segments.size() < 5)
    return ShownText::path(abbreviated);
  return QStringLiteral("\u2026/") + ShownText::name(segments.at(segments.size() - 2)) + QLatin1Char('/') +
         ShownText::name(segments.last());
}

QString phoneLabel(const QString &phone, const QString &path) {
  QStringList segments{phone};
  for (const QString &folder : path.split(QLatin1Char('/'), Qt::SkipEmptyParts))
    segments << ShownText::name(folder);
  return segments.join(QStringLiteral(" \u203A "));
}

std::optional<QString> timeLeft(qint64 remaining, std::optional<double> speed) {
  // Written so that a speed that is not a number gives no text either.
  if (!speed || !(*speed > 1.0) || remaining < 1)
    return std::nullopt;
  const double seconds = static_cast<double>(remaining) / *speed;
  if (seconds < 60.0)
    return QStringLiteral("Less than a minute left");
  // std::round takes halves away from zero; the hours of a 64-bit byte count
  // at more than 1 byte per second fit a 64-bit count.
  const double minutes = std::round(seconds / 60.0);
  if (minutes <= 59.0)
    return QStringLiteral("About ") + countPhrase(static_cast<qint64>(minutes), QStringLiteral("minute")) +
           QStringLiteral(" left");
  const double hours = std::round(seconds / 3600.0);
  return QStringLiteral("About ") + countPhrase(static_cast<qint64>(hours), QStringLiteral("hour")) +
         QStringLiteral(" left");
}

QString facts(const TransferProgress &progress, std::optional<double> speed) {
  // The file in hand: one past those done, but never past the total, which
  // counts as 1 when it is smaller.
  const qint64 total = std::max<qint64>(progress.filesTotal, 1);
  const qint64 current = progress.filesDone >= total ? total : progress.filesDone + 1;
  QString line = sentenceLocale().toString(current) + QStringLiteral(" of ") +
                 countPhrase(progress.filesTotal, QStringLiteral("file"));
  if (progress.bytesTotal > 0)
    line += separator + byteString(progress.bytesDone) + QStringLiteral(" of ") + byteString(progress.bytesTotal);
  if (speed && std::isfinite(*speed) && *speed > 0.0)
    line += separator + byteString(wholeSpeed(*speed)) + QStringLiteral("/s");
  return line;
}

} // namespace vantorell::CopyProgressText
