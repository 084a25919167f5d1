// Return presses the button that has the focus, in every sheet and question,
// as this desktop's dialogs do; the default only while no button has it.
#include "model/browser/WindowSheets.h"
#include "views/sheets/SheetsSupport.h"

#include "model/Alert.h"
#include "model/Prefs.h"
#include "views/QtDialogs.h"
#include "views/design/FocusedButtonReturn.h"

#include <QApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <functional>
#include <memory>

namespace vantorell::testing {
namespace {

// Opens each sheet, gives the keyboard to one button at a time, presses Return and counts the
// clicks of all visible buttons. A press can close the sheet or start its work, so the sheet is
// opened once to collect the button words and then afresh for every word. Buttons are found again
// by their words, because the earlier widgets are gone by then. The second test does the same for
// a plain dialog and a message box, and adds the case where a text field has the focus.
class FocusedButtonReturnTest : public SheetsTest {
protected:
  static inline const QByteArray kFiles = R"({"bare":true,"model":"Test Phone","manufacturer":"Maker","files":[)"
                                          R"({"path":"DCIM/Camera/a.jpg","size":10}]})";

  // The shown, enabled buttons of `sheet`, by their words.
  static QStringList buttonWords(const QWidget &sheet) {
    // Buttons that refuse focus are left out, since Return can't be aimed at them.
    QStringList words;
    for (const QPushButton *button : sheet.findChildren<QPushButton *>())
      if (button->isVisible() && button->isEnabled() && button->focusPolicy() != Qt::NoFocus)
        words << button->text();
    return words;
  }
  // Closes the shown sheet and lets it go: the next one is the active
  // window.
  void closeSheet() {
    // Both the sheet and the pending question are cleared, as the same-name case sets both.
    // Processing events alone may leave deleteLater() deletions waiting, so those are sent
    // explicitly.
    model->sheets().setSheet(std::nullopt);
    model->sheets().askAbout(ConflictQueue{});
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  // Doesn't ask whether the button is enabled, so a caller can find it first and wait for that
  // separately. Null when no visible button has these words.
  static QPushButton *buttonWith(const QWidget &sheet, const QString &words) {
    for (QPushButton *button : sheet.findChildren<QPushButton *>())
      if (button->isVisible() && button->text() == words)
        return button;
    return nullptr;
  }
};

TEST_F(FocusedButtonReturnTest, ReturnPressesTheFocusedButtonOfEverySheetAndQuestion) {
  openSheets(kFiles);
  Prefs::setCopyFolder(QUrl::fromLocalFile(computer.path()));
  Prefs::setImportFolder(QUrl::fromLocalFile(computer.path()));
  const QString here = makeFile(computer.path(), QStringLiteral("f.jpg"), 7);
  // Really creates the file that the same-name question is about.
  const QString taken = makeFile(computer.path(), QStringLiteral("Camera/a.jpg"), 10);
  struct Case {
    const char *sheet;
    std::function<QWidget *()> open;
  };
  // Each opener sets up its whole state again, because it runs once to collect the words and once
  // more per button.
  const std::vector<Case> cases = {
      {"Copy to Computer",
       [&]() -> QWidget * {
         model->sheets().setSheet(BrowserSheet::copyToComputer({phoneEntry("/DCIM/Camera/a.jpg", false, 10)}));
         return host->shown();
       }},
      {"Import",
       [&]() -> QWidget * {
         model->sheets().setSheet(BrowserSheet::importNew({phoneEntry("/DCIM/Camera/a.jpg", false, 10)}));
         return host->shown();
       }},
      {"Copy to Phone",
       [&]() -> QWidget * {
         model->sheets().setSheet(BrowserSheet::copyToPhone({QUrl::fromLocalFile(here)}));
         return host->shown();
       }},
      {"the same-name question",
       [&]() -> QWidget * {
         Entry entry = phoneEntry("/DCIM/Camera/a.jpg", false, 10);
         ConflictQueue queue;
         // The same entry is queued twice, so one more conflict waits behind the question shown.
         queue.pending = {{entry, QUrl::fromLocalFile(taken)}, {entry, QUrl::fromLocalFile(taken)}};
         queue.entries = {entry, entry};
         queue.destination = QUrl::fromLocalFile(computer.path());
         // The queue is handed over first, so there is a question in place when the conflict sheet
         // is set.
         model->sheets().askAbout(queue);
         model->sheets().setSheet(BrowserSheet::conflict());
         return host->shown();
       }},
      {"Back Up",
       [&]() -> QWidget * {
         model->sheets().setSheet(BrowserSheet::backup());
         return host->shown();
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.sheet);
    // A guarded pointer turns null if the sheet is destroyed, which ends the waits below instead
    // of letting them touch a dead widget.
    QPointer<QWidget> first = c.open();
    ASSERT_NE(first, nullptr);
    // A sheet that reads what it copies enables its buttons once read.
    (void)QTest::qWaitFor([&] { return !first || buttonWords(*first).size() >= 2; }, 5000);
    ASSERT_TRUE(first);
    const QStringList words = buttonWords(*first);
    // The wait's result is dropped, so a sheet that never offers two buttons fails here, with the
    // words it did have in the message.
    ASSERT_GE(words.size(), 2) << words.join(", ").toStdString();
    closeSheet();
    for (const QString &word : words) {
      SCOPED_TRACE(word.toStdString());
      QPointer<QWidget> sheet = c.open();
      ASSERT_TRUE(sheet);
      (void)QTest::qWaitFor(
          [&] { return !sheet || (buttonWith(*sheet, word) && buttonWith(*sheet, word)->isEnabled()); }, 5000);
      ASSERT_TRUE(sheet);
      // Spies on every visible button, to catch a second button being pressed along with the
      // focused one. With Cancel focused, Cancel must count 1 and the others 0. Clicks are
      // compared by text, so visible buttons of one sheet need different words. The words are
      // copied and the spies shared, so both can still be read after Return has closed the sheet.
      QList<std::pair<QString, std::shared_ptr<QSignalSpy>>> spies;
      for (QPushButton *button : sheet->findChildren<QPushButton *>())
        if (button->isVisible())
          spies.append({button->text(), std::make_shared<QSignalSpy>(button, &QPushButton::clicked)});
      QPushButton *focused = buttonWith(*sheet, word);
      ASSERT_NE(focused, nullptr);
      // A widget has the keyboard focus only in the active window, so hasFocus() below would fail
      // without this wait.
      sheet->window()->activateWindow();
      ASSERT_TRUE(QTest::qWaitForWindowActive(sheet->window()));
      focused->setFocus(Qt::TabFocusReason);
      ASSERT_TRUE(focused->hasFocus());
      QTest::keyClick(focused, Qt::Key_Return);
      for (const auto &[text, spy] : spies)
        EXPECT_EQ(spy->count(), text == word ? 1 : 0) << text.toStdString();
      closeSheet();
    }
  }
}

// The window's own questions, and any dialog: the focused button, else the
// default one when the focus is in a field.
TEST_F(FocusedButtonReturnTest, ReturnPressesTheFocusedButtonOfAQuestionOrDialog) {
  QDialog dialog;
  auto *row = new QHBoxLayout(&dialog);
  auto *field = new QLineEdit(&dialog);
  auto *cancel = new QPushButton(QStringLiteral("Cancel"), &dialog);
  auto *copy = new QPushButton(QStringLiteral("Copy"), &dialog);
  for (QPushButton *button : {cancel, copy}) {
    // Qt makes buttons in a dialog auto-default, and such a button takes Return by itself when
    // focused. With that off, a plain QDialog would press Copy even while Cancel has the focus, so
    // the counts below tell the two behaviours apart.
    button->setAutoDefault(false);
    row->addWidget(button);
  }
  row->addWidget(field);
  copy->setDefault(true);
  dialog.show();
  dialog.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
  QSignalSpy cancelled(cancel, &QPushButton::clicked);
  QSignalSpy copied(copy, &QPushButton::clicked);
  cancel->setFocus(Qt::TabFocusReason);
  QTest::keyClick(cancel, Qt::Key_Return);
  EXPECT_EQ(cancelled.count(), 1);
  EXPECT_EQ(copied.count(), 0);
  // The keypad's Enter is a separate key code and must act like Return, taking Cancel from 1 to 2.
  QTest::keyClick(cancel, Qt::Key_Enter, Qt::KeypadModifier);
  EXPECT_EQ(cancelled.count(), 2);
  // No button has the focus now, so the default one answers: Copy gets its first click and Cancel
  // stays at 2.
  field->setFocus(Qt::TabFocusReason);
  QTest::keyClick(field, Qt::Key_Return);
  EXPECT_EQ(cancelled.count(), 2);
  EXPECT_EQ(copied.count(), 1);

  Alert alert;
  alert.message = QStringLiteral("Delete “a.jpg”?");
  alert.buttons = {QStringLiteral("Delete"), QStringLiteral("Cancel")};
  std::unique_ptr<QMessageBox> box = QtDialogs::messageBox(alert, nullptr);
  for (QAbstractButton *button : box->buttons()) {
    SCOPED_TRACE(button->text().toStdString());
    // A press closes the box, so it is shown and activated again for each button.
    box->show();
    box->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(box.get()));
    QSignalSpy pressed(button, &QAbstractButton::clicked);
    button->setFocus(Qt::TabFocusReason);
    QTest::keyClick(button, Qt::Key_Return);
    EXPECT_EQ(pressed.count(), 1);
    // The box outlives the passes, so its result must be this pass's button and not the one
    // before.
    EXPECT_EQ(box->clickedButton(), button);
  }
}

} // namespace
} // namespace vantorell::testing
