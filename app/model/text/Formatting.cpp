/*
 * Builds the English phrases for counts, sizes and free space, and shortens paths in the home
 * folder. The larger phrases are put together from countPhrase and byteString, which take their
 * number format from sentenceLocale(). Sizes use decimal units and are rounded in integer
 * arithmetic.
 */
#include "model/text/Formatting.h"

#include <QDir>
#include <QLocale>

#include <array>

namespace vantorell {

QString homeAbbreviated(const QString &path) {
  const QString home = QDir::cleanPath(QDir::homePath());
  // With "/" as home, the root itself would be written "~".
  if (home.isEmpty() || home == QLatin1String("/"))
    return path;
  if (path == home)
    return QStringLiteral("~");
  // The added slash keeps a sibling out: "/home/alba" is not inside "/home/al".
  if (path.startsWith(home + QLatin1Char('/')))
    return QLatin1Char('~') + path.mid(home.size());
  return path;
}

QLocale sentenceLocale() {
  const QLocale user;
  if (user.zeroDigit() == QLatin1String("0"))
    return user;
  // The whole locale is replaced, so the separators change along with the digits.
  return QLocale(QLocale::English, QLocale::UnitedStates);
}

QString plural(const QString &noun) {
  static const QString andVideo = QStringLiteral(" and video");
  // Both halves take the plural: "photo and video" becomes "photos and videos".
  if (noun.endsWith(andVideo))
    return plural(noun.left(noun.size() - andVideo.size())) + QStringLiteral(" and videos");
  // A consonant before the "y" gives "copies" from "copy"; a vowel keeps "days".
  if (noun.size() >= 2 && noun.endsWith(QLatin1Char('y')) &&
      !QStringLiteral("aeiou").contains(noun.at(noun.size() - 2)))
    return noun.left(noun.size() - 1) + QStringLiteral("ies");
  return noun + QLatin1Char('s');
}

QString countPhrase(qint64 count, const QString &noun) {
  return sentenceLocale().toString(count) + QLatin1Char(' ') + (count == 1 ? noun : plural(noun));
}

QString foldersAndFilesPhrase(qint64 folders, qint64 files) {
  const QString folder = QStringLiteral("folder");
  const QString file = QStringLiteral("file");
  // Tested first, so nothing at all reads "0 files".
  if (folders == 0)
    return countPhrase(files, file);
  if (files == 0)
    return countPhrase(folders, folder);
  return countPhrase(folders, folder) + QStringLiteral(" and ") + countPhrase(files, file);
}

namespace {

constexpr qint64 power10(int exponent) {
  qint64 value = 1;
  for (int i = 0; i < exponent; ++i)
    value *= 10;
  return value;
}

// `scaled` in units of 10^-digits, written in the user's number format with
// trailing zeros (and a bare decimal point) removed.
QString trimmedNumber(qint64 scaled, int digits) {
  const QLocale locale = sentenceLocale();
  const qint64 step = power10(digits);
  QString text = locale.toString(scaled / step);
  qint64 fraction = scaled % step;
  int shown = digits;
  // With two digits, 1250 drops one zero and gives "12.5", and 1200 drops both and gives "12".
  while (shown > 0 && fraction % 10 == 0) {
    fraction /= 10;
    --shown;
  }
  // Padding restores the zeros lost by taking the fraction as a number: 1205 leaves 5, written
  // "05", so "12.05".
  if (shown > 0)
    text += locale.decimalPoint() + locale.toString(fraction).rightJustified(shown, locale.zeroDigit().at(0));
  return text;
}

} // namespace

QString byteString(qint64 bytes) {
  // Also takes zero and negative counts, so the rounding below sees only positive values.
  if (bytes <= 999)
    return QString::number(bytes) + (bytes == 1 ? QStringLiteral(" byte") : QStringLiteral(" bytes"));

  struct Unit {
    const char *name;
    int exponent; // the unit is 10^exponent bytes
    int digits;   // fraction digits shown at most
  };
  // Must stay in ascending order, because the loop stops at the first unit that fits.
  static constexpr std::array<Unit, 6> units{
      {{"KB", 3, 0}, {"MB", 6, 1}, {"GB", 9, 2}, {"TB", 12, 2}, {"PB", 15, 2}, {"EB", 18, 2}}};
  for (std::size_t i = 0; i < units.size(); ++i) {
    // The value counted in the last shown digit, rounded half away from zero
    // in whole numbers (no binary fraction decides a half).
    const qint64 step = power10(units[i].exponent - units[i].digits);
    qint64 scaled = bytes / step;
    // Compares the remainder with the distance to the next step, so a tie goes up. For 1250000 in
    // MB the step is 100000: 12 with 50000 left becomes 13, "1.3 MB".
    if (bytes % step >= step - bytes % step)
      ++scaled;
    // A value that rounds up to 1000 of this unit is written in the next one
    // ("1 MB", not "1000 KB").
    if (scaled < 1000 * power10(units[i].digits) || i + 1 == units.size())
      return trimmedNumber(scaled, units[i].digits) + QLatin1Char(' ') + QLatin1String(units[i].name);
  }
  // The last unit is accepted whatever its value, so the loop returns before this.
  Q_UNREACHABLE();
}

QString notEnoughRoomText(qint64 needed, qint64 free, bool someUnknown) {
  return QStringLiteral("Not enough room: ") + byteString(needed) + QStringLiteral(" needed") +
         (someUnknown ? QStringLiteral(" (some sizes unknown)") : QString()) + QStringLiteral(", ") + byteString(free) +
         QStringLiteral(" free");
}

QString sizeUnknownText() { return QStringLiteral("Size unknown"); }

QString byteStringOrUnknown(std::optional<qint64> bytes) { return bytes ? byteString(*bytes) : sizeUnknownText(); }

QString sizeSumText(qint64 knownBytes, bool someUnknown, bool someKnown) {
  // With nothing known and nothing unknown, as for an empty selection, the sum itself is written.
  if (!someKnown && someUnknown)
    return sizeUnknownText();
  return byteString(knownBytes) + (someUnknown ? QStringLiteral(" (some sizes unknown)") : QString());
}

// The capacity is added only when the free space is known too; alone it is dropped.
QString storageSpaceText(std::optional<qint64> free, std::optional<qint64> capacity) {
  return freeSpaceText(free) + (free && capacity ? QStringLiteral(" of ") + byteString(*capacity) : QString());
}

QString freeSpaceText(std::optional<qint64> free) {
  return free ? byteString(*free) + QStringLiteral(" free") : QStringLiteral("Free space unknown");
}

} // namespace vantorell
