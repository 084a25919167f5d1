// The column view's rename field: the model's message under the field while
// the typed name is refused, Return that keeps a refused name open, Escape
// that gives up, and a loss of focus that changes nothing.

#include "model/browser/EntryEdits.h"
#include "views/files/ListBrowserSupport.h"

#include "views/files/ColumnRenameField.h"

#include <QLabel>
#include <QLineEdit>

using namespace vantorell;

namespace {

class ColumnRenameFieldTest : public vantorell::testing::FileViewTest {
protected:
  void SetUp() override {
    openAt(viewFixture({"Docs/notes.txt", "Docs/other.txt"}), "/Docs");
    window.resize(300, 120);
    window.show();
    elsewhere = new QLineEdit(&window);
    elsewhere->setGeometry(0, 80, 100, 24);
    elsewhere->show();
    notes = listed("notes.txt");
    model->edits().startRename(notes);
    field = new ColumnRenameField(*model, notes, &window);
    field->setGeometry(0, 0, 220, 60);
    field->show();
    field->focus();
    QCoreApplication::processEvents();
  }
  void dropViews() override { delete field.data(); }
  void retype(const QString &text) {
    field->lineEdit()->selectAll();
    QTest::keyClicks(field->lineEdit(), text);
  }

  QWidget window;
  QLineEdit *elsewhere = nullptr;
  Entry notes;
  QPointer<ColumnRenameField> field;
};

TEST_F(ColumnRenameFieldTest, ShowsTheWholeNameAndTheModelsMessageUnderIt) {
  EXPECT_EQ(field->lineEdit()->text(), "notes.txt");
  EXPECT_EQ(field->lineEdit()->placeholderText(), "Name");
  EXPECT_EQ(field->lineEdit()->accessibleName(), "New name for notes.txt");
  EXPECT_FALSE(field->lineEdit()->hasSelectedText());
  EXPECT_FALSE(field->caption()->isVisible());

  retype("a:b");
  ASSERT_TRUE(model->edits().renameProblem());
  EXPECT_TRUE(field->caption()->isVisible());
  EXPECT_EQ(field->caption()->text(), *model->edits().renameProblem());

  // Return with a refused name keeps the field and its message.
  QTest::keyClick(field->lineEdit(), Qt::Key_Return);
  EXPECT_EQ(model->edits().renaming(), notes.id());
  EXPECT_TRUE(field->caption()->isVisible());
  EXPECT_EQ(field->lineEdit()->text(), "a:b");

  // A name already used in the folder, then the current name again.
  retype("OTHER.txt");
  EXPECT_TRUE(model->edits().renameProblem());
  retype("notes.txt");
  EXPECT_FALSE(model->edits().renameProblem());
  EXPECT_FALSE(field->caption()->isVisible());

  // The current name with spaces around it ends the rename on Return.
  retype("  notes.txt ");
  QTest::keyClick(field->lineEdit(), Qt::Key_Return);
  EXPECT_FALSE(model->edits().renaming());
  settle();
  EXPECT_EQ(listed("notes.txt").name, "notes.txt");
}

TEST_F(ColumnRenameFieldTest, EscapeGivesUpAndFocusLossChangesNothing) {
  retype("draft.txt");
  // Clicking elsewhere leaves the field open with its text.
  elsewhere->setFocus(Qt::MouseFocusReason);
  QCoreApplication::processEvents();
  EXPECT_EQ(model->edits().renaming(), notes.id());
  EXPECT_EQ(field->lineEdit()->text(), "draft.txt");

  retype("a:b");
  ASSERT_TRUE(model->edits().renameProblem());
  QTest::keyClick(field->lineEdit(), Qt::Key_Escape);
  EXPECT_FALSE(model->edits().renaming());
  EXPECT_FALSE(model->edits().renameProblem());
  settle();
  EXPECT_EQ(listed("notes.txt").name, "notes.txt");
}

} // namespace
