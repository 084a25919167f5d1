// The clean-up sheet over a backup sheet's model bound to the simulated
// phone: what it shows of its model and what its rows and buttons ask of it.
#include "views/backup/BackupCleanupSheet.h"

#include "views/backup/BackupCleanupRow.h"
#include "views/design/ElidedLabel.h"
#include "views/design/IconButton.h"
#include "views/design/SheetHeader.h"
#include "views/design/SheetScaffold.h"
#include "views/design/SheetStatus.h"

#include "support/BackupCleanupFixture.h"
#include "support/RawTextWalk.h"
#include "support/Wait.h"

#include <QAccessible>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace vantorell {
namespace {

using testing::settle;
using testing::touch;

class BackupCleanupSheetTest : public testing::CleanupFixture {
protected:
  BackupCleanup &cleanup() { return *sheet->cleanup(); }
  QString shownTitle() const { return sheet->scaffold()->header()->titleLabel()->text(); }
  QString shownSubtitle() const { return sheet->scaffold()->header()->subtitleLabel()->text(); }
  QString shownStatus() const { return sheet->statusLine()->shownText(); }
};

TEST_F(BackupCleanupSheetTest, AnUnfinishedScanOffersNothingUntilItIsDone) {
  openSheet();
  EXPECT_EQ(shownTitle(), QStringLiteral("No longer on Test Phone"));
  EXPECT_EQ(shownSubtitle(), QStringLiteral("0 files · 0 bytes in the backup"));
  EXPECT_TRUE(sheet->rows().isEmpty());
  EXPECT_EQ(shownStatus(), QStringLiteral("Nothing chosen"));
  EXPECT_EQ(sheet->moveButton()->text(), QStringLiteral("Move 0 Files to Trash"));
  EXPECT_FALSE(sheet->moveButton()->isEnabled());
  EXPECT_EQ(sheet->moveButton()->toolTip(), QStringLiteral("Tick the folders to remove"));
  EXPECT_EQ(sheet->cancelButton()->text(), QStringLiteral("Cancel"));
  EXPECT_EQ(sheet->showButton()->text(), QStringLiteral("Show in File Manager"));

  // The scan finishes while the sheet is open: the sheet takes its list.
  finishScan({{"/DCIM/Camera", 3}, {"/Music", 1}});
  EXPECT_EQ(shownSubtitle(), QStringLiteral("4 files · 4 bytes in the backup"));
  ASSERT_EQ(sheet->rows().size(), 2);
  EXPECT_EQ(sheet->rows()[0]->title(), QStringLiteral("Internal storage › DCIM › Camera"));
  EXPECT_EQ(sheet->rows()[0]->detail(), QStringLiteral("3 files"));
  EXPECT_EQ(sheet->rows()[1]->detail(), QStringLiteral("1 file"));
  EXPECT_EQ(cleanup().filesFolder(), model->folder());
  EXPECT_EQ(cleanup().files().value(key("/DCIM/Camera")).size(), 3u);
}

TEST_F(BackupCleanupSheetTest, TicksWholeFoldersAndCountsThem) {
  finishScan({{"/DCIM", 1}, {"/Music", 2}});
  openSheet();
  EXPECT_FALSE(sheet->focusKey()); // no row starts with the focus
  click(sheet->row(key("/DCIM")));
  EXPECT_EQ(sheet->row(key("/DCIM"))->state(), CheckState::on);
  EXPECT_EQ(sheet->row(key("/DCIM"))->accessibleValue(), QStringLiteral("ticked, 1 byte"));
  // A screen reader says the tick once, as the check box's state.
  const auto spoken = [](QWidget *row) {
    QAccessibleInterface *element = QAccessible::queryAccessibleInterface(row);
    return element ? element->text(QAccessible::Name) + " | " + element->text(QAccessible::Description) : QString();
  };
  EXPECT_FALSE(spoken(sheet->row(key("/DCIM"))).contains(QLatin1String("tick")))
      << spoken(sheet->row(key("/DCIM"))).toStdString();
  EXPECT_TRUE(spoken(sheet->row(key("/DCIM"))).endsWith(QLatin1String(" | 1 byte")));
  EXPECT_EQ(shownStatus(), QStringLiteral("1 file · 1 byte chosen"));
  EXPECT_EQ(sheet->moveButton()->text(), QStringLiteral("Move 1 File to Trash"));
  EXPECT_TRUE(sheet->moveButton()->isEnabled());
  EXPECT_TRUE(sheet->moveButton()->toolTip().isEmpty());

  // Space on the focused row ticks it as a click does.
  sheet->row(key("/Music"))->setFocus();
  QTest::keyClick(sheet->row(key("/Music")), Qt::Key_Space);
  settle();
  EXPECT_EQ(sheet->focusKey(), key("/Music"));
  EXPECT_EQ(shownStatus(), QStringLiteral("3 files · 3 bytes chosen"));
  EXPECT_TRUE(sheet->row(key("/Music"))->hasFocus());

  click(sheet->row(key("/DCIM")));
  click(sheet->row(key("/Music")));
  EXPECT_EQ(shownStatus(), QStringLiteral("Nothing chosen"));
  EXPECT_EQ(sheet->row(key("/Music"))->accessibleValue(), QStringLiteral("not ticked"));
}

TEST_F(BackupCleanupSheetTest, AnOpenFolderListsAtMostTwoHundredFiles) {
  finishScan({{"/DCIM", 201, false}, {"/Music", 2, false}});
  openSheet();
  IconButton *chevron = sheet->disclosure(key("/DCIM"));
  ASSERT_TRUE(chevron);
  EXPECT_EQ(chevron->help(), QStringLiteral("Show the files"));
  EXPECT_TRUE(sheet->fileNames(key("/DCIM")).isEmpty());
  click(chevron);
  EXPECT_EQ(sheet->disclosure(key("/DCIM"))->help(), QStringLiteral("Hide the files"));
  const QStringList names = sheet->fileNames(key("/DCIM"));
  ASSERT_EQ(names.size(), 200);
  EXPECT_EQ(names.front(), QStringLiteral("f0.jpg"));
  EXPECT_EQ(sheet->moreLine(key("/DCIM")), QStringLiteral("And 1 more."));
  EXPECT_TRUE(cleanup().open().contains(key("/DCIM")));
  EXPECT_TRUE(cleanup().ticked().isEmpty()); // opening ticks nothing

  click(sheet->disclosure(key("/Music")));
  EXPECT_EQ(sheet->fileNames(key("/Music")).size(), 2);
  EXPECT_TRUE(sheet->moreLine(key("/Music")).isEmpty());
  click(sheet->disclosure(key("/DCIM")));
  EXPECT_TRUE(sheet->fileNames(key("/DCIM")).isEmpty());
}

// By keys alone: the sheet opens with the focus on a control that has a
// name (no row, and no area around the rows); each row reads as a check box,
// ticked or not, that can be expanded; Right lists the folder's files under
// it and Left hides them, the focus staying on the row.
TEST_F(BackupCleanupSheetTest, ByKeysAloneEachFolderReadsAsACheckBoxThatListsItsFiles) {
  QAccessible::setActive(true);
  auto quiet = qScopeGuard([] { QAccessible::setActive(false); });
  finishScan({{"/DCIM", 2, false}, {"/Music", 1, false}});
  openSheet();
  ASSERT_TRUE(testing::waitUntil([&] { return sheet->focusWidget() != nullptr; }));
  QWidget *first = sheet->focusWidget();
  EXPECT_FALSE(qobject_cast<BackupCleanupRow *>(first));
  EXPECT_FALSE(QAccessible::queryAccessibleInterface(first)->text(QAccessible::Name).isEmpty())
      << first->metaObject()->className();
  EXPECT_FALSE(sheet->focusKey());

  BackupCleanupRow *dcim = sheet->row(key("/DCIM"));
  ASSERT_TRUE(dcim);
  dcim->setFocus();
  struct Step {
    Qt::Key key;
    bool ticked;
    bool listed;
  };
  const std::vector<Step> steps = {
      {Qt::Key_Right, false, true}, {Qt::Key_Right, false, true}, {Qt::Key_Space, true, true},
      {Qt::Key_Left, true, false},  {Qt::Key_Left, true, false},  {Qt::Key_Space, false, false},
  };
  for (const Step &step : steps) {
    SCOPED_TRACE(QKeySequence(step.key).toString().toStdString());
    QTest::keyClick(QApplication::focusWidget(), step.key);
    settle();
    BackupCleanupRow *row = sheet->row(key("/DCIM"));
    ASSERT_TRUE(row);
    EXPECT_TRUE(row->hasFocus());
    EXPECT_EQ(sheet->fileNames(key("/DCIM")).size(), step.listed ? 2 : 0);
    EXPECT_TRUE(sheet->fileNames(key("/Music")).isEmpty());
    QAccessibleInterface *element = QAccessible::queryAccessibleInterface(row);
    ASSERT_TRUE(element);
    EXPECT_EQ(element->role(), QAccessible::CheckBox);
    EXPECT_EQ(element->text(QAccessible::Name), QStringLiteral("Internal storage › DCIM"));
    EXPECT_TRUE(element->state().checkable);
    EXPECT_EQ(bool(element->state().checked), step.ticked);
    EXPECT_TRUE(element->state().expandable);
    EXPECT_EQ(bool(element->state().expanded), step.listed);
    ASSERT_TRUE(element->actionInterface());
    EXPECT_TRUE(element->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
  }
}

// The files a folder lists are reached by Tab, each after its folder and
// before the next folder, and read with their sizes.
TEST_F(BackupCleanupSheetTest, TheListedFilesAreReachedAndReadOneByOne) {
  finishScan({{"/DCIM", 2, false}, {"/Music", 1, false}});
  openSheet();
  sheet->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(sheet.get()));
  BackupCleanupRow *dcim = sheet->row(key("/DCIM"));
  ASSERT_TRUE(dcim);
  dcim->setFocus(Qt::TabFocusReason);
  QTest::keyClick(dcim, Qt::Key_Right);
  settle();
  const QStringList files = sheet->fileNames(key("/DCIM"));
  ASSERT_EQ(files.size(), 2);
  QStringList heard;
  for (int step = 0; step < 3; ++step) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QAccessibleInterface *read = QAccessible::queryAccessibleInterface(QApplication::focusWidget());
    ASSERT_TRUE(read);
    heard << QString::number(read->role(), 16) + QLatin1Char(' ') + read->text(QAccessible::Name);
  }
  const QString item = QString::number(QAccessible::ListItem, 16) + QLatin1Char(' ');
  const QString box = QString::number(QAccessible::CheckBox, 16) + QLatin1Char(' ');
  EXPECT_EQ(heard,
            QStringList({item + files[0] + QStringLiteral(", 1 byte"), item + files[1] + QStringLiteral(", 1 byte"),
                         box + QStringLiteral("Internal storage › Music")}));
}

