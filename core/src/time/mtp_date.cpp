/*
 * Turns date texts into seconds since 1970 and back, and tells a time zone change from an edit in
 * a set of file times. Parsing trims the text, checks the fixed columns, builds the seconds as if
 * the text were UTC and then takes off the zone's offset; formatting splits the seconds into a day
 * number and a time of day. Both directions meet in the pair of day-number functions, which count
 * in 400-year cycles. ZoneShift needs its files added before it is asked, since its answer depends
 * on the tally so far.
 */
#include "time/mtp_date.hpp"

#include <cstdio>
#include <ctime>

namespace qx::time {

namespace {

constexpr int64_t SECONDS_PER_DAY = 86400;

// Rounds toward minus infinity where plain division rounds toward zero: -1 / 400 is 0, but here
// gives -1, so years and days before the first cycle fall into the cycle below.
int64_t floor_div(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Whether a code point has the Unicode White_Space property.
bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Decodes the well-formed UTF-8 sequence of `len` bytes at `p`; none when the
// bytes are not one.
std::optional<char32_t> decode(const unsigned char* p, size_t len) {
    if (len == 1) return p[0] < 0x80 ? std::optional<char32_t>(p[0]) : std::nullopt;
    unsigned char lead = p[0];
    char32_t cp;
    if (len == 2 && (lead & 0xE0) == 0xC0)
        cp = lead & 0x1F;
    else if (len == 3 && (lead & 0xF0) == 0xE0)
        cp = lead & 0x0F;
    else if (len == 4 && (lead & 0xF8) == 0xF0)
        cp = lead & 0x07;
    else
        return std::nullopt;
    for (size_t i = 1; i < len; ++i) {
        if ((p[i] & 0xC0) != 0x80) return std::nullopt;
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    return cp;
}

// 0 marks a byte that can't begin a character, such as a continuation byte; trimming stops there.
size_t sequence_length(unsigned char lead) {
    if (lead < 0x80) return 1;
    if ((lead & 0xE0) == 0xC0) return 2;
    if ((lead & 0xF0) == 0xE0) return 3;
    if ((lead & 0xF8) == 0xF0) return 4;
    return 0;
}

std::string_view trim_white_space(std::string_view s) {
    for (;;) {
        if (s.empty()) return s;
        auto p = reinterpret_cast<const unsigned char*>(s.data());
        size_t len = sequence_length(p[0]);
        if (len == 0 || len > s.size()) break;
        auto cp = decode(p, len);
        if (!cp || !is_white_space(*cp)) break;
        s.remove_prefix(len);
    }
    for (;;) {
        if (s.empty()) return s;
        auto p = reinterpret_cast<const unsigned char*>(s.data());
        size_t start = s.size() - 1;
        while (start > 0 && s.size() - start < 4 && (p[start] & 0xC0) == 0x80) --start;
        // The step back covers at most four bytes, the longest UTF-8 form. The lead byte found
        // must announce exactly this length, or the tail is no whole character and stays.
        size_t len = s.size() - start;
        if (sequence_length(p[start]) != len) break;
        auto cp = decode(p + start, len);
        if (!cp || !is_white_space(*cp)) break;
        s.remove_suffix(len);
    }
    return s;
}

// A signed decimal number: an optional "+" or "-", then one or more digits and
// nothing else.
std::optional<int64_t> parse_signed(std::string_view s) {
    bool negative = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    if (s.empty()) return std::nullopt;
    int64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        // The callers pass at most four characters, so this can't overflow.
        v = v * 10 + (c - '0');
    }
    return negative ? -v : v;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

} // namespace

int64_t days_from_civil(int64_t year, unsigned month, unsigned day) {
    // Years are counted from March, so a leap day is the last day of its year and January and
    // February belong to the year before.
    const int64_t y = month <= 2 ? year - 1 : year;
    const int64_t era = floor_div(y, 400);
    const int64_t yoe = y - era * 400;
    const int64_t mp = month <= 2 ? month + 9 : month - 3;
    // Days before month mp, with March as 0: April (1) gives 155 / 5 = 31, May (2) gives 308 / 5 =
    // 61.
    const int64_t doy = (153 * mp + 2) / 5 + day - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // A cycle of 400 years has 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01.
    // For 1970-01-01, era 4 gives 584388 and doe is 135080, which add up to 719468, so the result
    // is 0.
    return era * 146097 + doe - 719468;
}

Civil civil_from_days(int64_t days) {
    const int64_t z = days + 719468;
    const int64_t era = floor_div(z, 146097);
    const int64_t doe = z - era * 146097;
    // Takes the leap days out before dividing by 365. On a cycle's last day, 146096 - 100 + 4 - 1
    // = 145999 gives year 399, where a plain division would give 400.
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    const auto day = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
    const auto month = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
    const int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    return Civil{year, month, day};
}

bool zone_shift_apart(int64_t a, int64_t b) {
    // The difference of two i64 values may not fit; compare in unsigned terms.
    const uint64_t d = a > b ? static_cast<uint64_t>(a) - static_cast<uint64_t>(b)
                             : static_cast<uint64_t>(b) - static_cast<uint64_t>(a);
    // 900 seconds are a quarter hour: times 5400 apart pass, times 5000 apart don't.
    return d <= static_cast<uint64_t>(ZONE_SPAN) && d % 900 == 0;
}

void ZoneShift::add(int64_t recorded, int64_t now) {
    // Files that did not move count too, so they weigh against a zone change in shown().
    compared_ += 1;
    if (recorded != now && zone_shift_apart(recorded, now)) moves_[now - recorded] += 1;
}

std::optional<int64_t> ZoneShift::shown() const {
    // Two moves can't both hold more than half, so the map's order doesn't matter. With 10 files
    // compared, 6 showing one move are enough and 5 are not.
    for (const auto& [move, files] : moves_)
        if (files * 2 > compared_) return move;
    return std::nullopt;
}

bool ZoneShift::explains(int64_t recorded, int64_t now) const {
    const auto move = shown();
    // The subtraction comes after zone_shift_apart, which bounds the difference, so it can't
    // overflow.
    return move && recorded != now && zone_shift_apart(recorded, now) && now - recorded == *move;
}

int64_t local_offset_at(int64_t seconds) {
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    if (::localtime_r(&t, &tm) == nullptr) return 0;
    return tm.tm_gmtoff;
}

std::string format_naive(int64_t seconds, bool utc) {
    int64_t days = seconds / SECONDS_PER_DAY;
    int64_t secs = seconds % SECONDS_PER_DAY;
    // Division rounds toward zero, so times before 1970 leave a negative rest: -1 becomes day -1
    // with 86399 seconds, 19691231T235959.
    if (secs < 0) {
        secs += SECONDS_PER_DAY;
        --days;
    }
    const Civil c = civil_from_days(days);
    const unsigned hour = static_cast<unsigned>(secs / 3600);
    const unsigned minute = static_cast<unsigned>(secs / 60 % 60);
    const unsigned second = static_cast<unsigned>(secs % 60);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s%04lld%02u%02uT%02u%02u%02u%s", c.year < 0 ? "-" : "",
                  static_cast<long long>(c.year < 0 ? -c.year : c.year), c.month, c.day, hour, minute, second,
                  utc ? "Z" : "");
    return buf;
}

std::string format_local(int64_t seconds) {
    int64_t local = seconds;
    if (__builtin_add_overflow(seconds, local_offset_at(seconds), &local)) local = seconds;
    return format_naive(local, false);
}

std::optional<int64_t> parse_mtp_date(std::string_view text) {
    text = trim_white_space(text);
    while (!text.empty() && text.back() == '\0') text.remove_suffix(1);
    if (text.size() < 15 || text[8] != 'T') return std::nullopt;

    const auto year = parse_signed(text.substr(0, 4));
    const auto month = parse_signed(text.substr(4, 2));
    const auto day = parse_signed(text.substr(6, 2));
    const auto hour = parse_signed(text.substr(9, 2));
    const auto minute = parse_signed(text.substr(11, 2));
    const auto second = parse_signed(text.substr(13, 2));
    if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
    // Second 60 is let through for leap seconds and counts on into the next minute; likewise day
    // 31 of a shorter month runs into the next one.
    if (*month < 1 || *month > 12 || *day < 1 || *day > 31 || *hour < 0 || *hour > 23 || *minute < 0 || *minute > 59 ||
        *second < 0 || *second > 60 || *year < 1970)
        return std::nullopt;

    const int64_t t =
        days_from_civil(*year, static_cast<unsigned>(*month), static_cast<unsigned>(*day)) * SECONDS_PER_DAY +
        *hour * 3600 + *minute * 60 + *second;

    std::string_view rest = text.substr(15);
    if (!rest.empty() && rest[0] == '.') {
        rest.remove_prefix(1);
        while (!rest.empty() && is_digit(rest[0])) rest.remove_prefix(1);
    }
    // t is the wall-clock time read as UTC, so its own offset is only a first guess. The second
    // look takes the offset at the instant that guess gives, which matters when a clock change
    // lies between the two.
    if (rest.empty()) return t - local_offset_at(t - local_offset_at(t));
    if (rest[0] == 'Z') return t;
    if (rest[0] != '+' && rest[0] != '-') return std::nullopt;

    const bool east = rest[0] == '+';
    std::string zone;
    for (char c : rest.substr(1))
        if (c != ':') zone.push_back(c);
    if (zone.size() < 4) return std::nullopt;
    const std::string_view z = zone;
    const auto hh = parse_signed(z.substr(0, 2));
    const auto mm = parse_signed(z.substr(2, 2));
    if (!hh || !mm) return std::nullopt;
    const int64_t offset = *hh * 3600 + *mm * 60;
    // Zones east of UTC are ahead of it: 12:00 at +0530 is 19800 seconds less, 06:30 UTC.
    return east ? t - offset : t + offset;
}

} // namespace qx::time
