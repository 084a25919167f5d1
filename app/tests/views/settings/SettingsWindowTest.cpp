// The Settings window's tabs and size, the Updates hook and the Keyboard
// pane's table.
#include "views/settings/SettingsWindow.h"

#include "shell/MenuBuilder.h"
#include "support/AccessibleWalk.h"
#include "support/FakeDialogs.h"
#include "support/ScopedDefaults.h"
#include "support/Wait.h"
#include "views/design/ShortcutTable.h"
#include "views/design/Theme.h"
#include "views/settings/CopyingSettings.h"
#include "views/settings/GeneralSettings.h"
#include "views/settings/KeyboardSettings.h"
#include "views/settings/KeyboardShortcuts.h"
#include "views/settings/PhonesSettings.h"

#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace vantorell::testing {

namespace {

// Builds real Settings windows, turns their tabs and measures what Qt laid out: sizes, label
// texts, keyboard focus and accessible names. Tests that need a window use this fixture, while the
// two plain tests of the shortcut list need only the pane or the rows themselves. Tabs are picked
// by position throughout, so the order the first test pins (3 is Keyboard, 4 is Updates) holds for
// the others too. After a tab is turned, pending events are usually run before anything is
// measured, since Qt does layout work in posted events. The Updates hook is static state shared by
// all windows and is cleared after each test.
class SettingsWindowTest : public ::testing::Test {
protected:
  // The hook outlives the window and the test that set it. One test's hook captures a local by
  // reference, so a window built later must not find it still in place.
  void TearDown() override { SettingsWindow::setUpdatesPane({}); }

