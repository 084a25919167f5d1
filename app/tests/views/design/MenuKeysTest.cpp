// The keys of menus: each shown item gets a letter of its own, as the
// desktop's menus do, and a menu opened by a key starts on its first item.
#include "views/design/MenuKeys.h"

#include "support/Wait.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

namespace vantorell {
namespace {

TEST(MenuKeys, EachShownItemGetsALetterNoOtherHas) {
  const struct {
    const char *what;
    QStringList items; // "-" a separator, a leading "~" a hidden item
    QStringList after;
  } cases[] = {
      {"first letters of the words", {"New Window", "New Folder", "Open"}, {"&New Window", "New &Folder", "&Open"}},
      {"a mark of its own is kept", {"Find", "&File"}, {"F&ind", "&File"}},
      {"two marks alike: the later one moves", {"&Save", "&Send"}, {"&Save", "S&end"}},
      {"an ampersand is no mark", {"Photos && Videos", "Pictures"}, {"&Photos && Videos", "P&ictures"}},
      {"the keys' column stays", {"Open\tReturn", "Other"}, {"&Open\tReturn", "O&ther"}},
      {"separators and hidden items take none", {"~Alpha", "-", "Apple"}, {"Alpha", "-", "&Apple"}},
      {"the rest of a word when the starts are taken", {"Copy", "Copy Path", "Cut"}, {"&Copy", "Copy &Path", "C&ut"}},
      {"digits count", {"1 Item", "Delete 2 Items"}, {"&1 Item", "&Delete 2 Items"}},
      {"none left: no mark", {"A", "A"}, {"&A", "A"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    QMenu menu;
    for (const QString &item : c.items) {
      if (item == QLatin1String("-")) {
        menu.addSeparator();
        continue;
      }
      QAction *action = menu.addAction(item.startsWith(QLatin1Char('~')) ? item.mid(1) : item);
      action->setVisible(!item.startsWith(QLatin1Char('~')));
    }
    MenuKeys::giveMnemonics(menu);
    QStringList after;
    for (QAction *action : menu.actions())
      after << (action->isSeparator() ? QStringLiteral("-") : action->text());
    EXPECT_EQ(after, c.after);
    // Given again, nothing changes.
    MenuKeys::giveMnemonics(menu);
    QStringList again;
    for (QAction *action : menu.actions())
      again << (action->isSeparator() ? QStringLiteral("-") : action->text());
    EXPECT_EQ(again, c.after);
  }
}

// A context menu opened by a key (Shift+F10, the Menu key) or a "…" button
// pressed with Space starts on its first item that can be chosen; one opened
// by the mouse starts on none.
TEST(MenuKeys, AMenuOpenedByAKeyStartsOnItsFirstItem) {
  MenuKeys::install();
  QWidget owner;
  owner.resize(200, 100);
  QMenu *menu = new QMenu(&owner);
  menu->addAction(QStringLiteral("Off"))->setEnabled(false);
  QAction *first = menu->addAction(QStringLiteral("First"));
  menu->addAction(QStringLiteral("Second"));
  owner.setContextMenuPolicy(Qt::CustomContextMenu);
  QObject::connect(&owner, &QWidget::customContextMenuRequested, menu,
                   [&](const QPoint &at) { menu->popup(owner.mapToGlobal(at)); });
  owner.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&owner));

  const struct {
    const char *how;
    QContextMenuEvent::Reason reason;
    QAction *current;
  } cases[] = {
      {"by a key", QContextMenuEvent::Keyboard, first},
      {"by the mouse", QContextMenuEvent::Mouse, nullptr},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.how);
    QContextMenuEvent event(c.reason, QPoint(10, 10), owner.mapToGlobal(QPoint(10, 10)));
    QApplication::sendEvent(&owner, &event);
    ASSERT_TRUE(testing::waitUntil([&] { return menu->isVisible(); }));
    EXPECT_EQ(menu->activeAction(), c.current);
    EXPECT_EQ(MenuKeys::mnemonicOf(first->text()), QChar(u'f'));
    menu->close();
    ASSERT_TRUE(testing::waitUntil([&] { return !menu->isVisible(); }));
  }

  // A "…" button pressed with Space: its menu runs until it closes.
  QToolButton more(&owner);
  auto *items = new QMenu(&more);
  QAction *show = items->addAction(QStringLiteral("Show"));
  items->addAction(QStringLiteral("Forget"));
  more.setMenu(items);
  more.setPopupMode(QToolButton::InstantPopup);
  more.setFocus();
  QAction *current = nullptr;
  bool shown = false;
  QTimer look;
  look.setInterval(1);
  QObject::connect(&look, &QTimer::timeout, items, [&] {
    if (!items->isVisible())
      return;
    shown = true;
    current = items->activeAction();
    look.stop();
    items->close();
  });
  look.start();
  QTest::keyClick(&more, Qt::Key_Space);
  ASSERT_TRUE(testing::waitUntil([&] { return shown; }));
  EXPECT_EQ(current, show);
}

} // namespace
} // namespace vantorell