// The person picks what goes to the Trash by the names shown: a folder or a
// file named to read as another shows what it holds.
TEST_F(BackupCleanupSheetTest, NamesThatReorderOrReadBlankShowWhatTheyAre) {
  finishScan({{QStringLiteral("/Stuff\u202Esotohp"), 1, false, QStringLiteral("evil\u202Etxt.exe")},
              {QStringLiteral("/\u3000/\u2067"), 1, false, QStringLiteral("\u200D")}});
  openSheet();
  ASSERT_EQ(sheet->rows().size(), 2);
  QStringList titles{sheet->rows()[0]->title(), sheet->rows()[1]->title()};
  titles.sort();
  EXPECT_EQ(titles, (QStringList{QStringLiteral("Internal storage › Stuff‹U+202E›sotohp"),
                                 QStringLiteral("Internal storage › ‹U+3000› › ‹U+2067›")}));
  click(sheet->disclosure(key(QStringLiteral("/Stuff\u202Esotohp"))));
  click(sheet->disclosure(key(QStringLiteral("/\u3000/\u2067"))));
  EXPECT_EQ(sheet->fileNames(key(QStringLiteral("/Stuff\u202Esotohp"))),
            QStringList{QStringLiteral("evil‹U+202E›txt.exe")});
  EXPECT_EQ(sheet->fileNames(key(QStringLiteral("/\u3000/\u2067"))), QStringList{QStringLiteral("‹U+200D›")});
  EXPECT_EQ(testing::rawTexts(sheet.get()), QStringList());
}

