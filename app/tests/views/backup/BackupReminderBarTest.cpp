// The backup reminder bar: its words, its two buttons, and its place in a
// browser window over a phone center on the simulated phone.
#include "views/backup/BackupReminderBar.h"

#include "model/backup/BackupCenter.h"
#include "model/backup/BackupStore.h"
#include "model/phone/ConnectedPhone.h"
#include "model/phone/PhoneKey.h"
#include "views/backup/BackupReminderBarHost.h"
#include "views/design/AccessibleElement.h"
#include "views/design/ElidedLabel.h"
#include "views/design/IconButton.h"

#include "model/phone/PhoneCenterSupport.h"
#include "support/ScopedLocale.h"

#include <QAccessible>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>

#include <gtest/gtest.h>

namespace vantorell {
namespace {

// Checks the reminder first on its own, with a phone object made by hand, and then through its
// host, which puts up the bar and takes it away as the stored backup changes. The helper gives
// every phone the same device id, "usb-1-4", while the caller picks the serial, so a snooze filed
// under the id can be told from one filed under the serial. The host test runs over a phone center
// and lets pending work finish before it looks at the bar.
std::shared_ptr<ConnectedPhone> reminderBarPhone(const QString &serial) {
  DeviceDetails details;
  details.model = QStringLiteral("Test Phone");
  details.serial = serial;
  return std::make_shared<ConnectedPhone>(QStringLiteral("usb-1-4"), nullptr, details, std::vector<Storage>{},
                                          std::nullopt);
}

TEST(BackupReminderBar, SaysHowOldTheBackupIsAndSnoozesForAWeek) {
  // Both the words and the grouping in "1,200" depend on the locale, so it is fixed before any
  // text is built.
  const testing::ScopedLocale english;
  testing::ScopedDefaults defaults;
  testing::FakeClock clock;
  int backUps = 0;
  BackupReminderBar bar(reminderBarPhone(QString()), 1, [&] { ++backUps; });
  EXPECT_EQ(bar.textLabel()->text(), QStringLiteral("Last backup of Test Phone was 1 day ago."));
  EXPECT_EQ(bar.textLabel()->maxLines(), 2);
  EXPECT_EQ(BackupReminderBar::text(QStringLiteral("Pixel"), 1200),
            QStringLiteral("Last backup of Pixel was 1,200 days ago."));
  EXPECT_EQ(BackupReminderBar::text(QStringLiteral("Pixel"), 0),
            QStringLiteral("Last backup of Pixel was 0 days ago."));

  QTest::mouseClick(bar.backUpButton(), Qt::LeftButton);
  EXPECT_EQ(backUps, 1);

  // An empty serial: the snooze is filed under the device id.
  EXPECT_EQ(bar.notNowButton()->help(), QStringLiteral("Not now"));
  // The center is shared by the whole process, so its revision has no known starting value; only a
  // change from this reading counts.
  const qint64 before = BackupCenter::shared().revision();
  QTest::mouseClick(bar.notNowButton(), Qt::LeftButton, {}, bar.notNowButton()->rect().center());
  // Compared to the second: 7 × 86400 seconds from the fake clock's wall time, which must be the
  // same for the snooze and for this line.
  EXPECT_EQ(BackupCenter::snoozedUntil(QStringLiteral("usb-1-4")), clock.wallNow().addSecs(7 * 86400));
  EXPECT_NE(BackupCenter::shared().revision(), before);

  // The empty callback is enough, since nothing here clicks Back Up.
  BackupReminderBar withSerial(reminderBarPhone(QStringLiteral("SN9")), 40, {});
  withSerial.snooze();
  EXPECT_TRUE(BackupCenter::snoozedUntil(QStringLiteral("SN9")));
  EXPECT_EQ(backUps, 1);
}

class BackupReminderBarHostTest : public testing::PhoneCenterTest {};

TEST_F(BackupReminderBarHostTest, ShowsWhileTheReminderIsDueAndGoesWhenSnoozed) {
  startReady();
  ASSERT_TRUE(center->phone());
  int backUps = 0;
  // A screen reader is told of the bar when it comes, as of a notice.
  std::vector<QPointer<QWidget>> announced;
  AccessibleElement::setAnnounceProbe([&](QWidget *widget) { announced.emplace_back(widget); });
  // The probe is set through a static function and writes to a local vector, so it must not
  // outlive the test. The guard clears it on every return, a failed ASSERT included.
  auto quiet = qScopeGuard([] { AccessibleElement::setAnnounceProbe({}); });
  BackupReminderBarHost host(*center, [&] { ++backUps; });
  EXPECT_FALSE(host.bar()); // no record: nothing to remind of
  EXPECT_TRUE(announced.empty());

  BackupRecord record;
  // Both keys come from the connected phone itself, which makes the record this phone's.
  record.serial = storeKey(*center->phone());
  record.key = phoneKey(*center->phone());
  record.name = center->phone()->name();
  record.folder = QStringLiteral("/tmp/backup");
  record.lastCompleted = clock.wallNow().addDays(-31);
  BackupStore::save(record);
  settle();
  ASSERT_TRUE(host.bar());
  EXPECT_EQ(host.bar()->textLabel()->text(), QStringLiteral("Last backup of Test Phone was 31 days ago."));
  ASSERT_EQ(announced.size(), 1u);
  EXPECT_EQ(announced.front(), host.bar());
  QAccessibleInterface *read = QAccessible::queryAccessibleInterface(host.bar());
  EXPECT_EQ(read->role(), QAccessible::AlertMessage);
  EXPECT_EQ(read->text(QAccessible::Name), QStringLiteral("Last backup of Test Phone was 31 days ago."));
  QTest::mouseClick(host.bar()->backUpButton(), Qt::LeftButton);
  EXPECT_EQ(backUps, 1);

  host.bar()->snooze();
  settle();
  EXPECT_FALSE(host.bar());
}

} // namespace
} // namespace vantorell
