#include "shell/MenuBuilder.h"

#include "shell/CommandFacts.h"
#include "shell/CommandState.h"
#include "shell/CommandTable.h"
#include "shell/TextFieldKeys.h"
#include "views/design/AccessibleWords.h"
#include "views/design/CommandKeys.h"
#include "views/design/ContextMenuKey.h"
#include "views/design/FocusedButtonReturn.h"
#include "views/design/MenuKeys.h"
#include "views/design/PlainText.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>

#include <algorithm>

#include <map>

namespace vantorell {

namespace {

MenuBuilder::UpdateCommands &menuBuilderUpdateCommands() {
  static MenuBuilder::UpdateCommands make;
  return make;
}

constexpr const char *kWindowListItem = "vantorellWindowListItem";

// The application's windows that a person can bring forward: shown, titled,
// not a menu, popup or tooltip.
QList<QWidget *> menuBuilderListedWindows() {
  QList<QWidget *> windows;
  for (QWidget *widget : QApplication::topLevelWidgets()) {
    const Qt::WindowType type = widget->windowType();
    if (!widget->isVisible() || widget->windowTitle().isEmpty() || qobject_cast<QMenu *>(widget) ||
        (type != Qt::Window && type != Qt::Dialog))
      continue;
    windows << widget;
  }
  std::stable_sort(windows.begin(), windows.end(), [](const QWidget *a, const QWidget *b) {
    return QString::localeAwareCompare(a->windowTitle(), b->windowTitle()) < 0;
  });
  return windows;
}

// The Window menu ends with the open windows, only the active one checked;
// choosing one brings it forward.
void menuBuilderListWindows(QMenu *menu) {
  for (QAction *action : menu->actions())
    if (action->property(kWindowListItem).toBool()) {
      menu->removeAction(action);
      action->deleteLater();
    }
  const QList<QWidget *> windows = menuBuilderListedWindows();
  if (windows.isEmpty())
    return;
  QAction *separator = menu->addSeparator();
  separator->setProperty(kWindowListItem, true);
  for (QWidget *window : windows) {
    auto *item = new QAction(plainActionText(window->windowTitle()), menu);
    item->setProperty(kWindowListItem, true);
    // Only the current window carries a mark: a checkable item shows an
    // empty box where it is not checked.
    if (window->isActiveWindow()) {
      item->setCheckable(true);
      item->setChecked(true);
    }
    const QPointer<QWidget> chosen(window);
    QObject::connect(item, &QAction::triggered, menu, [chosen] {
      if (!chosen)
        return;
      if (chosen->isMinimized())
        chosen->showNormal();
      chosen->raise();
      chosen->activateWindow();
    });
    menu->addAction(item);
  }
}

} // namespace

void MenuBuilder::setUpdateCommands(UpdateCommands make) { menuBuilderUpdateCommands() = std::move(make); }

CommandState *MenuBuilder::attach(QMainWindow *window) { return attach(window, CommandEnvironment()); }

CommandState *MenuBuilder::attach(QMainWindow *window, const CommandEnvironment &given) {
  return fill(window, window->menuBar(), given);
}

CommandState *MenuBuilder::attach(QWidget *window) {
  if (auto *main = qobject_cast<QMainWindow *>(window))
    return attach(main);
  return attachKeys(window);
}

CommandState *MenuBuilder::attachKeys(QWidget *window) {
  const CommandEnvironment environment = CommandEnvironment().complete();
  TextFieldKeys::install();
  AccessibleWords::install();
  MenuKeys::install();
  FocusedButtonReturn::install();
  auto *state = new CommandState(environment, window, window);
  for (const char *id : {"closeWindow", "quit", "help"}) {
    const MenuCommand *command = CommandTable::find(QString::fromLatin1(id));
    if (!command)
      continue;
    auto *action = new QAction(plainActionText(command->title), window);
    action->setObjectName(command->id);
    action->setShortcuts(CommandKeys::windowKeys(command->id));
    action->setShortcutContext(Qt::WindowShortcut);
    QObject::connect(action, &QAction::triggered, window, [command, environment] { command->run(environment); });
    window->addAction(action);
    state->add(*command, action);
  }
  return state;
}

CommandState *MenuBuilder::fill(QWidget *window, QMenuBar *bar, const CommandEnvironment &given) {
  const CommandEnvironment environment = given.complete();
  TextFieldKeys::install();
  ContextMenuKey::install();
  MenuKeys::install();
  FocusedButtonReturn::install();
  AccessibleWords::install();
  auto *state = new CommandState(environment, window, window);
  bar->clear();

  std::map<MenuCommand::Menu, QMenu *> menus;
  std::map<QString, QActionGroup *> choices;
  const auto menuFor = [&](MenuCommand::Menu which) {
    QMenu *&menu = menus[which];
    if (!menu) {
      menu = bar->addMenu(CommandTable::menuTitle(which));
      // An open menu is read by its title, which Qt reads for none.
      menu->setAccessibleName(AccessibleWords::menuItemName(CommandTable::menuTitle(which)));
    }
    return menu;
  };

  for (const MenuCommand &command : CommandTable::commands()) {
    QMenu *menu = menuFor(command.menu);
    if (command.isSeparator()) {
      menu->addSeparator();
      continue;
    }
    if (command.id == QLatin1String("settings"))
      if (const UpdateCommands &make = menuBuilderUpdateCommands())
        if (QAction *update = make(window))
          menu->addAction(update);

    auto *action = new QAction(plainActionText(command.title), window);
    action->setObjectName(command.id);
    QList<QKeySequence> keys = CommandKeys::windowKeys(command.id);
    // "=" is the unshifted "+" key: Ctrl+= zooms in as Ctrl++ does.
    if (keys.contains(QKeySequence(QKeySequence::ZoomIn)))
      keys << QKeySequence(Qt::CTRL | Qt::Key_Equal);
    if (!keys.isEmpty()) {
      action->setShortcuts(keys);
      action->setShortcutContext(Qt::WindowShortcut);
    }
    // A key that the file views handle themselves (Return, Space, F2,
    // Delete) is shown, not bound: bound on the window it would take the key
    // from the sidebar and the text fields. A tab before it makes the menu
    // show it in the keys' column.
    const QKeySequence shown = CommandKeys::shown(command.id);
    if (!shown.isEmpty() && (keys.isEmpty() || keys.front() != shown))
      action->setText(action->text() + QLatin1Char('\t') + shown.toString(QKeySequence::NativeText));
    if (command.id == QLatin1String("settings"))
      action->setMenuRole(QAction::PreferencesRole);
    else if (command.id == QLatin1String("quit"))
      action->setMenuRole(QAction::QuitRole);
    else
      action->setMenuRole(QAction::NoRole);
    // The rules are asked again when the item runs: the active window may
    // have changed since the items were last brought up to date.
    const MenuCommand *row = &command;
    QObject::connect(action, &QAction::triggered, window, [row, environment] {
      if (row->enabled || row->visible) {
        const CommandFacts facts = CommandFacts::read(environment.focused(), *environment.center);
        if ((row->enabled && !row->enabled(facts)) || (row->visible && !row->visible(facts)))
          return;
      }
      row->run(environment);
    });
    if (command.checked) {
      action->setCheckable(true);
      if (!command.choice.isEmpty()) {
        QActionGroup *&group = choices[command.choice];
        if (!group)
          group = new QActionGroup(window);
        group->addAction(action);
      }
      // The mark follows the window's state, also when the choice changed
      // nothing.
      QObject::connect(action, &QAction::triggered, state, &CommandState::scheduleRefresh);
    }
    menu->addAction(action);
    // On the window too, so its shortcut works with the menus closed.
    window->addAction(action);
    state->add(command, action);
  }
  if (QMenu *windows = menus[MenuCommand::Menu::window])
    QObject::connect(windows, &QMenu::aboutToShow, windows, [windows] { menuBuilderListWindows(windows); });
  state->refocus();
  return state;
}

} // namespace vantorell
