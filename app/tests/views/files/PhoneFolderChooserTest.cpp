// Move to… and Copy to…: the keys choose a folder of the phone in a tree,
// hear what the drag would do there in its own words, and the button does
// that drop and nothing else.

#include "model/browser/BrowserModelSupport.h"
#include "model/browser/EntrySelection.h"

#include "bridge/PhoneDevice.h"
#include "model/phone/ConnectedPhone.h"
#include "views/design/SpokenNews.h"
#include "views/files/EntryActions.h"
#include "views/files/PhoneFolderChooser.h"

#include "support/Wait.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

using namespace vantorell;

namespace {

class PhoneFolderChooserTest : public vantorell::testing::BrowserModelTest {
protected:
  void TearDown() override {
    delete chooser.data();
    BrowserModelTest::TearDown();
  }
  // Opens the chooser for the entries `names` of the window's folder, from
  // the context menu's item `title`, as a person does.
  void openFor(const QStringList &names, const QString &title) {
    std::vector<Entry> entries;
    for (const QString &name : names)
      entries.push_back(listed(name));
    const std::unique_ptr<QMenu> menu(EntryActions::menu(entries, *model));
    QAction *item = nullptr;
    for (QAction *action : menu->actions())
      if (action->text().remove(QLatin1Char('&')) == title)
        item = action;
    ASSERT_TRUE(item) << title.toStdString();
    item->trigger();
    for (QWidget *top : QApplication::topLevelWidgets())
      if (auto *found = qobject_cast<PhoneFolderChooser *>(top); found && found->isVisible())
        chooser = found;
    ASSERT_TRUE(chooser);
    ASSERT_TRUE(vantorell::testing::waitUntil([&] { return find("/Pictures") != nullptr; }));
  }
  QTreeWidgetItem *find(const QString &path) const {
    for (QTreeWidgetItemIterator it(chooser->tree()); *it; ++it)
      if ((*it)->data(0, Qt::UserRole + 1).toString() == path)
        return *it;
    return nullptr;
  }
  // Chooses `path` with the keys' current item, opening the folders on
  // the way.
  void choose(const QString &path) {
    QTreeWidgetItem *item = nullptr;
    ASSERT_TRUE(vantorell::testing::waitUntil([&] {
      item = find(path);
      if (!item)
        for (QTreeWidgetItemIterator it(chooser->tree()); *it; ++it) {
          const QString at = (*it)->data(0, Qt::UserRole + 1).toString();
          if (!(*it)->isExpanded() && (at == "/" || path.startsWith(at + "/")))
            (*it)->setExpanded(true);
        }
      return item != nullptr;
    }));
    chooser->tree()->setCurrentItem(item);
  }
  bool onPhone(const QString &path) const {
    try {
      center->phone()->device->stat(firstStorage(), path);
      return true;
    } catch (...) {
      return false;
    }
  }

  QPointer<PhoneFolderChooser> chooser;
};

} // namespace

TEST_F(PhoneFolderChooserTest, MoveToSaysWhatTheDragWouldAndMovesThere) {
  openWindow(fixtureWith({"Documents/a.txt", "Documents/Old/b.txt", "Pictures/p.png"}));
  model->go(folder("/Documents"));
  settle();
  openFor({"a.txt", "Old"}, QStringLiteral("Move to\u2026"));
  EXPECT_TRUE(chooser->isModal());

  struct Case {
    QString path;
    QString hint;
    bool enabled;
  };
  const Case cases[] = {
      {"/Documents", "Already in Documents", false},
      {"/Documents/Old", "A folder can't go inside itself", false},
      {"/Pictures", "Move 1 folder and 1 file to Pictures", true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.path.toStdString());
    choose(c.path);
    EXPECT_EQ(chooser->hint()->text(), c.hint);
    EXPECT_EQ(chooser->actButton()->isEnabled(), c.enabled);
    EXPECT_EQ(chooser->tree()->accessibleDescription(), c.hint);
    // A screen reader reads the words once, with the folder the arrows
    // came to, and no notice says them again after the dialog's name.
    EXPECT_EQ(chooser->tree()->currentItem()->data(0, Qt::AccessibleDescriptionRole).toString(), c.hint);
    EXPECT_EQ(newsOf(chooser), nullptr);
  }
  int described = 0;
  for (QTreeWidgetItemIterator it(chooser->tree()); *it; ++it)
    described += int(!(*it)->data(0, Qt::AccessibleDescriptionRole).toString().isEmpty());
  EXPECT_EQ(described, 1);
  // Return in the tree presses the button: the drag's move.
  chooser->tree()->setFocus();
  QTest::keyClick(chooser->tree(), Qt::Key_Return);
  ASSERT_TRUE(vantorell::testing::waitUntil([&] { return onPhone("/Pictures/a.txt") && onPhone("/Pictures/Old"); }));
  EXPECT_FALSE(onPhone("/Documents/a.txt"));
  EXPECT_FALSE(onPhone("/Documents/Old"));
}

