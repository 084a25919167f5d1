// The read-only list of what one backup run failed to copy.
#include "views/backup/BackupRunFailures.h"
#include "model/text/DateText.h"

#include "views/design/SheetScaffold.h"

#include "support/ScopedLocale.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace vantorell {
namespace {

// Builds backup runs by hand and checks how the failures sheet turns them into a title, a
// subtitle, rows of three texts and a closing count. The helper sets the number of failures apart
// from the list of those kept, because a run can count more than it lists: 1204 counted with 500
// kept leave 704 for the last line. Each run ends at the same UTC moment and the sheets are given
// UTC too, so the subtitle doesn't depend on the computer's time zone.
BackupManifest::Run runFailuresRun(std::int64_t failedCount, int kept) {
  BackupManifest::Run run;
  run.state = QStringLiteral("completed");
  run.finished = QDateTime(QDate(2026, 3, 3), QTime(14, 5), Qt::UTC).toSecsSinceEpoch();
  run.failedCount = failedCount;
  for (int n = 0; n < kept; ++n) {
    BackupManifest::Run::Failure failure;
    failure.storageId = 0x00010001;
    failure.path = QStringLiteral("/DCIM/Camera/IMG_%1.jpg").arg(n);
    failure.error.message = QStringLiteral("The phone didn't answer");
    run.failed.push_back(failure);
  }
  return run;
}

TEST(BackupRunFailures, OneFailure) {
  BackupManifest::Run run = runFailuresRun(1, 1);
  // The helper leaves the code unset, so it is added here; it must turn up in brackets after the
  // message.
  run.failed[0].error.mtpCode = 0x2019;
  BackupRunFailures sheet(run, QTimeZone::utc(), nullptr);
  EXPECT_EQ(sheet.titleText(), QStringLiteral("1 file wasn't backed up"));
  // No locale is fixed in this test, so the expected date is made by the same formatter and not
  // written out.
  EXPECT_EQ(sheet.subtitleText(),
            DateText::dateAndTime(QDateTime(QDate(2026, 3, 3), QTime(14, 5), QTimeZone::utc()), QTimeZone::utc()));
  ASSERT_EQ(sheet.entries().size(), 1);
  EXPECT_EQ(sheet.entries()[0],
            (QStringList{"IMG_0.jpg", "The phone didn't answer (0x2019)", "/DCIM/Camera/IMG_0.jpg"}));
  EXPECT_EQ(sheet.dividers(), 1);
  EXPECT_TRUE(sheet.moreLine().isEmpty());
  EXPECT_EQ(sheet.doneButton()->text(), QStringLiteral("Done"));

  // Message and path can be selected; the name cannot.
  const QList<QLabel *> labels = sheet.scaffold()->findChildren<QLabel *>();
  for (QLabel *label : labels) {
    const bool selectable = label->textInteractionFlags().testFlag(Qt::TextSelectableByMouse);
    if (label->text() == QStringLiteral("IMG_0.jpg")) {
      EXPECT_FALSE(selectable);
    }
    if (label->text().startsWith(QStringLiteral("/DCIM")) || label->text().startsWith(QStringLiteral("The phone"))) {
      EXPECT_TRUE(selectable);
    }
  }

  // Return answers "Done".
  sheet.show();
  // The key goes to the dialog and not to the button: QDialog passes Return on to its default
  // button.
  QTest::keyClick(&sheet, Qt::Key_Return);
  EXPECT_FALSE(sheet.isVisible());
  EXPECT_EQ(sheet.result(), QDialog::Accepted);
}

TEST(BackupRunFailures, ManyFailuresEndInACount) {
  // The comma in "1,204" needs a locale that groups digits this way.
  const testing::ScopedLocale english(QLocale(QLocale::English, QLocale::UnitedStates));
  BackupRunFailures sheet(runFailuresRun(1204, 500), QTimeZone::utc(), nullptr);
  EXPECT_EQ(sheet.titleText(), QStringLiteral("1,204 files weren't backed up"));
  EXPECT_EQ(sheet.entries().size(), 500);
  EXPECT_EQ(sheet.dividers(), 500);
  EXPECT_EQ(sheet.moreLine(), QStringLiteral("And 704 more."));
  // The title reads the count alone: no failure is kept here, yet twelve are told.
  EXPECT_EQ(BackupRunFailures::title(runFailuresRun(12, 0)), QStringLiteral("12 files weren't backed up"));
}

TEST(BackupRunFailures, ErrorLinesAndBarePaths) {
  PhoneError error;
  error.message = QStringLiteral("Access denied");
  EXPECT_EQ(BackupRunFailures::errorLine(error), QStringLiteral("Access denied"));
  error.mtpCode = 0x201D;
  EXPECT_EQ(BackupRunFailures::errorLine(error), QStringLiteral("Access denied (0x201D)"));
  // The digits are upper case and not padded: 0xa gives "0xA", not "0x000A".
  error.mtpCode = 0xa;
  EXPECT_EQ(BackupRunFailures::errorLine(error), QStringLiteral("Access denied (0xA)"));

  BackupManifest::Run run = runFailuresRun(1, 1);
  // A path without a slash is its own file name, so the first and the last text are the same.
  run.failed[0].path = QStringLiteral("notes.txt");
  BackupRunFailures sheet(run, QTimeZone::utc(), nullptr);
  EXPECT_EQ(sheet.entries()[0][0], QStringLiteral("notes.txt"));
  EXPECT_EQ(sheet.entries()[0][2], QStringLiteral("notes.txt"));
}

} // namespace
} // namespace vantorell
