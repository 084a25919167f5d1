// What a screen reader finds in a browser window: in each of the three file
// views, every shown control that takes the focus has a name, and the
// sidebar, header and file views read with the roles and names people
// expect.
#include "model/browser/EntryArrangement.h"
#include "model/browser/EntryList.h"
#include "model/browser/EntrySelection.h"
#include "views/browser/BrowserWindowSupport.h"
#include "views/design/AccessibleWords.h"

#include "support/AccessibleWalk.h"
#include "support/HeardEvents.h"
#include "support/Wait.h"

#include "views/browser/SidebarView.h"
#include "views/design/AccessibleElement.h"
#include "views/files/ActionsButton.h"
#include "views/files/TileGridView.h"
#include "views/sheets/EntryInfoView.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QScopeGuard>
#include <QSpontaneKeyEvent>
#include <QTest>
#include <QTextDocument>

using namespace vantorell;

namespace vantorell::testing {
namespace {

class BrowserAccessibilityTest : public BrowserWindowTest {};

// The accessible names of the widgets given the focus, in order.
class FocusInRecorder final : public QObject {
public:
  explicit FocusInRecorder(QStringList &given) : m_given(given) {}

protected:
  bool eventFilter(QObject *watched, QEvent *event) override {
    if (event->type() == QEvent::FocusIn && watched->isWidgetType())
      if (QAccessibleInterface *read = QAccessible::queryAccessibleInterface(watched))
        m_given << read->text(QAccessible::Name);
    return false;
  }

private:
  QStringList &m_given;
};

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

// A screen reader says the containers on the way to the focus that have a
// role of their own ("layered pane") whenever the focus comes back to the
// window: none of them is a pane without a name.
TEST_F(BrowserAccessibilityTest, NoNamelessPaneIsOnTheWayToTheFiles) {
  QAccessible::setActive(true);
  auto quiet = qScopeGuard([] { QAccessible::setActive(false); });
  startReady(kWindowFixture);
  BrowserWindow *window = openWindow();
  for (ViewMode mode : {ViewMode::icons, ViewMode::list, ViewMode::columns}) {
    window->model().setViewMode(mode);
    settle();
    QStringList panes;
    for (QAccessibleInterface *at = QAccessible::queryAccessibleInterface(window->content()->fileView()); at;
         at = at->parent()) {
      const QAccessible::Role role = at->role();
      if ((role == QAccessible::LayeredPane || role == QAccessible::Pane || role == QAccessible::Grouping) &&
          at->text(QAccessible::Name).trimmed().isEmpty())
        panes << (at->object() ? QString::fromLatin1(at->object()->metaObject()->className()) : QString());
      if (at->role() == QAccessible::Application)
        break;
    }
    EXPECT_EQ(panes, QStringList()) << rawValue(mode).toStdString();
  }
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
    // A menu is read by its title; each item with a key reads the key after
    // its name.
    EXPECT_EQ(list->text(QAccessible::Name), AccessibleWords::menuItemName(top->text()));
    for (int k = 0; k < list->childCount(); ++k) {
      QAccessibleInterface *item = list->child(k);
      if (!item || item->role() != QAccessible::MenuItem)
        continue;
      const QString name = item->text(QAccessible::Name);
      auto *action = qobject_cast<QAction *>(item->object());
      ASSERT_TRUE(action);
      EXPECT_FALSE(name.contains(QLatin1Char('\t'))) << name.toStdString();
      const QString key = action->text().contains(QLatin1Char('\t'))
                              ? action->text().section(QLatin1Char('\t'), 1)
                              : action->shortcut().toString(QKeySequence::NativeText);
      EXPECT_EQ(item->text(QAccessible::Description), key) << name.toStdString();
      if (action->text().contains(QLatin1Char('\t'))) {
        ++keyed;
        EXPECT_EQ(name + QLatin1Char('\t') + item->text(QAccessible::Accelerator), action->text());
        EXPECT_EQ(list->indexOfChild(item), k);
      }
    }
  }
  EXPECT_GT(keyed, 0) << "Open shows Return after a tab";
}

// The window as a screen reader meets it by keys alone: it is active and
// its files have the focus. Offscreen, Qt tells no screen reader anything
// (no bridge is active), so what a screen reader would hear is read where
// it comes from: the focus Qt gives (Qt tells the bridge of each widget it
// gives the focus to, and of no other), the elements Qt reads, and the
// events this application makes itself.
class BrowserReadByKeysTest : public BrowserAccessibilityTest {
protected:
  BrowserWindow *activeWindow(ViewMode mode) {
    BrowserWindow *window = openWindow([mode](BrowserModel &model) { model.setViewMode(mode); });
    window->resize(1100, 700);
    window->activateWindow();
    if (!QTest::qWaitForWindowActive(window))
      ADD_FAILURE() << "the window did not become active";
    settle();
    return window;
  }
  static QWidget *focus() { return QApplication::focusWidget(); }
  static bool holds(const QWidget *widget, const QObject *inside) {
    const auto *at = qobject_cast<const QWidget *>(inside);
    return widget && at && (at == widget || widget->isAncestorOf(at));
  }
  static std::string focusName() {
    QWidget *widget = focus();
    if (!widget)
      return "none";
    QAccessibleInterface *read = QAccessible::queryAccessibleInterface(widget);
    return std::string(widget->metaObject()->className()) + " " +
           (read ? read->text(QAccessible::Name).toStdString() : std::string());
  }
  static void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWidget *target = QApplication::focusWidget();
    if (!target)
      target = QApplication::activePopupWidget() ? QApplication::activePopupWidget() : QApplication::activeWindow();
    ASSERT_TRUE(target);
    QTest::keyClick(target, Qt::Key(key), modifiers);
  }
  // The application's windows as a screen reader lists them: role and name.
  static std::vector<std::pair<QAccessible::Role, QString>> applicationWindows() {
    std::vector<std::pair<QAccessible::Role, QString>> listed;
    QAccessibleInterface *application = QAccessible::queryAccessibleInterface(qApp);
    for (int k = 0; application && k < application->childCount(); ++k)
      if (QAccessibleInterface *window = application->child(k))
        listed.emplace_back(window->role(), window->text(QAccessible::Name));
    return listed;
  }
};

