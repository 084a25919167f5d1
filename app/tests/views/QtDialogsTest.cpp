// The desktop form of alerts and open panels: how an alert becomes a message
// box and its answer, and a file dialog that confirms files and folders
// together.

#include "views/QtDialogs.h"

#include "support/Wait.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLabel>
#include <QListView>
#include <QMessageBox>
#include <QProxyStyle>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

using namespace vantorell;

namespace {

// Exercises QtDialogs with real widgets: alerts are built, clicked and turned into answers, and
// file panels are opened, picked from and read back as URLs. This sample alert serves the alert
// tests; its buttons fix the answer indexes, Cancel 0 and Delete 1, and its texts carry markup
// that must not be rendered. Panel tests work on a temporary folder and follow one order: open the
// panel, wait until its model lists the folder, then select or click. One test goes through the
// awaiting alert call, the others through the static builders and readers.
Alert deleteAlertForQtDialogs() {
  Alert alert;
  alert.message = QStringLiteral("Delete \u201C<b>x\u201D from Test Phone?");
  alert.informativeText = QStringLiteral("<i>They're removed</i>");
  alert.buttons = {QStringLiteral("Cancel"), QStringLiteral("Delete")};
  alert.suppressionText = QStringLiteral("Don't ask again for files (folders still ask)");
  return alert;
}

// Matches the whole text exactly and gives null when no button has it, or when the match is not a
// QPushButton.
QPushButton *buttonForQtDialogs(QMessageBox &box, const QString &text) {
  for (QAbstractButton *button : box.buttons())
    if (button->text() == text)
      return qobject_cast<QPushButton *>(button);
  return nullptr;
}

// Stores the awaited answer where the test can poll it. The alert is taken by value so that it
// lives in the coroutine's frame; dialogs, window and answer are referred to, so they must outlive
// the task. The optional stays empty until the alert is answered, which tells a pending alert from
// the answer {0, false}.
QCoro::Task<void> askForQtDialogsTest(QtDialogs &dialogs, Alert alert, QWidget *window,
                                      std::optional<AlertAnswer> *answer) {
  QCoro::Task<AlertAnswer> asking = dialogs.alert(std::move(alert), window);
  *answer = co_await asking;
}

} // namespace

TEST(QtDialogs, SheetAnswersWhenItsButtonIsClicked) {
  QtDialogs dialogs;
  QWidget window;
  window.show();
  std::optional<AlertAnswer> answer;
  // A QCoro task starts running when called and returns at its first suspension, so the box can be
  // looked up on the next line without a wait.
  QCoro::Task<void> asking = askForQtDialogsTest(dialogs, deleteAlertForQtDialogs(), &window, &answer);
  auto *box = window.findChild<QMessageBox *>();
  ASSERT_TRUE(box);
  EXPECT_TRUE(box->isVisible());
  EXPECT_FALSE(answer);
  buttonForQtDialogs(*box, "Delete")->click();
  ASSERT_TRUE(vantorell::testing::waitUntil([&] { return answer.has_value(); }));
  // 1 is the index of Delete in the alert's buttons; false, because the checkbox was left
  // unticked.
  EXPECT_EQ(answer, (AlertAnswer{1, false}));
}

TEST(QtDialogs, AlertBecomesAPlainMessageBox) {
  const Alert alert = deleteAlertForQtDialogs();
  QWidget window;
  const auto box = QtDialogs::messageBox(alert, &window);
  // With a window the box blocks that window; without one, as on the next line, there is nothing
  // to attach to and it blocks the whole application.
  EXPECT_EQ(box->windowModality(), Qt::WindowModal);
  EXPECT_EQ(QtDialogs::messageBox(alert, nullptr)->windowModality(), Qt::ApplicationModal);
  // QLabel guesses the format by default and would show the sample's <b> and <i> as styling. File
  // names can hold such characters, so each label must be plain text.
  for (QLabel *label : box->findChildren<QLabel *>())
    EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();

  QPushButton *cancel = buttonForQtDialogs(*box, "Cancel");
  QPushButton *del = buttonForQtDialogs(*box, "Delete");
  ASSERT_TRUE(cancel && del);
  // Return presses the default button, so it must be the harmless one rather than Delete.
  EXPECT_EQ(box->defaultButton(), cancel);
  EXPECT_EQ(box->buttonRole(del), QMessageBox::DestructiveRole);
  EXPECT_EQ(box->buttonRole(cancel), QMessageBox::RejectRole);
  ASSERT_TRUE(box->checkBox());
  EXPECT_EQ(box->checkBox()->text(), alert.suppressionText);

  // Answers: the index of the button clicked, and the checkbox.
  box->checkBox()->setChecked(true);
  box->show();
  del->click();
  EXPECT_EQ(QtDialogs::answerOf(*box, alert), (AlertAnswer{1, true}));

  // An empty suppression text means no checkbox at all, and answerOf must then report false rather
  // than read a missing one.
  Alert plain = alert;
  plain.suppressionText.clear();
  const auto noCheckbox = QtDialogs::messageBox(plain, nullptr);
  EXPECT_EQ(noCheckbox->checkBox(), nullptr);
  noCheckbox->show();
  buttonForQtDialogs(*noCheckbox, "Cancel")->click();
  EXPECT_EQ(QtDialogs::answerOf(*noCheckbox, plain), (AlertAnswer{0, false}));
}

