// What a screen reader finds in a browser window: in each of the three file
// views, every shown control that takes the focus has a name, and the
// sidebar, header and file views read with the roles and names people
// expect.
#include "views/browser/BrowserWindowSupport.h"

#include "support/AccessibleWalk.h"

#include <QLineEdit>
#include <QScopeGuard>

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

} // namespace
} // namespace vantorell::testing
