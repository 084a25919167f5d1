// The Phones pane: its rows' texts, renaming, Show in File Manager and Forget.
#include "views/settings/PhonesSettings.h"

#include "model/backup/BackupStore.h"
#include "model/phone/ImportRecord.h"
#include "model/phone/PhoneCenter.h"
#include "model/phone/PhoneRecords.h"
#include "model/text/LocaleDates.h"
#include "support/FakeDialogs.h"
#include "support/HeardEvents.h"
#include "support/ScopedDefaults.h"
#include "support/ScopedEnv.h"
#include "support/ScopedLocale.h"
#include "support/ShownHelp.h"
#include "support/Wait.h"
#include "views/settings/PhoneSettingsRow.h"
#include "views/settings/SettingsWindow.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocumentFragment>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace vantorell::testing {

namespace {

// Receives the URLs the desktop is asked to open.
class PhonesOpenedUrls : public QObject {
  Q_OBJECT
public:
  // The slot is found by its name as a string, so open() has to keep that name and stay a slot.
  PhonesOpenedUrls() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "open"); }
  // Taken out here because the handler points at this object.
  ~PhonesOpenedUrls() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
  QList<QUrl> opened;
public Q_SLOTS:
  void open(const QUrl &url) { opened.append(url); }
};

// Every test works on its own settings, locale and data folder, so phones, import history and
// backup records start out empty. Tests save records first and then build the pane, except where a
// change under an open pane is what they check.
class PhonesSettingsTest : public ::testing::Test {
protected:
  // The day orders the phones, as rows come newest first. Noon UTC falls on the same date in time
  // zones less than twelve hours away. The last value, the name given by the user, starts unset.
  static PhoneRecords::Record phone(const QString &serial, const QString &name, const QString &key, int day) {
    return {serial, name, key, QDateTime(QDate(2024, 3, day), QTime(12, 0), Qt::UTC), std::nullopt};
  }

  // The import history with `count` items for each key.
  void writeImports(const QList<QPair<QString, int>> &counts) {
    // Gives JSON such as {"devices": {"k1": ["0:/DCIM/0.jpg"]}}. The number in each path keeps the
    // items distinct, so the count cannot shrink through duplicates.
    QJsonObject devices;
    for (const auto &[key, count] : counts) {
      QJsonArray items;
      for (int i = 0; i < count; ++i)
        items.append(QStringLiteral("0:/DCIM/%1.jpg").arg(i));
      devices.insert(key, items);
    }
    QDir().mkpath(data.path());
    QFile file(ImportRecord::historyPath());
    // A failed ASSERT leaves only this helper, not the test that called it. Truncate replaces a
    // history written before.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QJsonDocument(QJsonObject{{"devices", devices}}).toJson());
  }

  // Without a run, lastRun stays unset, and a row then has no button for its folder. The run is
  // dated now, which is what makes a row say "Last backup today".
  static BackupRecord backup(const QString &serial, const QString &folder, bool withRun,
                             std::optional<QString> volume = std::nullopt) {
    BackupRecord record;
    record.serial = serial;
    // The key is the serial here, not the key passed to phone(), so a row such as "A" with key
    // "ka" has to find its backup by serial.
    record.key = serial;
    record.name = "Pixel";
    record.folder = folder;
    record.volumeName = std::move(volume);
    if (withRun)
      record.lastRun = BackupRecord::LastRun{QDateTime::currentDateTime(), "completed", 1, 10, 1, 10, 0};
    return record;
  }

  // Returns null when no row has the serial. Tests call this again after each change and do not
  // keep a pointer, since the pane may have made its rows anew.
  PhoneSettingsRow *rowOf(PhonesSettings &pane, const QString &serial) {
    for (PhoneSettingsRow *row : pane.rows())
      if (row->serial() == serial)
        return row;
    return nullptr;
  }

  ScopedDefaults defaults;
  ScopedLocale locale;
  QTemporaryDir data;
  // Has to come after `data`, whose path it reads. Members are destroyed in reverse order, so the
  // variable is put back before the folder is deleted.
  ScopedEnv dataDir{"VANTORELL_DATA_DIR", data.path().toUtf8()};
};

