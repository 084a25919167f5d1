// What a screen reader finds in a browser window: in each of the three file
// views, every shown control that takes the focus has a name, and the
// sidebar, header and file views read with the roles and names people
// expect.
#include "views/browser/BrowserWindowSupport.h"

#include "support/AccessibleWalk.h"

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QScopeGuard>
#include <QTextDocument>

using namespace vantorell;

namespace vantorell::testing {
namespace {

class BrowserAccessibilityTest : public BrowserWindowTest {};

TEST_F(BrowserAccessibilityTest, EveryShownControlHasANameInEachView) {
  // As with a screen reader listening: controls are read while being made.
  QAccessible::setActive(true);
  auto quiet = qScopeGuard([] { QAccessible::setActive(false); });
  startReady(kWindowFixture);
  BrowserWindow *window = openWindow();
  window->resize(1100, 700);
  for (ViewMode mode : {ViewMode::icons, ViewMode::list, ViewMode::columns}) {
    window->model().setViewMode(mode);
    settle();
    EXPECT_EQ(namelessControls(window), QStringList()) << rawValue(mode).toStdString();
  }
}

// The controls a screen reader meets first, by role and name: the search
// field, the file view of each mode, and the sidebar's lines.
TEST_F(BrowserAccessibilityTest, ControlsReadWithTheirRolesAndNames) {
  QAccessible::setActive(true);
  auto quiet = qScopeGuard([] { QAccessible::setActive(false); });
  startReady(kWindowFixture);
  BrowserWindow *window = openWindow();
  struct Expected {
    const char *className;
    QAccessible::Role role;
    QString name;
  };
  auto check = [&](const std::vector<Expected> &table, ViewMode mode) {
    const std::vector<AccessibleElementSeen> seen = accessibleWalk(window);
    for (const Expected &expected : table) {
      bool found = false;
      for (const AccessibleElementSeen &element : seen)
        if (element.className == QLatin1String(expected.className) && element.name == expected.name) {
          found = true;
          EXPECT_EQ(element.role, expected.role) << expected.className << " " << expected.name.toStdString();
        }
      EXPECT_TRUE(found) << rawValue(mode).toStdString() << ": " << expected.className << " "
                         << expected.name.toStdString();
    }
  };
  const std::vector<Expected> always = {
      {"QLineEdit", QAccessible::EditableText, "Search"},
      {"vantorell::SidebarLine", QAccessible::TreeItem, "Internal storage"},
      {"vantorell::SidebarLine", QAccessible::ListItem, "Photos & Videos"},
      {"vantorell::SidebarLine", QAccessible::ListItem, "Documents"},
      {"vantorell::SidebarLine", QAccessible::Button, "Disconnect"},
  };
  window->model().setViewMode(ViewMode::icons);
  settle();
  std::vector<Expected> icons = always;
  icons.push_back({"vantorell::IconBrowser", QAccessible::List, "Files"});
  check(icons, ViewMode::icons);
  window->model().setViewMode(ViewMode::list);
  settle();
  std::vector<Expected> list = always;
  list.push_back({"vantorell::ListBrowser", QAccessible::Tree, "Files"});
  check(list, ViewMode::list);
  window->model().setViewMode(ViewMode::columns);
  settle();
  std::vector<Expected> columns = always;
  columns.push_back({"vantorell::ColumnBrowser", QAccessible::Client, "Files"});
  columns.push_back({"vantorell::ColumnBrowserList", QAccessible::List, "Files"});
  check(columns, ViewMode::columns);
}

// A screen reader reads words: no description in any view carries the
// tooltips' markup ("<p>Back</p>"), and every menu item is named by its
// words, the key its menu shows after them read as its key ("Open", not
// "Open\tReturn").
TEST_F(BrowserAccessibilityTest, DescriptionsAndMenuItemsReadAsWords) {
  QAccessible::setActive(true);
  auto quiet = qScopeGuard([] { QAccessible::setActive(false); });
  startReady(kWindowFixture);
  BrowserWindow *window = openWindow();
  window->resize(1100, 700);
  for (ViewMode mode : {ViewMode::icons, ViewMode::list, ViewMode::columns}) {
    window->model().setViewMode(mode);
    settle();
    int described = 0;
    for (const AccessibleElementSeen &element : accessibleWalk(window)) {
      const QString description = element.element->text(QAccessible::Description);
      described += description.isEmpty() ? 0 : 1;
      EXPECT_FALSE(Qt::mightBeRichText(description) || description.contains(QLatin1String("&amp;")))
          << rawValue(mode).toStdString() << " " << element.className.toStdString() << ": "
          << description.toStdString();
    }
    EXPECT_GT(described, 0) << "the tooltips are still read";
  }
  const QAccessibleInterface *back = nullptr;
  for (const AccessibleElementSeen &element : accessibleWalk(window))
    if (element.name == QLatin1String("Back") && element.role == QAccessible::Button)
      back = element.element;
  ASSERT_TRUE(back);
  EXPECT_EQ(back->text(QAccessible::Description), QStringLiteral("Back"));

  int keyed = 0;
  for (QAction *top : window->menuBar()->actions()) {
    QMenu *menu = top->menu();
    ASSERT_TRUE(menu);
    QAccessibleInterface *list = QAccessible::queryAccessibleInterface(menu);
    ASSERT_TRUE(list);
    for (int k = 0; k < list->childCount(); ++k) {
      QAccessibleInterface *item = list->child(k);
      if (!item || item->role() != QAccessible::MenuItem)
        continue;
      const QString name = item->text(QAccessible::Name);
      auto *action = qobject_cast<QAction *>(item->object());
      ASSERT_TRUE(action);
      EXPECT_FALSE(name.contains(QLatin1Char('\t'))) << name.toStdString();
      if (action->text().contains(QLatin1Char('\t'))) {
        ++keyed;
        EXPECT_EQ(name + QLatin1Char('\t') + item->text(QAccessible::Accelerator), action->text());
        EXPECT_EQ(list->indexOfChild(item), k);
      }
    }
  }
  EXPECT_GT(keyed, 0) << "Open shows Return after a tab";
}

} // namespace
} // namespace vantorell::testing
