#pragma once
// The dates the file views show: the application's one style of dates
// (DateText), in local time. Main thread.

#include <QString>

#include <cstdint>
#include <optional>

namespace vantorell {

class EntryDates {
public:
  EntryDates() = delete;

  // The date and time of `secondsSince1970`.
  static QString text(std::int64_t secondsSince1970);
  // The date alone ("Nov 3, 2023").
  static QString date(std::int64_t secondsSince1970);
  // The time alone ("4:05 PM").
  static QString time(std::int64_t secondsSince1970);
  // text() of a time the entry may lack; "—" without one.
  static QString text(const std::optional<std::int64_t> &secondsSince1970);
};

} // namespace vantorell