TEST_F(PhonesSettingsTest, WithoutPhonesOnlyTheEmptyTextShows) {
  PhonesSettings pane;
  // isVisible() would be false for the text if the pane itself were not shown.
  pane.show();
  EXPECT_TRUE(pane.rows().isEmpty());
  EXPECT_EQ(pane.emptyText()->text(), "Phones you connect show up here.");
  EXPECT_TRUE(pane.emptyText()->isVisible());
}

TEST_F(PhonesSettingsTest, RowsTellSerialDateImportsAndBackup) {
  PhoneRecords::save(
      {phone("R58M12ABCDEF", "Galaxy S21", "k1", 5), phone("abc", "Pixel", "k2", 7), phone("", "Nokia", "k3", 9)});
  writeImports({{"k1", 1}, {"k2", 1234}});
  PhonesSettings pane;
  ASSERT_EQ(pane.rows().size(), 3);
  // Newest first.
  EXPECT_EQ(pane.rows()[0]->serial(), "");
  // Makes sure the scoped locale gives this form of date, since the expected texts below spell it
  // out.
  const QString day = LocaleDates::text("yMMMd", QDateTime(QDate(2024, 3, 5), QTime(12, 0), Qt::UTC));
  EXPECT_EQ(day, "Mar 5, 2024");
  // A serial is cut to its last six characters, so R58M12ABCDEF becomes ABCDEF, and a shorter one
  // is shown whole. One import takes the singular, 1234 gets a separator, and k3, which is not in
  // the history, counts as 0.
  const struct {
    const char *serial;
    const char *name;
    QString details;
  } phonesRowCases[] = {
      {"R58M12ABCDEF", "Galaxy S21", "Serial …ABCDEF · last connected Mar 5, 2024 · 1 import"},
      {"abc", "Pixel", "Serial …abc · last connected Mar 7, 2024 · 1,234 imports"},
      {"", "Nokia", "Serial … · last connected Mar 9, 2024 · 0 imports"},
  };
  for (const auto &c : phonesRowCases) {
    PhoneSettingsRow *row = rowOf(pane, c.serial);
    ASSERT_NE(row, nullptr) << c.serial;
    EXPECT_EQ(row->nameLabel()->text(), c.name);
    // With plain text, a name that contains tags is shown as it is and not formatted.
    EXPECT_EQ(row->nameLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(row->detailsLabel()->text(), c.details);
    EXPECT_EQ(row->backupLabel()->text(), "Never backed up");
    // No backup was saved for these phones, so the button does not exist at all, as opposed to
    // being disabled.
    EXPECT_EQ(row->showInFileManagerButton(), nullptr);
    ASSERT_NE(row->renameButton(), nullptr);
    EXPECT_EQ(row->forgetButton()->text(), "Forget");
  }
}

// Spaces around a name are kept, but a name of nothing except blanks clears the stored one, and
// the phone's own name shows again.
TEST_F(PhonesSettingsTest, SavingANameKeepsItAsTypedAndSpacesClearIt) {
  PhoneRecords::save({phone("S1", "Galaxy S21", "k1", 5)});
  PhonesSettings pane;
  struct Case {
    QString typed;
    std::optional<QString> stored;
    QString shown;
  };
  const std::vector<Case> phonesNameCases = {
      {"  Work phone ", "  Work phone ", "  Work phone "},
      {" \t ", std::nullopt, "Galaxy S21"},
      {"<b>Mine</b>", "<b>Mine</b>", "<b>Mine</b>"},
  };
  // Every place that shows the open phone's name hears of each change.
  QSignalSpy named(&PhoneCenter::shared(), &PhoneCenter::phoneChanged);
  for (const Case &c : phonesNameCases) {
    // Emptied in each round, so a signal from the case before cannot satisfy the check.
    named.clear();
    rowOf(pane, "S1")->renameButton()->click();
    ASSERT_EQ(pane.renaming(), "S1");
    QLineEdit *field = rowOf(pane, "S1")->nameField();
    ASSERT_NE(field, nullptr);
    // The field opens with the current name; selecting it all makes the typing replace it and not
    // add to it.
    field->selectAll();
    QTest::keyClicks(field, c.typed);
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_FALSE(pane.renaming());
    EXPECT_EQ(PhoneRecords::all().front().localName, c.stored) << c.typed.toStdString();
    EXPECT_FALSE(named.isEmpty()) << c.typed.toStdString();
    QLabel *name = rowOf(pane, "S1")->nameLabel();
    EXPECT_EQ(name->text(), c.shown);
    EXPECT_EQ(name->textFormat(), Qt::PlainText);
  }
}

TEST_F(PhonesSettingsTest, SaveWithoutEditingStoresTheShownName) {
  PhoneRecords::save({phone("S1", "Galaxy S21", "k1", 5), phone("S2", "Pixel", "k2", 4)});
  PhonesSettings pane;
  rowOf(pane, "S1")->renameButton()->click();
  EXPECT_EQ(rowOf(pane, "S1")->nameField()->text(), "Galaxy S21");
  // Rename on another row moves rename mode there.
  rowOf(pane, "S2")->renameButton()->click();
  EXPECT_EQ(pane.renaming(), "S2");
  // Only one row can be in rename mode. Moving on drops the first row's edit without saving, which
  // is why S1 has no local name at the end.
  EXPECT_EQ(rowOf(pane, "S1")->nameField(), nullptr);
  rowOf(pane, "S2")->saveButton()->click();
  EXPECT_EQ(PhoneRecords::localName("S2"), "Pixel");
  EXPECT_EQ(PhoneRecords::localName("S1"), std::nullopt);
}

// Four cases: A has a run and its folder, B has no run and so no button, C and D have a run but no
// folder. For C no drive name was recorded, so the hint says "a drive"; for D it gives the name.
TEST_F(PhonesSettingsTest, ShowInFileManagerOnlyWithALastRunAndOnlyWhenTheFolderIsThere) {
  // A folder in the home folder, named from there as every other place
  // names it.
  QTemporaryDir folder(QDir::homePath() + QStringLiteral("/Phone Backups-XXXXXX"));
  ASSERT_TRUE(folder.isValid());
  PhoneRecords::save(
      {phone("A", "a", "ka", 5), phone("B", "b", "kb", 4), phone("C", "c", "kc", 3), phone("D", "d", "kd", 2)});
  BackupStore::save(backup("A", folder.path(), true));
  BackupStore::save(backup("B", folder.path(), false));
  BackupStore::save(backup("C", "/nowhere/Phone Backups/c", true));
  BackupStore::save(backup("D", "/Volumes/Archive/d", true, QStringLiteral("Archive")));
  // In place before the click, so that the URL is recorded and no real file manager opens.
  PhonesOpenedUrls urls;
  PhonesSettings pane;

  QPushButton *there = rowOf(pane, "A")->showInFileManagerButton();
  ASSERT_NE(there, nullptr);
  EXPECT_EQ(there->text(), "Show in File Manager");
  EXPECT_TRUE(there->isEnabled());
  // The folder lies directly in the home folder, so its path shortens to ~/ and its own name.
  EXPECT_EQ(shownHelp(there), "~/" + QFileInfo(folder.path()).fileName());
  there->click();
  EXPECT_EQ(urls.opened, QList<QUrl>{QUrl::fromLocalFile(folder.path())});

  EXPECT_EQ(rowOf(pane, "B")->showInFileManagerButton(), nullptr);

  QPushButton *gone = rowOf(pane, "C")->showInFileManagerButton();
  ASSERT_NE(gone, nullptr);
  EXPECT_FALSE(gone->isEnabled());
  EXPECT_EQ(shownHelp(gone), "On “a drive”, which isn't connected");
  EXPECT_EQ(shownHelp(rowOf(pane, "D")->showInFileManagerButton()), "On “Archive”, which isn't connected");
  EXPECT_TRUE(rowOf(pane, "A")->backupLabel()->text().startsWith("Last backup today"));
}

// A backup that finishes while the pane is open shows in its row without
// opening the pane again.
TEST_F(PhonesSettingsTest, AFinishedBackupShowsInItsRowAtOnce) {
  QTemporaryDir folder;
  PhoneRecords::save({phone("A", "a", "ka", 5)});
  PhonesSettings pane;
  ASSERT_NE(rowOf(pane, "A"), nullptr);
  EXPECT_EQ(rowOf(pane, "A")->backupLabel()->text(), "Never backed up");
  BackupStore::save(backup("A", folder.path(), true));
  // Looks the row up on every try, since it may be replaced while waiting; a missing row just
  // means not yet.
  EXPECT_TRUE(waitUntil([&] {
    PhoneSettingsRow *row = rowOf(pane, "A");
    return row && row->backupLabel()->text().startsWith("Last backup today");
  }));
  EXPECT_NE(rowOf(pane, "A")->showInFileManagerButton(), nullptr);
}

// In the Settings window, at its one width, a row in rename mode keeps its
// field and Save inside the window, with Show in File Manager beside them:
// the texts wrap instead.
TEST_F(PhonesSettingsTest, ARenameRowFitsTheSettingsWindow) {
  QTemporaryDir folder;
  // A long name and serial, with the large import count below, make the texts wide enough to
  // compete with the buttons for space.
  PhoneRecords::save({phone("R58M12ABCDEF", "Ana's Galaxy S21 Ultra", "k1", 5), phone("B", "Pixel", "k2", 4)});
  writeImports({{"k1", 1234}});
  BackupStore::save(backup("R58M12ABCDEF", folder.path(), true));
  SettingsWindow window;
  // Relies on the Phones tab being third. If the tabs were reordered, the visibility check on the
  // pane below would fail.
  window.tabs()->setCurrentWidget(window.tabs()->widget(2));
  window.show();
  // Lets the layout run, as the positions read below are not final before that.
  QCoreApplication::processEvents();
  PhonesSettings *pane = window.phones();
  ASSERT_TRUE(pane->isVisible());
  // The order matters: nothing in the loop ends rename mode, so the ordinary row has to be
  // measured first.
  for (const bool renaming : {false, true}) {
    SCOPED_TRACE(renaming ? "renaming" : "not renaming");
    if (renaming) {
      QTest::mouseClick(rowOf(*pane, "R58M12ABCDEF")->renameButton(), Qt::LeftButton);
      QCoreApplication::processEvents();
    }
    // Fetched after the click, since entering rename mode may have replaced the row.
    PhoneSettingsRow *row = rowOf(*pane, "R58M12ABCDEF");
    ASSERT_NE(row, nullptr);
    ASSERT_TRUE(row->isVisible());
    QList<QWidget *> controls{row->showInFileManagerButton()};
    if (renaming)
      controls << row->nameField() << row->saveButton();
    else
      controls << row->renameButton() << row->forgetButton();
    for (QWidget *control : controls) {
      ASSERT_NE(control, nullptr);
      // A control's own position is relative to its parent, so it is mapped to the window: a
      // button at 300 in a row starting at 20 lies at 320.
      const QRect inWindow(control->mapTo(&window, QPoint(0, 0)), control->size());
      EXPECT_TRUE(window.rect().contains(inWindow))
          << inWindow.x() << "+" << inWindow.width() << " in " << window.width();
      // Nothing around it cuts it off.
      EXPECT_EQ(control->visibleRegion(), QRegion(control->rect()));
      // A control can lie inside the window and still be squeezed too narrow for its label; this
      // rules that out.
      EXPECT_GE(control->width(), control->minimumSizeHint().width());
    }
    // The texts end before the first button.
    for (QLabel *text : {row->nameLabel(), row->detailsLabel(), row->backupLabel()})
      EXPECT_LE(text->geometry().right(), row->showInFileManagerButton()->geometry().left());
  }
  EXPECT_GE(window.width(), SettingsWindow::kWidth);
  // Where the buttons leave room, the texts take it and stay on one line.
  QLabel *details = rowOf(*pane, "B")->detailsLabel();
  // Less than two line heights means that the text did not wrap.
  EXPECT_LT(details->height(), 2 * details->fontMetrics().lineSpacing());
}

// Forgetting has to clear three separate stores: the phone's record, its import history by key and
// its backup by serial. S2 shows that another phone's data is left alone.
TEST_F(PhonesSettingsTest, ForgetRemovesTheRowTheImportHistoryAndTheBackupRecord) {
  PhoneRecords::save({phone("S1", "Galaxy S21", "k1", 5), phone("S2", "Pixel", "k2", 4)});
  writeImports({{"k1", 3}, {"k2", 2}});
  BackupStore::save(backup("S1", "/nowhere", true));
  PhonesSettings pane;
  // "3 imports" is nine characters long, so this reads just the end of the line.
  ASSERT_EQ(rowOf(pane, "S1")->detailsLabel()->text().right(9), "3 imports");
  FakeDialogs dialogs;
  // Button 1 is Forget, counted from 0 after Cancel. There is one answer for each of the two
  // clicks.
  dialogs.answers = {AlertAnswer{1, false}, AlertAnswer{1, false}};

  rowOf(pane, "S1")->forgetButton()->click();
  // The row goes only after the question has been answered, which may be later than the click, so
  // the test waits.
  ASSERT_TRUE(waitUntil([&] { return pane.rows().size() == 1; }));
  EXPECT_EQ(rowOf(pane, "S1"), nullptr);
  EXPECT_EQ(PhoneRecords::all().size(), 1);
  EXPECT_EQ(ImportRecord::count("k1"), 0);
  EXPECT_EQ(ImportRecord::count("k2"), 2);
  EXPECT_FALSE(BackupStore::record("S1"));

  rowOf(pane, "S2")->forgetButton()->click();
  // Needed only for the isVisible() check on the empty text.
  pane.show();
  ASSERT_TRUE(waitUntil([&] { return pane.rows().isEmpty(); }));
  EXPECT_TRUE(pane.emptyText()->isVisible());
}

// Forget asks first, since the phone's import history goes with it, and a
// screen reader hears what went; Cancel keeps everything.
TEST_F(PhonesSettingsTest, ForgetAsksFirstAndTellsWhatWent) {
  PhoneRecords::save({phone("S1", "Galaxy S21", "k1", 5), phone("S2", "Pixel", "k2", 4)});
  writeImports({{"k1", 3}});
  PhonesSettings pane;
  pane.show();
  pane.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&pane));
  FakeDialogs dialogs;
  test::HeardEvents heard;

  dialogs.answers = {AlertAnswer{0, false}}; // Cancel
  rowOf(pane, "S1")->forgetButton()->click();
  // Cancel changes nothing that could be waited for, so pending work is given time to finish
  // before checking that all is still there.
  settle();
  ASSERT_EQ(dialogs.asked.size(), 1U);
  // Refers to an entry in dialogs.asked, so it is read before the second click adds another.
  const Alert &asked = dialogs.asked[0].alert;
  EXPECT_EQ(asked.message, "Forget Galaxy S21 and its import history?");
  EXPECT_EQ(asked.informativeText, "Everything counts as new again. A backup folder stays where it is.");
  EXPECT_EQ(asked.buttons, (QStringList{"Cancel", "Forget"}));
  EXPECT_EQ(pane.rows().size(), 2);
  EXPECT_EQ(PhoneRecords::all().size(), 2);
  EXPECT_EQ(ImportRecord::count("k1"), 3);
  // Cancelling must stay silent, or a screen reader would tell of something that did not happen.
  EXPECT_TRUE(heard.notifications().isEmpty()) << heard.notifications().join(" | ").toStdString();

  dialogs.answers = {AlertAnswer{1, false}}; // Forget
  rowOf(pane, "S1")->forgetButton()->click();
  ASSERT_TRUE(waitUntil([&] { return pane.rows().size() == 1; }));
  EXPECT_EQ(ImportRecord::count("k1"), 0);
  // The announcement may come after the row has gone, so it gets a wait of its own.
  ASSERT_TRUE(waitUntil([&] { return !heard.notifications().isEmpty(); }));
  EXPECT_EQ(heard.notifications().back(), "Forgot Galaxy S21 and its import history. Everything counts as new again.");
}

} // namespace
} // namespace vantorell::testing

#include "PhonesSettingsTest.moc"
