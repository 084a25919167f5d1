// The inline rename field: the stem preselected, the live check in red, and
// how Return, Escape and a loss of focus end the edit.

#include "model/browser/BrowserModelSupport.h"
#include "model/browser/EntryEdits.h"
#include "model/browser/FolderListing.h"

#include "model/Prefs.h"

#include "views/design/AccessibleElement.h"
#include "views/design/Theme.h"
#include "views/files/RenameField.h"

#include "support/FakeDialogs.h"

#include <QApplication>
#include <QScopeGuard>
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
    model->edits().startRename(entry);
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
  EXPECT_TRUE(model->edits().renameProblem());
  EXPECT_TRUE(red());
  retype("holiday.photo.jpg");
  EXPECT_FALSE(model->edits().renameProblem());
  EXPECT_FALSE(red());
}

// A name that starts with "." is taken, but the person is told as it is
// typed, as this desktop's file managers tell it, that the item will be
// hidden: in the status line and with the field itself. With hidden files
// shown, for any other name, or for a refused one, nothing is said.
TEST_F(RenameFieldTest, ANameStartingWithADotSaysTheItemWillBeHidden) {
  const QString file = QStringLiteral("Files with “.” at the beginning of their name are hidden.");
  const QString folder = QStringLiteral("Folders with “.” at the beginning of their name are hidden.");
  struct Case {
    const char *name;
    const char *typed;
    bool hiddenShown;
    std::optional<QString> note;
  };
  const Case cases[] = {
      {"Notes.txt", ".Notes.txt", false, file},
      {"Notes.txt", "  .notes", false, file},
      {"a.b", ".a.b", false, folder},
      {"Notes.txt", ".Notes.txt", true, std::nullopt},
      {"Notes.txt", "Notes 2.txt", false, std::nullopt},
      {"Notes.txt", "..", false, std::nullopt},
      {"Notes.txt", ".holiday.photo.jpg", false, file},
  };
  for (const Case &typed : cases) {
    SCOPED_TRACE(std::string(typed.typed) + (typed.hiddenShown ? " (hidden shown)" : ""));
    Prefs::setShowHidden(typed.hiddenShown);
    edit(QString::fromUtf8(typed.name));
    retype(QString::fromUtf8(typed.typed));
    EXPECT_EQ(model->edits().renameNote(), typed.note);
    EXPECT_EQ(field->accessibleDescription(), typed.note.value_or(QString()));
    if (typed.note) {
      EXPECT_EQ(model->statusLeft(), *typed.note);
      EXPECT_FALSE(model->edits().renameProblem());
      EXPECT_FALSE(red());
    }
    // Back to the name it had: nothing to say.
    retype(QString::fromUtf8(typed.name));
    EXPECT_FALSE(model->edits().renameNote());
    retype(QString::fromUtf8(typed.typed));
    QTest::keyClick(field.get(), Qt::Key_Escape);
    EXPECT_FALSE(model->edits().renameNote());
    field.reset();
  }
  Prefs::setShowHidden(false);

  // The name is taken all the same, and the note goes with the rename.
  edit("Notes.txt");
  retype(".Notes.txt");
  ASSERT_TRUE(model->edits().renameNote());
  QTest::keyClick(field.get(), Qt::Key_Return);
  EXPECT_TRUE(field->finished());
  EXPECT_FALSE(model->edits().renaming());
  EXPECT_FALSE(model->edits().renameNote());
  EXPECT_EQ(dialogs.beeps, 0);
}

TEST_F(RenameFieldTest, ReturnOnARefusedNameKeepsTheFieldAndEscapeClearsAll) {
  edit("holiday.photo.jpg");
  retype("notes.txt");
  QTest::keyClick(field.get(), Qt::Key_Return);
  EXPECT_FALSE(field->finished());
  EXPECT_EQ(field->text(), "notes.txt");
  EXPECT_EQ(model->edits().renaming(), listed("holiday.photo.jpg").id());
  EXPECT_TRUE(model->edits().renameProblem());
  EXPECT_EQ(dialogs.beeps, 1);

  QTest::keyClick(field.get(), Qt::Key_Escape);
  EXPECT_TRUE(field->finished());
  EXPECT_FALSE(model->edits().renaming());
  EXPECT_FALSE(model->edits().renameProblem());
  // Finished: a later loss of focus commits nothing.
  other->setFocus();
  settle();
  EXPECT_TRUE((*model->rows().items()).size() == 3 && listed("holiday.photo.jpg").name == "holiday.photo.jpg");
}

TEST_F(RenameFieldTest, ReturnOnAGoodNameRenames) {
  // The unchanged name closes the field and asks nothing of the phone.
  edit("Notes.txt");
  calls.forget();
  QTest::keyClick(field.get(), Qt::Key_Return);
  EXPECT_TRUE(field->finished());
  EXPECT_FALSE(model->edits().renaming());
  settle();
  EXPECT_EQ(calls.count("rename"), 0);

  edit("Notes.txt");
  retype("plans.txt");
  QTest::keyClick(field.get(), Qt::Key_Return);
  EXPECT_TRUE(field->finished());
  EXPECT_FALSE(model->edits().renaming());
  settle();
  ASSERT_TRUE(vantorell::testing::waitUntil(
      [&] { return BrowserModelTest::listsAll((*model->rows().items()), {"plans.txt"}); }));
}

TEST_F(RenameFieldTest, LosingFocusCommitsAGoodNameAndDropsARefusedOne) {
  edit("holiday.photo.jpg");
  retype("notes.TXT");
  other->setFocus();

  EXPECT_TRUE(field->finished());
  EXPECT_FALSE(model->edits().renaming());
  EXPECT_FALSE(model->edits().renameProblem());
  settle();
  EXPECT_TRUE(BrowserModelTest::listsAll((*model->rows().items()), {"holiday.photo.jpg", "Notes.txt"}));

  edit("holiday.photo.jpg");
  retype("summer.jpg");
  other->setFocus();
  EXPECT_TRUE(field->finished());
  settle();
  ASSERT_TRUE(vantorell::testing::waitUntil(
      [&] { return BrowserModelTest::listsAll((*model->rows().items()), {"summer.jpg"}); }));
}

} // namespace

// The field is said to be a rename as it takes the keyboard (a screen
// reader reads a field inside a view by its text alone), and Return says
// what it did once the view has the keyboard back.
TEST_F(RenameFieldTest, TheRenameIsSaidAsItStartsAndAsReturnEndsIt) {
  QStringList said;
  vantorell::AccessibleElement::setAnnounceProbe([&said](QWidget *news) { said << news->accessibleName(); });
  const auto quiet = qScopeGuard([] { vantorell::AccessibleElement::setAnnounceProbe({}); });
  edit("Notes.txt");
  EXPECT_EQ(said, QStringList({"Rename “Notes.txt”: type the new name, then Return"}));
  retype("plans.txt");
  QTest::keyClick(field.get(), Qt::Key_Return);
  ASSERT_TRUE(vantorell::testing::waitUntil([&] { return said.size() == 2; }));
  EXPECT_EQ(said.back(), "Renaming to “plans.txt”");
}