// A panel starts in the folder asked for, or in the nearest one above it
// that exists (a folder not made yet), and never in the program's working
// folder: a relative or missing start falls back to the home folder.
TEST(QtDialogs, FilePanelStartsInTheNearestFolderThatExists) {
  QTemporaryDir dir;
  ASSERT_TRUE(QDir(dir.path()).mkpath("Shown"));
  // For "Shown/Pixel 8/New", neither New nor Pixel 8 exists, so the panel goes up two levels and
  // starts in Shown. "Downloads" has no root to climb to; resolved as it stands it would depend on
  // the working folder, so home is expected.
  const struct {
    const char *what;
    QUrl asked;
    QString starts;
  } cases[] = {
      {"a folder that exists", QUrl::fromLocalFile(dir.filePath("Shown")), dir.filePath("Shown")},
      {"a folder not made yet", QUrl::fromLocalFile(dir.filePath("Shown/Pixel 8/New")), dir.filePath("Shown")},
      {"a relative path", QUrl::fromLocalFile(QStringLiteral("Downloads")), QDir::homePath()},
      {"none", QUrl(), QDir::homePath()},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    const auto panel = QtDialogs::filePanel(OpenPanelOptions::folder(c.asked), nullptr);
    EXPECT_EQ(panel->directory().absolutePath(), QDir(c.starts).absolutePath());
  }
}

TEST(QtDialogs, FilePanelConfirmsFilesAndFoldersTogether) {
  QTemporaryDir dir;
  ASSERT_TRUE(QDir(dir.path()).mkdir("Folder"));
  QFile file(dir.filePath("file.txt"));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.close();

  OpenPanelOptions options;
  options.prompt = QStringLiteral("Copy to Phone");
  options.message = QStringLiteral("Choose files and folders to copy to Documents.");
  options.directory = QUrl::fromLocalFile(dir.path());
  options.chooseDirectories = true;
  options.allowsMultiple = true;
  const auto panel = QtDialogs::filePanel(options, nullptr);
  // The lookups by object name below need Qt's own dialog, since a native one has no such child
  // widgets.
  EXPECT_TRUE(panel->testOption(QFileDialog::DontUseNativeDialog));
  ASSERT_TRUE(panel->findChild<QPushButton *>(QStringLiteral("confirmButton")));
  EXPECT_EQ(panel->findChild<QPushButton *>(QStringLiteral("confirmButton"))->text(), "Copy to Phone");
  // The message is the title, which ends without a full stop.
  EXPECT_EQ(panel->windowTitle(), QStringLiteral("Choose files and folders to copy to Documents"));
  EXPECT_EQ(panel->directory().absolutePath(), QDir(dir.path()).absolutePath());

  panel->open();
  auto *list = panel->findChild<QListView *>(QStringLiteral("listView"));
  ASSERT_TRUE(list);
  QAbstractItemModel *model = list->model();
  // The file system model reads folders in the background, so the rows arrive some time after the
  // panel opens. Selecting earlier would use invalid indexes and choose nothing.
  ASSERT_TRUE(vantorell::testing::waitUntil([&] { return model->rowCount(list->rootIndex()) == 2; }));
  // Select adds to what is already selected, so the second row joins the first instead of
  // replacing it; Rows covers all columns of the row.
  for (int row = 0; row < 2; ++row)
    list->selectionModel()->select(model->index(row, 0, list->rootIndex()),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
  // accept() is protected in QFileDialog but public in QDialog. It is virtual, so the call through
  // the base still runs the file dialog's own version.
  static_cast<QDialog *>(panel.get())->accept(); // the confirming button
  QList<QUrl> chosen = QtDialogs::chosenUrls(*panel);
  // The order of the chosen URLs is not what is tested. Sorted, "Folder" comes before "file.txt",
  // because capital letters sort before small ones.
  std::sort(chosen.begin(), chosen.end());
  EXPECT_EQ(chosen,
            (QList<QUrl>{QUrl::fromLocalFile(dir.filePath("Folder")), QUrl::fromLocalFile(dir.filePath("file.txt"))}));
}

// One click on a folder chooses it, even where the desktop opens items with
// one click; the confirming button then takes it.
TEST(QtDialogs, FilePanelTakesOneFolderChosenWithTheMouse) {
  // Stands in for a desktop that opens items with one click: it answers 1 for that hint and passes
  // the others to the real style.
  class OpensOnOneClick final : public QProxyStyle {
  public:
    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returned) const override {
      if (hint == QStyle::SH_ItemView_ActivateItemOnSingleClick)
        return 1;
      return QProxyStyle::styleHint(hint, option, widget, returned);
    }
  };
  // Kept by name, not by pointer: setStyle takes ownership of the new style and deletes the old
  // one.
  const QString previous = QApplication::style()->name();
  QApplication::setStyle(new OpensOnOneClick);

  QTemporaryDir dir;
  // Inside makes a wrong step visible: had the click opened Folder, the list would have moved on
  // to Inside and the result would not be Folder.
  ASSERT_TRUE(QDir(dir.path()).mkpath("Folder/Inside"));
  OpenPanelOptions options;
  options.directory = QUrl::fromLocalFile(dir.path());
  options.chooseFiles = true;
  options.chooseDirectories = true;
  options.allowsMultiple = true;
  const auto panel = QtDialogs::filePanel(options, nullptr);
  panel->open();
  auto *list = panel->findChild<QListView *>(QStringLiteral("listView"));
  ASSERT_TRUE(list);
  QAbstractItemModel *model = list->model();
  ASSERT_TRUE(vantorell::testing::waitUntil([&] { return model->rowCount(list->rootIndex()) == 1; }));
  const QModelIndex folder = model->index(0, 0, list->rootIndex());
  // Item views receive the mouse on their viewport, and visualRect is in viewport coordinates, so
  // the two fit together.
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(folder).center());
  QCoreApplication::processEvents();
  auto *buttons = panel->findChild<QDialogButtonBox *>();
  ASSERT_TRUE(buttons);
  QPushButton *confirm = nullptr;
  // Finds the button as a user would, by being visible and having the accepting role, so the test
  // does not depend on its text or object name.
  for (QAbstractButton *button : buttons->buttons())
    if (button->isVisibleTo(panel.get()) && buttons->buttonRole(button) == QDialogButtonBox::AcceptRole)
      confirm = qobject_cast<QPushButton *>(button);
  ASSERT_TRUE(confirm);
  QTest::mouseClick(confirm, Qt::LeftButton);
  const QList<QUrl> chosen = QtDialogs::chosenUrls(*panel);
  // The style belongs to the whole application, so it is put back before the result is compared;
  // the URLs have already been read.
  QApplication::setStyle(previous);
  EXPECT_EQ(chosen, QList<QUrl>{QUrl::fromLocalFile(dir.filePath("Folder"))});
}

