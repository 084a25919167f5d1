/*
 * Turns job progress into forms a view can show: doneFraction() gives a raw ratio, which
 * barSteps() clamps and scales for a bar, while wholePercent() only cuts and saturates it. The
 * colours are built on first use and handed out by reference, and card ids are parsed strictly.
 */
#include "views/transfers/TransferLook.h"

#include "views/design/Theme.h"

#include <cmath>
#include <limits>

namespace vantorell::TransferLook {

const DynamicColor &amber() {
  static const DynamicColor color = Theme::dynamic(QColor(217, 154, 0), QColor(242, 185, 38));
  return color;
}

const DynamicColor &green() {
  static const DynamicColor color = Theme::dynamic(QColor(40, 167, 69), QColor(48, 209, 88));
  return color;
}

const DynamicColor &orange() {
  static const DynamicColor color = Theme::dynamic(QColor(255, 149, 0), QColor(255, 159, 10));
  return color;
}

std::optional<double> doneFraction(const TransferProgress &progress) {
  if (progress.bytesTotal >= 1)
    return double(progress.bytesDone) / double(progress.bytesTotal);
  if (progress.filesTotal >= 1)
    return double(progress.filesDone) / double(progress.filesTotal);
  return std::nullopt;
}

double barValue(std::optional<double> fraction) {
  // std::clamp would let NaN through, so it is caught first.
  if (!fraction || std::isnan(*fraction))
    return 0;
  return std::clamp(*fraction, 0.0, 1.0);
}

std::int64_t wholePercent(double fraction) {
  const double percent = std::trunc(fraction * 100);
  if (std::isnan(percent))
    return 0;
  // 2^63 is the first double beyond the range; its negative is the least value.
  constexpr double limit = 9223372036854775808.0;
  // Equality counts here because 2^63 itself does not fit, while -2^63 does and passes the check
  // below.
  if (percent >= limit)
    return std::numeric_limits<std::int64_t>::max();
  if (percent < -limit)
    return std::numeric_limits<std::int64_t>::min();
  return std::int64_t(percent);
}

// Rounds where wholePercent() cuts: 0.9996 gives 1000 steps but 99 percent.
int barSteps(std::optional<double> fraction) { return int(std::lround(barValue(fraction) * kBarScale)); }

std::optional<std::uint64_t> cardJobId(const QString &cardId) {
  static const QString prefix = QStringLiteral("job:");
  if (!cardId.startsWith(prefix))
    return std::nullopt;
  const QStringView digits = QStringView(cardId).mid(prefix.size());
  if (digits.isEmpty())
    return std::nullopt;
  // toULongLong() alone would also accept a sign or surrounding spaces, as in "job:+5".
  for (const QChar c : digits)
    if (c < QLatin1Char('0') || c > QLatin1Char('9'))
      return std::nullopt;
  bool ok = false;
  const qulonglong value = digits.toULongLong(&ok, 10);
  // Fails above 18446744073709551615; leading zeros pass, so "job:007" gives 7.
  if (!ok)
    return std::nullopt;
  return std::uint64_t(value);
}

} // namespace vantorell::TransferLook
