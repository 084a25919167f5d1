// MTP date texts (YYYYMMDDThhmmss[.s][Z|+hhmm|+hh:mm|-...]) and the core's
// times: signed 64-bit seconds since 1970-01-01 00:00:00 UTC. A date without a
// zone is the phone's local time, taken to be this computer's.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace qx::time {

// A day of the proleptic Gregorian calendar.
struct Civil {
    int64_t year;
    unsigned month; // 1-12
    unsigned day;   // 1-31

    bool operator==(const Civil&) const = default;
};

// Days since 1970-01-01 of a calendar date (month 1-12, day 1-31; a day past
// the month's end counts on into the next month).
int64_t days_from_civil(int64_t year, unsigned month, unsigned day);

// The calendar date of a day number (the inverse of days_from_civil), for any
// day number of a representable Unix time.
Civil civil_from_days(int64_t days);

// This computer's UTC offset in seconds east of UTC at that instant, as
// localtime_r reports it; 0 when localtime_r fails.
int64_t local_offset_at(int64_t seconds);

// The widest a zone change moves a date without a zone: the world's zones span
// 26 hours (UTC-12 to UTC+14).
inline constexpr int64_t ZONE_SPAN = 26 * 3600;

// Whether two times may name one moment read in two time zones: equal, or apart
// by a whole number of quarter hours up to ZONE_SPAN.
bool zone_shift_apart(int64_t a, int64_t b);

// The shift a zone change made of one run's dates. A zone change moves the
// date of every file of a phone by the same amount, an edit moves one file's:
// the run tallies, for each file it compares with its record (both times
// known), how far the file's time moved, and takes a whole-quarter-hour move
// for a zone change only where more than half of the compared files show it.
class ZoneShift {
  public:
    // One compared file: its recorded time and its time now, both known.
    void add(int64_t recorded, int64_t now);
    // The move more than half of the compared files show, when that is a
    // zone change's (not 0, whole quarter hours up to ZONE_SPAN).
    std::optional<int64_t> shown() const;
    // Whether `now` is `recorded` moved by the run's zone change.
    bool explains(int64_t recorded, int64_t now) const;

  private:
    uint64_t compared_ = 0;
    std::map<int64_t, uint64_t> moves_; // zone-change moves and how many files show each
};

// YYYYMMDDThhmmss of `seconds` read as UTC (no zone conversion), followed by
// "Z" when `utc` is set. The year has at least four digits.
std::string format_naive(int64_t seconds, bool utc);

// The local wall-clock time of an instant as a zone-less MTP date:
// format_naive(seconds + local_offset_at(seconds), false).
std::string format_local(int64_t seconds);

// The instant an MTP date text names, or none when the text is not a date
// (too short, no "T", a field out of range, a year before 1970, a bad zone).
// Fractions of a second are dropped.
std::optional<int64_t> parse_mtp_date(std::string_view text);

} // namespace qx::time