// The "Copy to Phone" chooser: selecting a folder never turns the button
// into "Open" (which then copied the whole folder); the button always says
// what it does, and a double click opens the folder, as in every file dialog.
TEST(QtDialogs, FilePanelOpensAFolderWithADoubleClickAndItsButtonSaysWhatItDoes) {
  QTemporaryDir dir;
  ASSERT_TRUE(QDir(dir.path()).mkpath("Folder/Inside"));
  OpenPanelOptions options;
  options.prompt = QStringLiteral("Copy to Phone");
  options.directory = QUrl::fromLocalFile(dir.path());
  options.chooseFiles = true;
  options.chooseDirectories = true;
  options.allowsMultiple = true;
  const auto panel = QtDialogs::filePanel(options, nullptr);
  panel->open();
  auto *list = panel->findChild<QListView *>(QStringLiteral("listView"));
  ASSERT_TRUE(list);
  QAbstractItemModel *model = list->model();
  ASSERT_TRUE(vantorell::testing::waitUntil([&] { return model->rowCount(list->rootIndex()) == 1; }));
  const QModelIndex folder = model->index(0, 0, list->rootIndex());
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(folder).center());
  QCoreApplication::processEvents();

  // Reads the buttons afresh on each call, so the same check serves before and after the double
  // click. Hidden buttons are left out, and the & that marks a shortcut is removed so that texts
  // compare as shown.
  const auto shownTexts = [&] {
    QStringList texts;
    for (QPushButton *button : panel->findChildren<QPushButton *>())
      if (button->isVisibleTo(panel.get()))
        texts << button->text().remove(QLatin1Char('&'));
    return texts;
  };
  // The folder is selected at this point, the state in which the button's text could change.
  EXPECT_FALSE(shownTexts().contains(QStringLiteral("Open"))) << shownTexts().join(", ").toStdString();
  EXPECT_TRUE(shownTexts().contains(QStringLiteral("Copy to Phone"))) << shownTexts().join(", ").toStdString();

  // A double click goes into the folder; nothing is chosen.
  const QRect where = list->visualRect(model->index(0, 0, list->rootIndex()));
  QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, where.center());
  // Entering the folder is seen from the panel's own directory, which may change after the click
  // returns; both sides are made absolute so that spelling does not matter.
  ASSERT_TRUE(vantorell::testing::waitUntil(
      [&] { return QDir(panel->directory()).absolutePath() == QDir(dir.filePath("Folder")).absolutePath(); }));
  EXPECT_TRUE(panel->isVisible());
  // Still open and not accepted: the double click moved into the folder without also confirming
  // it.
  EXPECT_NE(panel->result(), QDialog::Accepted);
  EXPECT_FALSE(shownTexts().contains(QStringLiteral("Open")));
}
