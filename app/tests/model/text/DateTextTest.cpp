// One style of dates in one session: the file views, the backup windows and
// the job lines write a moment alike, in the user's locale, and a time of
// day without its seconds.
#include "model/text/DateText.h"

#include "model/backuprules/BackupRules.h"
#include "support/ScopedLocale.h"
#include "views/files/EntryDates.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace vantorell;

namespace {

TEST(DateText, EveryPlaceWritesAMomentInTheOneStyleOfTheLocale) {
  const QTimeZone zone("Europe/Berlin");
  ASSERT_TRUE(zone.isValid());
  const QDateTime moment(QDate(2026, 12, 15), QTime(14, 17, 34), zone);
  const QDateTime later = moment.addDays(3);
  const struct {
    QLocale locale;
    const char *dateAndTime; // U+202F, where the locale has it, reads as a blank here
    const char *time;
  } cases[] = {
      {QLocale(QLocale::English, QLocale::UnitedStates), "Dec 15, 2026, 2:17 PM", "2:17 PM"},
      {QLocale(QLocale::English, QLocale::UnitedKingdom), "15 Dec 2026, 14:17", "14:17"},
      {QLocale::c(), "Dec 15, 2026, 2:17 PM", "2:17 PM"},
  };
  const auto blanks = [](QString text) { return text.replace(QChar(0x202F), QLatin1Char(' ')); };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.locale.name().toStdString());
    const vantorell::testing::ScopedLocale locale(c.locale);
    EXPECT_EQ(blanks(DateText::dateAndTime(moment, zone)), QString::fromUtf8(c.dateAndTime));
    EXPECT_EQ(blanks(DateText::time(moment, zone)), QString::fromUtf8(c.time));
    // The backup windows' date of a run and the end of a finished job.
    EXPECT_EQ(BackupRules::dayAndTime(moment, later, zone), DateText::dateAndTime(moment, zone));
    BackupRules::JobFacts done;
    done.state = {BackupRules::JobFacts::State::Case::done, {}};
    done.finished = moment;
    const QString detail = BackupRules::detail(done, later, zone).value_or(QString());
    EXPECT_TRUE(detail.startsWith(QStringLiteral("Finished ") + DateText::time(moment, zone))) << detail.toStdString();
    EXPECT_FALSE(detail.contains(QRegularExpression(QStringLiteral("\\d:\\d\\d:\\d\\d")))) << "no seconds";
  }
  // The file views, in the system's zone.
  const std::int64_t seconds = moment.toSecsSinceEpoch();
  EXPECT_EQ(EntryDates::text(seconds), DateText::dateAndTime(moment.toTimeZone(QTimeZone::systemTimeZone())));
  EXPECT_EQ(EntryDates::time(seconds), DateText::time(seconds));
}

} // namespace
