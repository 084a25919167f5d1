/*
 * Every function here ends in dateTextFormat and differs only in the skeleton, zone and locale it
 * passes. That helper keeps the formatters in a per-thread map, so no lock is needed. The plain
 * forms use the default QLocale, the InSentence ones sentenceLocale().
 */
#include "model/text/DateText.h"

#include "model/text/Formatting.h"
#include "model/text/LocaleDates.h"

#include <QLocale>

#include <map>
#include <memory>
#include <tuple>

namespace vantorell::DateText {

namespace {

// The ICU skeletons of the forms.
constexpr char16_t kDateAndTime[] = u"yMMMdjmm";
constexpr char16_t kDate[] = u"yMMMd";
// In ICU skeletons "j" stands for the locale's preferred hour form, 12 or 24 hours.
constexpr char16_t kTime[] = u"jmm";
constexpr char16_t kDayAndMonth[] = u"dMMM";

// The skeleton is part of the map key by address, not by its text, so pass one of the constants
// above and not a temporary buffer.
QString dateTextFormat(const char16_t *skeleton, std::int64_t secondsSince1970, const QTimeZone &zone,
                       const QLocale &locale = QLocale()) {
  using Key = std::tuple<QString, QByteArray, const char16_t *>;
  thread_local std::map<Key, std::unique_ptr<LocaleDates>> formatters;
  // An invalid zone falls back to the system's. The id is part of the key, so another zone gets
  // its own formatter.
  const QByteArray zoneId = zone.isValid() ? zone.id() : QTimeZone::systemTimeZoneId();
  // operator[] inserts an empty pointer for a new key, which the test below fills; later calls
  // reuse it.
  std::unique_ptr<LocaleDates> &formatter = formatters[Key(locale.name(), zoneId, skeleton)];
  if (!formatter)
    formatter = std::make_unique<LocaleDates>(QString::fromUtf16(skeleton), locale, zoneId);
  return formatter->format(secondsSince1970);
}

} // namespace

// The zone argument decides the clock time shown, not the time zone `when` itself carries.
QString dateAndTime(const QDateTime &when, const QTimeZone &zone) {
  return dateTextFormat(kDateAndTime, when.toSecsSinceEpoch(), zone);
}

QString dateAndTime(std::int64_t secondsSince1970) {
  return dateTextFormat(kDateAndTime, secondsSince1970, QTimeZone::systemTimeZone());
}

QString date(const QDateTime &when, const QTimeZone &zone) {
  return dateTextFormat(kDate, when.toSecsSinceEpoch(), zone);
}

QString date(std::int64_t secondsSince1970) {
  return dateTextFormat(kDate, secondsSince1970, QTimeZone::systemTimeZone());
}

QString time(const QDateTime &when, const QTimeZone &zone) {
  return dateTextFormat(kTime, when.toSecsSinceEpoch(), zone);
}

QString time(std::int64_t secondsSince1970) {
  return dateTextFormat(kTime, secondsSince1970, QTimeZone::systemTimeZone());
}

namespace InSentence {

QString dateAndTime(const QDateTime &when, const QTimeZone &zone) {
  return dateTextFormat(kDateAndTime, when.toSecsSinceEpoch(), zone, sentenceLocale());
}

QString date(const QDateTime &when, const QTimeZone &zone) {
  return dateTextFormat(kDate, when.toSecsSinceEpoch(), zone, sentenceLocale());
}

QString time(const QDateTime &when, const QTimeZone &zone) {
  return dateTextFormat(kTime, when.toSecsSinceEpoch(), zone, sentenceLocale());
}

QString dayAndMonth(const QDateTime &when, const QTimeZone &zone) {
  return dateTextFormat(kDayAndMonth, when.toSecsSinceEpoch(), zone, sentenceLocale());
}

} // namespace InSentence

} // namespace vantorell::DateText