// What the platform sends the window under a popover: its focus is taken
// as the popover grabs the keyboard and given back as it closes.
class WindowFocusSeen final : public QObject {
public:
  explicit WindowFocusSeen(QWindow *window) : m_window(window) { qApp->installEventFilter(this); }
  ~WindowFocusSeen() override { qApp->removeEventFilter(this); }
  static void send(QWindow *window, QEvent::Type type) {
    QFocusEvent event(type, Qt::ActiveWindowFocusReason);
    // As the platform sends it: sendEvent() would make it one of ours.
    QSpontaneKeyEvent::setSpontaneous(&event);
    QCoreApplication::instance()->notify(window, &event);
  }
  QStringList seen;

protected:
  bool eventFilter(QObject *watched, QEvent *event) override {
    if (watched == m_window && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
      seen << (event->type() == QEvent::FocusIn ? QStringLiteral("in") : QStringLiteral("out"));
    return false;
  }

private:
  QWindow *m_window;
};

// Properties and Transfers, opened by their keys: each is listed among the
// application's windows as a dialog named for what it shows, read inside the
// window it opens from, is where the application's focus is, puts the
// keyboard's focus on a named element inside it, is walked by Tab, and gives
// the focus back to the files on Escape; the window under it reads as never
// left (a screen reader would name the window again, "… frame", before the
// item the focus comes back to).
TEST_F(BrowserReadByKeysTest, EachPopoverIsADialogThatTakesTheFocusAndGivesItBack) {
  // The item's facts as the application shows them.
  const ActionsButton::InfoViewBuilder before = ActionsButton::setInfoViewBuilder(
      [](const Entry &entry, QWidget *parent) -> QWidget * { return new EntryInfoView(entry, parent); });
  auto restore = qScopeGuard([before] { ActionsButton::setInfoViewBuilder(before); });
  startReady(kWindowFixture);
  struct Case {
    const char *popover;
    int key;
    Qt::KeyboardModifiers modifiers;
  };
  const Case cases[] = {
      {"Properties", Qt::Key_Return, Qt::AltModifier},
      {"Transfers", Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier},
  };
  for (const Case &popover : cases) {
    SCOPED_TRACE(popover.popover);
    const QString name = QString::fromLatin1(popover.popover);
    BrowserWindow *window = activeWindow(ViewMode::icons);
    QWidget *files = window->content()->fileView();
    ASSERT_TRUE(waitUntil([&] { return holds(files, focus()) && !window->model().rows().entries().empty(); }));
    press(Qt::Key_Right);
    ASSERT_FALSE(window->model().selection().ids().isEmpty());

    press(popover.key, popover.modifiers);
    ASSERT_TRUE(waitUntil([] { return QApplication::activePopupWidget() != nullptr; }));
    QWidget *shown = QApplication::activePopupWidget();
    WindowFocusSeen platform(window->windowHandle());
    settle();
    WindowFocusSeen::send(window->windowHandle(), QEvent::FocusOut);
    const auto listed = applicationWindows();
    EXPECT_NE(std::find(listed.begin(), listed.end(), std::make_pair(QAccessible::Dialog, name)), listed.end());
    QAccessibleInterface *dialog = QAccessible::queryAccessibleInterface(shown);
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->role(), QAccessible::Dialog);
    EXPECT_EQ(dialog->text(QAccessible::Name), name);
    EXPECT_EQ(dialog->parent(), QAccessible::queryAccessibleInterface(window));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(qApp)->focusChild(), dialog);
    EXPECT_TRUE(namelessControls(shown).isEmpty()) << namelessControls(shown).join(QLatin1String(", ")).toStdString();
    // The focus is inside, on a named element.
    ASSERT_TRUE(holds(shown, focus())) << focusName();
    const QString first = QAccessible::queryAccessibleInterface(focus())->text(QAccessible::Name);
    EXPECT_FALSE(first.trimmed().isEmpty()) << focusName();