TEST_F(BackupCleanupSheetTest, MovesToTheTrashThenPostsClosesAndCountsAgain) {
  finishScan({{"/DCIM", 5}, {"/Music", 1}});
  openSheet();
  click(sheet->row(key("/DCIM")));
  const auto counted = model->scanJob();
  click(sheet->moveButton());
  EXPECT_TRUE(dialogs.asked.empty());
  EXPECT_EQ(ops.trashed.size(), 5);
  ASSERT_EQ(toasts.posted.size(), 1u);
  EXPECT_EQ(toasts.posted[0].symbol, QStringLiteral("trash"));
  EXPECT_EQ(toasts.posted[0].title, QStringLiteral("Moved 5 files to the Trash"));
  EXPECT_EQ(toasts.posted[0].tone, ToastTone::success);
  EXPECT_FALSE(sheet->isVisible());
  EXPECT_EQ(sheet->result(), QDialog::Accepted);
  EXPECT_NE(model->scanJob(), counted); // counted again
  EXPECT_TRUE(QFile::exists(model->folder() + QStringLiteral("/Music/f0.jpg")));
}

TEST_F(BackupCleanupSheetTest, WithoutATrashAsksOnceAndCancelChangesNothing) {
  ops.hasTrash = false;
  finishScan({{"/DCIM", 5}});
  volumes.names.insert(model->folder(), QStringLiteral("Backup Disk"));
  openSheet();
  click(sheet->row(key("/DCIM")));
  dialogs.answers = {AlertAnswer{0, false}};
  click(sheet->moveButton());
  ASSERT_EQ(dialogs.asked.size(), 1u);
  EXPECT_EQ(dialogs.asked[0].alert.message,
            QStringLiteral("\u201CBackup Disk\u201D has no Trash. Delete 5 files right away?"));
  EXPECT_TRUE(ops.removeAsked.isEmpty());
  EXPECT_TRUE(toasts.posted.empty());
  EXPECT_TRUE(sheet->isVisible());
  EXPECT_EQ(cleanup().ticked().size(), 1);

  dialogs.answers = {AlertAnswer{1, false}};
  click(sheet->moveButton());
  EXPECT_EQ(dialogs.asked.size(), 2u);
  EXPECT_EQ(ops.removed.size(), 5);
  ASSERT_EQ(toasts.posted.size(), 1u);
  EXPECT_EQ(toasts.posted[0].title, QStringLiteral("Deleted 5 files"));
  EXPECT_FALSE(sheet->isVisible());
}

