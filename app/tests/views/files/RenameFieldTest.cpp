// The inline rename field: the stem preselected, the live check in red, and
// how Return, Escape and a loss of focus end the edit.

#include "model/browser/BrowserModelSupport.h"

#include "views/design/Theme.h"
#include "views/files/RenameField.h"

#include "support/FakeDialogs.h"

#include <QApplication>
#include <QTest>
#include <QWidget>

using namespace vantorell;

namespace {

class RenameFieldTest : public vantorell::testing::BrowserModelTest {
protected:
  void SetUp() override {
    openWindow(fixtureWith({"Documents/holiday.photo.jpg", "Documents/Notes.txt", "Documents/a.b/x.txt"}));
    model->go(folder("/Documents"));
    settle();
    window.resize(300, 100);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    other = new QLineEdit(&window);
    other->setGeometry(0, 50, 100, 24);
    other->show();
  }
  void TearDown() override {
    field.reset();
    BrowserModelTest::TearDown();
  }
  // Makes the field for `name` as a host does and lets it take the focus.
  RenameField &edit(const QString &name) {
    const Entry entry = listed(name);
    model->startRename(entry);
    field = std::make_unique<RenameField>(entry, *model, &window);
    field->setGeometry(0, 0, 200, 24);
    field->show();
    field->focus();
    QCoreApplication::processEvents();
    return *field;
  }
  void retype(const QString &text) {
    field->selectAll();
    QTest::keyClicks(field.get(), text);
  }
  bool red() const { return field->palette().color(QPalette::Text) == Theme::red(field.get()); }

  vantorell::testing::FakeDialogs dialogs;
  QWidget window;
  QLineEdit *other = nullptr;
  std::unique_ptr<RenameField> field;
};

TEST_F(RenameFieldTest, PreselectsTheStemOnTheNextTurn) {
  EXPECT_EQ(RenameField::stemLength("holiday.photo.jpg", false), 13);
  EXPECT_EQ(RenameField::stemLength("a.b", true), 3);
  EXPECT_EQ(RenameField::stemLength(".hidden", false), 7);
  EXPECT_EQ(RenameField::stemLength("trailing.", false), 9);
  EXPECT_EQ(RenameField::stemLength(QString::fromUtf8("\xF0\x9F\x98\x80.png"), false), 2);

  const Entry entry = listed("holiday.photo.jpg");
  RenameField made(entry, *model, &window);
  made.show();
  made.focus();
  EXPECT_FALSE(made.hasSelectedText());
  QCoreApplication::processEvents();
  EXPECT_EQ(made.selectedText(), "holiday.photo");
  EXPECT_EQ(made.accessibleName(), "New name for holiday.photo.jpg");
  made.setParent(nullptr);

  EXPECT_EQ(edit("a.b").selectedText(), "a.b");
}

TEST_F(RenameFieldTest, AClashInAnyCaseTurnsTheTextRed) {
  edit("holiday.photo.jpg");
  EXPECT_FALSE(red());
  retype("NOTES.TXT");
  EXPECT_TRUE(model->renameProblem());
  EXPECT_TRUE(red());
  retype("holiday.photo.jpg");
  EXPECT_FALSE(model->renameProblem());
  EXPECT_FALSE(red());
}

TEST_F(RenameFieldTest, ReturnOnARefusedNameKeepsTheFieldAndEscapeClearsAll) {
  edit("holiday.photo.jpg");
  retype("notes.txt");
  QTest::keyClick(field.get(), Qt::Key_Return);
  EXPECT_FALSE(field->finished());
  EXPECT_EQ(field->text(), "notes.txt");
  EXPECT_EQ(model->renaming(), listed("holiday.photo.jpg").id());
  EXPECT_TRUE(model->renameProblem());
  EXPECT_EQ(dialogs.beeps, 1);

  QTest::keyClick(field.get(), Qt::Key_Escape);
  EXPECT_TRUE(field->finished());
  EXPECT_FALSE(model->renaming());
  EXPECT_FALSE(model->renameProblem());
  // Finished: a later loss of focus commits nothing.
  other->setFocus();
  settle();
  EXPECT_TRUE(model->entries().size() == 3 && listed("holiday.photo.jpg").name == "holiday.photo.jpg");
}

TEST_F(RenameFieldTest, ReturnOnAGoodNameRenames) {
  // The unchanged name closes the field and asks nothing of the phone.
  edit("Notes.txt");
  calls.forget();
  QTest::keyClick(field.get(), Qt::Key_Return);
  EXPECT_TRUE(field->finished());
  EXPECT_FALSE(model->renaming());
  settle();
  EXPECT_EQ(calls.count("rename"), 0);

  edit("Notes.txt");
  retype("plans.txt");
  QTest::keyClick(field.get(), Qt::Key_Return);
  EXPECT_TRUE(field->finished());
  EXPECT_FALSE(model->renaming());
  settle();
  ASSERT_TRUE(
      vantorell::testing::waitUntil([&] { return BrowserModelTest::listsAll(model->entries(), {"plans.txt"}); }));
}

TEST_F(RenameFieldTest, LosingFocusCommitsAGoodNameAndDropsARefusedOne) {
  edit("holiday.photo.jpg");
  retype("notes.TXT");
  other->setFocus();

  EXPECT_TRUE(field->finished());
  EXPECT_FALSE(model->renaming());
  EXPECT_FALSE(model->renameProblem());
  settle();
  EXPECT_TRUE(BrowserModelTest::listsAll(model->entries(), {"holiday.photo.jpg", "Notes.txt"}));

  edit("holiday.photo.jpg");
  retype("summer.jpg");
  other->setFocus();
  EXPECT_TRUE(field->finished());
  settle();
  ASSERT_TRUE(
      vantorell::testing::waitUntil([&] { return BrowserModelTest::listsAll(model->entries(), {"summer.jpg"}); }));
}

} // namespace
