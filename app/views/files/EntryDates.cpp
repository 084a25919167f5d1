#include "views/files/EntryDates.h"

#include "model/browser/LocaleDates.h"

#include <QLocale>

#include <memory>

namespace vantorell {

namespace {

struct EntryDateFormatters {
  QString localeName;
  std::unique_ptr<LocaleDates> dateTime;
  std::unique_ptr<LocaleDates> date;
  std::unique_ptr<LocaleDates> time;
};

// The formatters of the user's current locale, made again when it changed.
const EntryDateFormatters &entryDateFormatters() {
  static EntryDateFormatters formatters;
  const QLocale locale;
  if (!formatters.dateTime || formatters.localeName != locale.name()) {
    formatters.localeName = locale.name();
    formatters.dateTime = std::make_unique<LocaleDates>(QStringLiteral("yMMMdjmm"), locale);
    formatters.date = std::make_unique<LocaleDates>(QStringLiteral("yMMMd"), locale);
    formatters.time = std::make_unique<LocaleDates>(QStringLiteral("jmm"), locale);
  }
  return formatters;
}

} // namespace

QString EntryDates::text(std::int64_t secondsSince1970) {
  return entryDateFormatters().dateTime->format(secondsSince1970);
}

QString EntryDates::date(std::int64_t secondsSince1970) { return entryDateFormatters().date->format(secondsSince1970); }

QString EntryDates::time(std::int64_t secondsSince1970) { return entryDateFormatters().time->format(secondsSince1970); }

QString EntryDates::text(const std::optional<std::int64_t> &secondsSince1970) {
  return secondsSince1970 ? text(*secondsSince1970) : QStringLiteral("\u2014");
}

} // namespace vantorell
