/*
 * Checks BackupRules::reminderDue against a fixed clock: a table of backup ages, intervals and
 * snoozes, with the number of days expected back or nothing when no reminder is due. Ages and
 * snoozes are offsets in seconds from now, which lets a row sit exactly on an edge or one second
 * beside it.
 */
#include "model/backuprules/BackupRules.h"

#include <gtest/gtest.h>

using namespace vantorell;

// Whole days count, an interval below one turns reminders off, and a snooze
// hides the reminder only until its end.
TEST(BackupRulesReminderTest, DueAfterWholeDaysUnlessSnoozedOrBackingUp) {
  const QDateTime now = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);
  struct Case {
    const char *why;
    std::optional<qint64> secondsAgo; // of the last completed backup
    int every;
    std::optional<qint64> snoozedFor; // seconds from now
    bool backingUp;
    std::optional<std::int64_t> due;
  };
  // The rest of a started day is dropped: 34 * 86400 + 86399 is one second short of 35 days and
  // still gives 34.
  const Case cases[] = {
      {"exactly the interval", 30 * 86400, 30, std::nullopt, false, 30},
      {"a second short of it", 30 * 86400 - 1, 30, std::nullopt, false, std::nullopt},
      {"whole days only", 34 * 86400 + 86399, 30, std::nullopt, false, 34},
      {"never completed", std::nullopt, 30, std::nullopt, false, std::nullopt},
      {"reminders off", 400 * 86400, 0, std::nullopt, false, std::nullopt},
      {"a negative interval", 400 * 86400, -5, std::nullopt, false, std::nullopt},
      {"snoozed", 34 * 86400, 30, 1, false, std::nullopt},
      {"the snooze ends now", 34 * 86400, 30, 0, false, 34},
      {"the snooze has ended", 34 * 86400, 30, -86400, false, 34},
      {"a backup under way", 34 * 86400, 30, std::nullopt, true, std::nullopt},
      {"completed in the future", -86400 * 3, 1, std::nullopt, false, std::nullopt},
  };
  for (const Case &c : cases) {
    BackupRecord record;
    record.key = QStringLiteral("K");
    // A null offset leaves a record without a completed backup, which is a different input from
    // having no record, checked after the loop.
    if (c.secondsAgo)
      record.lastCompleted = now.addSecs(-*c.secondsAgo);
    // An offset of 0 puts the end of the snooze at now itself, which already counts as over; 1
    // still hides the reminder.
    const std::optional<QDateTime> until =
        c.snoozedFor ? std::optional<QDateTime>(now.addSecs(*c.snoozedFor)) : std::nullopt;
    EXPECT_EQ(BackupRules::reminderDue(record, c.every, until, c.backingUp, now), c.due) << c.why;
  }
  EXPECT_EQ(BackupRules::reminderDue(std::nullopt, 30, std::nullopt, false, now), std::nullopt) << "no record";
}
