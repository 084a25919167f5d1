// The row above the file area and its actions button.
#include "model/browser/BrowserModelSupport.h"
#include "model/browser/EntryArrangement.h"
#include "model/browser/EntrySelection.h"
#include "model/browser/PhoneSearch.h"
#include "model/browser/WindowSheets.h"
#include "views/design/AccessibleWords.h"

#include "views/browser/ContentHeader.h"
#include "views/design/BarPill.h"
#include "views/design/BarSegment.h"
#include "views/files/ActionsButton.h"
#include "views/files/EntryActions.h"

#include <QAccessible>
#include <QMenu>
#include <QTest>

#include "support/ScopedLocale.h"

#include <gtest/gtest.h>

using namespace vantorell;
using namespace vantorell::testing;

namespace {

// Checks the row above the file area by driving the model and reading back what the row shows, and
// by clicking its controls and reading back the model. Each test first calls openHeader(), which
// opens a window's model and builds a header on it, then moves to a location and lets the model
// settle before checking. The menu builder of the actions button is set through a static call and
// so outlives a test; teardown puts the usual one back. The header goes before the base class
// tears down, because it was built on the model and center.
class ContentHeaderTest : public BrowserModelTest {
protected:
  void TearDown() override {
    header.reset();
    ActionsButton::setMenuBuilder([](const std::vector<Entry> &entries, BrowserModel *window, QWidget *parent) {
      return EntryActions::menu(entries, *window, parent);
    });
    BrowserModelTest::TearDown();
  }
  void openHeader() {
    openWindow();
    header = std::make_unique<ContentHeader>(model.get(), *center);
    header->resize(500, 48);
    // isVisible() on a child is false until its parent is shown, so the checks on the pills need
    // this.
    header->show();
  }
  // Expected texts such as "New (1,234)" depend on the locale's digit grouping. Declared before
  // the header, it is destroyed after it.
  ScopedLocale english;
  std::unique_ptr<ContentHeader> header;
};

// Gives one text per action, with "-" for a separator, so a position in the list is also the
// position in menu.actions().
QStringList contentHeaderMenuTexts(const QMenu &menu) {
  QStringList texts;
  for (const QAction *action : menu.actions())
    texts << (action->isSeparator() ? QStringLiteral("-") : AccessibleWords::menuItemName(action->text()));
  return texts;
}

} // namespace

