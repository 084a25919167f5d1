#pragma once
// Dates for people: an ICU skeleton ("MMMMyyyy", "dMMM") in, the best pattern
// for the user's locale out, in the Gregorian calendar and the local time
// zone. Each formatter is made once and used for many dates.
//
//   LocaleDates month(QStringLiteral("MMMMyyyy"));
//   month.format(seconds); // "November 2023" in US English

#include <QDateTime>
#include <QLocale>
#include <QString>

#include <cstdint>
#include <memory>

namespace vantorell {

class LocaleDates {
public:
  // `locale` defaults to the user's (QLocale()); the time zone (an IANA id)
  // to the system's at the time of the call.
  explicit LocaleDates(const QString &skeleton, const QLocale &locale = QLocale(), const QByteArray &zoneId = {});
  ~LocaleDates();
  LocaleDates(const LocaleDates &) = delete;
  LocaleDates &operator=(const LocaleDates &) = delete;

  // The date of `secondsSince1970` (UTC), in local time.
  QString format(std::int64_t secondsSince1970) const;
  QString format(const QDateTime &when) const;

  // One date with a formatter of its own.
  static QString text(const QString &skeleton, const QDateTime &when);

private:
  struct Formatter;
  std::unique_ptr<Formatter> m_formatter;
};

} // namespace vantorell