  ScopedDefaults defaults;
  FakeDialogs dialogs;
};

TEST_F(SettingsWindowTest, FiveTabsKeepTheWidthAndTakeThePaneHeight) {
  SettingsWindow window;
  window.show();
  QTabWidget *tabs = window.tabs();
  ASSERT_EQ(tabs->count(), 5);
  QStringList titles;
  for (int i = 0; i < tabs->count(); ++i)
    titles << tabs->tabText(i);
  EXPECT_EQ(titles, QStringList({"General", "Copying", "Phones", "Keyboard", "Updates"}));

  // One width for every tab: 540, or what the keys need on one line.
  QList<int> heights;
  // Taken once, on the first tab, as the width each later tab is held to.
  const int width = window.width();
  EXPECT_GE(width, SettingsWindow::kWidth);
  EXPECT_GE(width, window.keyboard()->naturalWidth());
  for (int i = 0; i < tabs->count(); ++i) {
    tabs->setCurrentIndex(i);
    QCoreApplication::processEvents();
    EXPECT_EQ(window.width(), width) << i;
    // Equal minimum and maximum mean the width is fixed, so neither a pane nor the user can change
    // it.
    EXPECT_EQ(window.minimumWidth(), window.maximumWidth());
    heights << window.height();
  }
  // Each pane at least at its own height, and as tall as its texts need.
  const struct {
    QWidget *pane;
    int least;
  } panes[] = {{window.general(), 280}, {window.copying(), 230}, {window.phones(), 300}, {window.updates(), 300}};
  // The Keyboard pane is left out of the list and measured on its own below, so the fourth entry,
  // Updates, sits on tab 4: i runs 0, 1, 2, 3 and the tabs are 0, 1, 2, 4.
  for (int i = 0; i < 4; ++i) {
    tabs->setCurrentIndex(i == 3 ? 4 : i);
    QCoreApplication::processEvents();
    EXPECT_GE(panes[i].pane->height(), panes[i].least) << i;
    // A widget whose height does not depend on its width has no meaningful heightForWidth, so only
    // the fixed least height applies to it.
    if (panes[i].pane->hasHeightForWidth()) {
      EXPECT_GE(panes[i].pane->height(), panes[i].pane->heightForWidth(panes[i].pane->width())) << i;
    }
  }
  tabs->setCurrentIndex(3);
  QCoreApplication::processEvents();
  // The keyboard pane's texts wrap: as tall as they need at its width.
  QWidget *keys = window.keyboard();
  EXPECT_GE(keys->height(),
            keys->hasHeightForWidth() ? keys->heightForWidth(keys->width()) : keys->sizeHint().height());
  EXPECT_EQ(heights.size(), 5);
}

TEST_F(SettingsWindowTest, EveryShortcutShowsWholeAtTheWindowWidth) {
  SettingsWindow window;
  window.show();
  window.tabs()->setCurrentIndex(3);
  QCoreApplication::processEvents();
  // Grabbing renders the window and makes Qt finish pending layouts first, so the label sizes read
  // below are the ones shown.
  ASSERT_FALSE(window.grab().isNull());
  const QList<QLabel *> texts = window.keyboard()->table()->findChildren<QLabel *>();
  // Two labels for each of the 23 shortcuts, the action and its keys.
  ASSERT_EQ(texts.size(), 46);
  for (const QLabel *text : texts) {
    // The keys written here are longer than the Mac's glyphs: a text that
    // does not fit its cell wraps, never cut off.
    const QRect needed =
        QFontMetrics(text->font()).boundingRect(QRect(0, 0, text->width(), 100000), Qt::TextWordWrap, text->text());
    // The measuring box is as wide as the label and practically endless in height. A single word
    // too long to wrap shows up as excess width, and too many lines as excess height in the next
    // check.
    EXPECT_LE(needed.width(), text->width()) << text->text().toStdString();
    EXPECT_LE(needed.height(), text->height()) << text->text().toStdString();
    // The label's rectangle in the window's coordinates, as a label can be big enough for its text
    // and still lie partly outside the window.
    const QRect shown(text->mapTo(&window, QPoint(0, 0)), text->size());
    EXPECT_TRUE(window.rect().contains(shown)) << text->text().toStdString();
  }
}

TEST_F(SettingsWindowTest, WithoutPhonesThePhonesTabShowsItsEmptyText) {
  SettingsWindow window;
  window.show();
  // isVisible is true only when every ancestor is visible too, so the Phones tab has to be the
  // current one before its text is checked.
  window.tabs()->setCurrentIndex(2);
  EXPECT_TRUE(window.phones()->emptyText()->isVisible());
}

TEST_F(SettingsWindowTest, UpdatesComeFromTheHookAtTheSameControlSize) {
  {
    // With no hook set the pane is a plain label with some text. The inner scope destroys this
    // window before the hook is installed.
    SettingsWindow window;
    auto *placeholder = qobject_cast<QLabel *>(window.updates());
    ASSERT_NE(placeholder, nullptr);
    EXPECT_FALSE(placeholder->text().isEmpty());
  }
  // Stays null until the hook runs, and goes back to null if the button is destroyed, so it shows
  // both that the pane was made and that it still lives.
  QPointer<QPushButton> made;
  SettingsWindow::setUpdatesPane([&made] {
    auto *pane = new QWidget;
    made = new QPushButton(QStringLiteral("Check Now"), pane);
    return pane;
  });
  SettingsWindow window;
  // Checked before the window is shown: the constructor itself calls the hook, so a hook has to be
  // set before the window is built.
  ASSERT_TRUE(made);
  EXPECT_EQ(window.updates(), made->parentWidget());
  window.tabs()->setCurrentIndex(4);
  window.show();
  QCoreApplication::processEvents();
  EXPECT_GE(window.updates()->height(), SettingsWindow::kUpdatesHeight);
  // The hook gives its button no height, so the minimum has to come from outside it.
  EXPECT_GE(made->minimumHeight(), Theme::controlHeight(Theme::contentControls));
}

// At a 13-point desktop font every tab shows (the tab bar never scrolls),
// every text of every pane shows whole, and the window stays within the
// screen's available area, its menu bar included.
TEST_F(SettingsWindowTest, AtABiggerFontEveryPaneShowsItsTextsWhole) {
  const QFont before = QApplication::font();
  // The font belongs to the whole application, so it is put back on any way out of the test, or
  // later tests would measure with the bigger one.
  auto restore = qScopeGuard([&] { QApplication::setFont(before); });
  QFont big = before;
  big.setPointSizeF(13);
  QApplication::setFont(big);
  SettingsWindow window;
  // Attached before the window is shown, so that the heights measured below include the menu bar.
  MenuBuilder::attach(static_cast<QWidget *>(&window));
  window.show();
  QCoreApplication::processEvents();
  const QRect area = window.screen()->availableGeometry();
  QTabBar *bar = window.tabs()->tabBar();
  for (int tab = 0; tab < window.tabs()->count(); ++tab) {
    SCOPED_TRACE(window.tabs()->tabText(tab).toStdString());
    window.tabs()->setCurrentIndex(tab);
    settle(3);
    EXPECT_LE(window.width(), area.width());
    EXPECT_LE(window.height(), area.height());
    EXPECT_GE(bar->width(), bar->sizeHint().width());
    // QTabBar keeps its scroll arrows as child buttons even when they are not needed, so finding
    // one proves nothing; only a visible one means the tabs do not fit.
    for (const QToolButton *arrow : bar->findChildren<QToolButton *>())
      EXPECT_FALSE(arrow->isVisible()) << "the tab bar scrolls";
    QWidget *pane = window.tabs()->currentWidget();
    for (const QLabel *text : pane->findChildren<QLabel *>()) {
      // Hidden labels have no visible region, and an empty one has no text to cut, so both would
      // fail or pass for no reason.
      if (!text->isVisible() || text->text().isEmpty())
        continue;
      const QRect shown(text->mapTo(&window, QPoint(0, 0)), text->size());
      EXPECT_TRUE(window.rect().contains(shown)) << text->text().toStdString();
      // What is left of the label after clipping by its parents and covering by other widgets. It
      // catches a label that lies inside the window's rectangle but is cut by its own pane.
      const QRect visible = text->visibleRegion().boundingRect();
      EXPECT_EQ(visible.size(), text->size()) << "covered or cut: " << text->text().toStdString();
      // A wrapping label takes any width by growing taller, so its height is the test; a
      // single-line label can only be cut at the side, so its width is.
      if (text->wordWrap())
        EXPECT_LE(text->heightForWidth(text->width()), text->height()) << text->text().toStdString();
      else
        EXPECT_LE(text->sizeHint().width(), text->width()) << text->text().toStdString();
    }
  }
}

TEST(KeyboardSettingsTest, TwoColumnsWithKeysAsPressedHere) {
  KeyboardSettings pane;
  ShortcutTable *table = pane.table();
  // The 23 shortcuts are split with the odd one on the left: 12 and 11, so the grid needs 12 rows.
  EXPECT_EQ(table->gridRows(), 12);
  EXPECT_EQ(table->column(0).size(), 12);
  EXPECT_EQ(table->column(1).size(), 11);
  EXPECT_EQ(table->column(0).front(), ShortcutTable::Row("New window", "Ctrl+N"));
  EXPECT_EQ(table->column(1).front(), ShortcutTable::Row("Rename", "F2"));
  EXPECT_EQ(table->column(0).back(), ShortcutTable::Row("Preview", "Space, Ctrl+Y"));
  EXPECT_EQ(table->column(1).back(), ShortcutTable::Row("Help", "F1, Ctrl+?"));
  // Row 1 stands beside row 13 in the grid as shown.
  const auto cellTexts = [&](int row, int column) {
    QStringList texts;
    for (QLabel *label : table->grid()->itemAtPosition(row, column)->widget()->findChildren<QLabel *>())
      texts << label->text();
    return texts;
  };
  EXPECT_EQ(cellTexts(0, 0), QStringList({"New window", "Ctrl+N"}));
  EXPECT_EQ(cellTexts(0, 1), QStringList({"Rename", "F2"}));
  EXPECT_EQ(cellTexts(11, 0), QStringList({"Preview", "Space, Ctrl+Y"}));
  // The right column ends one row earlier, at grid row 10. Position (11, 1) holds no shortcut, and
  // the helper reads the item without a null check, so it may be asked only for filled cells.
  EXPECT_EQ(cellTexts(10, 1), QStringList({"Help", "F1, Ctrl+?"}));
}

// With the keys the application gives it: Ctrl+W, and Escape as in this
// desktop's settings windows.
TEST_F(SettingsWindowTest, CtrlWOrEscapeClosesTheWindowFromAnyTab) {
  for (const auto &[key, modifiers] :
       {std::pair{Qt::Key_W, Qt::ControlModifier}, std::pair{Qt::Key_Escape, Qt::NoModifier}})
    for (int tab : {0, 2, 3}) {
      // Each of the six runs closes its window, so each needs a new one.
      SettingsWindow window;
      MenuBuilder::attach(static_cast<QWidget *>(&window));
      window.show();
      // Qt matches window shortcuts only in the active window, so the key is sent after activation
      // is confirmed.
      window.activateWindow();
      ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
      window.tabs()->setCurrentIndex(tab);
      // Key events go to a widget, not to the window's focus by themselves. Where nothing has the
      // focus, the shown page stands in for it.
      QWidget *target = window.focusWidget() ? window.focusWidget() : window.tabs()->currentWidget();
      QTest::keyClick(target, key, modifiers);
      EXPECT_FALSE(window.isVisible()) << tab << " " << key;
    }
}

TEST(KeyboardSettingsTest, NoMacKeySymbolIsShown) {
  ASSERT_EQ(KeyboardShortcuts::rows().size(), 23);
  for (const ShortcutTable::Row &row : KeyboardShortcuts::rows())
    for (const QChar symbol : {QChar(0x2318), QChar(0x2325), QChar(0x21E7), QChar(0x232B), QChar(0x2191)})
      EXPECT_FALSE(row.second.contains(symbol)) << row.first.toStdString();
  // This desktop's key first where it differs: the one the menu item shows.
  const QStringList expected = {"Ctrl+N",
                                "Ctrl+Shift+N",
                                "Ctrl+Shift+S",
                                "Ctrl+Alt+Shift+S",
                                "Ctrl+Shift+I",
                                "Ctrl+Shift+B",
                                "Return, Ctrl+O, Ctrl+Down",
                                "Alt+Up, Backspace, Ctrl+Up",
                                "Alt+Left / Alt+Right, Ctrl+[ / Ctrl+]",
                                "Ctrl+1 / Ctrl+2 / Ctrl+3",
                                "Ctrl++ / Ctrl+-",
                                "Space, Ctrl+Y",
                                "F2",
                                "Alt+Return, Ctrl+I",
                                "Ctrl+Alt+C",
                                "Del, Ctrl+Backspace",
                                "F5, Ctrl+R / Ctrl+Shift+R",
                                "Ctrl+H",
                                "Ctrl+F",
                                "Ctrl+Shift+T",
                                "Ctrl+E",
                                "Ctrl+,",
                                "F1, Ctrl+?"};
  QStringList keys;
  QStringList actions;
  for (const ShortcutTable::Row &row : KeyboardShortcuts::rows()) {
    keys << row.second;
    actions << row.first;
  }
  // Compares order and count as well as the texts. The first 12 entries fill the left column, so
  // "F2" at index 12 heads the right one.
  EXPECT_EQ(keys, expected);
  EXPECT_TRUE(actions.contains(QStringLiteral("Preview")));
  EXPECT_TRUE(actions.contains(QStringLiteral("Properties")));
  EXPECT_FALSE(actions.contains(QStringLiteral("Quick Look")));
  EXPECT_FALSE(actions.contains(QStringLiteral("Get Info")));
}

// A screen reader finds a name for every shown control of every pane,
// the holder of the panes included.
TEST_F(SettingsWindowTest, EveryShownControlOfEveryPaneHasAName) {
  SettingsWindow window;
  window.show();
  QTabWidget *tabs = window.tabs();
  for (int i = 0; i < tabs->count(); ++i) {
    tabs->setCurrentIndex(i);
    QCoreApplication::processEvents();
    // Walks the whole window on each tab, as only the current pane's controls are shown. Comparing
    // with an empty list makes a failure print what was found.
    EXPECT_EQ(namelessControls(&window), QStringList()) << tabs->tabText(i).toStdString();
  }
}

// The Keyboard pane's table by keys alone: one Tab stop, read as a list of
// its rows ("New window, Ctrl+N"), the arrows going through the rows, each
// row said as the keys land on it; Tab goes on past it.
TEST_F(SettingsWindowTest, TheShortcutTableIsReadAndWalkedByKeys) {
  SettingsWindow window;
  window.show();
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  QTabWidget *tabs = window.tabs();
  tabs->setCurrentIndex(3);
  // Starts from a known place, so that one Tab has to land in the table.
  tabs->tabBar()->setFocus(Qt::TabFocusReason);
  QCoreApplication::processEvents();
  const QList<ShortcutTable::Row> &rows = KeyboardShortcuts::rows();
  const auto said = [](const ShortcutTable::Row &row) { return row.first + QStringLiteral(", ") + row.second; };
  const auto focusedItem = [] {
    // Gives an empty string when nothing has the focus or when the focused widget is not a list
    // item. The check that Tab has left the table relies on this.
    QWidget *focus = QApplication::focusWidget();
    QAccessibleInterface *item = focus ? QAccessible::queryAccessibleInterface(focus) : nullptr;
    return item && item->role() == QAccessible::ListItem ? item->text(QAccessible::Name) : QString();
  };

  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  EXPECT_EQ(focusedItem(), said(rows[0]));
  QWidget *first = QApplication::focusWidget();
  ASSERT_TRUE(first);
  QAccessibleInterface *list = QAccessible::queryAccessibleInterface(first)->parent();
  ASSERT_TRUE(list);
  EXPECT_EQ(list->role(), QAccessible::List);
  EXPECT_EQ(list->text(QAccessible::Name), QStringLiteral("Keyboard shortcuts"));
  // An assertion, because the loop below uses the child index on the rows as well.
  ASSERT_EQ(list->childCount(), int(rows.size()));
  for (int i = 0; i < list->childCount(); ++i)
    EXPECT_EQ(list->child(i)->text(QAccessible::Name), said(rows[i]));

  // The distance between neighbours in the two columns: (23 + 1) / 2 = 12, so Right goes from row
  // 1 to row 13.
  const int half = int((rows.size() + 1) / 2);
  const struct {
    Qt::Key key;
    int row;
  } walk[] = {{Qt::Key_Down, 1},
              {Qt::Key_Down, 2},
              {Qt::Key_Up, 1},
              {Qt::Key_Right, 1 + half},
              {Qt::Key_Right, 1 + half},
              {Qt::Key_Left, 1},
              {Qt::Key_End, int(rows.size()) - 1},
              {Qt::Key_Home, 0},
              {Qt::Key_Up, 0}};
  // The steps build on each other, each starting where the last one ended. The second Right and
  // the last Up press against an edge and must stay put, without wrapping round.
  for (const auto &step : walk) {
    QTest::keyClick(QApplication::focusWidget(), step.key);
    EXPECT_EQ(focusedItem(), said(rows[step.row])) << step.key;
  }
  // Moves off row 0 first, so that coming back to row 1 proves the table remembers its row and
  // does not just start again at the top.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  EXPECT_EQ(focusedItem(), QString()) << "Tab stayed in the table";
  // Shift+Tab comes back to the row last read.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_EQ(focusedItem(), said(rows[1]));
}

} // namespace

} // namespace vantorell::testing