TEST_F(ContentHeaderTest, FolderTitleSearchScopeAndWholePhoneCount) {
  openHeader();
  model->go(folder(QStringLiteral("/DCIM")));
  settle();
  EXPECT_FALSE(header->scopePill()->isVisible());
  EXPECT_FALSE(header->filterPill()->isVisible());
  EXPECT_EQ(header->title(), QStringLiteral("DCIM"));
  EXPECT_EQ(header->detail(), model->countLine());
  // The sort menu and the actions button sit at the trailing edge, inside
  // the 16-point padding, the title at the leading one.
  const QImage image = header->grab().toImage();
  const QRect actions(header->actionsButton()->mapTo(header.get(), QPoint()), header->actionsButton()->size());
  // QRect::right() is left + width - 1. In a row 500 wide with 16 points of padding the last pixel
  // of the button is 483, which is 500 - 17.
  EXPECT_EQ(actions.right(), header->width() - 17);
  EXPECT_LT(header->sortSegment()->mapTo(header.get(), QPoint()).x(), actions.left());
  // Compares the button's centre with a point in the trailing padding at the same height, so a
  // button that paints nothing there fails.
  EXPECT_NE(image.pixelColor(actions.center()), image.pixelColor(header->width() - 4, actions.center().y()));

  // Spaces alone: no pill, but no title either.
  model->arrangement().setQuery(QStringLiteral("  "));
  settle();
  EXPECT_FALSE(header->scopePill()->isVisible());
  EXPECT_EQ(header->title(), QString());

  model->arrangement().setQuery(QStringLiteral("IMG"));
  settle();
  EXPECT_TRUE(header->scopePill()->isVisible());
  EXPECT_EQ(header->scopeFolder()->text(), QStringLiteral("DCIM"));
  EXPECT_TRUE(header->scopeFolder()->isSelected());
  EXPECT_EQ(header->title(), QString());
  // A screen reader hears which scope is on.
  const auto heard = [](QWidget *segment) {
    QAccessibleInterface *element = QAccessible::queryAccessibleInterface(segment);
    if (!element)
      return QString();
    return element->text(QAccessible::Name) + QStringLiteral(", ") + QString::number(int(element->role())) +
           (element->state().checked ? QStringLiteral(", checked") : QString());
  };
  const QString radio = QString::number(int(QAccessible::RadioButton));
  EXPECT_EQ(heard(header->scopeFolder()), QStringLiteral("DCIM, ") + radio + QStringLiteral(", checked"));
  EXPECT_EQ(heard(header->scopeWhole()), QStringLiteral("Whole Phone, ") + radio);

  QTest::mouseClick(header->scopeWhole(), Qt::LeftButton, {}, header->scopeWhole()->segmentRect().center().toPoint());
  spin();
  // Moves the test clock past the search delay instead of waiting it out.
  clock.advance(PhoneSearch::kSearchDelay);
  // The end of the search is not enough: a result must also be listed, or the count checked below
  // would have nothing to count.
  ASSERT_TRUE(waitUntil([&] { return !model->search().searchingWhole() && !model->rows().results()->empty(); }));
  settle();
  EXPECT_TRUE(header->scopeWhole()->isSelected());
  EXPECT_EQ(header->detail(), QStringLiteral("1 result on Test Phone"));
  EXPECT_EQ(heard(header->scopeWhole()), QStringLiteral("Whole Phone, ") + radio + QStringLiteral(", checked"));
  EXPECT_EQ(heard(header->scopeFolder()), QStringLiteral("DCIM, ") + radio);

  // Going back to the folder is checked without settling, so the model and the detail line must
  // both change during the click.
  QTest::mouseClick(header->scopeFolder(), Qt::LeftButton, {}, header->scopeFolder()->segmentRect().center().toPoint());
  EXPECT_FALSE(model->search().searchWholePhone());
  EXPECT_EQ(header->detail(), model->countLine());
}

TEST_F(ContentHeaderTest, PhotosFilterAndSortMenu) {
  openHeader();
  model->go(Location::shortcut(Shortcut::photos));
  settle();
  // Set after settling, so it replaces any count that opening Photos left behind.
  center->setNewCount(std::nullopt);
  EXPECT_TRUE(header->filterPill()->isVisible());
  EXPECT_EQ(header->filterNew()->text(), QStringLiteral("New")) << "an unknown count is no 0";
  EXPECT_FALSE(header->historyNote()->isVisible());
  center->setNewCount(0);
  EXPECT_EQ(header->filterNew()->text(), QStringLiteral("New (0)"));
  EXPECT_EQ(header->title(), QString());
  center->setNewCount(1234);
  EXPECT_EQ(header->filterNew()->text(), QStringLiteral("New (1,234)"));
  QTest::mouseClick(header->filterNew(), Qt::LeftButton, {}, header->filterNew()->segmentRect().center().toPoint());
  EXPECT_EQ(model->arrangement().photoFilter(), EntryArrangement::PhotoFilter::new_);
  EXPECT_TRUE(header->filterNew()->isSelected());

  // A search text swaps the filter for the scope.
  model->arrangement().setQuery(QStringLiteral("a"));
  EXPECT_FALSE(header->filterPill()->isVisible());
  EXPECT_TRUE(header->scopePill()->isVisible());

  // Positions 0 to 3 are the sort keys, 4 is the separator, and 5 and 6 are the two directions.
  // Choosing name and then A to Z gives the checks below a known start.
  header->sortMenu()->actions()[0]->trigger();
  header->sortMenu()->actions()[5]->trigger();
  EXPECT_EQ(header->sortSegment()->text(), QStringLiteral("Sorted by name"));
  EXPECT_EQ(contentHeaderMenuTexts(*header->sortMenu()),
            (QStringList{"Name", "Date modified", "Size", "Kind", "-", "A to Z", "Z to A"}));
  header->sortMenu()->actions()[1]->trigger();
  EXPECT_EQ(model->arrangement().sortKey(), SortKey::modified);
  EXPECT_EQ(header->sortSegment()->text(), QStringLiteral("Sorted by date modified"));
  header->sortMenu()->actions()[3]->trigger();
  EXPECT_EQ(contentHeaderMenuTexts(*header->sortMenu()).mid(5), (QStringList{"Smallest first", "Largest first"}));
  EXPECT_TRUE(header->sortMenu()->actions()[3]->isChecked());
  // The last action is the descending direction, whatever its wording for the current key.
  header->sortMenu()->actions()[6]->trigger();
  EXPECT_FALSE(model->arrangement().ascending());
  EXPECT_TRUE(header->sortMenu()->actions()[6]->isChecked());
}