// No button is the default: Return on a row, or on no button, presses
// nothing; on a button it presses that button, as Space and a click do.
TEST_F(BackupCleanupSheetTest, ReturnPressesOnlyTheButtonItIsOnAndEscapeCloses) {
  finishScan({{"/DCIM", 2}});
  openSheet();
  click(sheet->row(key("/DCIM")));
  QTest::keyClick(sheet->row(key("/DCIM")), Qt::Key_Return);
  QTest::keyClick(sheet.get(), Qt::Key_Enter);
  settle();
  EXPECT_TRUE(ops.trashAsked.isEmpty());
  EXPECT_TRUE(sheet->isVisible());
  QTest::keyClick(sheet.get(), Qt::Key_Escape);
  settle();
  EXPECT_FALSE(sheet->isVisible());
  EXPECT_EQ(sheet->result(), QDialog::Rejected);
  EXPECT_TRUE(ops.trashAsked.isEmpty());

  openSheet();
  click(sheet->row(key("/DCIM")));
  sheet->cancelButton()->setFocus(Qt::TabFocusReason);
  QTest::keyClick(sheet->cancelButton(), Qt::Key_Return);
  settle();
  EXPECT_FALSE(sheet->isVisible());
  EXPECT_EQ(sheet->result(), QDialog::Rejected);
  EXPECT_TRUE(ops.trashAsked.isEmpty());

  openSheet();
  click(sheet->row(key("/DCIM")));
  sheet->moveButton()->setFocus(Qt::TabFocusReason);
  QTest::keyClick(sheet->moveButton(), Qt::Key_Return);
  settle();
  EXPECT_EQ(ops.trashed.size(), 2);
  ASSERT_EQ(toasts.posted.size(), 1u);
  EXPECT_EQ(toasts.posted[0].title, QStringLiteral("Moved 2 files to the Trash"));
  EXPECT_FALSE(sheet->isVisible());
  EXPECT_EQ(sheet->result(), QDialog::Accepted);
}

