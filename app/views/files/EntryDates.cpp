#include "views/files/EntryDates.h"

#include "model/text/DateText.h"

namespace vantorell {

QString EntryDates::text(std::int64_t secondsSince1970) { return DateText::dateAndTime(secondsSince1970); }

QString EntryDates::date(std::int64_t secondsSince1970) { return DateText::date(secondsSince1970); }

QString EntryDates::time(std::int64_t secondsSince1970) { return DateText::time(secondsSince1970); }

// 0 is a phone's "no date": its copies don't take it either.
QString EntryDates::text(const std::optional<std::int64_t> &secondsSince1970) {
  return secondsSince1970 && *secondsSince1970 != 0 ? text(*secondsSince1970) : QStringLiteral("\u2014");
}

} // namespace vantorell