TEST_F(ContentHeaderTest, ActionsButtonOpensTheMenuForTheSelectionBelowItself) {
  openHeader();
  model->go(folder(QStringLiteral("/")));
  settle();
  std::vector<std::vector<Entry>> asked;
  // Records what each menu is asked for and returns a menu with one action, owned by the parent.
  // It holds a reference to the local list, so it must not be called once the test body has ended.
  ActionsButton::setMenuBuilder([&](const std::vector<Entry> &entries, BrowserModel *, QWidget *parent) {
    asked.push_back(entries);
    auto *menu = new QMenu(parent);
    menu->addAction(QStringLiteral("Refresh"));
    return menu;
  });
  ActionsButton *button = header->actionsButton();
  EXPECT_EQ(button->segment()->toolTip(), QStringLiteral("Actions for this folder"));
  QTest::mouseClick(button->segment(), Qt::LeftButton, {}, button->segment()->segmentRect().center().toPoint());
  ASSERT_EQ(asked.size(), 1u);
  // With nothing selected the builder gets an empty list, which stands for the folder itself.
  EXPECT_TRUE(asked.front().empty());
  ASSERT_TRUE(button->openMenu());
  EXPECT_EQ(button->openMenu()->pos(), button->mapToGlobal(QPoint(0, button->height() + 6)));
  button->openMenu()->close();

  // A copy, so the entries used below stay the same whatever the model does later.
  const std::vector<Entry> visible = model->rows().entries();
  ASSERT_GE(visible.size(), 3u);
  // The ids are given as third, first, second, yet the builder must receive the entries in the
  // order of the rows.
  model->selection().setIds({visible[2].id(), visible[0].id(), visible[1].id()});
  EXPECT_EQ(button->segment()->toolTip(), QStringLiteral("Actions for the selected items"));
  button->showMenu();
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(namesOf(asked.back()), (QStringList{visible[0].name, visible[1].name, visible[2].name}));

  // By default, the file views' own menu for the selection.
  button->openMenu()->close();
  ActionsButton::setMenuBuilder([](const std::vector<Entry> &entries, BrowserModel *window, QWidget *parent) {
    return EntryActions::menu(entries, *window, parent);
  });
  // Clearing the selection brings back the folder's own menu, which is where Refresh is expected.
  model->selection().setIds({});
  button->showMenu();
  ASSERT_TRUE(button->openMenu());
  EXPECT_TRUE(contentHeaderMenuTexts(*button->openMenu()).contains(QStringLiteral("Refresh")));
  button->openMenu()->close();

  // The item info points at the button; closing it ends the request.
  model->sheets().setInfoEntry(visible[0]);
  ASSERT_TRUE(button->infoPopover());
  EXPECT_TRUE(button->infoPopover()->isVisible());
  button->infoPopover()->close();
  // The popover appears as soon as the entry is set, but the request is checked only after
  // settling, which lets work queued by the close run.
  settle();
  EXPECT_FALSE(model->sheets().infoEntry());
}