    // Tab stays inside, on a named element.
    press(Qt::Key_Tab);
    ASSERT_TRUE(holds(shown, focus())) << focusName();
    EXPECT_FALSE(QAccessible::queryAccessibleInterface(focus())->text(QAccessible::Name).trimmed().isEmpty());

    // Escape: gone from the windows, the focus back on the files.
    const QPointer<QWidget> watched(shown);
    press(Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return !watched || !watched->isVisible(); }));
    ASSERT_TRUE(waitUntil([&] { return holds(files, focus()); })) << focusName();
    WindowFocusSeen::send(window->windowHandle(), QEvent::FocusIn);
    EXPECT_EQ(platform.seen, QStringList()) << "the window read as left and come back to";
    const auto after = applicationWindows();
    EXPECT_EQ(std::find(after.begin(), after.end(), std::make_pair(QAccessible::Dialog, name)), after.end());
    delete window;
    windows.clear();
    settle();
  }
}

// The arrows move the current tile of the icon view (the default), and
// each time a screen reader is told that the tile has the focus, as a list
// tells it of its current row: a list item named by its file, focused, of
// the view that has the focus.
TEST_F(BrowserReadByKeysTest, TheCurrentTileIsHeardAsTheArrowsMoveIt) {
  struct Heard {
    QAccessible::Role role;
    QString name;
    bool focused;
    QPointer<QObject> view;
  };
  std::vector<Heard> heard;
  AccessibleElement::setTellProbe([&heard](QAccessibleEvent &event) {
    if (event.type() != QAccessible::Focus)
      return;
    QAccessibleInterface *read = event.accessibleInterface();
    QAccessibleInterface *holder = read;
    while (holder && !holder->object())
      holder = holder->parent();
    heard.push_back({read->role(), read->text(QAccessible::Name), bool(read->state().focused),
                     holder ? holder->object() : nullptr});
  });
  auto quiet = qScopeGuard([] { AccessibleElement::setTellProbe({}); });
  startReady(kWindowFixture);
  BrowserWindow *window = activeWindow(ViewMode::icons);
  QWidget *files = window->content()->fileView();
  ASSERT_TRUE(waitUntil([&] { return holds(files, focus()) && window->model().rows().entries().size() >= 2; }));
  const std::vector<Entry> shown = window->model().rows().entries();
  heard.clear();
  // The first arrow selects the current tile, the next moves on, and back.
  press(Qt::Key_Right);
  press(Qt::Key_Right);
  press(Qt::Key_Left);
  QStringList names;
  for (const Heard &one : heard) {
    names << one.name;
    EXPECT_EQ(one.role, QAccessible::ListItem) << one.name.toStdString();
    EXPECT_TRUE(one.focused) << one.name.toStdString();
    EXPECT_TRUE(holds(files, one.view)) << one.name.toStdString();
  }
  EXPECT_EQ(names, (QStringList{shown[1].name, shown[0].name}));
}

