// The dates of the file views in the user's locale.

#include "views/files/EntryDates.h"

#include "support/ScopedEnv.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <ctime>

using namespace vantorell;

namespace {

class EntryDatesTest : public ::testing::Test {
protected:
  // The member has set TZ before this body runs, and tzset() makes the C library take it up. In
  // another zone the hour, and perhaps the day, would differ.
  EntryDatesTest() : m_zone("TZ", QByteArray("UTC")) { tzset(); }
  ~EntryDatesTest() override {
    QLocale::setDefault(m_locale);
    tzset();
  }

private:
  // Copies the default locale in force before the test changes it.
  QLocale m_locale;
  vantorell::testing::ScopedEnv m_zone;
};

// 14 November 2023, 22:13:20 UTC.
constexpr std::int64_t kEntryDatesMoment = 1'700'000'000;

TEST_F(EntryDatesTest, AbbreviatedDateAndShortTimeInTheLocale) {
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  EXPECT_EQ(EntryDates::date(kEntryDatesMoment), "Nov 14, 2023");
  const QString time = EntryDates::time(kEntryDatesMoment);
  // Only both ends are compared, because the space before "PM" differs between versions of the
  // locale data.
  EXPECT_TRUE(time.startsWith("10:13") && time.endsWith("PM")) << time.toStdString();
  const QString both = EntryDates::text(kEntryDatesMoment);
  EXPECT_TRUE(both.startsWith("Nov 14, 2023") && both.endsWith(time)) << both.toStdString();
  EXPECT_EQ(EntryDates::text(std::optional<std::int64_t>(kEntryDatesMoment)), both);
  // A missing date shows as a dash, not as an empty text.
  EXPECT_EQ(EntryDates::text(std::optional<std::int64_t>()), QString::fromUtf8("\u2014"));

  // Another locale is followed at once.
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  EXPECT_EQ(EntryDates::date(kEntryDatesMoment), "14. Nov. 2023");
  EXPECT_EQ(EntryDates::time(kEntryDatesMoment), "22:13");
}

} // namespace