TEST_F(PhoneFolderChooserTest, CopyToCopiesWhereThePhoneCanAndEscapeLeaves) {
  openWindow(fixtureWith({"Documents/a.txt", "Pictures/p.png"}));
  model->go(folder("/Documents"));
  settle();
  openFor({"a.txt"}, QStringLiteral("Copy to\u2026"));
  choose("/Documents");
  // A copy into its own folder is what the drag refuses too.
  EXPECT_EQ(chooser->hint()->text(), "Already in Documents");
  choose("/Pictures");
  EXPECT_EQ(chooser->hint()->text(), center->phone()->details.capabilities.copyObjects
                                         ? QStringLiteral("Copy 1 file to Pictures")
                                         : QStringLiteral("This phone can't copy files between folders"));
  if (center->phone()->details.capabilities.copyObjects) {
    chooser->actButton()->click();
    ASSERT_TRUE(vantorell::testing::waitUntil([&] { return onPhone("/Pictures/a.txt"); }));
    EXPECT_TRUE(onPhone("/Documents/a.txt"));
  }

  // Escape closes a chooser and does nothing.
  openFor({"a.txt"}, QStringLiteral("Move to\u2026"));
  choose("/Pictures");
  const QPointer<PhoneFolderChooser> open = chooser;
  QTest::keyClick(chooser->tree(), Qt::Key_Escape);
  QCoreApplication::processEvents();
  EXPECT_TRUE(!open || !open->isVisible());
  settle();
  EXPECT_TRUE(onPhone("/Documents/a.txt"));
}

// The title shows whole in a window manager's title bar beside its buttons:
// the window is wide enough for it, and a name too long for any title bar
// is shortened in its middle.
TEST_F(PhoneFolderChooserTest, TheTitleShowsWholeInATitleBar) {
  const QString longName = QString(120, QLatin1Char('x')) + QStringLiteral(".txt");
  openWindow(fixtureWith({"Documents/CV - Ana Ribeiro.docx", "Documents/" + longName, "Pictures/p.png"}));
  model->go(folder("/Documents"));
  settle();
  const auto titleWidth = [&] {
    QFont bar = chooser->font();
    bar.setBold(true);
    // As a title bar shows it, the application's name after it.
    const QString name = QGuiApplication::applicationDisplayName();
    return QFontMetrics(bar).horizontalAdvance(chooser->windowTitle() +
                                               (name.isEmpty() ? QString() : QStringLiteral(" \u2014 ") + name));
  };
  openFor({"CV - Ana Ribeiro.docx"}, QStringLiteral("Move to\u2026"));
  EXPECT_EQ(chooser->windowTitle(), QStringLiteral("Move \u201CCV - Ana Ribeiro.docx\u201D to a Folder"));
  EXPECT_GE(chooser->width(), titleWidth() + 160);
  EXPECT_GE(chooser->minimumWidth(), titleWidth() + 160);

  chooser->close();
  QCoreApplication::processEvents();

  openFor({longName}, QStringLiteral("Copy to\u2026"));
  const QString title = chooser->windowTitle();
  EXPECT_TRUE(title.startsWith(QStringLiteral("Copy \u201Cxxx"))) << title.toStdString();
  EXPECT_TRUE(title.endsWith(QStringLiteral(".txt\u201D to a Folder"))) << title.toStdString();
  EXPECT_TRUE(title.contains(QChar(0x2026))) << title.toStdString();
  EXPECT_LE(chooser->minimumWidth(), 640);
  EXPECT_GE(chooser->width(), titleWidth() + 160);
}