// The list stays with the folder it was taken for: a change of folder or
// phone while the sheet is open leaves nothing to remove until a finished
// scan of the new folder is in.
TEST_F(BackupCleanupSheetTest, AFolderChangeWhileOpenRemovesNothing) {
  finishScan({{"/DCIM", 3}});
  const QString first = model->folder();
  openSheet();
  click(sheet->row(key("/DCIM")));
  click(sheet->disclosure(key("/DCIM")));
  const auto chosen = cleanup().chosen();
  ASSERT_EQ(chosen.size(), 1u);

  // Another backup in another folder, with the same relative paths.
  const QString second = root.filePath(QStringLiteral("Other Backup"));
  for (int n = 0; n < 3; ++n)
    touch(second + QStringLiteral("/DCIM/f%1.jpg").arg(n));
  model->setFolder(second);
  EXPECT_TRUE(cleanup().ticked().isEmpty());
  EXPECT_TRUE(cleanup().open().isEmpty());
  EXPECT_TRUE(cleanup().files().isEmpty());
  EXPECT_TRUE(sheet->rows().isEmpty());
  cleanup().trash(chosen); // what a press in flight would do
  cleanup().tickAll();     // what a script asks
  cleanup().trash(cleanup().chosen());
  EXPECT_TRUE(ops.trashAsked.isEmpty());
  EXPECT_TRUE(toasts.posted.empty());
  for (int n = 0; n < 3; ++n) {
    EXPECT_TRUE(QFile::exists(first + QStringLiteral("/DCIM/f%1.jpg").arg(n)));
    EXPECT_TRUE(QFile::exists(second + QStringLiteral("/DCIM/f%1.jpg").arg(n)));
  }

  // The phone goes and comes back: the scan starts over, the list waits.
  model->setFolder(first);
  model->load(nullptr);
  EXPECT_TRUE(cleanup().files().isEmpty());
  EXPECT_EQ(shownTitle(), QStringLiteral("No longer on your phone"));
}

TEST_F(BackupCleanupSheetTest, ShowInFileManagerOpensTheFolderOfTheFirstChosenFile) {
  finishScan({{"/DCIM/Camera", 2}, {"/Music", 1}});
  openSheet();
  click(sheet->showButton());
  ASSERT_EQ(reveal.opened.size(), 1u);
  EXPECT_EQ(reveal.opened[0], QUrl::fromLocalFile(model->folder()));
  click(sheet->row(key("/Music")));
  click(sheet->row(key("/DCIM/Camera")));
  click(sheet->showButton());
  ASSERT_EQ(reveal.opened.size(), 2u);
  // The first chosen folder in the scan's order, whatever the ticking order.
  EXPECT_EQ(reveal.opened[1],
            QUrl::fromLocalFile(QFileInfo(model->folder()).canonicalFilePath() + QStringLiteral("/DCIM/Camera")));
}

} // namespace
} // namespace vantorell