// Shift+Tab from the files into the sidebar lands on one line (the one of
// the window's place): the focus is given to that line alone, not to a
// stop the sidebar then moves it away from (Qt tells a screen reader of
// every widget it gives the focus to).
TEST_F(BrowserReadByKeysTest, TheSidebarGivesTheFocusOnlyToTheLineThatKeepsIt) {
  startReady(kWindowFixture);
  BrowserWindow *window = activeWindow(ViewMode::icons);
  QWidget *files = window->content()->fileView();
  QWidget *sidebar = window->findChild<SidebarView *>();
  ASSERT_TRUE(sidebar);
  // Who got the focus, in order.
  QStringList given;
  FocusInRecorder recorder(given);
  qApp->installEventFilter(&recorder);
  auto stop = qScopeGuard([&recorder] { qApp->removeEventFilter(&recorder); });
  for (const char *place : {"Internal storage", "Documents"}) {
    SCOPED_TRACE(place);
    if (QLatin1String(place) == QLatin1String("Documents")) {
      window->model().go(Location::shortcut(Shortcut::documents), true);
      ASSERT_TRUE(waitUntil([&] { return window->model().location()->is(Shortcut::documents); }));
      settle();
    }
    files->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(waitUntil([&] { return holds(files, focus()); }));
    settle();
    // Back through the window's stops until one in the sidebar.
    for (int stops = 0; stops < 20 && !holds(sidebar, focus()); ++stops) {
      given.clear();
      press(Qt::Key_Backtab, Qt::ShiftModifier);
      settle();
    }
    ASSERT_TRUE(holds(sidebar, focus()));
    EXPECT_EQ(focus()->accessibleName(), QString::fromLatin1(place));
    EXPECT_EQ(given, QStringList{QString::fromLatin1(place)});
  }
}

} // namespace
} // namespace vantorell::testing

namespace vantorell::testing {
namespace {

// Ctrl+A moves no focus: what it did is told, the count selected, in each
// view.
TEST_F(BrowserAccessibilityTest, SelectAllTellsTheCountSelected) {
  startReady(kWindowFixture);
  BrowserWindow *window = openWindow();
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window));
  for (ViewMode mode : {ViewMode::icons, ViewMode::list, ViewMode::columns}) {
    SCOPED_TRACE(rawValue(mode).toStdString());
    window->model().setViewMode(mode);
    settle();
    ASSERT_TRUE(waitUntil([&] { return !window->model().rows().entries().empty(); }));
    const std::size_t shown = window->model().rows().entries().size();
    window->model().selection().setIds({});
    ASSERT_TRUE(window->content()->focusFiles());
    settle();
    test::HeardEvents heard;
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
    settle();
    EXPECT_EQ(std::size_t(window->model().selection().ids().size()), shown);
    EXPECT_TRUE(heard.notifications().contains(QString::number(shown) + QStringLiteral(" selected")))
        << heard.notifications().join(QLatin1String(" | ")).toStdString();
  }
}

} // namespace
} // namespace vantorell::testing
