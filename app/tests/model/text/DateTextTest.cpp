// One style of dates in one session: the file views, the backup windows and
// the job lines write a moment alike, in the user's locale, and a time of
// day without its seconds.
#include "model/text/DateText.h"

#include "bridge/Entry.h"
#include "model/backuprules/BackupRules.h"
#include "model/jobs/TransferJobTexts.h"
#include "support/ScopedLocale.h"
#include "support/SnapshotJob.h"
#include "views/files/EntryDates.h"
#include "views/files/TileDelegate.h"

#include <QRegularExpression>

#include <algorithm>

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

// The application's sentences are English: a moment inside one is written
// like their counts and sizes, with 0 to 9 where the user's locale has other
// digits ("Finished 6:36 AM" under ar_EG, not "Finished ٦:٣٦ ص"); a
// locale with 0 to 9 keeps its own style there. A moment shown on its own
// keeps the user's locale.
TEST(DateText, MomentsInsideSentencesAreWrittenWithTheSentencesDigits) {
  const QTimeZone zone = QTimeZone::systemTimeZone();
  const QDateTime moment = QDateTime(QDate(2026, 12, 15), QTime(6, 36, 12), zone);
  const auto otherDigits = [](const QString &text) {
    return std::any_of(text.begin(), text.end(),
                       [](QChar c) { return c.isDigit() && (c.unicode() < u'0' || c.unicode() > u'9'); });
  };
  // What each sentence holds, with its start.
  const auto sentences = [&] {
    QStringList found;
    auto job = vantorell::testing::snapshotJob(TransferJob::Direction::toComputer);
    Json files = Json::array();
    files.push_back({{"source", "/a"}, {"destination", "/tmp/a"}, {"bytes", 1}, {"outcome", "copied"}});
    vantorell::testing::setSnapshot(*job, JobSnapshot::State::completed, 1, 1,
                                    Json{{"files", files}, {"failed", Json::array()}});
    job->setFinishedAt(moment);
    const std::optional<QString> jobDetail = TransferJobTexts::detail(*job, moment.addDays(3));
    found.append(jobDetail ? *jobDetail : QString());
    BackupRules::JobFacts done;
    done.state = {BackupRules::JobFacts::State::Case::done, {}};
    done.finished = moment;
    found << BackupRules::detail(done, moment.addDays(3), zone).value_or(QString());
    Entry photo;
    photo.name = QStringLiteral("IMG_1.jpg");
    photo.kind = QStringLiteral("image");
    photo.size = 1234;
    photo.modified = moment.toSecsSinceEpoch();
    found << TileDelegate::accessibleValue(photo, false);
    found << QStringLiteral("Last checked ") + DateText::InSentence::dateAndTime(moment);
    found << QStringLiteral(" since ") + DateText::InSentence::dayAndMonth(moment);
    found << QStringLiteral(" last connected ") + DateText::InSentence::date(moment);
    return found;
  };

  QStringList american;
  {
    const vantorell::testing::ScopedLocale us;
    american = sentences();
    ASSERT_TRUE(american[0].startsWith(QStringLiteral("Finished ") + DateText::time(moment)))
        << american[0].toStdString();
    EXPECT_EQ(american[3], QStringLiteral("Last checked ") + DateText::dateAndTime(moment)) << "as on its own";
  }

  const vantorell::testing::ScopedLocale arabic(QLocale(QLocale::Arabic, QLocale::Egypt));
  EXPECT_TRUE(otherDigits(DateText::time(moment))) << "on its own, the user's own digits";
  EXPECT_EQ(sentences(), american);
  for (const QString &sentence : sentences())
    EXPECT_FALSE(otherDigits(sentence)) << sentence.toStdString();

  const vantorell::testing::ScopedLocale german(QLocale(QLocale::German, QLocale::Germany));
  EXPECT_TRUE(sentences()[0].startsWith(QStringLiteral("Finished 06:36"))) << sentences()[0].toStdString();
  EXPECT_EQ(DateText::InSentence::dateAndTime(moment), DateText::dateAndTime(moment));
}

} // namespace
