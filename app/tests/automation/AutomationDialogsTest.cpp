// The dialogs of a scripted run: the questions before deleting for good are
// never shown but left for the script and answered its way; everything else
// goes to the dialogs underneath, unchanged.
#include "automation/AutomationDialogs.h"

#include "automation/Automation.h"

#include "support/FakeDialogs.h"

#include <qcoro/qcorotask.h>

#include <QWidget>

#include <gtest/gtest.h>

using namespace vantorell;

namespace {

// Cancel is button 0 and Delete is button 1, which is what the indexes in the expected answers
// count.
Alert automationDialogsAlert(const QString &message) {
  Alert alert;
  alert.message = message;
  alert.buttons = {QStringLiteral("Cancel"), QStringLiteral("Delete")};
  alert.suppressionText = QStringLiteral("Don't ask again for files (folders still ask)");
  return alert;
}

TEST(AutomationDialogs, TheDeleteQuestionsAreLeftForTheScriptAndAnsweredItsWay) {
  vantorell::testing::FakeDialogs shown;
  automation::AutomationDialogs dialogs(shown);
  QWidget window;
  // These answers are bait: if a question were passed on, the dialogs underneath would use one up.
  // The first differs from every expected answer, and the count after the loop catches any that
  // was taken.
  shown.answers = {AlertAnswer{0, true}, AlertAnswer{1, false}};
  struct Case {
    const char *what;
    QWidget *window;
    bool onThePhone; // confirmDelete, else confirmDeleteRightAway
    AlertAnswer answer;
  } const cases[] = {
      {"items on the phone, with a window", &window, true, AlertAnswer{1, false}},
      {"items on the phone, without one", nullptr, true, AlertAnswer{1, false}},
      {"files on this computer", nullptr, false, AlertAnswer{}},
  };
  for (const Case &c : cases) {
    // The slot is emptied before each question, so the alert found afterwards must come from this
    // round and not from the one before.
    Automation::setLastAlert(std::nullopt);
    const Alert alert = automationDialogsAlert(QString::fromUtf8(c.what));
    AlertAnswer answer;
    if (c.onThePhone) {
      QCoro::Task<AlertAnswer> asked = dialogs.confirmDelete(alert, c.window);
      // This has to be checked before waitFor, which would run the event loop until an unfinished
      // task is done and so hide a late answer.
      ASSERT_TRUE(asked.isReady()) << c.what << ": answered at once";
      answer = QCoro::waitFor(std::move(asked));
    } else {
      answer = dialogs.confirmDeleteRightAway(alert);
    }
    EXPECT_EQ(answer, c.answer) << c.what;
    EXPECT_EQ(Automation::lastAlert(), alert) << c.what;
  }
  EXPECT_TRUE(shown.asked.empty()) << "nothing was shown";
  EXPECT_EQ(shown.answers.size(), 2u) << "no answer of the dialogs underneath was taken";
  // The slot belongs to Automation and outlives this test, so it is left empty for the next one.
  Automation::setLastAlert(std::nullopt);
}

TEST(AutomationDialogs, EverythingElseGoesToTheDialogsUnderneath) {
  vantorell::testing::FakeDialogs shown;
  automation::AutomationDialogs dialogs(shown);
  QWidget window;
  Automation::setLastAlert(std::nullopt);
  // The two answers differ in both fields, so the checks also show that the sheet took the first
  // and the modal alert the second.
  shown.answers = {AlertAnswer{1, true}, AlertAnswer{0, false}};
  shown.panelAnswers = {{QUrl::fromLocalFile(QStringLiteral("/tmp/chosen"))}};

  QCoro::Task<AlertAnswer> sheet = dialogs.alert(automationDialogsAlert(QStringLiteral("sheet")), &window);
  ASSERT_TRUE(sheet.isReady());
  EXPECT_EQ(QCoro::waitFor(std::move(sheet)), (AlertAnswer{1, true}));
  EXPECT_EQ(dialogs.runModal(automationDialogsAlert(QStringLiteral("modal"))), (AlertAnswer{0, false}));
  QCoro::Task<QList<QUrl>> panel = dialogs.openPanel(OpenPanelOptions::folder(), &window);
  ASSERT_TRUE(panel.isReady());
  EXPECT_EQ(QCoro::waitFor(std::move(panel)), (QList<QUrl>{QUrl::fromLocalFile(QStringLiteral("/tmp/chosen"))}));
  dialogs.beep();

  // The size is asserted first because the lines below index into the list. Two entries also mean
  // that neither the panel nor the beep was recorded as a question.
  ASSERT_EQ(shown.asked.size(), 2u);
  EXPECT_EQ(shown.asked[0].alert.message, QStringLiteral("sheet"));
  EXPECT_EQ(shown.asked[0].window, &window);
  EXPECT_FALSE(shown.asked[0].modal);
  EXPECT_EQ(shown.asked[1].alert.message, QStringLiteral("modal"));
  EXPECT_TRUE(shown.asked[1].modal);
  EXPECT_EQ(shown.panels.size(), 1u);
  EXPECT_EQ(shown.beeps, 1);
  EXPECT_EQ(Automation::lastAlert(), std::nullopt) << "only the delete questions are left for the script";
}

} // namespace
