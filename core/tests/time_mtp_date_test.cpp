#include "time/mtp_date.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <optional>
#include <string>

namespace t = qx::time;

namespace {

// Sets the process's time zone for one test and puts the old one back.
class ScopedZone {
  public:
    explicit ScopedZone(const char* tz) {
        if (const char* old = std::getenv("TZ")) saved_ = old;
        ::setenv("TZ", tz, 1);
        ::tzset();
    }
    ~ScopedZone() {
        if (saved_)
            ::setenv("TZ", saved_->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }
    ScopedZone(const ScopedZone&) = delete;
    ScopedZone& operator=(const ScopedZone&) = delete;

  private:
    std::optional<std::string> saved_;
};

// POSIX rules, so no zone database is needed: UTC+1, and Central European
// time with its summer time.
constexpr const char* PLUS_ONE = "XXX-1";
constexpr const char* CET = "CET-1CEST,M3.5.0,M10.5.0/3";

} // namespace

TEST(TimeCivil, DaysFromCivilAndBack) {
    struct Case {
        int64_t year;
        unsigned month, day;
        int64_t days;
    };
    const Case cases[] = {
        {1970, 1, 1, 0},    {1969, 12, 31, -1}, {2000, 3, 1, 11017},     {2024, 2, 29, 19782}, {2024, 3, 1, 19783},
        {1, 1, 1, -719162}, {0, 3, 1, -719468}, {9999, 12, 31, 2932896}, {1900, 3, 1, -25508}, {-400, 3, 1, -865565},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(t::days_from_civil(c.year, c.month, c.day), c.days) << c.year << "-" << c.month << "-" << c.day;
        EXPECT_EQ(t::civil_from_days(c.days), (t::Civil{c.year, c.month, c.day})) << c.days;
    }
    // A day past the end of its month counts on into the next one.
    EXPECT_EQ(t::days_from_civil(2023, 2, 31), t::days_from_civil(2023, 3, 3));
    for (int64_t d = -800000; d <= 3000000; d += 997) {
        t::Civil c = t::civil_from_days(d);
        EXPECT_EQ(t::days_from_civil(c.year, c.month, c.day), d);
    }
}

TEST(TimeFormat, FormatNaive) {
    struct Case {
        int64_t seconds;
        bool utc;
        const char* text;
    };
    const Case cases[] = {
        {1700000000, false, "20231114T221320"},
        {1700000000, true, "20231114T221320Z"},
        {-1, false, "19691231T235959"},
        {0, true, "19700101T000000Z"},
        {1704164645, false, "20240102T030405"},
        {253402300799, false, "99991231T235959"},
        {253402300800, false, "100000101T000000"},
        {-62135596800, false, "00010101T000000"},
        {-62167219201, false, "-00011231T235959"},
    };
    for (const Case& c : cases) EXPECT_EQ(t::format_naive(c.seconds, c.utc), c.text) << c.seconds;
    // The extremes format without overflowing.
    EXPECT_FALSE(t::format_naive(std::numeric_limits<int64_t>::min(), false).empty());
    EXPECT_FALSE(t::format_naive(std::numeric_limits<int64_t>::max(), true).empty());
}

TEST(TimeParse, DatesWithAZone) {
    struct Case {
        std::string text;
        std::optional<int64_t> seconds;
    };
    const Case cases[] = {
        {"20240102T030405Z", 1704164645},
        {"20240102T030405+05:30", 1704144845},
        {"20240102T030405+0530", 1704144845},
        {"20240102T030405-0100", 1704168245},
        {"20240102T030405+05:30:99", 1704144845}, // beyond four zone bytes is ignored
        {"20240102T030405+053099", 1704144845},
        {"20240102T030405.7Z", 1704164645}, // tenths dropped
        {"20240102T030405.Z", 1704164645},
        {"20240102T030405.123456-01:00", 1704168245},
        {"20240102T030405Zjunk", 1704164645},
        {"20240102T030460Z", 1704164700}, // leap second: the next minute
        {"20230231T000000Z", 1677801600}, // 31 February counts on into March
        {"19700101T000000Z", 0},
        {"2024+102T030405Z", 1704164645}, // fields are signed decimals
        {"  20240102T030405Z \t\n", 1704164645},
        {"\xC2\xA0"
         "20240102T030405Z"
         "\xE3\x80\x80",
         1704164645}, // Unicode white space
        {std::string("20240102T030405Z\0\0", 18), 1704164645},
        {"19691231T235959Z", std::nullopt}, // before 1970
        {"20241301T000000Z", std::nullopt}, // month 13
        {"20240001T000000Z", std::nullopt},
        {"20240100T000000Z", std::nullopt},
        {"20240132T000000Z", std::nullopt},
        {"20240102T240000Z", std::nullopt},
        {"20240102T036000Z", std::nullopt},
        {"20240102T030461Z", std::nullopt},
        {"20240102 030405Z", std::nullopt},    // no T at byte 8
        {"20240102T030405+053", std::nullopt}, // three zone bytes
        {"20240102T030405+05:3", std::nullopt},
        {"20240102T030405+", std::nullopt},
        {"20240102T030405+ab00", std::nullopt},
        {"20240102T030405X", std::nullopt},
        {"20240102T030405 Z", std::nullopt},
        {"20240102T03040", std::nullopt}, // 14 bytes
        {"", std::nullopt},
        {"2024-01-02T03:04:05Z", std::nullopt},
        {"2024\xC3\xA9"
         "102T030405Z",
         std::nullopt},
        {"20240102T03040\xC3\xA9", std::nullopt},
        {"+-240102T030405Z", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(t::parse_mtp_date(c.text), c.seconds) << c.text;
}

TEST(TimeParse, ZonelessDatesAreLocalTime) {
    {
        ScopedZone zone("UTC0");
        EXPECT_EQ(t::parse_mtp_date("20240102T030405"), 1704164645);
    }
    {
        ScopedZone zone(PLUS_ONE);
        EXPECT_EQ(t::local_offset_at(1704164645), 3600);
        // One hour less than the same text with "Z".
        EXPECT_EQ(t::parse_mtp_date("20240102T030405"), 1704164645 - 3600);
        EXPECT_EQ(t::parse_mtp_date("20240102T030405.5"), 1704164645 - 3600);
        // A terminator still attached reads like the bare text.
        EXPECT_EQ(t::parse_mtp_date(std::string("20240102T030405\0", 16)), 1704164645 - 3600);
    }
    {
        ScopedZone zone(CET);
        EXPECT_EQ(t::local_offset_at(1704164645), 3600); // January
        EXPECT_EQ(t::local_offset_at(1719828000), 7200); // July
        EXPECT_EQ(t::parse_mtp_date("20240701T120000"), 1719828000);
        // 01:30 on the morning summer time starts is still winter time
        // (00:30 UTC); the offset looked up at the text read as UTC would
        // already be summer time's.
        EXPECT_EQ(t::parse_mtp_date("20240331T013000"), 1711845000);
    }
}

TEST(TimeFormat, LocalFormatting) {
    ScopedZone zone(CET);
    EXPECT_EQ(t::format_local(1719828000), "20240701T120000");
    EXPECT_EQ(t::format_local(1704164645), "20240102T040405");
    // Formatting and parsing the local text give the instant back.
    for (int64_t s : {int64_t{1704164645}, int64_t{1719828000}, int64_t{1711845000}})
        EXPECT_EQ(t::parse_mtp_date(t::format_local(s)), s) << s;
    // An instant localtime_r cannot convert has offset 0.
    EXPECT_EQ(t::local_offset_at(std::numeric_limits<int64_t>::max()), 0);
    EXPECT_FALSE(t::format_local(std::numeric_limits<int64_t>::max()).empty());
}

TEST(TimeParse, FormatThenParseRoundTrips) {
    for (int64_t s : {int64_t{0}, int64_t{951782400}, int64_t{1700000000}, int64_t{4102444799}})
        EXPECT_EQ(t::parse_mtp_date(t::format_naive(s, true)), s) << s;
}
