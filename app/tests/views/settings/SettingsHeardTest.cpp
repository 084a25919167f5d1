// The Settings window by keys alone: Ctrl+Page Down and Ctrl+Page Up turn
// the panes, the pages' holder is named by the pane it shows, and the
// Phones pane's buttons say which phone they act on and read its row.
#include "views/settings/SettingsWindow.h"

#include "model/phone/PhoneRecords.h"
#include "support/FakeDialogs.h"
#include "support/ScopedDefaults.h"
#include "support/ScopedEnv.h"
#include "support/Wait.h"
#include "views/settings/PhoneSettingsRow.h"
#include "views/settings/PhonesSettings.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace vantorell::testing {
namespace {

class SettingsHeardTest : public ::testing::Test {
protected:
  void TearDown() override { SettingsWindow::setUpdatesPane({}); }

  ScopedDefaults defaults;
  FakeDialogs dialogs;
  QTemporaryDir data;
  ScopedEnv dataDir{"VANTORELL_DATA_DIR", data.path().toUtf8()};
};

TEST_F(SettingsHeardTest, CtrlPageDownAndUpTurnThePanesAndThePagesAreNamed) {
  SettingsWindow window;
  window.show();
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  auto *pages = window.tabs()->findChild<QStackedWidget *>();
  ASSERT_NE(pages, nullptr);
  EXPECT_EQ(pages->accessibleName(), "General");
  const QStringList expected = {"Copying", "Phones", "Keyboard", "Updates", "General"};
  for (const QString &pane : expected) {
    QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : &window;
    QTest::keyClick(target, Qt::Key_PageDown, Qt::ControlModifier);
    EXPECT_EQ(window.tabs()->tabText(window.tabs()->currentIndex()), pane);
    EXPECT_EQ(pages->accessibleName(), pane);
    // The focus is on the tab list, which a screen reader reads by the pane.
    EXPECT_EQ(QApplication::focusWidget(), window.tabs()->tabBar());
  }
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_PageUp, Qt::ControlModifier);
  EXPECT_EQ(window.tabs()->tabText(window.tabs()->currentIndex()), "Updates");
}

TEST_F(SettingsHeardTest, PhoneButtonsSayWhichPhoneAndTheFirstReadsTheRow) {
  PhoneRecords::save({{"S1", "Galaxy S21", "k1", QDateTime(QDate(2024, 3, 5), QTime(12, 0), Qt::UTC), std::nullopt},
                      {"S2", "Pixel 8", "k2", QDateTime(QDate(2024, 3, 6), QTime(12, 0), Qt::UTC), std::nullopt}});
  PhonesSettings pane;
  pane.show();
  ASSERT_EQ(pane.rows().size(), 2);
  for (PhoneSettingsRow *row : pane.rows()) {
    const QString name = row->nameLabel()->text();
    SCOPED_TRACE(name.toStdString());
    EXPECT_EQ(row->renameButton()->accessibleName(), "Rename " + name);
    EXPECT_EQ(row->forgetButton()->accessibleName(), "Forget " + name);
    EXPECT_EQ(row->renameButton()->accessibleDescription(),
              name + ". " + row->detailsLabel()->text() + ". " + row->backupLabel()->text());
  }

  // Renamed, the keyboard stays on the phone, read by its new name.
  const QString serial = pane.rows()[1]->serial();
  pane.rows()[1]->renameButton()->click();
  ASSERT_TRUE(waitUntil([&] { return pane.rows().size() == 2 && pane.rows()[1]->nameField(); }));
  EXPECT_EQ(pane.rows()[1]->nameField()->accessibleName(), "New name for " + pane.rows()[1]->nameLabel()->text());
  pane.rows()[1]->nameField()->setText("Work phone");
  Q_EMIT pane.rows()[1]->nameField()->textEdited("Work phone");
  pane.rows()[1]->saveButton()->click();
  ASSERT_TRUE(waitUntil([&] { return pane.rows().size() == 2 && pane.rows()[1]->renameButton(); }));
  PhoneSettingsRow *renamed = nullptr;
  for (PhoneSettingsRow *row : pane.rows())
    if (row->serial() == serial)
      renamed = row;
  ASSERT_NE(renamed, nullptr);
  EXPECT_EQ(renamed->renameButton()->accessibleName(), "Rename Work phone");
  EXPECT_TRUE(renamed->renameButton()->hasFocus() || pane.focusWidget() == renamed->renameButton());

  // Forgotten, the keyboard goes to the phone left.
  dialogs.answers = {AlertAnswer{1, false}};
  renamed->forgetButton()->click();
  ASSERT_TRUE(waitUntil([&] { return pane.rows().size() == 1; }));
  EXPECT_EQ(pane.focusWidget(), pane.rows()[0]->renameButton());
}

} // namespace
} // namespace vantorell::testing
