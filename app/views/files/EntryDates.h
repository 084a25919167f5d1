#pragma once
// The dates the file views show: the abbreviated date and the short time in
// the user's locale ("Nov 3, 2023, 4:05 PM" in US English), in local time.
// The formatters are made once per locale. Main thread.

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
